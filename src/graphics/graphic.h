// The shared base of every picture call: the drawing surface, the read-back of the
// rendered bitmap into a PCX image (with the optional BMP copy), and the download and
// placement of the image on the label.
//
// Every renderer runs the same course: find the reference device context, make a
// Surface of the size it needs (filled white), draw on surface.dc(), call finish() (which
// reads the bitmap back into GraphicBuffer), then download_and_place() under the
// graphic's name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gdi/gdi.h"

namespace krom {

// A monochrome picture the way the BMP copy stores it: rows bottom-up, each `stride`
// bytes (rowBytes rounded up to a multiple of 4, the pad bytes 0xFF), bit 7 leftmost,
// 1 = white.
inline constexpr std::size_t kBmpHeadersSize = 62;  // file header, info header, two colours
inline constexpr std::size_t kPcxHeaderSize = 128;

inline std::size_t mono_row_bytes(int width) { return (static_cast<std::size_t>(width) + 7) / 8; }
inline std::size_t mono_stride(int width) { return (mono_row_bytes(width) + 3) & ~std::size_t{3}; }

// The 14-byte file header, the 40-byte info header and the black and white colour table
// of a w x h monochrome BMP whose rows are mono_stride(w) bytes.
std::array<std::uint8_t, kBmpHeadersSize> bmp_headers(int width, int height);

// The drawing surface of one picture: a memory context compatible with ReferenceDC
// holding a bitmap of the requested width rounded up to a multiple of 8, filled white.
// Whatever the renderer selects into dc() it puts back before finish(); the surface puts
// its own bitmap and brush back and deletes what it made, also on early return.
class Surface {
public:
    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    // 0, or 3070 (shown under "<caption>()") when the context or the bitmap cannot be made.
    // ReferenceDC must hold a device (ensure_reference_dc).
    int create(int width, int height, const char* caption);
    KromDC* dc() const { return dc_; }
    gdi::MonoBitmap* bitmap() const { return bitmap_; }
    // The brush the memory context held before the white fill, for renderers that put it
    // back before drawing with brushes of their own.
    gdi::GdiObject* brush_before_fill() const { return old_brush_; }

    // Puts the surface's first objects back and reads the bitmap into GraphicBuffer
    // (On_BitmapToGraphic): 0 or 3070.
    int finish();

private:
    void restore();
    KromDC* dc_ = nullptr;
    gdi::MonoBitmap* bitmap_ = nullptr;
    gdi::GdiObject* old_bitmap_ = nullptr;
    gdi::GdiObject* old_brush_ = nullptr;
};

// The largest picture the PCX header can describe (its fields are 16 bits).
inline constexpr int kMaxPictureSide = 65536;
// W8: a width rounded up to a multiple of 8.
inline long long round_up_8(long long width) { return (width + 7) / 8 * 8; }

// Reads a rendered bitmap back, writes the BMP copy when BMPSaveFlag is 1 and leaves the
// PCX image in GraphicBuffer. 0, or 3070 (shown) when a work buffer cannot be had; on
// failure GraphicBuffer holds no image.
int On_BitmapToGraphic(const gdi::MonoBitmap* bitmap);

// The closing step of On_BitmapToGraphic for a picture whose stored rows are ready: w x h
// dots (w a multiple of 8), rows bottom-up, each mono_stride(w) bytes, 1 = white, the pad
// bytes 0xFF. Writes the BMP copy when BMPSaveFlag is 1 and leaves the PCX image in
// GraphicBuffer: 0, or 3070 (shown).
int On_StoredRowsToGraphic(int width, int height, const std::uint8_t* rows);

// Packs the picture described by the 40-byte info header `info` (as bmp_headers builds it)
// and its stored rows as a PCX image in GraphicBuffer. 0, or 3070 (shown) when memory
// runs out, GraphicBuffer then empty.
int On_MakePcx(const std::uint8_t* info, const std::uint8_t* rows);

// Run-length encodes one scan line of n bytes into out (room for 2 x n bytes) and returns
// the number of bytes written. line[n] must be writable: a sentinel that differs from the
// last byte is put there so the last run ends at the line's end.
std::size_t On_PcxEncodeLine(std::uint8_t* line, std::uint8_t* out, std::size_t n);

// Queues "GM\"name\"LEN\n" and the len image bytes in SendBuffer: all of it or, when
// memory runs out, nothing (a store line without its bytes would make the printer take
// the label's commands as image data). 0 or 3070.
int queue_graphic(const char* name, const std::uint8_t* bytes, std::uint32_t len);
// Appends "GGx,y,\"name\"\r\n" to CommandBuffer: 0 or 3070.
int place_graphic(const char* name, int x, int y);
// The closing step of every renderer: GraphicBuffer stored under the name, then placed at
// (x, y). 0 or 3070, nothing appended on failure.
int download_and_place(const char* name, int x, int y);

// A graphic name is written between double quotes: one that holds CR, LF or '"' is refused.
bool bad_graphic_name(const char* name);

}  // namespace krom
