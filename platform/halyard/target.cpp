// Reading a target string into a Target.
#include <termios.h>

#include <cctype>
#include <charconv>
#include <string_view>

#include "halyard.h"
#include "port.h"

namespace halyard {

namespace {

// Why the target being read does not read; parse_target names the target in front.
thread_local std::string t_why;

// Keeps the reason and hands back the code in one expression, so a failing reader can end with
// `return bad(...)`. The reason stays in t_why until parse_target turns it into the cause.
int bad(std::string why) {
    t_why = std::move(why);
    return HALYARD_ERR_BAD_TARGET;
}

// The whole text must be one decimal number: "96x" fails because the end is not reached, and so do
// an empty text, a leading '+' or space, and a value too large for int. A minus sign does parse,
// so callers check the range themselves. `out` may be written even when the result is false, as
// "96x" leaves 96 there, so it counts only after true.
bool parse_int(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

std::string lower(std::string_view s) {
    std::string r(s);
    // The cast to unsigned char is needed: tolower is undefined for a negative char, which a byte
    // of 0x80 or more is where char is signed.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// A scheme is a letter followed by letters, digits, '+', '-' or '.', then ':'.
// Returns its length (without the colon), or 0 when the text has no scheme.
std::size_t scheme_length(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
    std::size_t i = 1;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' ||
                            s[i] == '.'))
        ++i;
    return i < s.size() && s[i] == ':' ? i : 0;
}

// dpi=N, the printer's resolution for the pictures the library draws when no device
// was set (1-2400 dots per inch).
int parse_dpi(std::string_view value, int& dpi) {
    int n = 0;
    if (!parse_int(value, n) || n < 1 || n > 2400) return bad("dpi=" + std::string(value) + ": not a resolution (1-2400)");
    // Written only after the range check, so a refused value leaves the earlier resolution in
    // place.
    dpi = n;
    return HALYARD_OK;
}

// Reads one NAME=VALUE of a serial target into its overrides. Name and value are both lowered
// first, so "Parity=EVEN" works. An option that is not named leaves its override unset, and the
// port then keeps the current setting for it. When a name comes twice, the later value wins.
int parse_serial_option(std::string_view opt, Target& t) {
    SerialOverrides& o = t.serial;
    auto eq = opt.find('=');
    if (eq == std::string_view::npos) return bad("option " + std::string(opt) + " has no value");
    std::string key = lower(opt.substr(0, eq));
    std::string value = lower(opt.substr(eq + 1));
    int n = 0;
    if (key == "baud") {
        // Asking baud_constant here refuses a rate termios has no constant for while the target is
        // read, before a device is opened.
        if (!parse_int(value, n) || baud_constant(n) == 0) return bad("baud=" + value + ": no such rate");
        o.baud = n;
    } else if (key == "bits") {
        if (!parse_int(value, n) || (n != 7 && n != 8)) return bad("bits=" + value + ": 7 or 8");
        o.data_bits = n;
    } else if (key == "parity") {
        if (value == "none") o.parity = 'N';
        else if (value == "odd") o.parity = 'O';
        else if (value == "even") o.parity = 'E';
        else return bad("parity=" + value + ": none, odd or even");
    } else if (key == "stop") {
        if (!parse_int(value, n) || (n != 1 && n != 2)) return bad("stop=" + value + ": 1 or 2");
        o.stop_bits = n;
    } else if (key == "flow") {
        // One flow mode per port: naming one turns the other two off.
        bool soft = value == "soft", hard = value == "hard", dtr = value == "dtrdsr";
        if (!soft && !hard && !dtr && value != "none") return bad("flow=" + value + ": none, soft, hard or dtrdsr");
        // All three are set even when false. "flow=none" therefore switches off a handshake that
        // the current settings have on, whereas leaving flow out keeps it.
        o.xon_xoff = soft;
        o.rts_cts = hard;
        o.dtr_dsr = dtr;
    } else if (key == "dpi") {
        return parse_dpi(value, t.dpi);
    } else {
        return bad("unknown option " + key + " (known: baud, bits, parity, stop, flow, dpi)");
    }
    return HALYARD_OK;
}

// Takes DEVICE[?OPTIONS], either after "serial:" or as a bare /dev/ path. For
// "/dev/ttyS0?baud=9600+parity=even" the path is "/dev/ttyS0" and two options follow.
int parse_serial(std::string_view rest, Target& out) {
    auto q = rest.find('?');
    // Without a '?' q is npos, and substr then gives the whole text.
    std::string_view device = rest.substr(0, q);
    if (device.empty()) return bad("no device named");
    out.kind = TargetKind::Serial;
    out.path = std::string(device);
    if (q == std::string_view::npos) return HALYARD_OK;
    std::string_view opts = rest.substr(q + 1);
    while (!opts.empty()) {
        auto sep = opts.find_first_of("+&");
        std::string_view opt = opts.substr(0, sep);
        // An empty piece, from a doubled or trailing separator, is skipped rather than refused.
        if (!opt.empty()) {
            if (int rc = parse_serial_option(opt, out)) return rc;
        }
        if (sep == std::string_view::npos) break;
        opts.remove_prefix(sep + 1);
    }
    return HALYARD_OK;
}

// HOST[:PORT] or [V6ADDR][:PORT]; `rest` is what follows "//".
int parse_authority(std::string_view auth, int default_port, Target& out) {
    std::string_view host, port;
    if (!auth.empty() && auth[0] == '[') {
        auto close = auth.find(']');
        if (close == std::string_view::npos) return bad("no ']' after the IPv6 address");
        // The brackets are dropped: "[::1]:9100" gives host "::1" and port "9100", and the colons
        // inside the address are never taken for the port's.
        host = auth.substr(1, close - 1);
        std::string_view after = auth.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return bad("text after the IPv6 address");
            port = after.substr(1);
            if (port.empty()) return bad("no port number after ':'");
        }
    } else {
        // Splitting at the last colon lets the check below catch a bare IPv6 address: "fe80::1"
        // splits into "fe80:" and "1", and the colon left in the host gives it away. Splitting at
        // the first would blame the port instead.
        auto colon = auth.rfind(':');
        host = auth.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = auth.substr(colon + 1);
            if (port.empty()) return bad("no port number after ':'");
        }
        if (host.find(':') != std::string_view::npos) return bad("an IPv6 address is written in [brackets]");
    }
    if (host.empty()) return bad("no host named");
    int p = default_port;
    // An absent port skips this test and keeps default_port. A port that is given must parse whole
    // and lie in range, so "-1" and "70000" are both refused.
    if (!port.empty() && (!parse_int(port, p) || p < 1 || p > 65535))
        return bad("port " + std::string(port) + ": not a port number (1-65535)");
    out.host = std::string(host);
    out.port = p;
    return HALYARD_OK;
}

// A true/false option value, in the spellings device URIs use.
bool parse_bool(std::string_view value, bool& out) {
    std::string v = lower(value);
    if (v == "true" || v == "yes" || v == "on" || v == "1") out = true;
    else if (v == "false" || v == "no" || v == "off" || v == "0") out = false;
    else return false;
    return true;
}

// Walks the options after '?' of a socket, cups or ipp target, separated by '&' or '+',
// each NAME=VALUE: `take(key, value)` gets the name in lower case and the value as
// written, and its first non-zero code ends the walk.
template <typename Take>
int for_each_option(std::string_view opts, Take take) {
    while (!opts.empty()) {
        auto sep = opts.find_first_of("+&");
        std::string_view opt = opts.substr(0, sep);
        if (!opt.empty()) {
            // The first '=' divides name from value, so a value may hold more of them: "title=a=b"
            // gives "a=b".
            auto eq = opt.find('=');
            if (eq == std::string_view::npos) return bad("option " + std::string(opt) + " has no value");
            // The value still has its %XX sequences here. Decoding before the split would turn a
            // %2B or %26 into a separator and cut the value in two.
            if (int rc = take(lower(opt.substr(0, eq)), opt.substr(eq + 1))) return rc;
        }
        if (sep == std::string_view::npos) break;
        opts.remove_prefix(sep + 1);
    }
    return HALYARD_OK;
}

// The options of a socket target: `name` is the waiting option it takes (waiteof); it
// also takes dpi.
int parse_wait_option(std::string_view opts, std::string_view name, bool& out, int& dpi) {
    // dpi is tested before `name`, and both land in the caller's variables through the references
    // captured here.
    return for_each_option(opts, [&](const std::string& key, std::string_view value) {
        if (key == "dpi") return parse_dpi(value, dpi);
        if (key != name) return bad("unknown option " + key + " (known: " + std::string(name) + ", dpi)");
        if (!parse_bool(value, out)) return bad(key + "=" + std::string(value) + ": true or false");
        return HALYARD_OK;
    });
}

// Splits "BODY?OPTIONS" and reads the options.
int split_wait_option(std::string_view& rest, std::string_view name, bool& out, int& dpi) {
    auto q = rest.find('?');
    if (q == std::string_view::npos) return HALYARD_OK;
    std::string_view opts = rest.substr(q + 1);
    // `rest` is shortened in the caller too, so the host checks that follow do not see the
    // options. `opts` was taken first and still views the same text.
    rest = rest.substr(0, q);
    return parse_wait_option(opts, name, out, dpi);
}

// %XX sequences of an option value turned back into their bytes; false for a bad one.
bool percent_decode(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // The length test comes first so that the two digits exist before they are read: in
        // "abc%4" the '%' is at 3, and 3 + 2 reaches the size 5, so it fails. The digit tests keep
        // stoi from throwing or from accepting a sign or a space.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
            return false;
        out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
        // Skips the two digits; the loop's own step passes the '%'. In "a%2Bb" the '%' at 1 adds
        // '+', and reading goes on at 4 with 'b'.
        i += 2;
    }
    return true;
}

// A MIME media type as IPP carries it: type/subtype of token characters (RFC 6838).
bool is_media_type(const std::string& s) {
    auto slash = s.find('/');
    // Both halves must hold something, so "/plain" and "text/" fail.
    if (slash == 0 || slash == std::string::npos || slash + 1 == s.size() || s.size() > 255) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Only the first slash is let through. A second one is not a token character and fails
        // below, as does the ';' of a parameter such as "text/plain;charset=utf-8".
        if (i == slash) continue;
        if (!std::isalnum(c) && std::string_view("!#$&-^_.+").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

// The options of a cups or ipp target: waitjob=BOOL, timeout=SECONDS, format=MIME,
// title=TEXT (values percent-decoded, so a '+' of a media type is written %2B) and dpi=N.
int parse_print_options(std::string_view& rest, Target& out) {
    auto q = rest.find('?');
    if (q == std::string_view::npos) return HALYARD_OK;
    std::string_view opts = rest.substr(q + 1);
    rest = rest.substr(0, q);
    return for_each_option(opts, [&out](const std::string& key, std::string_view raw) {
        std::string value;
        // Decoding comes after the split at '+' and '&', so "format=image/svg%2Bxml" arrives
        // whole. Written with a plain '+', it would become "image/svg" and an option "xml" without
        // a value.
        if (!percent_decode(raw, value))
            return bad(key + "=" + std::string(raw) + ": a '%' is followed by two hex digits");
        if (key == "dpi") return parse_dpi(value, out.dpi);
        if (key == "waitjob") {
            if (!parse_bool(value, out.wait_job)) return bad("waitjob=" + value + ": true or false");
        } else if (key == "timeout") {
            int n = 0;
            if (!parse_int(value, n) || n < 1 || n > 86400) return bad("timeout=" + value + ": whole seconds, 1-86400");
            out.job.wait_s = n;
        } else if (key == "format") {
            if (!is_media_type(value)) return bad("format=" + value + ": a media type such as text/plain");
            out.job.format = lower(value);
        } else if (key == "title") {
            // A job name is one line of text of at most 255 bytes.
            if (value.empty() || value.size() > 255) return bad("title: 1 to 255 bytes");
            // Checking the decoded text catches a line break written as %0A. The unsigned type
            // matters: as negative chars, the bytes of UTF-8 text would count as below 0x20 and be
            // refused.
            for (unsigned char c : value)
                if (c < 0x20 || c == 0x7F) return bad("title: no control characters");
            out.job.title = value;
        } else {
            return bad("unknown option " + key + " (known: waitjob, timeout, format, title, dpi)");
        }
        return HALYARD_OK;
    });
}

// Options are cut off first, then one closing slash, so "//host:9100/?waiteof=false" comes down to
// "host:9100". Any slash still left means a path, which a raw socket has no use for.
int parse_socket(std::string_view rest, Target& out) {
    if (rest.substr(0, 2) != "//") return bad("expected socket://HOST[:PORT]");
    rest.remove_prefix(2);
    if (int rc = split_wait_option(rest, "waiteof", out.wait_eof, out.dpi)) return rc;
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find_first_of("/?#") != std::string_view::npos) return bad("text after HOST[:PORT]");
    out.kind = TargetKind::Socket;
    return parse_authority(rest, 9100, out);
}

// Splits "//printer/ipp/print" at the first slash after the host: "printer" goes to
// parse_authority with default port 631, and "/ipp/print", slash included, becomes the path. A
// lone "/" is refused as no path.
int parse_ipp(std::string_view rest, Target& out) {
    if (rest.substr(0, 2) != "//") return bad("expected ipp://HOST[:PORT]/PATH");
    rest.remove_prefix(2);
    if (int rc = parse_print_options(rest, out)) return rc;
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 == rest.size()) return bad("no printer path after the host");
    std::string_view resource = rest.substr(slash);
    if (resource.find_first_of("?# \t\r\n") != std::string_view::npos) return bad("the path holds '#' or a space");
    out.kind = TargetKind::Ipp;
    out.path = std::string(resource);
    return parse_authority(rest.substr(0, slash), 631, out);
}

// Picks the kind of target from the scheme, or from the path when there is none. An empty text
// returns its own code and leaves t_why empty. On a failure `out` may be partly filled, so its
// fields count only when HALYARD_OK comes back.
int read_target(const std::string& text, bool serial_selector, Target& out) {
    std::string_view s = text;
    if (s.empty()) return HALYARD_ERR_NO_TARGET;

    std::size_t n = scheme_length(s);
    if (n == 0) {
        if (s.substr(0, 5) == "/dev/") {
            // Options after '?' are read only on this serial branch; for a device or file without
            // a scheme, the whole text is the path.
            if (serial_selector) return parse_serial(s, out);
            out.kind = TargetKind::Device;
        } else {
            out.kind = TargetKind::File;
        }
        out.path = text;
        return HALYARD_OK;
    }

    // Only the scheme is lowered. The rest keeps its case, since paths and queue names may depend
    // on it.
    std::string scheme = lower(s.substr(0, n));
    std::string_view rest = s.substr(n + 1);
    if (scheme == "file") {
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            if (rest.empty() || rest[0] != '/') return bad("a file target names no host (file:///PATH)");
        }
        if (rest.empty()) return bad("no path named");
        out.kind = TargetKind::File;
        out.path = std::string(rest);
        return HALYARD_OK;
    }
    if (scheme == "usb" || scheme == "parallel") {
        if (rest.empty()) return bad("no device named");
        out.kind = TargetKind::Device;
        out.path = std::string(rest);
        return HALYARD_OK;
    }
    if (scheme == "serial") return parse_serial(rest, out);
    if (scheme == "socket") return parse_socket(rest, out);
    if (scheme == "cups") {
        // Must run before the queue name is checked, because it cuts the options off `rest`; a '/'
        // in "format=text/plain" would otherwise be refused as part of the name.
        if (int rc = parse_print_options(rest, out)) return rc;
        if (rest.empty()) return bad("no queue named");
        if (rest.find_first_of("/ \t\r\n#") != std::string_view::npos) return bad("a queue name holds no '/', '#' or space");
        out.kind = TargetKind::Cups;
        out.path = std::string(rest);
        return HALYARD_OK;
    }
    if (scheme == "ipp") return parse_ipp(rest, out);
    if (scheme == "memory") {
        if (!rest.empty()) return bad("memory: takes nothing after the colon");
        out.kind = TargetKind::Memory;
        return HALYARD_OK;
    }
    t_why = "unknown target kind (known: file, socket, serial, usb, parallel, cups, ipp)";
    return HALYARD_ERR_SCHEME;
}

}  // namespace

int parse_target(const std::string& text, bool serial_selector, Target& out) {
    out = Target{};
    // The reason outlives a call on the same thread. Without clearing it, an empty target, which
    // sets none, would be reported with the reason of an earlier failure.
    t_why.clear();
    int rc = read_target(text, serial_selector, out);
    if (rc != HALYARD_OK) {
        if (!t_why.empty()) set_cause(text + ": " + t_why);
        return rc;
    }
    // Set only on success, when the ports may use it to name the target in their messages.
    out.text = text;
    return HALYARD_OK;
}

// Turns a rate in bits per second into the termios constant, whose value need not be the rate
// itself. Zero means no such rate, and both the option reader and the serial port's setup test for
// it.
unsigned baud_constant(int baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 1152000: return B1152000;
        case 1500000: return B1500000;
        case 2000000: return B2000000;
        case 2500000: return B2500000;
        case 3000000: return B3000000;
        case 3500000: return B3500000;
        case 4000000: return B4000000;
        default: return 0;
    }
}

std::string decimal(int n) {
    // An int of 32 bits needs at most 11 characters, as in -2147483648, so 16 leave room. to_chars
    // writes no terminator, hence the string is built from the two ends.
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Lays the target's options over the given settings, working on a copy. The tests ask whether an
// option was given, not whether it is true, so a flag held as false still overrides. The serial
// port calls this again when settings change, which keeps the target's own options in force.
SerialSettings SerialOverrides::applied_to(SerialSettings s) const {
    if (baud) s.baud = *baud;
    if (data_bits) s.data_bits = *data_bits;
    if (parity) s.parity = *parity;
    if (stop_bits) s.stop_bits = *stop_bits;
    if (xon_xoff) s.xon_xoff = *xon_xoff;
    if (rts_cts) s.rts_cts = *rts_cts;
    if (dtr_dsr) s.dtr_dsr = *dtr_dsr;
    return s;
}

}  // namespace halyard
