// Small pieces shared by the port library's CUPS targets and the printer discovery:
// owning handles for libcups objects (made only once libcups is loaded) and the callbacks
// that keep libcups from waiting on a person or beyond its time-out.
#pragma once

#include "cupsutil/cups_api.h"

#include <cctype>
#include <memory>
#include <string>

namespace krom_cups {

// Label programs often run with no one at a terminal: a server that wants a password
// refuses the request instead of a prompt appearing.
inline const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Every wait inside libcups ends at the time-out instead of being extended.
inline int give_up(http_t*, void*) { return 0; }

struct HttpCloser {
    void operator()(http_t* h) const { lib().httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* p) const { lib().ippDelete(p); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// A queue name as it stands in a resource path: letters, digits and -_.~ as they are,
// every other byte as %XX.
inline std::string percent_encode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

}  // namespace krom_cups
