// The one shape of a progress bar on a terminal, for every command that
// draws one (reading a long journal, writing a sample catalog): the bar,
// then the share done in percent.
#pragma once
#include <string>

namespace waymark::host {

// "[#########.....................]  30%" for `part` 0.3; a part outside 0
// to 1 is taken as its nearer end.
std::string progressBar(double part);

}  // namespace waymark::host
