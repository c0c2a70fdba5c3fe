// Helpers of the virtual printer's tests: rendering a stream, looking at the picture, and
// decoding a barcode with zxing-cpp's reader.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "krompreview/preview.h"

namespace preview_test {

struct Result {
    std::vector<krompreview::Label> labels;
    std::vector<krompreview::Message> messages;
    std::string all_messages() const {
        std::string s;
        for (const auto& m : messages) s += std::to_string(m.line) + "@" + std::to_string(m.offset) + ": " + m.text + "\n";
        return s;
    }
};

// The whole stream in one feed(), or in pieces of `piece` bytes.
inline Result render(const std::string& stream, krompreview::Options options = {}, std::size_t piece = 0) {
    krompreview::Printer printer(options);
    Result r;
    auto add = [&](std::vector<krompreview::Label> l) {
        for (auto& x : l) r.labels.push_back(std::move(x));
    };
    const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
    if (piece == 0) piece = stream.size() ? stream.size() : 1;
    for (std::size_t i = 0; i < stream.size(); i += piece) add(printer.feed(p + i, std::min(piece, stream.size() - i)));
    add(printer.finish());
    r.messages = printer.take_messages();
    return r;
}

// Black dots in a rectangle.
inline long black_in(const krompreview::Label& l, int x, int y, int w, int h) {
    long n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) n += l.black(i, j);
    return n;
}

// The smallest rectangle holding every black dot, as x, y, w, h (w 0 when blank).
inline std::vector<int> black_bounds(const krompreview::Label& l) {
    int x0 = l.width, y0 = l.height, x1 = -1, y1 = -1;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            if (l.black(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

inline bool have_zxing() { return access("/usr/bin/ZXingReader", X_OK) == 0; }

// Decodes the one barcode in a rectangle of the label (with a white margin round it, as the
// reader wants a quiet zone); empty when none is found.
inline std::string decode(const krompreview::Label& l, int x, int y, int w, int h) {
    const int m = 30;
    krompreview::Label crop;
    crop.width = w + 2 * m;
    crop.height = h + 2 * m;
    crop.dpi = l.dpi;
    crop.bits.assign(static_cast<std::size_t>((crop.width + 7) / 8) * crop.height, 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (l.black(x + i, y + j))
                crop.bits[static_cast<std::size_t>(j + m) * ((crop.width + 7) / 8) + (i + m) / 8] |= 0x80 >> ((i + m) % 8);
    auto png = krompreview::encode_png(crop);
    char path[] = "/tmp/preview-decode-XXXXXX.png";
    int fd = mkstemps(path, 4);
    if (fd < 0) return {};
    if (write(fd, png.data(), png.size()) != static_cast<ssize_t>(png.size())) {
        close(fd);
        return {};
    }
    close(fd);
    std::string cmd = std::string("/usr/bin/ZXingReader -bytes '") + path + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    std::remove(path);
    return out;
}

inline std::string decode(const krompreview::Label& l, const krompreview::Item& it) {
    return decode(l, it.x, it.y, it.width, it.height);
}

}  // namespace preview_test
