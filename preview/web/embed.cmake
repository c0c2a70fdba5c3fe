# Writes a C++ source holding the given files as byte arrays, for find_asset().
#   cmake -DOUT=assets.cpp -DFILES="a|b|name=c+d" -P embed.cmake
# An entry name=c+d is one asset of that name holding the files c and d one after the other
# (the page's script after the editor's, its style after the editor's).
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(n 0)
foreach(entry IN LISTS FILES)
  if(entry MATCHES "^([^=/]+)=(.*)$")
    set(name "${CMAKE_MATCH_1}")
    string(REPLACE "+" ";" parts "${CMAKE_MATCH_2}")
  else()
    get_filename_component(name "${entry}" NAME)
    set(parts "${entry}")
  endif()
  set(hex "")
  foreach(path IN LISTS parts)
    file(READ "${path}" part HEX)
    string(APPEND hex "${part}")
  endforeach()
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char asset_${n}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${name}\", asset_${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from preview/web/assets by embed.cmake: do not edit.
#include \"assets.h\"

namespace krompreview::web {
namespace {
${body}
const Asset assets[] = {
${table}};
}  // namespace

const Asset* find_asset(std::string_view name) {
    for (const auto& a : assets)
        if (a.name == name) return &a;
    return nullptr;
}

}  // namespace krompreview::web
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
