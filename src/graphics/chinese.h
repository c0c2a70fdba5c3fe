// The Big5 bitmap font files: which file holds which characters, and where a character's
// glyph record sits. Shared by the text call and the tool that builds the files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krom {

// 15-dot glyphs: 15 rows of 2 bytes (16 pixels); 24-dot glyphs: 24 rows of 3 bytes. Rows
// top first, bit 7 of a row's first byte its leftmost pixel, a set bit a black dot.
inline constexpr std::size_t kBig5Record15 = 30;
inline constexpr std::size_t kBig5Record24 = 72;
constexpr std::size_t big5_record_size(int fonttype) { return fonttype == 0 ? kBig5Record15 : kBig5Record24; }

// One font file: its name in the font directory, its size (0 = 15-dot, 1 = 24-dot) and the
// character indices it serves; index k is record k - first.
struct Big5File {
    const char* name;
    int fonttype;
    int first, last;
};

// In the order K_Open_ChineseFont opens them. The standard characters sit in one 24-dot
// file but are split over two 15-dot files.
inline constexpr Big5File kBig5Files[] = {
    {"STDFONT1.15", 0, 34816, 35898}, {"STDFONTS.15", 0, 35899, 47909}, {"SPCFONT.15", 0, 33792, 34199},
    {"SPCFSUPP.15", 0, 32769, 33133}, {"STDFONT.24", 1, 34816, 47909},  {"SPCFONT.24", 1, 33792, 34199},
    {"SPCFSUPP.24", 1, 32769, 33133},
};

// The character index of a Big5 byte pair; 0 for a pair that names no character. Rows of
// 157 columns (lo 40..7E, then A1..FE): the symbols A1..A3, the standard characters A4..C6
// and C9..F9 (the second part straight after C67E), and the extension rows C6A1..C8FE.
constexpr int big5_index(std::uint8_t hi, std::uint8_t lo) {
    if (hi == 0xC6 && lo >= 0xA1) return 0x7F60 + lo;
    int base = 0, row = 0;
    if (hi >= 0xA1 && hi <= 0xA3) base = 0x8400, row = hi - 0xA1;
    else if (hi >= 0xA4 && hi <= 0xC6) base = 0x8800, row = hi - 0xA4;
    else if (hi >= 0xC7 && hi <= 0xC8) base = 0x805F, row = hi - 0xC7;
    else if (hi >= 0xC9 && hi <= 0xF9) base = 0x9D19, row = hi - 0xC9;
    else return 0;
    int column = 0;
    if (lo >= 0x40 && lo <= 0x7E) column = lo - 0x40;
    else if (lo >= 0xA1 && lo <= 0xFE) column = lo - 0x62;
    else return 0;
    return base + 157 * row + column;
}

// Renders the text, one byte pair per cell, into GraphicBuffer as a PCX image: 0, 3000,
// 3010 (the seven files are not all open) or 3070.
int On_DrawEtFont(const char* data, int fonttype);

}  // namespace krom
