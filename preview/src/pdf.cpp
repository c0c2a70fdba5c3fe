// PDF pages of labels through cairo: each label a page of its own size, its picture a 1-bit
// stencil painted black, scaled without smoothing.
#include <cairo-pdf.h>
#include <cairo.h>

#include <array>
#include <cmath>
#include <cstring>

#include "krompreview/preview.h"

namespace krompreview {

namespace {

constexpr double kPointsPerInch = 72.0;

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
    auto& write = *static_cast<std::function<bool(const std::uint8_t*, std::size_t)>*>(closure);
    return write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The label's rows as a cairo A1 image: its pixels are packed in 32-bit words of the machine's
// byte order, the first pixel in the lowest bit on a little-endian machine.
cairo_surface_t* stencil_of(const Label& l) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_A1, l.width, l.height);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) return img;
    cairo_surface_flush(img);
    unsigned char* dst = cairo_image_surface_get_data(img);
    const int dst_stride = cairo_image_surface_get_stride(img);
    const std::size_t src_stride = static_cast<std::size_t>((l.width + 7) / 8);
    static const auto reversed = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1) << (7 - k);
            t[b] = static_cast<unsigned char>(r);
        }
        return t;
    }();
    const bool little = [] {
        const std::uint32_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        return first == 1;
    }();
    for (int y = 0; y < l.height; ++y) {
        unsigned char* row = dst + static_cast<std::size_t>(y) * dst_stride;
        std::memset(row, 0, static_cast<std::size_t>(dst_stride));
        const std::uint8_t* src = l.bits.data() + src_stride * y;
        if (little) {
            for (std::size_t x = 0; x < src_stride; ++x) row[x] = reversed[src[x]];
        } else {
            std::memcpy(row, src, src_stride);
        }
        // the bits past the width stay clear
        if (l.width % 8) {
            const int last = l.width / 8;
            const int keep = l.width % 8;
            row[last] &= little ? static_cast<unsigned char>((1u << keep) - 1) : static_cast<unsigned char>(0xFF00u >> keep);
        }
    }
    cairo_surface_mark_dirty(img);
    return img;
}

}  // namespace

struct PdfWriter::State {
    std::function<bool(const std::uint8_t*, std::size_t)> write;
    cairo_surface_t* surface = nullptr;
    bool failed = false, pages = false;
    double width = 0, height = 0;   // the size of the page before, in points
};

PdfWriter::PdfWriter(std::function<bool(const std::uint8_t*, std::size_t)> write) : state_(std::make_unique<State>()) {
    state_->write = std::move(write);
}

PdfWriter::~PdfWriter() {
    if (state_->surface) {
        // an unfinished document goes nowhere
        state_->write = [](const std::uint8_t*, std::size_t) { return true; };
        cairo_surface_destroy(state_->surface);
    }
}

bool PdfWriter::add(const Label& l) {
    State& s = *state_;
    const std::size_t stride = static_cast<std::size_t>((l.width + 7) / 8);
    if (s.failed || l.width <= 0 || l.height <= 0 || l.dpi <= 0 || l.bits.size() < stride * l.height) return false;
    const double w = l.width * kPointsPerInch / l.dpi, h = l.height * kPointsPerInch / l.dpi;
    if (!s.surface) {
        s.surface = cairo_pdf_surface_create_for_stream(write_out, &s.write, w, h);
        cairo_pdf_surface_set_metadata(s.surface, CAIRO_PDF_METADATA_CREATOR, "krom-preview");
    } else if (w != s.width || h != s.height) {
        // cairo (1.16) clips a page whose size was changed to its whole points: such a page is
        // made as large as the next whole points, the label drawn at its size in its top-left
        // corner. Pages of the first page's size are exact.
        cairo_pdf_surface_set_size(s.surface, std::ceil(w), std::ceil(h));
    }
    s.width = w;
    s.height = h;
    cairo_surface_t* img = stencil_of(l);
    cairo_t* cr = cairo_create(s.surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, kPointsPerInch / l.dpi, kPointsPerInch / l.dpi);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(img) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_status(s.surface) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(img);
    s.pages = true;
    if (!ok) s.failed = true;
    return ok;
}

bool PdfWriter::finish() {
    State& s = *state_;
    if (!s.surface || !s.pages) return false;
    cairo_surface_finish(s.surface);
    const bool ok = !s.failed && cairo_surface_status(s.surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s.surface);
    s.surface = nullptr;
    return ok;
}

std::vector<std::uint8_t> encode_pdf(const std::vector<const Label*>& labels) {
    std::vector<std::uint8_t> out;
    PdfWriter pdf([&](const std::uint8_t* p, std::size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    });
    for (const Label* l : labels)
        if (!pdf.add(*l)) return {};
    if (!pdf.finish()) return {};
    return out;
}

}  // namespace krompreview
