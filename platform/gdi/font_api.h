// FreeType, fontconfig, HarfBuzz and FriBidi, loaded when the font engine first needs them.
//
// Most label programs print with the printer's own fonts, barcodes and pictures; loading
// FreeType, fontconfig, the shaper, the bidirectional algorithm and what they pull in
// (expat, zlib, libpng, brotli, glib, graphite2) would cost each of them start-up time for
// nothing. The font engine loads the four libraries the first time a font is drawn or
// measured and calls them through this table; their headers still give the types and
// constants.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

namespace krom::gdi::font_api {

// The shared objects looked for (the Debian packages libfreetype6, libfontconfig1,
// libharfbuzz0b and libfribidi0), loaded in this order.
constexpr const char* kFreeTypeLibrary = "libfreetype.so.6";
constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";
constexpr const char* kHarfBuzzLibrary = "libharfbuzz.so.0";
constexpr const char* kFriBidiLibrary = "libfribidi.so.0";

struct Api {
#define KROM_FT_FUNCTION(name) decltype(&::name) name = nullptr;
#define KROM_FC_FUNCTION(name) decltype(&::name) name = nullptr;
#define KROM_HB_FUNCTION(name) decltype(&::name) name = nullptr;
#define KROM_FB_FUNCTION(name) decltype(&::name) name = nullptr;
#include "gdi/font_functions.def"
#undef KROM_FT_FUNCTION
#undef KROM_FC_FUNCTION
#undef KROM_HB_FUNCTION
#undef KROM_FB_FUNCTION
};

// Loads the four libraries the first time; true when they and every function in the table
// were found. Later calls give the first call's answer.
bool load();
// The library that could not be loaded (one of the four names above), and the
// loader's own reason; both "" when loading worked or was not asked for yet.
const char* missing_library();
const char* load_error();
// The functions; only after load() returned true.
const Api& lib();

}  // namespace krom::gdi::font_api
