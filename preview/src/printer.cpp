#include "krompreview/preview.h"

namespace krompreview {

struct Printer::State {
    Options options;
    std::uint64_t bytes = 0;
    std::vector<Message> messages;
};

Printer::Printer(Options options) : state_(std::make_unique<State>()) { state_->options = options; }
Printer::~Printer() = default;
Printer::Printer(Printer&&) noexcept = default;
Printer& Printer::operator=(Printer&&) noexcept = default;

std::vector<Label> Printer::feed(const std::uint8_t*, std::size_t size) {
    state_->bytes += size;
    return {};
}
std::vector<Label> Printer::finish() { return {}; }
std::vector<Message> Printer::take_messages() { return std::move(state_->messages); }
std::uint64_t Printer::bytes_read() const { return state_->bytes; }

std::vector<std::uint8_t> encode_png(const Label&) { return {}; }

int serve_raw(const std::string&, Printer&, const std::function<void(const Job&)>&, const std::atomic<bool>&) {
    return 1;
}

}  // namespace krompreview
