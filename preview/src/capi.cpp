// The C API (krompreview.h): a whole stream rendered to PNG bytes and messages.
#include "krompreview/krompreview.h"

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "krompreview/preview.h"

// C linkage keeps the names unmangled for C callers, and default visibility exports them even from
// a library built with hidden symbols.
#define KROM_PREVIEW_EXPORT extern "C" __attribute__((visibility("default")))

// Owns everything the accessors return: their pointers lead into these vectors and stay valid
// until krom_preview_free.
struct KromPreviewResult {
    std::vector<std::vector<unsigned char>> pngs;
    struct Note {
        std::string text;
        int line;
        long offset;
        int level;
    };
    std::vector<Note> messages;
};

namespace {

// Counts encoded PNG bytes summed over all labels of one call, not the size of a single picture.
constexpr std::size_t kMaxPngBytes = 256u << 20;
constexpr std::size_t kMaxLabels = 100000;

int level_of(const krompreview::Message& m) { return m.warning ? 1 : 2; }

bool known_dpi(int dpi) { return dpi == 152 || dpi == 203 || dpi == 300 || dpi == 600; }

}  // namespace

// Returns null for an unsupported dpi or when an exception was caught. Trouble within the stream
// still gives a result, with the details in its messages.
KROM_PREVIEW_EXPORT KromPreviewResult* krom_preview_render(const void* stream, size_t size, int dpi) {
    if (dpi == 0) dpi = 203;
    if (!known_dpi(dpi)) return nullptr;
    try {
        auto r = std::make_unique<KromPreviewResult>();
        krompreview::Options options;
        options.dpi = dpi;
        krompreview::Printer printer(options);
        std::size_t bytes = 0;
        std::string cut;
        // Each label is encoded and then dropped, so only PNGs accumulate. The label that would
        // cross a limit is not stored: label 100001 sets `cut` and the false return stops the
        // rendering.
        const krompreview::LabelSink sink = [&](krompreview::Label&& l) {
            if (r->pngs.size() >= kMaxLabels) {
                cut = "the stream prints more than " + std::to_string(kMaxLabels) + " labels; the rest are not rendered";
                return false;
            }
            auto png = krompreview::encode_png(l);
            if (bytes + png.size() > kMaxPngBytes) {
                cut = "the labels' pictures take more than 256 MB; the rest are not rendered";
                return false;
            }
            bytes += png.size();
            r->pngs.emplace_back(png.begin(), png.end());
            return true;
        };
        const auto* data = static_cast<const std::uint8_t*>(stream);
        if (data && size) printer.feed(data, size, sink);
        // Skipped after a cut, since finish could hand the sink further labels. With no input it
        // still runs, and the caller gets a valid result.
        if (cut.empty()) printer.finish(sink);
        // line and offset narrow to int and long, and long has 32 bits on some platforms, so large
        // values are held at the maximum instead of wrapping negative.
        for (auto& m : printer.take_messages())
            r->messages.push_back({std::move(m.text), static_cast<int>(std::min<std::uint32_t>(m.line, INT_MAX)),
                                   static_cast<long>(std::min<std::uint64_t>(m.offset, LONG_MAX)), level_of(m)});
        // Added last, after the printer's own messages, and given level 2 because output is
        // incomplete.
        if (!cut.empty())
            r->messages.push_back({cut, static_cast<int>(std::min<std::uint32_t>(printer.line_now(), INT_MAX)),
                                   static_cast<long>(std::min<std::uint64_t>(printer.bytes_read(), LONG_MAX)), 2});
        return r.release();
    } catch (...) {
        // An exception must not cross into C callers, so running out of memory, for example,
        // becomes a null result.
        return nullptr;
    }
}

KROM_PREVIEW_EXPORT int krom_preview_label_count(const KromPreviewResult* r) {
    return r ? static_cast<int>(r->pngs.size()) : 0;
}

// The size is zeroed first, so a null result or bad index leaves 0 there. The caller must not free
// the returned bytes.
KROM_PREVIEW_EXPORT const unsigned char* krom_preview_label_png(const KromPreviewResult* r, int index, size_t* size) {
    if (size) *size = 0;
    if (!r || index < 0 || static_cast<std::size_t>(index) >= r->pngs.size()) return nullptr;
    if (size) *size = r->pngs[index].size();
    return r->pngs[index].data();
}

KROM_PREVIEW_EXPORT int krom_preview_message_count(const KromPreviewResult* r) {
    return r ? static_cast<int>(r->messages.size()) : 0;
}

// Each output pointer may be null. When the function returns null, none of them has been written.
KROM_PREVIEW_EXPORT const char* krom_preview_message(const KromPreviewResult* r, int index, int* line, long* offset,
                                                     int* level) {
    if (!r || index < 0 || static_cast<std::size_t>(index) >= r->messages.size()) return nullptr;
    const auto& m = r->messages[index];
    if (line) *line = m.line;
    if (offset) *offset = m.offset;
    if (level) *level = m.level;
    return m.text.c_str();
}

// Passing null is allowed, as delete ignores it.
KROM_PREVIEW_EXPORT void krom_preview_free(KromPreviewResult* r) { delete r; }
