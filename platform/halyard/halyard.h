/*
 * halyard.h - the port library: opens, configures, writes and closes printer ports.
 *
 * The port library keeps the open port as its own state, in a port context; no handle
 * passes between it and its caller in the calls below, which act on the calling thread's
 * context. A program that never makes a context uses the process's default one, so one
 * port is open at a time; with PortContext_New and PortContext_Select (see "Contexts")
 * each thread, or each printer, has its own. The label library calls it in this order:
 * one open, PortTimeSet_Entry, any number of writes (one per label), PortClose_Entry; the
 * serial settings and the process dialog may be set at any time. A program may also call
 * it directly, with the same calls.
 *
 * Usage
 *
 *     #include <halyard.h>
 *
 *     if (PortOpen_Entry(10, "socket://192.168.1.50", 0, 0, 0, 0, 1, 1, 1, 1) != 0) return 1;
 *     PortTimeSet_Entry(0, 0, 0, 1000, 5000);
 *     int sent = PortWrite_Entry(1, 7, "N\r\nP1\r\n", 0);   // 7 when every byte went out
 *     PortClose_Entry();
 *
 * Apart from the progress bar of the process dialog (below) the port library prints
 * nothing: every failure is a return value, and PortLastError_Entry says why in the user's
 * terms (the target and the system's reason). No call crashes on bad input: a null or empty
 * target, an unknown scheme, a missing device or an unreachable host give a code.
 * Calls may come from any thread; calls on one context are serialised inside, calls on
 * different contexts run in parallel.
 *
 * ---- Selectors (PortOpen_Entry's first argument) ------------------------------------
 *
 *     0   the first parallel port, /dev/lp0
 *     1-4 the serial ports /dev/ttyS0 to /dev/ttyS3, configured with the serial settings
 *     5   the second parallel port, /dev/lp1
 *     6   the first USB printer, /dev/usb/lp0
 *     10  the target string alone
 *
 * A non-empty target string always names the destination, whatever the selector; without
 * one the selector's own device is opened, and selector 10 fails with HALYARD_ERR_NO_TARGET.
 * With a serial selector (1-4) a bare /dev/... target is opened as a serial port too.
 *
 * ---- Targets ------------------------------------------------------------------------
 *
 *     PATH, file:PATH, file:///PATH
 *         A file, created (mode 0666 less the umask) or truncated at open; every write
 *         is appended. A relative PATH with a colon in it is written ./NAME or file:NAME,
 *         since "NAME:" reads as a scheme.
 *     socket://HOST[:PORT][/][?waiteof=false]
 *         Raw TCP to HOST (a name, an IPv4 address or [an IPv6 address]), port 9100 unless
 *         given. The name is looked up and the connection made at open, together within
 *         the connect time-out (a silent name server costs no more); the addresses found
 *         then serve every later connection. A job counts as written only when the
 *         printer has taken it: after the job's bytes the port library waits, within the
 *         write time-out, until the printer has acknowledged every byte (the send queue is
 *         empty) with no reset, then shuts down its sending side and waits for the printer
 *         to close the connection. (A printer that closes its side at once and drops the
 *         connection with the job half read is caught before the shutdown: after it, the
 *         reset could find no connection and be lost.) A reset, an error or no close in time make the write return 0, and
 *         each job connects afresh. Bytes the printer sends back are read and dropped.
 *         waiteof=false (also no, off, 0; true, yes, on, 1 for the default) is for printers
 *         that never close: a job then counts once sent, the connection stays open for the
 *         next one (made again when the printer closed it meanwhile), and a connection lost
 *         during a write reports what went through.
 *     serial:DEVICE[?OPTION+OPTION...]
 *         A tty in raw mode, set up with termios from the serial settings (default 9600
 *         baud, 8 data bits, no parity, 1 stop bit, no flow control). Options, separated
 *         by '+' (or '&'), override those settings for this port:
 *             baud=N                 any rate the tty layer knows (50 ... 4000000)
 *             bits=7|8
 *             parity=none|odd|even
 *             stop=1|2
 *             flow=none|soft|hard|dtrdsr   (XON/XOFF, RTS/CTS, DTR/DSR; see setting 7)
 *     usb:DEVICE, parallel:DEVICE, /dev/...
 *         A character device, written as is: it is opened for writing only, never created
 *         or truncated.
 *     memory:
 *         Nothing leaves the process: every write is kept, in order, and read back with
 *         PortOutput_Entry (for tests and previews). Every write counts as written.
 *     dpi=N (1-2400), among the options of a socket, serial, cups or ipp target, names the
 *     printer's resolution for the label library's pictures (PortTargetDpi_Entry); the
 *     port library itself does nothing with it.
 *     cups:QUEUE[?OPTION+OPTION...]
 *         A queue or a class of printers of the local CUPS server (or the one CUPS_SERVER
 *         names). The open checks that the queue or class exists; each write is one job,
 *         which CUPS gives a class to its next free member.
 *     ipp://HOST[:PORT]/PATH[?OPTION+OPTION...]
 *         An IPP printer or printer application, or a CUPS server's queue
 *         (/printers/QUEUE) or class (/classes/CLASS), over the network (port 631 unless
 *         given). The open looks the name up (within the connect time-out, once: the
 *         addresses serve every job) and checks that the printer answers
 *         Get-Printer-Attributes.
 *     For both, each write is one Print-Job, titled "label job N" (N the job number of the
 *     write) unless title= names it, and counts as written only when the printer or server accepted all of it.
 *     The document format is one the printer lists in document-format-supported, read at
 *     open: application/vnd.cups-raw (CUPS hands such a job to the printer untouched),
 *     else application/octet-stream; a printer that lists no formats is sent the first.
 *     When it lists neither, or not the format named with format=, the open fails with
 *     HALYARD_ERR_OPEN and the cause lists the formats it takes. A job refused for its
 *     format makes the write read the list again and, when the choice changed, send the
 *     job once more. A printer that answers server-error-busy,
 *     server-error-service-unavailable or server-error-not-accepting-jobs (an IPP printer
 *     that prints one job at a time answers busy while it prints) is asked again, after
 *     pauses growing from 0.1 s to 1 s, until the write time-out; only then does the write
 *     fail. Options, separated by '+' (or '&'), values percent-encoded (%2B for a '+'):
 *         waitjob=true     (also yes, on, 1; false, no, off, 0 for the default) the write
 *                          counts only once the server reports the job completed (below)
 *         timeout=SECONDS  how long waitjob waits for the job, 1 ... 86400, from the
 *                          write's start
 *         format=MIME      the document format to send, e.g. text/plain
 *         title=TEXT       the job's name (1 to 255 bytes, no control characters)
 *     With waitjob the write waits for the job's completion for timeout= seconds, or by
 *     default for the write time-out but at least 60 s (a server may have the jobs of
 *     several programs to print before this one). A job aborted or cancelled makes the
 *     write return 0. A job that has not begun printing when the wait ends is cancelled,
 *     so that a second try does not print the label twice; one held, or waiting on a
 *     stopped printer or queue, is given up at the write time-out
 *     unless timeout= is set. A job the printer has begun (processing, or stopped while
 *     processing) is never cancelled: cancelling wastes a label half printed, and a
 *     second try might print it twice. The write returns 0 and the cause names the job
 *     and "job-still-processing", so the caller can ask PortState_Entry before printing
 *     again. Through CUPS, "completed" is CUPS's word: it reports a job completed once its
 *     backend has handed the job on (CUPS's socket backend, for one, also when the printer
 *     reset the connection mid-job); a socket: target straight to the printer confirms
 *     the delivery byte for byte.
 *     Why a write failed is kept for the next PortState_Entry on that target (once):
 *     the refusal's IPP status ("server-error-busy",
 *     "client-error-document-format-not-supported", ...), or the job's end,
 *     "job-aborted" or "job-canceled", "job-still-processing", or
 *     "job-completion-timeout", each with the server's job-state-reasons;
 *     "job-state-unknown" when the server stopped answering about the job. The cause
 *     (PortLastError_Entry) says the same in words, with the server's status message and
 *     the job's id. PortJobId_Entry gives the id of the job of the last write.
 *     libcups (libcups.so.2) is loaded the first time a cups or ipp target is opened or
 *     asked for its state; without it they give HALYARD_ERR_NO_CUPS.

 * ---- Time-outs (PortTimeSet_Entry; the label library passes 0, 0, 0, 1000, 5000) -----
 *
 *     t1  connect time-out in milliseconds for socket, cups and ipp targets (the name
 *         lookup and connection at open, the reconnect before a write, and each request
 *         to a print server);
 *         0 = the default 3000 ms
 *     t2  reserved, ignored
 *     t3  reserved, ignored
 *     t4  milliseconds allowed per started KiB of a write
 *     t5  milliseconds allowed for every write, whatever its size
 *
 * A write of N bytes may take t5 + t4 * ceil(N / 1024) ms; on a serial port at least
 * t5 + 1.5 times the time the line needs for N bytes at its rate and framing, so a large
 * graphic over a slow line is never cut off (11 KiB at 9600 baud may take 5000 + 17600 ms).
 * With t4 and t5 both 0 a write has no time limit. Until the first call: 3000, 1000, 5000.
 * A negative value gives HALYARD_ERR_SETTING and changes nothing.
 *
 * ---- Serial settings (PortSerialSet_Entry's seven values) ---------------------------
 *
 *     s1  baud rate: 0 = 9600 (the default), 1 = 110, 2 = 300, 3 = 600, 4 = 1200,
 *         5 = 2400, 6 = 4800, 7 = 9600, 8 = 19200, 9 = 38400, 10 = 57600, 11 = 115200,
 *         12 = 230400, 13 = 460800, 14 = 500000, 15 = 921600
 *     s2  data bits: 0 = 8 (the default), 7, 8
 *     s3  parity: 0 = none, 1 = odd, 2 = even
 *     s4  stop bits: 0 = 1 (the default), 1 = 1, 2 = 2
 *     s5  XON/XOFF flow control in both directions: 0 off, 1 on
 *     s6  RTS/CTS hardware flow control: 0 off, 1 on
 *     s7  DTR/DSR handshake: 0 off; 1 raises DTR and sends only while the printer holds
 *         DSR up (checked every 64 bytes; waiting counts against the write's time-out).
 *         On a tty without modem lines (a pseudo-terminal, some USB adapters) the DSR
 *         check is left out.
 *
 * Settings apply to every later serial open and, when a serial port is open, to it at
 * once. Options in a serial: target win over them for that port. A value outside these
 * ranges gives HALYARD_ERR_SETTING and changes nothing.
 *
 * ---- Writes (PortWrite_Entry) -------------------------------------------------------
 *
 *     job    the label library's job number (1, 2, ...); in the title of cups and ipp jobs
 *            ("label job N") unless the target names one with title=
 *     count  the number of bytes; 0 or less writes nothing and returns 0
 *     bytes  the bytes; null writes nothing and returns 0
 *     flag   non-zero: on a serial port, return only once the line has sent every byte
 *            (the label library passes 1 for selectors 1-3); ignored on other ports
 *
 * Returns count when every byte went through; otherwise how many did before the time-out
 * or an error (disk full, printer gone, connection closed, ...). Bytes a serial line still
 * held when the drain timed out are discarded and not counted. With no port open the
 * result is 0. A write is never retried as a whole.
 *
 * ---- Printer state (PortState_Entry) -------------------------------------------------
 *
 * For a cups or ipp target, whether or not it is the open port, the server is asked for
 * the printer's (or class's) printer-state, 3 idle, 4 processing or 5 stopped, and its
 * printer-state-reasons, joined by commas, as the printer gives them; after a write to
 * that target failed, the failure's reasons follow, once. "none" when there are none.
 * A reason may carry a severity suffix: "-error" (the printer cannot print:
 * "media-empty-error"), "-warning" (it prints, but something needs care soon:
 * "media-low-warning") or "-report" (for information only: "offline-report"); a reason
 * without a suffix ("paused", "media-empty" from CUPS) counts as an error. A printer may
 * report media empty and still call itself idle: look at the reasons, not only at the
 * state. PortStateEx_Entry also gives the printer's printer-state-message (its own
 * words, "" when it has none). The text is NUL-terminated and cut only between whole reasons to fit size bytes.
 * The name lookup, the connection and the answer each take at most the connect time-out.
 * Nothing reaches the printer.
 *
 * ---- Contexts (PortContext_New, PortContext_Select, PortContext_Free) ---------------
 *
 * A context holds one open port, its serial settings, its time-outs, the process dialog's
 * switch and the reasons of its last failed waitjob write; a new one starts as the
 * default does at load (no port, 3000, 1000, 5000, 9600 8N1, dialog off). Each thread
 * selects the context its calls act on; until it does, and after it selects NULL, that is
 * the process's default context. A thread that ends gives its selection back. The label
 * library makes one context per session and selects it for the length of each of its
 * calls to the port library, so a program that mixes its own calls with the label
 * library's sees the same port as before on the default session.
 *
 *     void* ctx = PortContext_New();                      // NULL when memory ran out
 *     void* previous = PortContext_Select(ctx);
 *     PortOpen_Entry(10, "socket://10.0.0.7", 0, 0, 0, 0, 1, 1, 1, 1);
 *     PortWrite_Entry(1, 7, "N\r\nP1\r\n", 0);
 *     PortContext_Select(previous);
 *     PortContext_Free(ctx);                              // closes its port
 *
 * ---- Process dialog ----------------------------------------------------------------
 *
 * OpenProcessDlg() turns it on, CloseProcessDlg() off (off at load). While on, a write
 * that takes longer than half a second draws a progress bar on standard error, on one
 * line that it rewrites, and ends that line when the write returns; only when standard
 * error is a terminal. Both return 0.
 */
#ifndef HALYARD_H
#define HALYARD_H

#if defined(__GNUC__)
#define HALYARD_API __attribute__((visibility("default")))
#else
#define HALYARD_API
#endif

/* ---- Failure codes ---------------------------------------------------------------- */

#define HALYARD_OK 0
/* Selector 10 with a null or empty target string. */
#define HALYARD_ERR_NO_TARGET 9001
/* A selector other than 0-6 and 10; a PortOpen_Serial port other than 1-4. */
#define HALYARD_ERR_SELECTOR 9002
/* A target that does not read: no path, host or queue after the scheme, a bad port
 * number, an unknown or bad serial option, text after socket://HOST:PORT. */
#define HALYARD_ERR_BAD_TARGET 9003
/* A scheme the port library does not know ("lpd:", "C:", ...). */
#define HALYARD_ERR_SCHEME 9004
/* The file or device cannot be opened (missing, no permission, busy); a print server's
 * printer takes none of the document formats the port library can send, or not the one
 * named (the cause lists those it takes). */
#define HALYARD_ERR_OPEN 9005
/* The host name of a socket or ipp target cannot be resolved. */
#define HALYARD_ERR_RESOLVE 9006
/* No connection to the host within the connect time-out, or it refused. */
#define HALYARD_ERR_CONNECT 9007
/* The serial device is not a tty, or the tty did not take the settings. */
#define HALYARD_ERR_SERIAL 9008
/* A serial setting or a time-out value out of range; nothing was changed. */
#define HALYARD_ERR_SETTING 9009
/* Memory ran out. */
#define HALYARD_ERR_MEMORY 9010
/* The CUPS server has no such queue. */
#define HALYARD_ERR_NO_QUEUE 9011
/* The CUPS server cannot be reached. */
#define HALYARD_ERR_SPOOLER 9012
/* The ipp printer answered Get-Printer-Attributes with an error (no printer at PATH). */
#define HALYARD_ERR_PRINTER 9013
/* A cups: or ipp: target, but libcups (libcups.so.2, Debian package libcups2) cannot be
 * loaded or lacks a function the port library calls. */
#define HALYARD_ERR_NO_CUPS 9014
/* PortState_Entry for a target that has no print server to ask (a file, a device, a
 * serial port, raw TCP). */
#define HALYARD_ERR_NO_STATUS 9015
/* PortContext_Free of a context another thread has selected, of one freed already or not
 * made by PortContext_New (the default context among them); nothing was changed. */
#define HALYARD_ERR_CONTEXT 9016

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the port (closing one that is open first). r1..r8 are reserved and ignored (the
 * label library passes 0, 0, 0, 0, 1, 1, 1, 1). Returns 0 or a HALYARD_ERR_ code; after a
 * failure no port is open. */
HALYARD_API int PortOpen_Entry(int selector, const char* target, int r1, int r2, int r3, int r4, int r5, int r6,
                               int r7, int r8);
/* Opens serial port `port` (1-4: /dev/ttyS0-3) with the current serial settings, closing
 * an open port first; r1..r8 are ignored. Returns 0 or a HALYARD_ERR_ code. */
HALYARD_API int PortOpen_Serial(int port, int r1, int r2, int r3, int r4, int r5, int r6, int r7, int r8);
/* Sets the time-outs (see "Time-outs"). Returns 0 or HALYARD_ERR_SETTING. */
HALYARD_API int PortTimeSet_Entry(int t1, int t2, int t3, int t4, int t5);
/* Writes count bytes (see "Writes"): returns the number that went through. */
HALYARD_API int PortWrite_Entry(int job, int count, const void* bytes, int flag);
/* Closes the port; closing when none is open does nothing. Returns 0. */
HALYARD_API int PortClose_Entry(void);
/* Sets the serial settings (see "Serial settings"). Returns 0, HALYARD_ERR_SETTING, or
 * HALYARD_ERR_SERIAL when the open serial port did not take them (they are kept for the
 * next open). */
HALYARD_API int PortSerialSet_Entry(int s1, int s2, int s3, int s4, int s5, int s6, int s7);
/* Turns the process dialog on or off (see "Process dialog"). Both return 0. */
HALYARD_API int OpenProcessDlg(void);
HALYARD_API int CloseProcessDlg(void);
/* Asks the print server of a cups: or ipp: target, open or not, for its printer's state
 * (see "Printer state"). Returns 0, HALYARD_ERR_NO_TARGET (null or empty target),
 * HALYARD_ERR_SETTING (null state or reasons, size < 1), HALYARD_ERR_BAD_TARGET,
 * HALYARD_ERR_SCHEME, HALYARD_ERR_NO_STATUS, HALYARD_ERR_NO_QUEUE, HALYARD_ERR_PRINTER,
 * HALYARD_ERR_SPOOLER, HALYARD_ERR_CONNECT, HALYARD_ERR_RESOLVE, HALYARD_ERR_NO_CUPS or
 * HALYARD_ERR_MEMORY; on failure *state is 0 and reasons "". */
HALYARD_API int PortState_Entry(const char* target, int* state, char* reasons, int size);
/* PortState_Entry, and the printer's printer-state-message into message (message_size
 * bytes with the NUL, cut between whole UTF-8 characters; "" on failure or when the printer
 * has none). message may be NULL; a message_size < 1 with a message gives
 * HALYARD_ERR_SETTING. Returns what PortState_Entry returns. */
HALYARD_API int PortStateEx_Entry(const char* target, int* state, char* reasons, int size, char* message,
                                  int message_size);
/* The id the print server gave the job of the last write on the open port; 0 when that
 * write made no job (refused, or a target without a print server) or no port is open. */
HALYARD_API int PortJobId_Entry(void);
/* Copies why the last open, write or status call made on this thread failed, one line in
 * the user's terms (the target and the system's or the print server's reason, e.g.
 * "socket://127.0.0.1:9: connection refused", "serial:/dev/ttyS9: no such device",
 * "sockt://x: unknown target kind (known: ...)", "/dev/full: no space left on device (0 of
 * 30 bytes went through)"), into text, cut to size - 1 bytes and always NUL-terminated; ""
 * after a call that succeeded. text may be NULL. Returns the full length of the cause. */
HALYARD_API int PortLastError_Entry(char* text, int size);
/* Copies up to size bytes of what was written to a memory: target since it was opened
 * (kept after the close, until the next open) into buf, which may be NULL. Returns the
 * full count; 0 for any other target, whose bytes are not kept. */
HALYARD_API int PortOutput_Entry(char* buf, int size);
/* The resolution a target names with its dpi=N option (1-2400), or 0 when it names none
 * or does not read. Opens nothing. */
HALYARD_API int PortTargetDpi_Entry(const char* target);

/* A new port context (see "Contexts"), with no port open; NULL when memory ran out. */
HALYARD_API void* PortContext_New(void);
/* Closes the context's port and frees it; when the calling thread had it selected, the
 * thread is back on the default context. Returns 0 or HALYARD_ERR_CONTEXT (selected by
 * another thread, freed already, not made by PortContext_New). */
HALYARD_API int PortContext_Free(void* context);
/* Makes context (NULL: the process's default) the calling thread's and returns the one it
 * had (NULL: the default). A pointer that is not a live context changes nothing and gets
 * the thread's context back. */
HALYARD_API void* PortContext_Select(void* context);

#ifdef __cplusplus
}
#endif

#endif /* HALYARD_H */
