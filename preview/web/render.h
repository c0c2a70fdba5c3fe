// Rendering one stream for the page: the virtual printer with a time and memory bound, and the
// JSON the page and the HTTP API read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "krompreview/preview.h"

namespace krompreview::web {

struct Limits {
    std::size_t max_body = 64u << 20;                 // bytes of one request body (413 above)
    std::chrono::milliseconds time_budget{5000};      // one render, or one live job
    std::size_t max_label_bytes = 0;                  // one label's image (0: the printer's default)
    std::size_t max_render_bytes = 256u << 20;        // all label images of one render, unpacked
    std::size_t max_labels = 1000;                    // labels of one render
    std::size_t render_store_labels = 2000;           // rendered PNGs kept for their URLs
    std::size_t render_store_bytes = 128u << 20;
    std::size_t live_store_jobs = 500;                // live printer jobs kept (streams and PNGs)
    std::size_t live_store_bytes = 256u << 20;
};

struct RenderedLabel {
    Label label;                       // bits emptied once the PNG is made (unless kept for a PDF)
    std::vector<std::uint8_t> png;
};

// How a request wants its stream drawn.
struct RenderSettings {
    int dpi = 203;
    std::optional<std::time_t> clock;  // fixed clock for TD and TT
    long long width = 0, length = 0;   // label size in dots for a stream that sets none (0: 4 x 6 inches)
    int rotate = 0;                    // 0, 90, 180 or 270: each picture turned clockwise
    // What each label keeps: its PNG, only label number `label`'s PNG, or its picture (for a PDF).
    enum class Keep { Pngs, OnePng, Bits } keep = Keep::Pngs;
    std::size_t label = 1;
};

struct RenderResult {
    std::vector<RenderedLabel> labels;
    std::vector<Message> messages;
    std::string error;                 // set when a bound stopped the render
    std::size_t unpacked_bytes = 0;    // the label images' memory while they were made
    std::size_t kept_bytes = 0;        // what the labels keep
    std::size_t json_bytes = 0;        // what their JSON takes at most
    std::chrono::milliseconds elapsed{0};
};

// Renders a whole stream on a fresh printer. Labels come back with their PNGs; when the time,
// the number of labels or the memory they keep (PNGs, drawn fields and their text, and their
// share of the JSON answer) goes past `limits`, the render stops there and `error` says which
// bound it met (the labels and messages up to that point are kept). No label is made past the
// bound: the printer stops at it.
RenderResult render_stream(const std::uint8_t* data, std::size_t size, const RenderSettings& settings,
                           const Limits& limits);

// What a rendered label keeps in memory, and what it takes in the answer's JSON at most, in bytes.
struct LabelCost {
    std::size_t memory = 0, json = 0;
};
LabelCost label_cost(const RenderedLabel& label);

// label_json(...).dump() appended to `out`, its items made and written one at a time.
void append_label_json(std::string& out, const Label& label, std::size_t index, const std::string& png_url,
                       std::size_t png_bytes);

// Turns a label's picture clockwise by 90, 180 or 270 degrees (a view of the label; what was
// drawn keeps the printer's coordinates).
void rotate_label(Label& label, int degrees);

// Turns finished labels into PNGs under the same bounds (a live job's labels).
std::vector<RenderedLabel> encode_labels(std::vector<Label> labels, const Limits& limits, std::string& error);

// Text for JSON: the printer's 8-bit text is kept as UTF-8 when it is, else read as Latin-1.
std::string json_text(const std::string& bytes);

nlohmann::json label_json(const Label& label, std::size_t index, const std::string& png_url, std::size_t png_bytes);
nlohmann::json message_json(const Message& message);

}  // namespace krompreview::web
