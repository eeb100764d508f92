// The session report's style sheet and script (page/report.css and
// page/report.js, embedded by the build), each with its hash as the page's
// Content-Security-Policy names it ('sha256-…', quotes included).
#pragma once
#include <string_view>

namespace waymark::report {

extern const std::string_view kPageStyle;
extern const std::string_view kPageStyleHash;
extern const std::string_view kPageScript;
extern const std::string_view kPageScriptHash;

}  // namespace waymark::report
