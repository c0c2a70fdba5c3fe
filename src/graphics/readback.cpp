// Reading a rendered bitmap back: the BMP copy and the PCX image.
#include <winkrom.h>

#include <cstdio>
#include <cstring>

#include "graphics/graphic.h"
#include "session/alloc.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The copy is a convenience for the calling program: a file that cannot be written does
// not stop the picture from reaching the printer.
void write_bmp_copy(const std::array<std::uint8_t, kBmpHeadersSize>& headers, const std::uint8_t* rows,
                    std::size_t size) {
    if (S.BMPSaveName.empty()) return;
    std::FILE* f = std::fopen(S.BMPSaveName.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(headers.data(), 1, headers.size(), f);
    std::fwrite(rows, 1, size, f);
    std::fclose(f);
}

}  // namespace

std::array<std::uint8_t, kBmpHeadersSize> bmp_headers(int width, int height) {
    const auto image = static_cast<std::uint32_t>(mono_stride(width) * static_cast<std::size_t>(height));
    std::array<std::uint8_t, kBmpHeadersSize> h{};
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], image + kBmpHeadersSize);
    put32(&h[10], kBmpHeadersSize);
    put32(&h[14], 40);
    put32(&h[18], static_cast<std::uint32_t>(width));
    put32(&h[22], static_cast<std::uint32_t>(height));
    put16(&h[26], 1);
    put16(&h[28], 1);
    put32(&h[34], image);
    put32(&h[38], 120);
    put32(&h[42], 120);
    put32(&h[46], 2);
    put32(&h[50], 2);
    // Colour 0 black (all zero), colour 1 white.
    h[58] = h[59] = h[60] = 0xFF;
    return h;
}

int On_BitmapToGraphic(const gdi::MonoBitmap* bitmap) {
    const gdi::BitmapSize size = gdi::get_object(bitmap);
    const int w = size.width, h = size.height;
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide) {
        S.GraphicBuffer.clear();
        return report(Err::MemoryAlloc, __func__);
    }
    const std::size_t row_bytes = mono_row_bytes(w);
    const std::size_t stride = mono_stride(w);
    const std::size_t pad = stride - row_bytes;

    const std::size_t source_size = size.width_bytes * static_cast<std::size_t>(h);
    auto* source = static_cast<std::uint8_t*>(krom_malloc(source_size));
    auto* rows = static_cast<std::uint8_t*>(krom_malloc(stride * static_cast<std::size_t>(h)));
    if (source == nullptr || rows == nullptr) {
        krom_free(source);
        krom_free(rows);
        S.GraphicBuffer.clear();
        return report(Err::MemoryAlloc, __func__);
    }
    gdi::get_bitmap_bits(bitmap, source_size, source);
    // The platform hands the rows top-down; the BMP stores them bottom-up.
    for (int r = 0; r < h; ++r) {
        std::uint8_t* stored = rows + static_cast<std::size_t>(h - 1 - r) * stride;
        std::memcpy(stored, source + static_cast<std::size_t>(r) * size.width_bytes, row_bytes);
        std::memset(stored + row_bytes, 0xFF, pad);
    }
    krom_free(source);
    const int rc = On_StoredRowsToGraphic(w, h, rows);
    krom_free(rows);
    return rc;
}

int On_StoredRowsToGraphic(int width, int height, const std::uint8_t* rows) {
    const auto headers = bmp_headers(width, height);
    if (S.BMPSaveFlag == 1) write_bmp_copy(headers, rows, mono_stride(width) * static_cast<std::size_t>(height));
    return On_MakePcx(headers.data() + 14, rows);
}

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Set_BMPSave(int nSave, const char* pstrBMPFName) {
    KROM_SESSION_LOCK();
    if ((nSave != 0 && nSave != 1) || pstrBMPFName == nullptr) return report(Err::BMPSaveArgument, __func__);
    // The library keeps its own copy: the caller's string may be gone by the next render.
    S.BMPSaveName.clear();
    if (const int rc = S.BMPSaveName.append(pstrBMPFName, std::strlen(pstrBMPFName)); rc != 0) {
        S.BMPSaveFlag = 0;
        return rc;
    }
    S.BMPSaveFlag = nSave;
    return 0;
}

}  // extern "C"
