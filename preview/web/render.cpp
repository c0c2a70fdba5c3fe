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

namespace {
nlohmann::json item_json(const Item& it);
}  // namespace

nlohmann::json label_json(const Label& l, std::size_t index, const std::string& png_url, std::size_t png_bytes) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& it : l.items) items.push_back(item_json(it));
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

// What one byte of printer text becomes in the answer's JSON, at most: an escape for a control
// byte, two bytes for a quote, a backslash or an 8-bit byte read as Latin-1.
std::size_t json_cost(const std::string& text) {
    std::size_t n = text.size() + 2;
    for (unsigned char c : text) n += c < 0x20 ? 5 : (c == '"' || c == '\\' || c >= 0x80) ? 1 : 0;
    return n;
}

// The heap a string takes beyond its object (none while it fits in the object itself).
std::size_t heap_of(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 17 : 0; }

// The fixed part of an item's and of a label's JSON: names, punctuation and numbers at their
// widest.
constexpr std::size_t kItemJson = 200;
constexpr std::size_t kLabelJson = 400;

nlohmann::json item_json(const Item& it) {
    return {{"command", it.command}, {"x", it.x}, {"y", it.y}, {"width", it.width}, {"height", it.height},
            {"text", json_text(it.text)}, {"offset", it.offset}, {"line", it.line}};
}

}  // namespace

LabelCost label_cost(const RenderedLabel& r) {
    const Label& l = r.label;
    LabelCost c;
    c.memory = sizeof r + r.png.capacity() + l.bits.capacity() + heap_of(l.summary) + l.items.capacity() * sizeof(Item) +
               l.counters.capacity() * sizeof l.counters[0];
    c.json = kLabelJson + json_cost(l.summary);
    for (const auto& it : l.items) {
        c.memory += heap_of(it.command) + heap_of(it.text);
        c.json += kItemJson + json_cost(it.command) + json_cost(it.text);
    }
    for (const auto& [name, value] : l.counters) {
        c.memory += heap_of(name) + heap_of(value);
        c.json += 8 + json_cost(name) + json_cost(value);
    }
    return c;
}

void append_label_json(std::string& out, const Label& l, std::size_t index, const std::string& png_url,
                       std::size_t png_bytes) {
    // The items are written one by one, so that a label of many fields never has them all as a
    // JSON tree at once.
    Label head;
    head.width = l.width;
    head.height = l.height;
    head.dpi = l.dpi;
    head.summary = l.summary;
    head.counters = l.counters;
    head.offset = l.offset;
    head.turned = l.turned;
    nlohmann::json j = label_json(head, index, png_url, png_bytes);
    j.erase("items");
    std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.pop_back();   // the closing brace
    out += text;
    out += ",\"items\":[";
    for (std::size_t i = 0; i < l.items.size(); ++i) {
        if (i) out += ',';
        out += item_json(l.items[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out += "]}";
}

namespace {

// Takes labels as the printer makes them while the bounds allow: each is made a PNG and its
// picture freed at once, and what it keeps (the PNG, its drawn items and their text, and what
// they will take in the answer's JSON) counts toward the render's memory bound.
class LabelTaker {
public:
    LabelTaker(std::vector<RenderedLabel>& out, const Limits& limits, std::string& error,
               const RenderSettings& settings = {})
        : out_(out), limits_(limits), error_(error), settings_(settings) {}

    bool take(Label&& l) {
        if (out_.size() >= limits_.max_labels) {
            error_ = "The stream prints more than " + std::to_string(limits_.max_labels) +
                     " labels; the first " + std::to_string(limits_.max_labels) + " are shown.";
            return false;
        }
        unpacked_ += l.bits.size();
        RenderedLabel r;
        using Keep = RenderSettings::Keep;
        if (settings_.keep == Keep::Pngs || (settings_.keep == Keep::OnePng && out_.size() + 1 == settings_.label))
            r.png = encode_png(l);
        if (settings_.keep != Keep::Bits) std::vector<std::uint8_t>().swap(l.bits);
        r.label = std::move(l);
        const LabelCost cost = label_cost(r);
        if (unpacked_ > limits_.max_render_bytes || kept_ + json_ + cost.memory + cost.json > limits_.max_render_bytes) {
            error_ = "The labels of this stream need more than " + std::to_string(limits_.max_render_bytes >> 20) +
                     " MB of image memory (pictures, drawn fields and their text); the render stopped.";
            return false;
        }
        kept_ += cost.memory;
        json_ += cost.json;
        out_.push_back(std::move(r));
        return true;
    }

    std::size_t unpacked() const { return unpacked_; }
    std::size_t kept() const { return kept_; }
    std::size_t json() const { return json_; }

private:
    std::vector<RenderedLabel>& out_;
    const Limits& limits_;
    std::string& error_;
    const RenderSettings settings_;
    std::size_t unpacked_ = 0, kept_ = 0, json_ = 0;
};

}  // namespace

std::vector<RenderedLabel> encode_labels(std::vector<Label> labels, const Limits& limits, std::string& error) {
    std::vector<RenderedLabel> out;
    LabelTaker taker(out, limits, error);
    try {
        for (auto& l : labels)
            if (!taker.take(std::move(l))) break;
    } catch (const std::bad_alloc&) {
        error = "The labels did not fit in memory.";
    }
    return out;
}

RenderResult render_stream(const std::uint8_t* data, std::size_t size, const RenderSettings& settings,
                           const Limits& limits) {
    RenderResult result;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start); };
    LabelTaker taker(result.labels, limits, result.error, settings);
    try {
        Options options;
        options.dpi = settings.dpi;
        options.width = settings.width;
        options.length = settings.length;
        options.clock = settings.clock;
        options.time_budget = limits.time_budget;
        options.max_label_bytes = limits.max_label_bytes;
        Printer printer(options);
        // The printer's own budget starts afresh at every feed(): the render's runs from its start.
        const LabelSink sink = [&](Label&& l) {
            if (settings.rotate) rotate_label(l, settings.rotate);
            return taker.take(std::move(l)) && !(limits.time_budget.count() > 0 && elapsed() >= limits.time_budget);
        };
        bool going = true;
        for (std::size_t at = 0, n = 0; going && at < size; at += n) {
            n = next_piece(data, size, at);
            printer.feed(data + at, n, sink);
            going = result.error.empty();
            if (going && limits.time_budget.count() > 0 && elapsed() >= limits.time_budget) {
                result.error = "The render took longer than " + std::to_string(limits.time_budget.count()) +
                               " ms and was stopped after byte " + std::to_string(std::min(at + n, size)) + ".";
                going = false;
            }
        }
        if (going) printer.finish(sink);
        if (result.error.empty() && limits.time_budget.count() > 0 && elapsed() >= limits.time_budget)
            result.error = "The render took longer than " + std::to_string(limits.time_budget.count()) +
                           " ms and was stopped.";
        result.messages = printer.take_messages();
    } catch (const std::bad_alloc&) {
        result.error = "The render ran out of memory and was stopped.";
    } catch (const std::exception& e) {
        result.error = std::string("The render failed: ") + e.what();
    }
    result.elapsed = elapsed();
    result.unpacked_bytes = taker.unpacked();
    result.kept_bytes = taker.kept();
    result.json_bytes = taker.json();
    return result;
}

void rotate_label(Label& l, int degrees) {
    const int turns = ((degrees / 90) % 4 + 4) % 4;
    if (turns == 0 || l.width <= 0 || l.height <= 0) return;
    const int w = l.width, h = l.height;
    const int nw = turns == 2 ? w : h, nh = turns == 2 ? h : w;
    const std::size_t stride = static_cast<std::size_t>((nw + 7) / 8);
    std::vector<std::uint8_t> bits(stride * nh, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!l.black(x, y)) continue;
            int nx, ny;
            if (turns == 1) nx = h - 1 - y, ny = x;
            else if (turns == 2) nx = w - 1 - x, ny = h - 1 - y;
            else nx = y, ny = w - 1 - x;
            bits[static_cast<std::size_t>(ny) * stride + nx / 8] |= static_cast<std::uint8_t>(0x80 >> (nx % 8));
        }
    l.width = nw;
    l.height = nh;
    l.bits = std::move(bits);
}

}  // namespace krompreview::web
