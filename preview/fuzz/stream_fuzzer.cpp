// Arbitrary bytes through the virtual printer: fed in two pieces cut where the first byte
// says, then finished; each label is taken as it is made (at most a few thousand), the first
// ones encoded as PNG and as PDF pages. It must never crash, leak, run away or take more
// memory than its bound.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "krompreview/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    krompreview::Options options;
    options.max_label_bytes = 256 * 1024;  // small pictures keep each run short
    options.clock = 1797935405;
    options.time_budget = std::chrono::milliseconds(2000);
    if (size && (data[0] & 1)) options.dpi = 300;
    krompreview::Printer printer(options);
    std::size_t labels = 0;
    krompreview::PdfWriter pdf([](const std::uint8_t*, std::size_t) { return true; });
    const krompreview::LabelSink sink = [&](krompreview::Label&& l) {
        // PNG and PDF only for small labels: zlib under the sanitizers would take most of the time
        if (labels < 2 && l.bits.size() <= 4096) {
            krompreview::encode_png(l);
            pdf.add(l);
        }
        return ++labels < 5000;
    };
    std::size_t cut = size ? (data[0] * size) / 256 : 0;
    printer.feed(data, cut, sink);
    printer.feed(data + cut, size - cut, sink);
    printer.finish(sink);
    pdf.finish();
    printer.take_messages();
    return 0;
}
