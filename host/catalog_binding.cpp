// Until the catalog database is wired in, these stand in for it.
#include "catalog_binding.h"

#include <ostream>

namespace waymark::host {

__attribute__((weak)) int openCatalogDatabase(lua_State* L) {
    return luaL_error(L, "this host has no catalog database");
}

__attribute__((weak)) int generateSampleCatalog(const std::string&, long, bool, std::ostream& progress) {
    progress << "waymark-host: this host cannot write catalogs\n";
    return 2;
}

}  // namespace waymark::host
