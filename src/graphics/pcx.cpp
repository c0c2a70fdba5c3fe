// The PCX image the printer stores: ZSoft PCX version 5, 1 bit per pixel, run-length
// encoded, the top row first.
#include <cstring>

#include "graphics/graphic.h"
#include "session/alloc.h"
#include "session/errors.h"
#include "session/state.h"

namespace krom {

namespace {

std::int32_t i32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

int fail(const char* caption) {
    S.GraphicBuffer.clear();
    return caption != nullptr ? report(Err::MemoryAlloc, caption) : krom::fail(Err::MemoryAlloc);
}

}  // namespace

std::size_t On_PcxEncodeLine(std::uint8_t* line, std::uint8_t* out, std::size_t n) {
    if (n < 1) return 0;
    // The sentinel differs from the last byte, so the run comparison needs no end test.
    line[n] = static_cast<std::uint8_t>(line[n - 1] + 1);
    std::size_t written = 0;
    std::size_t count = 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (line[i + 1] == line[i]) {
            ++count;
            continue;
        }
        const std::uint8_t b = line[i];
        if (count == 1) {
            // A lone byte from 0xC0 up would read as a run count.
            if (b >= 0xC0) out[written++] = 0xC1;
            out[written++] = b;
        } else {
            for (std::size_t k = count / 63; k > 0; --k) {
                out[written++] = 0xFF;
                out[written++] = b;
            }
            if (count % 63 != 0) {
                out[written++] = static_cast<std::uint8_t>(0xC0 + count % 63);
                out[written++] = b;
            }
        }
        count = 1;
    }
    return written;
}

int On_MakePcx(const std::uint8_t* info, const std::uint8_t* rows) {
    const std::int32_t width = i32(info + 4);
    const std::int32_t height = i32(info + 8);
    const auto image_size = static_cast<std::uint32_t>(i32(info + 20));
    const std::size_t stride = image_size / static_cast<std::uint32_t>(height);

    std::uint8_t header[kPcxHeaderSize] = {};
    header[0] = 0x0A;  // manufacturer
    header[1] = 5;     // version
    header[2] = 1;     // run-length encoding
    header[3] = 1;     // bits per pixel per plane
    put16(header + 8, static_cast<std::uint32_t>(width - 1));
    put16(header + 10, static_cast<std::uint32_t>(height - 1));
    put16(header + 12, 3);
    put16(header + 14, 3);
    header[65] = 1;  // colour planes
    // The printer steps through the 4-byte-aligned rows, pad bytes included.
    put16(header + 66, static_cast<std::uint32_t>(stride));
    put16(header + 68, 1);

    S.GraphicBuffer.clear();
    if (S.GraphicBuffer.append(header, sizeof header) != 0) return fail(nullptr);

    // One row at a time in a scratch line with room for the sentinel.
    auto* line = static_cast<std::uint8_t*>(krom_malloc(stride + 1));
    auto* out = static_cast<std::uint8_t*>(krom_malloc(2 * stride));
    if (line == nullptr || out == nullptr) {
        krom_free(line);
        krom_free(out);
        return fail("On_MakePcx");
    }
    int rc = 0;
    std::size_t n = 0;
    const std::uint8_t* previous = nullptr;
    for (std::int32_t r = height - 1; r >= 0 && rc == 0; --r) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(r) * stride;
        // A row like the one above it (a bar's height, a flat area) packs the same.
        if (previous == nullptr || std::memcmp(row, previous, stride) != 0) {
            std::memcpy(line, row, stride);
            n = On_PcxEncodeLine(line, out, stride);
        }
        previous = row;
        if (S.GraphicBuffer.append(out, n) != 0) rc = fail(nullptr);
    }
    krom_free(line);
    krom_free(out);
    return rc;
}

}  // namespace krom
