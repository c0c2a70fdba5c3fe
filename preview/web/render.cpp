#include "render.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace krompreview::web {

namespace {

using Clock = std::chrono::steady_clock;

// The stream goes to the printer a line at a time (at most this much of a line without an LF),
// so that the bounds are checked after every line: one print line may already make many labels.
constexpr std::size_t kFeedPiece = 64u << 10;

std::size_t next_piece(const std::uint8_t* data, std::size_t size, std::size_t at) {
    const std::size_t room = std::min(kFeedPiece, size - at);
    const void* lf = std::memchr(data + at, '\n', room);
    return lf ? static_cast<const std::uint8_t*>(lf) - (data + at) + 1 : room;
}

// Lead bytes and their continuation counts; the JSON writer replaces anything finer (an
// overlong form, a surrogate) that this lets through.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        if (c < 0x80) n = 0;
        else if (c >= 0xC2 && c <= 0xDF) n = 1;
        else if (c >= 0xE0 && c <= 0xEF) n = 2;
        else if (c >= 0xF0 && c <= 0xF4) n = 3;
        else return false;
        if (n > 0 && i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

std::string json_text(const std::string& bytes) {
    if (valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

nlohmann::json message_json(const Message& m) {
    return {{"offset", m.offset}, {"line", m.line}, {"text", json_text(m.text)}, {"warning", m.warning}};
}

nlohmann::json label_json(const Label& l, std::size_t index, const std::string& png_url, std::size_t png_bytes) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& it : l.items)
        items.push_back({{"command", it.command}, {"x", it.x}, {"y", it.y}, {"width", it.width},
                         {"height", it.height}, {"text", json_text(it.text)}, {"offset", it.offset},
                         {"line", it.line}});
    nlohmann::json counters = nlohmann::json::object();
    for (const auto& [name, value] : l.counters) counters[json_text(name)] = json_text(value);
    nlohmann::json j = {{"index", index},        {"width", l.width},   {"height", l.height},
                        {"dpi", l.dpi},          {"summary", json_text(l.summary)},
                        {"items", items},        {"counters", counters}, {"offset", l.offset},
                        {"turned", l.turned},    {"png_bytes", png_bytes}};
    j["png"] = png_url.empty() ? nlohmann::json(nullptr) : nlohmann::json(png_url);
    return j;
}

namespace {

// Adds finished labels to `out` while the bounds allow; false once one of them is met.
bool take_labels(std::vector<Label>&& labels, std::vector<RenderedLabel>& out, std::size_t& unpacked,
                 const Limits& limits, std::string& error) {
    for (auto& l : labels) {
        unpacked += l.bits.size();
        if (out.size() >= limits.max_labels) {
            error = "The stream prints more than " + std::to_string(limits.max_labels) +
                    " labels; the first " + std::to_string(limits.max_labels) + " are shown.";
            return false;
        }
        if (unpacked > limits.max_render_bytes) {
            error = "The labels of this stream need more than " +
                    std::to_string(limits.max_render_bytes >> 20) + " MB of image memory; the render stopped.";
            return false;
        }
        RenderedLabel r;
        r.png = encode_png(l);
        std::vector<std::uint8_t>().swap(l.bits);
        r.label = std::move(l);
        out.push_back(std::move(r));
    }
    return true;
}

}  // namespace

std::vector<RenderedLabel> encode_labels(std::vector<Label> labels, const Limits& limits, std::string& error) {
    std::vector<RenderedLabel> out;
    std::size_t unpacked = 0;
    try {
        take_labels(std::move(labels), out, unpacked, limits, error);
    } catch (const std::bad_alloc&) {
        error = "The labels did not fit in memory.";
    }
    return out;
}

RenderResult render_stream(const std::uint8_t* data, std::size_t size, int dpi,
                           std::optional<std::time_t> clock, const Limits& limits) {
    RenderResult result;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start); };
    std::size_t unpacked = 0;
    try {
        Options options;
        options.dpi = dpi;
        options.clock = clock;
        options.time_budget = limits.time_budget;
        options.max_label_bytes = limits.max_label_bytes;
        Printer printer(options);
        bool going = true;
        for (std::size_t at = 0, n = 0; going && at < size; at += n) {
            n = next_piece(data, size, at);
            going = take_labels(printer.feed(data + at, n), result.labels, unpacked, limits, result.error);
            if (going && limits.time_budget.count() > 0 && elapsed() >= limits.time_budget) {
                result.error = "The render took longer than " + std::to_string(limits.time_budget.count()) +
                               " ms and was stopped after byte " + std::to_string(std::min(at + n, size)) + ".";
                going = false;
            }
        }
        if (going) take_labels(printer.finish(), result.labels, unpacked, limits, result.error);
        result.messages = printer.take_messages();
    } catch (const std::bad_alloc&) {
        result.error = "The render ran out of memory and was stopped.";
    } catch (const std::exception& e) {
        result.error = std::string("The render failed: ") + e.what();
    }
    result.elapsed = elapsed();
    result.unpacked_bytes = unpacked;
    return result;
}

}  // namespace krompreview::web
