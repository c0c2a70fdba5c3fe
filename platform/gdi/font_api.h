// FreeType and fontconfig, loaded when the font engine first needs them.
//
// Most label programs print with the printer's own fonts, barcodes and pictures; loading
// FreeType, fontconfig and what they pull in (expat, zlib, libpng, brotli) would cost
// each of them start-up time for nothing. The font engine loads both libraries the first
// time a font is drawn or measured and calls them through this table; their headers still
// give the types and constants.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace krom::gdi::font_api {

// The shared objects looked for (the Debian packages libfreetype6 and libfontconfig1).
constexpr const char* kFreeTypeLibrary = "libfreetype.so.6";
constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";

struct Api {
#define KROM_FT_FUNCTION(name) decltype(&::name) name = nullptr;
#define KROM_FC_FUNCTION(name) decltype(&::name) name = nullptr;
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
};

// Loads both libraries the first time; true when they and every function in the table
// were found. Later calls give the first call's answer.
bool load();
// The library that could not be loaded (kFreeTypeLibrary or kFontconfigLibrary), and the
// loader's own reason; both "" when loading worked or was not asked for yet.
const char* missing_library();
const char* load_error();
// The functions; only after load() returned true.
const Api& lib();

}  // namespace krom::gdi::font_api
