// Code pages of 8-bit text: how the bytes a caller passes become characters.
//
// A font request names a character set; its number selects the code page in which the
// bytes of a text are read (through glibc's iconv):
//     0 ANSI, 1 DEFAULT   Windows-1252          161 Greek        Windows-1253
//     2 SYMBOL            the font's symbol range (see kSymbolBase)
//     128 Shift-JIS       code page 932         162 Turkish      Windows-1254
//     129 Hangul          code page 949         163 Vietnamese   Windows-1258
//     134 GB2312          code page 936         177 Hebrew       Windows-1255
//     136 Big5            code page 950         178 Arabic       Windows-1256
//     186 Baltic          Windows-1257          204 Cyrillic     Windows-1251
//     222 Thai            code page 874         238 Central European Windows-1250
//     255 OEM             code page 437
// Any other number reads the text as Windows-1252. In the four double-byte code pages
// a lead byte followed by a valid trail byte is one character; a lead byte without one
// stands alone.
#pragma once

#include <cstddef>
#include <string>

namespace krom::gdi {

// Stands for a byte or byte pair that the code page cannot map: the font engine draws
// the face's missing glyph for it. Lies outside Unicode.
inline constexpr char32_t kUnmapped = 0x110000;
// Under the symbol character set byte b reads as kSymbolBase + b: the range in which
// symbol faces keep their glyphs; the font engine falls back to b itself for faces
// without one.
inline constexpr char32_t kSymbolBase = 0xF000;

// Appends the characters of n bytes of text in the code page of char_set to out, one
// code point per character (kUnmapped where the code page has none). False only when
// memory runs out.
bool decode_text(int char_set, const char* bytes, std::size_t n, std::u32string& out);

// The iconv name of the code page that char_set selects; nullptr for the symbol set.
const char* code_page_name(int char_set);
// True for the code pages whose characters may take two bytes.
bool is_double_byte(int char_set);

}  // namespace krom::gdi
