// Printer soft fonts made from installed fonts: the renderer of the whole download and of
// one character record.
#pragma once

#include <winkrom.h>

#include <array>

#include "gdi/font.h"

namespace krom {

// Results of the renderer besides 0 and the reference printer's codes, which the
// export turns into its own codes.
inline constexpr int kSoftFontNoMemory = 1;   // a character could not be made: 2386
inline constexpr int kSoftFontTooLarge = -1;  // a cell or glyph past 255 dots, or past memory: 2383
inline constexpr int kSoftFontFull = -2;      // the download reached the printer's limit: 2387

// The working state of one download: a memory context compatible with ReferenceDC with
// the font selected, the font's cell height and the records written so far.
struct SoftFontContext {
    SoftFontContext() = default;
    SoftFontContext(const SoftFontContext&) = delete;
    SoftFontContext& operator=(const SoftFontContext&) = delete;
    ~SoftFontContext();
    KromDC* dc = nullptr;
    gdi::GdiObject* old_font = nullptr;
    int cell_height = 0;
    int records = 0;
    bool past_a_byte = false;  // a cell, width or glyph height above 255 dots
};

// The caller's record as a font request; the face name is read up to 31 characters.
gdi::LogicalFont soft_font_request(const KromLogFont& logFont);

// Renders one character (a byte of the font's character set) and appends its record to
// GraphicBuffer: code, width, bytes per row, the rows top first with 1 = black, padded
// with 0 bytes to bytes per row x the cell height. A character with no width gets no
// record. A record that would take GraphicBuffer to 51200 bytes is not drawn
// (kSoftFontFull); a width or height past 255 dots is marked in ctx. 0,
// kSoftFontNoMemory, kSoftFontTooLarge (no bitmap) or kSoftFontFull.
int On_SoftFontChar(SoftFontContext& ctx, int code);

// Appends the "ES" header and the records of every flagged code from 32 to 255 to
// GraphicBuffer, at the request's height (hundredths of an inch) at dpi. The header's
// count is the number of records that follow. 0, the reference printer's code, or one of
// the results above; kSoftFontTooLarge also for a download that would fit the limit but
// holds a cell, width or glyph past 255 dots.
int On_MakeSoftFont(int name, const std::array<bool, 256>& flags, int dpi, gdi::LogicalFont request);

}  // namespace krom
