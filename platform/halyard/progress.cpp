// The process-dialog stand-in: a one-line progress bar on standard error.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "port.h"

namespace halyard {

namespace {

// A write shorter than this shows nothing: a bar that flashes up and vanishes helps no one.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr int kWidth = 30;

void draw(long long done, long long total, bool final) {
    int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 1000;
    int filled = permille * kWidth / 1000;
    std::string line = "\rSending label [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kWidth - filled), '.');
    char tail[96];
    std::snprintf(tail, sizeof tail, "] %3d%%  %lld/%lld bytes", permille / 10, done, total);
    line += tail;
    if (final) line += '\n';
    // One write() per frame, so the bar never interleaves with itself.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t w = ::write(STDERR_FILENO, p, left);
        if (w <= 0) break;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

}  // namespace

Progress::Progress(bool enabled, long long total)
    : enabled_(enabled && isatty(STDERR_FILENO) == 1), total_(total), start_(Clock::now()) {}

Progress::~Progress() {
    if (shown_) draw(last_done_, total_, true);
}

void Progress::update(long long done) {
    if (!enabled_) return;
    last_done_ = done;
    if (!shown_ && Clock::now() - start_ < kShowAfter) return;
    int permille = total_ > 0 ? static_cast<int>(done * 1000 / total_) : 1000;
    if (shown_ && permille / 10 == last_permille_ / 10) return;
    shown_ = true;
    last_permille_ = permille;
    draw(done, total_, false);
}

}  // namespace halyard
