// The resources of a Windows library (a PE image) read as bytes, without
// loading it: how a host on another system reads the definitions of a
// Windows build of the toolkit (its script chunks are the same on every
// platform). Only named resources of named types are kept, as the
// toolkit's resource script makes them ("LUA", "INFO.LUA").
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace waymark::host {

struct PeResource {
    std::string type;   // upper case as the resource compiler wrote it
    std::string name;
    unsigned language = 0;
    std::string bytes;
};

// Whether `image` starts as a PE image ("MZ").
bool looksLikePeImage(std::string_view image);

// The named resources of `image`; false with the reason in `error` for an
// image whose headers or resource directory are damaged or cut short. Every
// offset is checked against the image before it is read.
bool readPeResources(std::string_view image, std::vector<PeResource>& out, std::string& error);

}  // namespace waymark::host
