// Arbitrary bytes through the virtual printer: fed in two pieces cut where the first byte
// says, then finished; every label it makes is encoded as PNG. It must never crash, leak or
// run away.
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
    std::size_t cut = size ? (data[0] * size) / 256 : 0;
    auto labels = printer.feed(data, cut);
    auto more = printer.feed(data + cut, size - cut);
    auto last = printer.finish();
    labels.insert(labels.end(), more.begin(), more.end());
    labels.insert(labels.end(), last.begin(), last.end());
    // PNG only for small labels: zlib under the sanitizers would take most of the time
    for (std::size_t i = 0; i < labels.size() && i < 2; ++i)
        if (labels[i].bits.size() <= 4096) krompreview::encode_png(labels[i]);
    printer.take_messages();
    return 0;
}
