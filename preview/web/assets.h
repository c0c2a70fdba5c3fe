// The page's files, compiled into the program (the build turns assets/ into a C++ source).
#pragma once

#include <cstddef>
#include <string_view>

namespace krompreview::web {

struct Asset {
    std::string_view name;            // file name under assets/, e.g. "app.js"
    const unsigned char* data;
    std::size_t size;
};

const Asset* find_asset(std::string_view name);   // nullptr when there is none of that name

}  // namespace krompreview::web
