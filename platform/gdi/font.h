// The font engine of the monochrome graphics layer: scalable faces found by fontconfig
// and rasterised by FreeType without anti-aliasing (1 bit per pixel, as a thermal
// printer prints), standing in for the desktop font engine's text calls.
//
// Fonts are the Font objects of gdi.h: create_font records a logical-font request (its
// face is looked up by name the first time the font is used), create_font_from_file
// opens a font file directly. Select the font into a memory context (gdi.h) that holds a
// bitmap of its own, then measure and draw with the calls below. 8-bit text is read in
// the code page of the request's character set (codepage.h); the *_unicode calls take
// code points instead. Every call answers false when the context holds no usable font
// (no face could be found or opened) or memory runs out.
//
// A text is laid out as the desktop's own text output lays it out: the Unicode
// bidirectional algorithm (FriBidi) gives each character its level, the line's direction
// being that of its first strong character, so Arabic and Hebrew read right to left with
// numbers and Latin words inside them in their own order; the line is cut into runs of one
// level, one script and one face, and HarfBuzz shapes each run (joining forms, ligatures,
// marks, the face's kerning); the runs stand left to right in visual order. A character
// the font's face lacks is drawn, with its run, in the best installed face that has it
// (fontconfig, the family asked for first), at the same em and on the same baseline; the
// cell and the metrics stay the font's own. A font made from a file draws with that face
// alone. Text in scripts without complex rules (Latin, Greek, Cyrillic, CJK) keeps one
// glyph per character as the desktop draws it: its glyphs' hinted advances plus the face's
// kerning and mark positioning, without the optional ligatures ("fi") and contextual
// alternates (OpenType liga, clig and calt off).
//
// Threads: each thread draws in a font engine of its own (a FreeType library with the faces
// it opened at their sizes, their glyphs and the shaper's fonts), made the first time the
// thread draws and closed when it ends, so threads draw at the same time without waiting
// for one another. A font object keeps the face it was first measured or drawn with: used
// later on another thread, it is drawn in the engine it came from, under that engine's
// lock (a font object letting go of its face takes it too). Shared by every thread:
// fontconfig with the library's configuration and the table of which face it found for a
// request, under one lock held only while fontconfig is asked or the table read. Fonts,
// contexts and bitmaps themselves are the caller's to keep to one thread at a time. The
// caches follow the font configuration: at most once a second fontconfig is asked whether
// a configuration file or font folder changed, and what was found is looked up again when
// one did (each engine then drops the faces it opened, the next time it looks a font up);
// a cached face whose file changed is opened anew.
//
// Usage: one Big5 character 24 dots high from a font file, drawn black on white:
//
//     KromDC* device = create_virtual_dc(203, DcOwner::Library);
//     KromDC* dc = create_compatible_dc(device);
//     MonoBitmap* bitmap = create_compatible_bitmap(device, 24, 24);   // starts black
//     GdiObject* old_bitmap = select_object(dc, bitmap);
//     GdiObject* old_brush = select_object(dc, stock_object(StockObject::WhiteBrush));
//     pat_blt(dc, 0, 0, 24, 24);                                      // now white
//     LogicalFont request;
//     request.height = 24;          // cell height; -24 asks for a 24-dot em instead
//     request.char_set = 136;       // Big5
//     Font* font = create_font_from_file("/usr/share/fonts/truetype/arphic/uming.ttc", request);
//     GdiObject* old_font = select_object(dc, font);
//     text_out(dc, 0, 0, "\xA4\xA4", 2);         // or: text_out_unicode(dc, 0, 0, U"\u4E2D", 1)
//     ... bitmap->row(y), bitmap->white_at(x, y) ...
//     select_object(dc, old_font);  delete_object(font);
//     select_object(dc, old_brush); select_object(dc, old_bitmap); delete_object(bitmap);
//     delete_dc(dc); delete_dc(device);
//
// What a request delivers:
// - height above 0 is the cell height (ascent plus descent, from the face's Windows
//   metrics where it has them, else its horizontal header); below 0 the em height; 0 an
//   em of 12 points at the context's resolution (at 203 dpi for a font from a file,
//   which is sized when it is made).
// - width other than 0 stretches the face so that its average character width is that many
//   dots (a negative width counts as its magnitude); 0 keeps the face's own aspect.
// - weight 700 and up picks a bold face, or emboldens the outlines when the face found
//   has none (the advances then grow by the emboldening); italic picks an italic face or
//   slants the upright one. Underline and strike-out are drawn across the text's advance
//   from the face's own positions and thicknesses, at least one dot thick.
// - escapement turns the text about its reference point counter-clockwise, in tenths of
//   a degree: 0, 900, 1800 and 2700 exactly (other values go to the nearest of these).
//   The orientation field is not used.
// - the face name (at most its first 31 characters) is matched by fontconfig together
//   with weight, slant and the character set's language; a name fontconfig does not know
//   falls back the way fontconfig matches ("Times New Roman" finds its metric twin where
//   one is installed), never to nothing. A face without the script of the character set
//   (Big5 asked for in "Arial") gives way to the best face that has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace krom::gdi {

// Stands in for CreateFontIndirect with a font file instead of a face name: the face
// (face_index within a collection) opened from path, sized and styled by the rest of
// the request (its face name is not used; a bold or italic request is synthesised
// unless the file's face already is one). nullptr when the file cannot be opened as a
// scalable face or memory is short.
Font* create_font_from_file(const std::string& path, const LogicalFont& request, int face_index = 0);

// Stands in for GetTextExtentPoint32: the unrotated extent of the text in the selected
// font, in dots: cx the advance of the laid-out line (the glyphs' advances with the face's
// kerning and the shaper's positioning), cy the cell height.
struct TextSize {
    int cx = 0;
    int cy = 0;
};
bool get_text_extent(KromDC* dc, const char* text, std::size_t n, TextSize& out);
bool get_text_extent_unicode(KromDC* dc, const char32_t* text, std::size_t n, TextSize& out);

// Stands in for GetTextMetrics, in dots: height = ascent + descent (the cell height),
// internal leading = height - em height, external leading from the face's line gap.
struct TextMetrics {
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int internal_leading = 0;
    int external_leading = 0;
    int ave_char_width = 0;
    int max_char_width = 0;
    int weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underlined = 0;
    std::uint8_t struck_out = 0;
    std::uint8_t char_set = 0;
};
bool get_text_metrics(KromDC* dc, TextMetrics& out);

// Stands in for GetCharABCWidths: A is the gap from the pen position to the glyph's first
// black column (negative when the glyph overhangs to the left), B the width of its black
// columns, C the rest of the advance (negative when it overhangs to the right); A + B + C
// is the advance. A glyph with no black dot has A 0, B 0 and C the advance.
struct AbcWidths {
    int a = 0;
    unsigned b = 0;
    int c = 0;
};
// The codes first to last in the font's character set (a double-byte character as
// lead * 256 + trail), one entry each into out.
bool get_char_abc_widths(KromDC* dc, unsigned first, unsigned last, AbcWidths* out);
bool get_char_abc_widths_unicode(KromDC* dc, char32_t c, AbcWidths& out);

// Stands in for TextOut with the default top-left alignment: (x, y) is the top-left
// corner of the first character cell, turned with the text by the escapement. Draws the
// characters in the text colour (black or white by luminance); with the opaque background
// mode first fills the extent's box, turned likewise, in the background colour. Clipped
// to the selected bitmap. False without a bitmap of the context's own.
bool text_out(KromDC* dc, int x, int y, const char* text, std::size_t n);
bool text_out_unicode(KromDC* dc, int x, int y, const char32_t* text, std::size_t n);

// The glyphs a text is drawn with, left to right: the face file each comes from, its
// glyph index, the index of its first character in the text, and its advance and offset
// from the pen in 26.6 dots (1/64 dot; y upward), as HarfBuzz gives them for that face
// at the font's size with the hinted advances of a monochrome rendering.
struct ShapedGlyph {
    std::string face_file;
    unsigned glyph = 0;
    unsigned cluster = 0;
    int x_advance = 0;
    int x_offset = 0;
    int y_offset = 0;
};
bool shape_text_unicode(KromDC* dc, const char32_t* text, std::size_t n, std::vector<ShapedGlyph>& out);

// True when the selected font's face has a glyph of its own for the code point (it would
// not draw the missing-glyph box).
bool has_glyph(KromDC* dc, char32_t c);
// The font file the selected font's face was opened from; empty when there is none.
std::string face_file(KromDC* dc);

// True when the selected font has no usable face because a face was found but its size is
// beyond the font engine (an em past 60,000 dots); false when there is none at all.
bool font_too_large(KromDC* dc);

// Reads the font configuration anew and forgets every face looked up and opened (as
// happens by itself when a configuration file or font folder changes).
void reload_font_configuration();

// For measuring what shaping costs (benchmarks only): on, lines are laid out by their
// glyphs' advances in the font's own face, as before shaping (no kerning, no direction,
// no fallback faces).
void set_layout_by_advances(bool on);

// nullptr when the font engine's libraries (FreeType, fontconfig, HarfBuzz and FriBidi,
// loaded the first time they are needed) are at hand; otherwise the shared object that
// could not be loaded.
const char* missing_font_library();

// Stands in for MulDiv: a x b / c rounded to the nearest whole number (halves away from
// zero); -1 when c is 0 or the result does not fit in 32 bits.
int mul_div(int a, int b, int c);

}  // namespace krom::gdi
