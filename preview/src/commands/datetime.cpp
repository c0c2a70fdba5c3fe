// The date (TD) and time (TT) fields: their formats and the printer's clock.
#include <algorithm>
#include <cstring>

#include "model.h"

namespace krompreview {

namespace detail {

// Holds the formats of the TD and TT lines and writes the clock in them. clock_format stores a
// format, field_data copies it into each date or time piece, and value_of expands that copy with
// format_clock. print reads clock_now once per set, so the copies of a set agree.
std::string format_clock(const std::string& format, const std::tm& t, bool date) {
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char buf[16];
    std::string out;
    bool twelve = !date && !format.empty() && format.back() == '+';
    std::string f = twelve ? format.substr(0, format.size() - 1) : format;
    // Each branch moves i on by what it used; characters that are no code are copied. "h:m+" at
    // five past midnight gives "12:05 AM".
    for (std::size_t i = 0; i < f.size();) {
        auto two = [&](int v) {
            std::snprintf(buf, sizeof buf, "%02d", v);
            out += buf;
        };
        if (date && f.compare(i, 2, "y2") == 0) two(t.tm_year % 100), i += 2;
        else if (date && f.compare(i, 2, "y4") == 0) out += std::to_string(t.tm_year + 1900), i += 2;
        else if (date && f.compare(i, 2, "me") == 0) out += months[t.tm_mon % 12], i += 2;
        else if (date && f.compare(i, 2, "mn") == 0) two(t.tm_mon + 1), i += 2;
        else if (date && f.compare(i, 2, "dd") == 0) two(t.tm_mday), i += 2;
        else if (!date && f[i] == 'h') two(twelve ? (t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12) : t.tm_hour), ++i;
        else if (!date && f[i] == 'm') two(t.tm_min), ++i;
        else if (!date && f[i] == 's') two(t.tm_sec), ++i;
        else out += f[i++];
    }
    if (twelve) out += t.tm_hour < 12 ? " AM" : " PM";
    return out;
}

}  // namespace detail

std::tm Printer::State::clock_now() {
    std::tm t{};
    // A clock given in the options is read as UTC, so the result does not depend on the machine's
    // time zone.
    if (options.clock) {
        std::time_t c = *options.clock;
        gmtime_r(&c, &t);
    } else {
        std::time_t c = std::time(nullptr);
        localtime_r(&c, &t);
    }
    return t;
}

bool Printer::State::clock_format(std::string_view s) {
    if (s.substr(0, 2) == "TD") {
        // The format is taken as it stands, without checks.
        date_format = std::string(s.substr(2));
        return true;
    }
    if (s.substr(0, 2) == "TT") {
        time_format = std::string(s.substr(2));
        return true;
    }
    return false;
}

}  // namespace krompreview
