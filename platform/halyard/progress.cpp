// The process-dialog stand-in: a one-line progress bar on standard error.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "port.h"

namespace halyard {

namespace {

// A write shorter than this shows nothing: a bar that flashes up and vanishes helps no one.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr int kWidth = 30;

// Builds the frame in a buffer of its own, so a bar drawn halfway through a write can
// neither allocate nor fail it.
void draw(long long done, long long total, bool final) {
    int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 1000;
    int filled = permille * kWidth / 1000;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    char line[160];
    int n = std::snprintf(line, sizeof line, "\rSending label [%s] %3d%%  %lld/%lld bytes%s", bar, permille / 10, done,
                          total, final ? "\n" : "");
    if (n <= 0) return;
    // One write() per frame, so the bar never interleaves with itself.
    const char* p = line;
    std::size_t left = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1);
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
