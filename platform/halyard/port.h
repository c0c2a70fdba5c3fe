// The port library's inner parts: one open port behind a small interface, the target
// string parsed into what each kind of port needs, and the pieces every port shares
// (deadlines, the progress bar, the write loop over a file descriptor).
#pragma once

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace halyard {

using Clock = std::chrono::steady_clock;

// The seven serial settings, already turned into termios terms.
struct SerialSettings {
    int baud = 9600;
    int data_bits = 8;
    char parity = 'N';  // 'N', 'O' or 'E'
    int stop_bits = 1;
    bool xon_xoff = false;
    bool rts_cts = false;
    bool dtr_dsr = false;
};

// Options given in a serial: target. Each one that is present wins over the settings
// made with PortSerialSet_Entry, also when those change while the port is open.
struct SerialOverrides {
    std::optional<int> baud;
    std::optional<int> data_bits;
    std::optional<char> parity;
    std::optional<int> stop_bits;
    std::optional<bool> xon_xoff;
    std::optional<bool> rts_cts;
    std::optional<bool> dtr_dsr;

    SerialSettings applied_to(SerialSettings s) const;
};

enum class TargetKind { File, Device, Serial, Socket, Cups, Ipp, Memory };

// What a cups: or ipp: target says about its jobs besides waitjob.
struct PrintJobOptions {
    int wait_s = 0;       // timeout=SECONDS: how long waitjob waits; 0 = the default
    std::string format;   // format=MIME: the document format to send; "" = chosen at open
    std::string title;    // title=TEXT: the job's name; "" = "label job N"
};

struct Target {
    TargetKind kind = TargetKind::File;
    std::string text;   // the target as the caller wrote it (or the selector's device), for causes
    std::string path;   // file, device or tty; the queue name for Cups; the resource for Ipp
    std::string host;   // Socket, Ipp
    int port = 0;       // Socket, Ipp
    SerialOverrides serial;
    bool wait_eof = true;    // Socket: a job counts once the printer closed the connection
    bool wait_job = false;   // Cups, Ipp: a job counts once the server reports it completed
    PrintJobOptions job;     // Cups, Ipp: the other options of a print server's target
    int dpi = 0;             // the printer's resolution named with dpi=N; 0 when none was named
};

// Parses a target string (see halyard.h for the forms). Returns 0 or a HALYARD_ERR_ code.
// `serial_selector` makes a bare /dev/... path a serial port (selectors 1-4).
int parse_target(const std::string& text, bool serial_selector, Target& out);

// The termios speed constant for a rate in bits per second, or 0 when the tty layer
// has none for it.
unsigned baud_constant(int baud);

// How long the current write may take. Without a limit (both time-out values 0) the
// write waits as long as the port accepts bytes.
struct Deadline {
    std::optional<Clock::time_point> at;

    bool passed() const { return at && Clock::now() >= *at; }
    // Milliseconds left for poll(): -1 without a limit, 0 once passed.
    int poll_ms() const;
};

// Holds SIGPIPE back for this thread while it lives, and swallows one raised meanwhile, so
// a printer or reader that went away shows up as EPIPE instead of ending the process.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_{};
    bool blocked_ = false;
    bool was_pending_ = false;
};

// The process-dialog stand-in: a bar on standard error while a long write runs.
class Progress {
public:
    Progress(bool enabled, long long total);
    ~Progress();
    void update(long long done);

private:
    bool enabled_;
    long long total_;
    Clock::time_point start_;
    bool shown_ = false;
    int last_permille_ = -1;
    long long last_done_ = 0;
};

struct WriteContext {
    int job = 0;
    bool drain = false;  // flag 1: wait until the serial line has sent everything
    Deadline deadline;
    Progress* progress = nullptr;
    int connect_timeout_ms = 3000;
    std::string* job_reasons = nullptr;  // a print server's reasons for a job that failed
    int error = 0;  // the errno that ended a write short; 0 when the time ran out or none was given
};

class Port {
public:
    virtual ~Port() = default;
    // Sends the bytes; returns how many went through before an error or the deadline.
    virtual long long write(const unsigned char* bytes, long long count, WriteContext& ctx) = 0;
    // Milliseconds the line itself needs for `count` bytes (serial ports), so that the
    // time-out never cuts off a transfer the line is simply too slow for.
    virtual long long line_time_ms(long long /*count*/) const { return 0; }
    // The serial settings changed while this port is open. Returns 0 or a code.
    virtual int settings_changed(const SerialSettings& /*s*/) { return 0; }
    // The id a print server gave the job of the last write, 0 when it made none.
    virtual int last_job_id() const { return 0; }
};

// Each returns 0 and sets `out`, or a HALYARD_ERR_ code.
int open_file_port(const Target& t, std::unique_ptr<Port>& out);
int open_device_port(const Target& t, std::unique_ptr<Port>& out);
int open_serial_port(const Target& t, const SerialSettings& current, std::unique_ptr<Port>& out);
int open_socket_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out);
int open_cups_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out);
int open_ipp_port(const Target& t, int connect_timeout_ms, std::unique_ptr<Port>& out);

// Asks the print server of a Cups or Ipp target for the printer's state (IPP's 3, 4, 5),
// its state reasons, joined by commas (empty when there are none), and its
// printer-state-message ("" when it has none). 0 or a code.
int print_server_state(const Target& t, int connect_timeout_ms, int& state, std::string& reasons,
                       std::string& message);

// The write loop shared by files, devices and ttys: non-blocking writes, poll() for room
// until the deadline, EINTR retried, SIGPIPE held back for the duration (a FIFO whose
// reader left must not end the process). `chunk` bounds one write() so the progress bar
// and a serial line's DSR check stay current.
long long write_fd(int fd, const unsigned char* bytes, long long count, WriteContext& ctx, std::size_t chunk,
                   bool (*ready)(int fd, const Deadline&) = nullptr);

// Waits until the fd can take bytes or the deadline passes.
bool wait_writable(int fd, const Deadline& d);

// Why the last call of the port library on this thread failed, in the user's terms: the
// target and the system's or the server's reason ("socket://127.0.0.1:9: connection
// refused"). The code that sees a failure sets it; every open, write and status call
// starts with it empty. Read back with PortLastError_Entry.
void set_cause(std::string text);
void clear_cause();
bool has_cause();
// Sets the cause "TARGET: reason" and returns code.
int fail(const Target& t, int code, const std::string& reason);
// A file, device or tty that open() refused with err: HALYARD_ERR_OPEN (or _MEMORY) and
// its cause ("no such device" for a device node that is missing or has no hardware).
int open_failed(const Target& t, int err);
// The system's text for an errno value, begun in lower case to follow the target
// ("connection refused").
std::string system_reason(int err);

// A port number as text for the resolver and URIs.
std::string decimal(int n);

}  // namespace halyard
