/*
 * winkrom.h - the label library.
 *
 * A program opens the printer's port, describes one label with calls, and prints it.
 * Every call turns its arguments into lines of the printer's command language and
 * collects them; nothing reaches the printer until a print call, which writes the whole
 * label to the port in one write.
 *
 * Usage
 *
 *     #include <winkrom.h>
 *
 *     if (K_CreatePrn(10, "socket://192.168.1.50") != 0) return 1;   // or a file, a tty, cups:QUEUE ...
 *     K_Set_Labwidth(812);                                           // q812
 *     K_Set_Labgap(1218, 24);                                        // Q1218,24
 *     K_Prn_Text(50, 100, 0, 3, 1, 1, 'N', "Hello");                  // A50,100,0,3,1,1,N,"Hello"
 *     K_Prn_Barcode(50, 200, 0, "1", 2, 4, 80, 'B', "0001<+1>");        // a printer counter from 0001
 *     K_Print_Out(1);                                                // P1 and one write to the port
 *     K_ClosePrn();
 *
 * Results: every call returns 0 on success or an error code (the codes are listed with
 * each call, and all of them under "Codes" below). When messages are on
 * (K_Set_DebugDialog(1), the default), a failing call also reports "CAPTION: TEXT" on
 * standard error, the caption being the call's own name followed by "()", and on a second
 * line why it failed when that is known ("socket://192.168.1.50: connection refused",
 * "/labels/logo.bmp: No such file or directory"); K_Set_MessageHandler routes those
 * messages elsewhere. K_Get_LastError gives the code and that cause of the last failing call.
 *
 * Pictures and the reference printer: BMP and PCX pictures, TrueType text, soft fonts,
 * Chinese text, shapes and the two-dimensional symbols the library draws are rendered for a
 * reference printer. It is, in this order: the device given to K_Set_PrinterDC (see
 * K_Create_VirtualDC and K_Create_PrinterDC); else the first CUPS printer whose PPD carries
 * the library's mark (the PPDs the project installs do), at its PPD's resolution; else the
 * printer the port was opened to, drawn for at 203 dpi unless its target names another
 * resolution with dpi=N among its options (socket, serial, cups, ipp: "socket://HOST?dpi=300")
 * or the environment does (WINKROM_DPI=300). No setup is needed to print a picture to a
 * 203 dpi printer. A WINKROM_DPI that is not a number from 1 to 2400 makes the picture call
 * fail with 3000 and says so.
 *
 * Sessions: everything the library keeps between calls (the port, the label and form
 * being built, counters and variables, the memory selection, the reference device, the
 * Chinese font files, the message handler, the last error) belongs to a session. Every
 * call acts on the calling thread's current session; a program that never calls
 * K_Session_New uses the process's default session for every call, from every thread.
 * Each session has its own recursive lock, held by every call on it: calls on one session
 * from several threads run one after another, never interleaved (a label described from
 * two threads at once gets their lines in the order the calls ran), and a message handler
 * may call the library. Calls on different sessions run in parallel. Strings passed in are
 * read during the call only.
 *
 * Several printers at once, one session each, here one thread per printer:
 *
 *     static void* station(void* target) {          // a pthread's start routine
 *         KromSession* s = K_Session_New();          // NULL when memory ran out
 *         if (s == NULL) return NULL;
 *         K_Session_Select(s);                       // this thread's calls act on s
 *         if (K_CreatePrn(10, target) == 0) {       // e.g. "socket://10.0.0.21"
 *             K_Prn_Text(50, 50, 0, 3, 1, 1, 'N', "Station");
 *             K_Print_Out(1);
 *             K_ClosePrn();
 *         }
 *         K_Session_Select(NULL);                    // back to the default session
 *         K_Session_Free(s);
 *         return NULL;
 *     }
 *
 * A thread may also switch between sessions (select, call, select the previous one back);
 * examples/multi_printer.c prints from eight threads to eight printers. Shared by all
 * sessions, and safe for them: fontconfig (the library's own configuration and which
 * installed face it found for a request, under one short lock), the font engines
 * (TrueType text, soft fonts and Chinese text from installed fonts are drawn by each
 * thread with a FreeType engine of its own, its faces and glyphs, so sessions on
 * different threads draw at the same time; a font a session keeps stays with the engine
 * it was first drawn in and is drawn there under that engine's lock, whichever thread
 * calls), the code-page tables (each read and filled under its own lock), the barcode
 * drawing library and libzint (one symbol per request, encoded and drawn under that
 * symbol's lock; zint keeps no state between symbols), libcups (each request on a
 * connection of its own; libcups keeps its settings per thread), the port library (one
 * context per session, see halyard.h) and the set of live device contexts (a context made
 * with K_Create_VirtualDC may serve several sessions; delete it only once none of them
 * uses it).
 *
 * Port targets (the `passthru` value of the open calls; selector 10 uses it, any other
 * selector uses it when it is not empty):
 *     PATH or file:PATH                 a file, created or truncated at open
 *     socket://HOST[:PORT][?waiteof=false]   raw TCP, port 9100 by default
 *     serial:DEVICE[?baud=N+bits=7|8+parity=none|odd|even+flow=none|soft|hard]
 *     usb:DEVICE, parallel:DEVICE, /dev/...   a character device
 *     cups:QUEUE[?waitjob=true]         one raw job per label on a local CUPS queue or class
 *     ipp://HOST[:PORT]/PATH[?waitjob=true]   one IPP Print-Job per label (PATH
 *                                       /printers/QUEUE or /classes/CLASS on a CUPS server)
 *     memory:                           nothing is written anywhere: the session's output is
 *                                       read back with K_Get_Output (tests, previews)
 * Any of socket, serial, cups and ipp also takes dpi=N (see "Pictures" above).
 * With waitjob=true a print counts only once CUPS reports the job completed; without it,
 * once CUPS accepted the whole job. A socket:// print counts once the printer closed the
 * connection after taking the label (socket://HOST?waiteof=false: once it was sent).
 * Selectors: 0 /dev/lp0, 1-4 /dev/ttyS0-3, 5 /dev/lp1, 6 /dev/usb/lp0, 10 the target.
 *
 * Codes (K_Get_LastError gives the last one with its cause)
 *
 *     0           success
 *     1000        a print call: the port took fewer bytes than the label (the cause says why)
 *     2000, 2001  K_Bar2d_Maxi_TVex, K_Bar2d_Maxi: a bad argument, or the symbol could not
 *                 be made or printed (the barcode library's own text)
 *     2019-2021   K_Bar2d_PDF417_TVex (2019 as 2000; 2020 columns times rows too many),
 *                 K_Bar2d_PDF417 (2021)
 *     2061, 2065  K_CreatePrn: bad selection; no memory for the form buffer
 *     2081, 2101  K_Del_Form, K_Del_Pcx: a bad name
 *     2121-2182   K_Draw_Box, K_Draw_Diagonal, K_Draw_Ellipse, K_Draw_Line: bad values
 *                 (2182 a bad mode)
 *     2201        K_Error_Reporting: a bad option
 *     2221, 2241  K_Get_Graphic_ColorBMP, K_Get_Graphic_ColorBMP_Mem: bad values
 *     2261-2263   K_Get_Pcx: bad values; the file cannot be opened or read; no memory
 *     2281-2284   K_Initial_Setting: bad values; the file cannot be read; no memory
 *     2301        K_Load_Pcx: bad values
 *     2321-2328   K_Open_ChineseFont: no folder; 2322-2328 the first font file that failed
 *     2341, 2342  the K_Prn_Barcode family: bad values; a bad human-readable letter
 *     2361, 2362  K_Prn_Barcode_Form: the same
 *     2381-2387   text: bad values, bad mode (2382); soft fonts: bad values (2383), the
 *                 font could not be made (2386), a download of 51200 bytes or more (2387)
 *     2400        K_Print_Out_TIRVEX: the last graphic is above 102400 bytes
 *     2401        K_Prn_Text_Chinese: bad values
 *     2421, 2422  K_Prn_Text_Form and the TIRVEX text calls: bad values; a bad mode
 *     2441        TrueType text: bad values, or no font library
 *     2461, 2462  K_Print_Form: bad values; two adjacent commas in the data
 *     2481, 2501  K_Print_MCopy, K_Print_Out: bad label sets or copies
 *     2521, 2541  K_Select_Option(2), K_Select_Symbol: bad values
 *     2561-2583   K_Set_Backfeed, K_Set_BMPSave (2563), K_Set_Darkness (2581),
 *                 K_Set_DebugDialog (2583): bad values
 *     2601, 2621  K_Set_Direction, K_Set_FlashMemory: bad values
 *     2641, 2642  K_Set_Form: the file cannot be read; no memory
 *     2661-2761   K_Set_Labgap, K_Set_Labwidth, K_Set_Originpoint, K_Set_Prncomport (2721,
 *                 2722 parity, 2723 baud), K_Set_Prncomport_PC (2741), K_Set_Speed: bad values
 *     2781, 2791  K_Define_Date, K_Define_Time: bad values
 *     2801-2805   K_Get_PrinterState: bad values; no print server; no queue; no answer;
 *                 no libcups
 *     2821-2823   K_Session_Free, K_Session_Select: refused (a session in use elsewhere;
 *                 not a session; the default session)
 *     3000        no reference printer (see "Pictures")
 *     3002        (internal) a reference printer is present already; never returned by a call
 *     3010        Chinese text without the font files open
 *     3020, 3021  TrueType text: a bad rotation; a bad weight
 *     3031, 3032  shapes: the pattern brush or pen
 *     3040-3049   BMP pictures: 3040 cannot open, 3041/3044/3047-3049 the file ends early,
 *                 3042 not a BMP file the library reads, 3043/3046 no memory, 3045 OS/2 BMP
 *     3070        no memory for the buffers
 *     9001-9015   the port library's (passed on by K_CreatePrn, K_CreatePort and
 *                 K_Set_Prncomport_PC): 9001 no target, 9002 bad selector, 9003 a target
 *                 that does not read, 9004 unknown target kind, 9005 the file or device cannot
 *                 be opened, 9006 host name not found, 9007 no connection, 9008 not a serial
 *                 port or settings not taken, 9009 a setting out of range, 9010 no memory,
 *                 9011 no such CUPS queue, 9012 no CUPS server, 9013 no IPP printer at that
 *                 path, 9014 no libcups, 9015 no print server to ask (see halyard.h)
 */
#ifndef WINKROM_H
#define WINKROM_H

#include <stdint.h>

#if defined(__GNUC__)
/* Marks the library's exports: they alone leave the shared library. */
#define WINKROM_API __attribute__((visibility("default")))
#else
#define WINKROM_API
#endif
/* The original platform's callee-clears convention; nothing on Linux. */
#define WINKROM_CALL

#ifdef __cplusplus
extern "C" {
#endif

/* A device context of the library's platform layer: a monochrome drawing device. */
typedef struct KromDC KromDC;

/* ---- Session: opening, closing, printing -------------------------------------- */

/* Resets the session, starts the label with "N\r\n" and opens the port.
 * selection 0..6 or 10. Returns 0, 2061 (bad selection), 2065 or 3070 (no memory; no port
 * opened), or the port library's own non-zero code when the port cannot be opened. */
WINKROM_API int WINKROM_CALL K_CreatePrn(int selection, const char* passthru);
/* Opens by kind: 0 the first parallel port (result of the open ignored), 1 a serial
 * port by number, 2 the caller's selector, 3 the target string. Returns 0, 2065 or 3070
 * (no memory; no port opened), or the port library's code (kinds 2 and 3). */
WINKROM_API int WINKROM_CALL K_CreatePort(int kind, int selector, const char* passthru);
/* Closes the port and releases every buffer; what was not printed is discarded. */
WINKROM_API void WINKROM_CALL K_ClosePrn(void);
/* Prints labset label sets ("P" labset). Returns 0, 2501 (labset < 1), 1000 (short write),
 * 3070 (no memory; nothing sent). */
WINKROM_API int WINKROM_CALL K_Print_Out(int labset);
/* Prints labset sets of copies ("P" labset "," copies). 0, 2481, 1000, 3070. */
WINKROM_API int WINKROM_CALL K_Print_MCopy(int labset, int copies);
/* mode 0 prints the label, mode 1 stores it as the form begun by K_Set_Form_New; any
 * other mode adds no print line and sends only what is queued.
 * 0, 2400 (last graphic larger than 102400 bytes), 1000, 3070 (no memory; nothing sent). */
WINKROM_API int WINKROM_CALL K_Print_Out_TIRVEX(int mode, int reserved, int labset, int copies);
/* Serial settings of the computer's port, passed to the port library (see halyard.h).
 * Ranges: 0..15; 0,7,8; 0..2; 0..2; 0..1; 0..1; 0..1. 2741, or the port library's result. */
WINKROM_API int WINKROM_CALL K_Set_Prncomport_PC(int s1, int s2, int s3, int s4, int s5, int s6, int s7);
/* Non-zero shows the port library's progress display during writes, zero removes it. 0. */
WINKROM_API int WINKROM_CALL K_Set_ProcessDlg(int n);
/** Extension: copies up to size bytes of what the session wrote to a memory: target since it
 * was opened (kept after K_ClosePrn until the next open) into buf (may be NULL); returns the
 * full count, 0 for other targets. */
WINKROM_API int WINKROM_CALL K_Get_Output(char* buf, int size);
/** Extension: copies up to size bytes of what K_Print_Out(1) would write now into buf (may be
 * NULL), changing nothing; returns their full count, -1 (and 3070 as the last error) without memory. */
WINKROM_API int WINKROM_CALL K_Get_PendingLabel(char* buf, int size);
/* Extension: asks the print server of a cups: or ipp: target (open or not) for the printer's
 * state: *state 3 idle, 4 processing, 5 stopped; reasons gets its state reasons as the printer
 * gives them ("media-empty-error", "media-low-warning", "paused", ...; see halyard.h for the
 * suffixes) joined by commas, "none" when there are none, cut between whole reasons to fit
 * size bytes with the NUL. After a print to that target failed, the failure's reasons follow,
 * once. Nothing is sent to the printer. Returns 0, 2801 (NULL or empty target,
 * NULL state or reasons, size < 1, a target that does not read), 2802 (a target with no print
 * server: a file, a device, raw TCP), 2803 (no such queue or printer), 2804 (the server does not
 * answer within the connect time-out), 2805 (libcups missing), 3070. */
WINKROM_API int WINKROM_CALL K_Get_PrinterState(const char* target, int* state, char* reasons, int size);
/** Extension: K_Get_PrinterState, and the printer's printer-state-message (its own words, "" when
 * it has none) in message, cut to message_size bytes with the NUL. Same codes and messages (with
 * the caption "K_Get_PrinterState()"); 2801 also for a NULL message or message_size < 1. */
WINKROM_API int WINKROM_CALL K_Get_PrinterStateEx(const char* target, int* state, char* reasons, int size,
                                                  char* message, int message_size);
/** Extension: the id the print server (cups: or ipp: target) gave the job of the last print;
 * 0 when that print made no job or the target has no print server. Like K_Get_LastError it
 * leaves the last error as it is. */
WINKROM_API int WINKROM_CALL K_Get_LastJobId(void);

/* A session: see "Sessions" above. */
typedef struct KromSession KromSession;
/** Extension: a new session, with no port open and everything as the default session has it
 * at load (messages on, no handler, no reference device); NULL when memory ran out. */
WINKROM_API KromSession* WINKROM_CALL K_Session_New(void);
/** Extension: closes the session's port and frees all of it; when the calling thread had it
 * selected, the thread is back on the default session. Refused, changing nothing, and
 * reported to the calling thread's session as its failing call (K_Get_LastError gives the
 * code): 2821 (selected by another thread, or a call is running on it), 2822 (freed already
 * or not a session), 2823 (NULL, the default session). */
WINKROM_API void WINKROM_CALL K_Session_Free(KromSession* s);
/** Extension: makes s the calling thread's current session (NULL: the default session) and
 * returns the one it replaces (NULL for the default). A pointer that is not a live session
 * changes nothing, reports 2822 (as K_Session_Free does) and returns the current one. A
 * thread that ends gives its selection back. */
WINKROM_API KromSession* WINKROM_CALL K_Session_Select(KromSession* s);

/* ---- Library information and messages --------------------------------------------- */

/* "Version: 3.04 BW"; with 1 also shown as a message (style 64). NULL for a bad argument. */
WINKROM_API const char* WINKROM_CALL K_Get_DLL_Version(int nShowMessage);
/* 304; 0 for a bad argument. */
WINKROM_API int WINKROM_CALL K_Get_DLL_VersionA(int nShowMessage);
/* 1 shows failure messages, 0 keeps quiet. 0, or 2583 (shown always). */
WINKROM_API int WINKROM_CALL K_Set_DebugDialog(int nEnable);
/** Extension: the code of the session's last failing call (0 after a call that succeeded; also
 * the 3070 of a command call that shows it but returns 0) and in text its one-line cause ("" when
 * none is known), cut to size - 1 bytes and NUL-terminated; text may be NULL. Returns that code. */
WINKROM_API int WINKROM_CALL K_Get_LastError(char* text, int size);

/* Extension: receives every message the current session shows (caption such as
 * "K_Set_Darkness()", the text as it is, style 48 for errors and 64 for the version box);
 * each session has its own handler, and it may call K_Get_LastError for the cause. NULL
 * restores the default, which writes "CAPTION: TEXT" and a newline to standard error, then
 * the cause and a newline when one is known, bytes below 0x20 other than CR, LF and TAB,
 * and 0x7F, written as \xNN. */
typedef void (*KromMessageHandler)(const char* caption, const char* text, int style, void* user);
/* Installs handler (with user passed back on every call) for the session's messages; NULL
 * restores the default, standard error. */
WINKROM_API void WINKROM_CALL K_Set_MessageHandler(KromMessageHandler handler, void* user);

/* ---- Stored forms ----------------------------------------------------------------- */

/* Queues a prepared file of printer commands unchanged. 0, 2641 (cannot open or read, NULL,
 * not a regular file, or above 64 MiB), 2642 (no memory for its bytes), 3070. */
WINKROM_API int WINKROM_CALL K_Set_Form(const char* filename);
/* Begins a form of this name: "FK" and "FS" lines replace the form being built.
 * A NULL name, or one holding CR, LF or '"', changes nothing. */
WINKROM_API void WINKROM_CALL K_Set_Form_New(const char* formname);
/* Prints a stored form with data: vardata items are separated by ',' (";," is a comma
 * inside an item; "" is no data). 0, 2461 (counts below 1, NULL name or data, CR or LF in
 * the name or data, '"' in the name), 2462 (two adjacent commas), 1000, 3070. */
WINKROM_API int WINKROM_CALL K_Print_Form(int labset, int copies, const char* formname, const char* vardata);
/* First call stores the form built so far (and prints with it for TEMP and READER);
 * later calls print it with new data. 0, 1000, 3070 (nothing sent). */
WINKROM_API int WINKROM_CALL K_Print_Form_Save(int labset, int copies);
/* Appends "FK" and the name: deletes a stored form. 0, 2081 (NULL, or CR, LF or '"' in it), 3070. */
WINKROM_API int WINKROM_CALL K_Del_Form(const char* formname);

/* ---- Printer memory and settings ---------------------------------------------------- */

/* Queues the memory commands of status 0..10; 4 to 7 also make the first save of a form and
 * the TIRVEX print add the opposite "ZS"/"ZN" behind their print line. 0, 2621, 3070. */
WINKROM_API int WINKROM_CALL K_Set_FlashMemory(int status);
/* kind 0: a settings line (CR LF added); kind 1: a settings file queued byte for byte.
 * 0, 2281, 2282 (cannot open or read, not a regular file, or above 64 MiB), 2284 (no memory
 * for its bytes), 3070. */
WINKROM_API int WINKROM_CALL K_Initial_Setting(int kind, const char* text);
/* Appends "GK" and the name: deletes a stored graphic. 0, 2101 (NULL, or CR, LF or '"' in it),
 * 3070. */
WINKROM_API int WINKROM_CALL K_Del_Pcx(const char* pcxname);

/* ---- Label format and printer settings ---------------------------------------------- */

WINKROM_API int WINKROM_CALL K_Set_Labgap(int lablength, int gaplength);          /* Q   0, 2661 */
WINKROM_API int WINKROM_CALL K_Set_Labwidth(int labwidth);                        /* q   0, 2681 */
WINKROM_API int WINKROM_CALL K_Set_Originpoint(int hor, int ver);                 /* R   0, 2701 */
WINKROM_API int WINKROM_CALL K_Set_Darkness(int darkness);                        /* D   0, 2581 */
WINKROM_API int WINKROM_CALL K_Set_Speed(int speed);                              /* S   0, 2761 */
WINKROM_API int WINKROM_CALL K_Set_Direction(int direction);                      /* Z   0, 2601 */
WINKROM_API int WINKROM_CALL K_Set_Backfeed(int option);                          /* J   0, 2561 */
/* The printer's own serial port: Y baud,parity,databits,stopbits. 0, 2721, 2723, 2722. */
WINKROM_API int WINKROM_CALL K_Set_Prncomport(int baud, int parity, int databits, int stopbits);
WINKROM_API int WINKROM_CALL K_Prn_Configuration(void);                           /* U   0, 3070 */
WINKROM_API int WINKROM_CALL K_Error_Reporting(int option);                       /* U.  0, 2201 */

/* ---- Options and symbol sets ------------------------------------------------------ */

WINKROM_API int WINKROM_CALL K_Select_Option(int object);                         /* O   0, 2521 */
WINKROM_API int WINKROM_CALL K_Select_Option2(int object, int number);            /* O   0, 2521 */
WINKROM_API int WINKROM_CALL K_Select_Symbol(int num_bit, int symbol, int country); /* I 0, 2541 */

/* ---- Text in the printer's fonts ---------------------------------------------------- */

/* "A" line. Data ending in a counter suffix such as 0001<+1> makes a printer counter.
 * 0, 2381 (bad number, NULL data, data holding CR or LF), 2382 (bad mode). */
WINKROM_API int WINKROM_CALL K_Prn_Text(int x, int y, int ori, int font, int hor_factor, int ver_factor,
                                        int mode, const char* data);
/* The same, with backslashes and double quotes of the data escaped. */
WINKROM_API int WINKROM_CALL K_Prn_Text_A(int x, int y, int ori, int font, int hor_factor, int ver_factor,
                                          int mode, const char* data);
/* Data from a source: 0 the data, 1 a counter, 2 a variable, 3 the date, 4 the time,
 * 5 (part of) a variable. 0, 2421 (also a missing text the source needs, a CR or LF in
 * one, or a '"' in the variable name or prompt), 2382. */
WINKROM_API int WINKROM_CALL K_Prn_Text_TIRVEX(int x, int y, int ori, int font, int hor_factor, int ver_factor,
                                               int mode, const char* data, int data_source, const char* var_name,
                                               const char* prompt, int var_length, int counter_step, int use_range,
                                               int range_start, int range_end);
/* K_Prn_Text_TIRVEX with backslashes and double quotes of the data escaped, as K_Prn_Text_A. */
WINKROM_API int WINKROM_CALL K_Prn_Text_TIRVEX_A(int x, int y, int ori, int font, int hor_factor, int ver_factor,
                                                 int mode, const char* data, int data_source, const char* var_name,
                                                 const char* prompt, int var_length, int counter_step, int use_range,
                                                 int range_start, int range_end);
/* A field of a stored form: kind 0 a variable, other a counter step, -1 date, -2 time.
 * 0, 2421 (also a definition without value, prompt or counter_no, the 101st variable, a
 * CR or LF in a text, a '"' in a definition's prompt), 2422. */
WINKROM_API int WINKROM_CALL K_Prn_Text_Form(int x, int y, int ori, int font, int hor_factor, int ver_factor,
                                             int mode, const char* data, int kind, int var_length,
                                             const char* init_value, int* counter_no);

/* ---- Linear barcodes ------------------------------------------------------------------ */

/* "B" line; counters as for text. 0, 2341 (bad number, NULL selector or data, either holding
 * CR or LF), 2342 (bad human letter).
 * type is the printer's selector, written as it is (the Python binding also takes the name):
 *     name          selector   symbology
 *     code128       1          Code 128, subsets switched as the data needs
 *     code128a      1A         Code 128 starting in subset A
 *     code128b      1B         Code 128 starting in subset B
 *     code128c      1C         Code 128 starting in subset C (pairs of digits)
 *     gs1-128       1E         GS1-128 (UCC/EAN-128)
 *     itf           2          Interleaved 2 of 5
 *     itf-check     2C         Interleaved 2 of 5 with a modulo-10 check digit
 *     code39        3          Code 39
 *     code39-check  3C         Code 39 with a modulo-43 check digit
 *     code93        9          Code 93
 *     ean13         E30        EAN-13; E32, E35 with a 2- or 5-digit add-on
 *     ean8          E80        EAN-8; E82, E85 with an add-on
 *     upca          UA0        UPC-A; UA2, UA5 with an add-on
 *     upce          UE0        UPC-E; UE2, UE5 with an add-on
 *     codabar       K          Codabar
 *     postnet       P          POSTNET */
WINKROM_API int WINKROM_CALL K_Prn_Barcode(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                           int human, const char* data);
/* K_Prn_Barcode with backslashes and double quotes of the data escaped, as K_Prn_Text_A. */
WINKROM_API int WINKROM_CALL K_Prn_Barcode_A(int x, int y, int ori, const char* type, int narrow, int wide,
                                             int height, int human, const char* data);
/* The barcode twins of K_Prn_Text_TIRVEX(_A), the selector also refused when NULL or
 * holding CR or LF. 0, 2341, 2342. */
WINKROM_API int WINKROM_CALL K_Prn_Barcode_TIRVEX(int x, int y, int ori, const char* type, int narrow, int wide,
                                                  int height, int human, const char* data, int data_source,
                                                  const char* var_name, const char* prompt, int var_length,
                                                  int counter_step, int use_range, int range_start, int range_end);
/* K_Prn_Barcode_TIRVEX with backslashes and double quotes of the data escaped, as K_Prn_Text_A. */
WINKROM_API int WINKROM_CALL K_Prn_Barcode_TIRVEX_A(int x, int y, int ori, const char* type, int narrow, int wide,
                                                    int height, int human, const char* data, int data_source,
                                                    const char* var_name, const char* prompt, int var_length,
                                                    int counter_step, int use_range, int range_start, int range_end);
/* The barcode twin of K_Prn_Text_Form. 0, 2361, 2362. */
WINKROM_API int WINKROM_CALL K_Prn_Barcode_Form(int x, int y, int ori, const char* type, int narrow, int wide,
                                                int height, int human, const char* data, int kind, int var_length,
                                                const char* init_value, int* counter_no);

/* ---- Two-dimensional barcodes --------------------------------------------------------- */

/* Printer-drawn MaxiCode: "b" x,y,M,"service,country,postal,data". 0, 2001 (a number
 * negative, data NULL or holding CR or LF), 3070. */
WINKROM_API int WINKROM_CALL K_Bar2d_Maxi(int x, int y, int service_class, int country_code, int postal_code,
                                          const char* data);
/* Printer-drawn PDF417: "b" x,y,P, the ten numbers each with a comma, "data". Ranges: x, y,
 * widths, rows and columns >= 0; ecc 0..8; compression, truncate 0..1; module 2..9; bar height
 * 4..99; rotation 0..3. 0, 2021 (also data NULL or holding CR or LF), 3070. */
WINKROM_API int WINKROM_CALL K_Bar2d_PDF417(int x, int y, int max_width, int max_height, int ecc_level,
                                            int compression, int module_width, int bar_height, int max_rows,
                                            int max_columns, int truncate, int rotation, const char* data);
/* Library-drawn symbols: d1..d28 describe the symbol for the barcode drawing library (see
 * bclw32.h: d1 the symbology, any of zint's, d2 the data, d24/d25 quiet zones, d26 module size,
 * d28 the name). The symbol is drawn to NAME.bmp in a private folder made under $TMPDIR
 * (/tmp when unset), printed as K_Get_Graphic_ColorBMP prints it (the graphic is NAME), and
 * the file and folder are removed. 0; 2000 (x or y negative; the name NULL, empty, "." or
 * "..", longer than 92 characters or holding '/', '\\', '"', CR or LF; a symbol that cannot
 * be encoded or drawn, with the drawing library's text; no folder; the picture not printed),
 * 3070. */
WINKROM_API int WINKROM_CALL K_Bar2d_Maxi_TVex(int x, int y, intptr_t d1, intptr_t d2, intptr_t d3, intptr_t d4,
                                               intptr_t d5, intptr_t d6, intptr_t d7, intptr_t d8, intptr_t d9,
                                               intptr_t d10, intptr_t d11, intptr_t d12, intptr_t d13,
                                               intptr_t d14, intptr_t d15, intptr_t d16, intptr_t d17,
                                               intptr_t d18, intptr_t d19, intptr_t d20, intptr_t d21,
                                               intptr_t d22, intptr_t d23, intptr_t d24, intptr_t d25,
                                               intptr_t d26, intptr_t d27, intptr_t d28);
/* The same, with 2019 for every refusal above, and 2020 when d21 x d22 is 928 or more. */
WINKROM_API int WINKROM_CALL K_Bar2d_PDF417_TVex(int x, int y, intptr_t d1, intptr_t d2, intptr_t d3, intptr_t d4,
                                                 intptr_t d5, intptr_t d6, intptr_t d7, intptr_t d8, intptr_t d9,
                                                 intptr_t d10, intptr_t d11, intptr_t d12, intptr_t d13,
                                                 intptr_t d14, intptr_t d15, intptr_t d16, intptr_t d17,
                                                 intptr_t d18, intptr_t d19, intptr_t d20, intptr_t d21,
                                                 intptr_t d22, intptr_t d23, intptr_t d24, intptr_t d25,
                                                 intptr_t d26, intptr_t d27, intptr_t d28);

/* ---- Date and time formats ------------------------------------------------------------ */

/* "TD" line: codes 0 end, 1 y2, 2 y4, 3 me, 4 mn, 5 dd; separators ' '..'~'. 0, 2781. */
WINKROM_API int WINKROM_CALL K_Define_Date(int item1, int sep1, int item2, int sep2, int item3);
/* "TT" line: codes 0 end, 1 h, 2 m, 3 s; plus 1 adds "+". 0, 2791. */
WINKROM_API int WINKROM_CALL K_Define_Time(int item1, int sep1, int item2, int sep2, int item3, int plus);

/* ---- Lines and boxes -------------------------------------------------------------------- */

WINKROM_API int WINKROM_CALL K_Draw_Box(int x, int y, int thickness, int x_end, int y_end);   /* X 0, 2121 */
WINKROM_API int WINKROM_CALL K_Draw_Line(int mode, int x, int y, int width, int height);       /* L 0, 2181, 2182 */

/* ---- Pictures ------------------------------------------------------------------------------ */

/* Makes dc the reference device for rendering; it stays the caller's and is never deleted
 * by the library. 1, or 0 for NULL or a pointer that is not a live context of this library
 * (the next picture then searches the installed printers again). */
WINKROM_API int WINKROM_CALL K_Set_PrinterDC(void* dc);
/* Extension: a monochrome device context with no printer behind it, at dpi dots per inch. */
WINKROM_API void* WINKROM_CALL K_Create_VirtualDC(int dpi);
/* Extension: the monochrome device context of a named CUPS printer, NULL when there is none. */
WINKROM_API void* WINKROM_CALL K_Create_PrinterDC(const char* printer);
/* Extension: frees a device context made by K_Create_VirtualDC or K_Create_PrinterDC; when
 * it is the reference device, the next picture searches the printers. Other pointers are
 * ignored. */
WINKROM_API void WINKROM_CALL K_Delete_DC(void* dc);
/* nSave 1 writes every rendered picture as a 1-bit BMP file of that name (the library keeps
 * its own copy of the name). 0, 2563 (shown always), 3070. */
WINKROM_API int WINKROM_CALL K_Set_BMPSave(int nSave, const char* pstrBMPFName);
/* A BMP file (1, 4, 8, 16, 24 or 32 bits per pixel) at natural size, stored under its file
 * name: after the last slash or backslash, up to the last dot. Queues "GM" and the PCX image in
 * the downloads, appends "GG" to the label. 0, 2221 (also CR, LF or '"' in that name), 3000,
 * 3040..3049 (3042 also for a side above 65,536; 3049 for a pixel offset past the end), 3070.
 * Run-length pictures (RLE8, RLE4) print when the file holds at least their uncompressed size. */
WINKROM_API int WINKROM_CALL K_Get_Graphic_ColorBMP(int x, int y, const char* filename);
/* A packed DIB in memory, at width x height dots (both 0: natural size; one 0 keeps the
 * picture's aspect). Only as much of the block is read as its header says: a header size of
 * 40, 52, 56, 108 or 124, the tables, the rows (a run-length picture: its size-image bytes).
 * 0, 2241 (also CR, LF or '"' in the name, another header size, a side above 65,536, a
 * run-length picture without size-image, a DIB it cannot draw), 3000, 3070. */
WINKROM_API int WINKROM_CALL K_Get_Graphic_ColorBMP_Mem(int x, int y, int width, int height, const char* name,
                                                        const void* dib);
/* A PCX file downloaded unchanged and placed, named after the file up to its first dot.
 * 0, 2261 (also CR, LF or '"' in that name), 2262, 2263, 3070. */
WINKROM_API int WINKROM_CALL K_Get_Pcx(int x, int y, const char* filename);
/* Places a graphic already stored in the printer. 0, 2301 (also CR, LF or '"' in the name), 3070. */
WINKROM_API int WINKROM_CALL K_Load_Pcx(int x, int y, const char* name);

/* ---- Slanted lines, ellipses and Chinese text --------------------------------------------- */

/* A line of the given thickness across a width x height box, direction 0 from the top-left
 * corner to the bottom-right, 1 from the top-right to the bottom-left, drawn as a picture:
 * queues "GM" and the PCX image in the downloads, appends "GG" at (x, y). 0, 2141 (also a
 * box past 65,536 dots a side, CR, LF or '"' in the name), 3000, 3031, 3032, 3070. */
WINKROM_API int WINKROM_CALL K_Draw_Diagonal(int x, int y, int width, int height, int thickness, int direction,
                                             const char* name);
/* The ellipse inscribed in a width x height box, its outline thickness dots thick inside the
 * box, filled black when fill is 1; downloaded and placed like K_Draw_Diagonal. 0, 2161 (as
 * 2141), 3000, 3031, 3032, 3070. */
WINKROM_API int WINKROM_CALL K_Draw_Ellipse(int x, int y, int width, int height, int thickness, int fill,
                                            const char* name);
/* Opens the seven Big5 bitmap font files of a directory (STDFONT1.15, STDFONTS.15, SPCFONT.15,
 * SPCFSUPP.15, STDFONT.24, SPCFONT.24, SPCFSUPP.24, names in any case), kept open until
 * K_ClosePrn; fonts opened before are closed first. 0, 2321 (NULL), 2322..2328 (that file). */
WINKROM_API int WINKROM_CALL K_Open_ChineseFont(const char* path);
/* Big5 text from the open font files as a picture, fonttype 0 15 dots high (16-dot cells),
 * 1 24 dots high, a pair that names no glyph left blank; downloaded and placed like
 * K_Draw_Diagonal. 0, 2401 (also NULL, a text that fills no cell, a picture past 65,536 dots,
 * CR, LF or '"' in the name), 3000, 3010 (the fonts are not all open), 3070. */
WINKROM_API int WINKROM_CALL K_Prn_Text_Chinese(int x, int y, int fonttype, const char* name, const char* data);

/* ---- Text in installed fonts: as a picture, or as a downloaded soft font ---------------------- */

/* The platform's 60-byte logical-font record, field for field in its own order. Sizes are
 * dots (K_Make_SoftFont: hundredths of an inch); face_name is NUL-terminated within its
 * 32 bytes (at most 31 characters are read). */
typedef struct KromLogFont {
    int32_t height;       /* above 0 cell height, below 0 em height, 0 a default size */
    int32_t width;        /* average character width, 0 the face's own aspect */
    int32_t escapement;   /* tenths of a degree, counter-clockwise */
    int32_t orientation;  /* not read: the text follows escapement */
    int32_t weight;       /* 0 default (400), 700 bold */
    uint8_t italic;       /* not 0: italic */
    uint8_t underline;    /* not 0: underlined */
    uint8_t strike_out;   /* not 0: struck out */
    uint8_t char_set;     /* the character set in which the text's bytes are read */
    uint8_t out_precision;     /* not read */
    uint8_t clip_precision;    /* not read */
    uint8_t quality;           /* not read: the text is always drawn 1-bit */
    uint8_t pitch_and_family;  /* not read */
    char face_name[32];   /* the face's name, NUL-terminated */
} KromLogFont;

/* Draws data in the installed face faceName (NULL: "Times New Roman") height dots high as a
 * picture exactly the size of the text, rotation 0/1 normal, 2 reading downward, 3 upside
 * down, 4 reading upward; queues "GM" and the PCX image, appends "GG" at (x, y) under name.
 * The line is shaped (joining forms, ligatures, marks, kerning) and read in the Unicode
 * bidirectional order (Arabic and Hebrew right to left); a character the face lacks is drawn
 * in the best installed face that has it.
 * weight 0 means 400. 0, 2441 (x or y < 0, name or data NULL, CR, LF or '"' in name, a picture
 * past 65,536 dots a side or too large to hold, no installed font that can draw it), 3020
 * (rotation), 3021 (weight < 0 or > 900), 3000, 3070. */
WINKROM_API int WINKROM_CALL K_Prn_Text_TrueType(int x, int y, int height, const char* faceName, int rotation,
                                                 int weight, int italic, int underline, int strikeOut,
                                                 const char* name, const char* data);
/* As K_Prn_Text_TrueType with the average character width in dots (0: the face's aspect). */
WINKROM_API int WINKROM_CALL K_Prn_Text_TrueType_W(int x, int y, int height, int width, const char* faceName,
                                                   int rotation, int weight, int italic, int underline,
                                                   int strikeOut, const char* name, const char* data);
/* As K_Prn_Text_TrueType_W with the character set in which data's bytes are read (1 or 0
 * Windows-1252, 128 Shift-JIS, 136 Big5 ...), opaque (not 0: the text's box is filled in
 * backColor) and the colours 0x00BBGGRR (each becomes black or white). */
WINKROM_API int WINKROM_CALL K_Prn_Text_TrueType_TVex(int x, int y, int height, int width, const char* faceName,
                                                      int rotation, int weight, int italic, int underline,
                                                      int strikeOut, int charSet, const char* name,
                                                      const char* data, int opaque, unsigned int textColor,
                                                      unsigned int backColor);
/* Downloads the font logFont (height in hundredths of an inch, rendered at dpi 203 or 300) as
 * soft font name 'a'..'z': characters 32..127 and every byte of data above 127, queued as one
 * "ES" download; then prints data as K_Prn_Text_SoftFont does. One bitmap per character,
 * which the printer places by its advance: shaping and right-to-left order do not apply
 * (an Arabic letter is its isolated form); a character the face lacks comes from the best
 * installed face that has it. 0, 2383 (x or y < 0, rotation
 * not 0..3, name, a multiplier not 0..25, dpi, data NULL or holding CR or LF, a cell or glyph
 * past the download's 255 dots in a download that would fit), 2386 (font not made: no installed
 * face, or its file unreadable; also 3000's message), 2387 (download of 51200 bytes or more), 3070. */
WINKROM_API int WINKROM_CALL K_Make_SoftFont(int x, int y, int rotation, int name, int hor_factor, int ver_factor,
                                             int dpi, KromLogFont logFont, const char* data);
/* Appends "Ax,y,rotation,name,hor,ver,N,\"data\"" in soft font name, with a backslash
 * before every backslash and '"' of data. 0, 2383 (as K_Make_SoftFont), 3070. */
WINKROM_API int WINKROM_CALL K_Prn_Text_SoftFont(int x, int y, int rotation, int name, int hor_factor,
                                                 int ver_factor, const char* data);

/* ---- Older names, forwarding unchanged ------------------------------------------------------ */

/* The older name of K_Bar2d_Maxi. */
WINKROM_API int WINKROM_CALL Bar2d_Maxi(int x, int y, int service_class, int country_code, int postal_code,
                                        const char* data);
/* The older name of K_Bar2d_PDF417. */
WINKROM_API int WINKROM_CALL Bar2d_PDF417(int x, int y, int max_width, int max_height, int ecc_level,
                                          int compression, int module_width, int bar_height, int max_rows,
                                          int max_columns, int truncate, int rotation, const char* data);
/* The older name of K_ClosePrn. */
WINKROM_API void WINKROM_CALL ClosePrn(void);
/* The older name of K_CreatePrn. */
WINKROM_API int WINKROM_CALL CreatePrn(int selection, const char* passthru);
/* The older name of K_Print_MCopy. */
WINKROM_API int WINKROM_CALL Print_MCopy(int labset, int copies);
/* The older name of K_Print_Out. */
WINKROM_API int WINKROM_CALL Print_Out(int labset);
/* The older name of K_Set_Labgap. */
WINKROM_API int WINKROM_CALL Set_Labgap(int lablength, int gaplength);
/* The older name of K_Set_Labwidth. */
WINKROM_API int WINKROM_CALL Set_Labwidth(int labwidth);
/* The older name of K_Set_Originpoint. */
WINKROM_API int WINKROM_CALL Set_Originpoint(int hor, int ver);
/* The older name of K_Set_Darkness. */
WINKROM_API int WINKROM_CALL Set_Darkness(int darkness);
/* The older name of K_Set_Speed. */
WINKROM_API int WINKROM_CALL Set_Speed(int speed);
/* The older name of K_Set_Direction. */
WINKROM_API int WINKROM_CALL Set_Direction(int direction);
/* The older name of K_Set_Backfeed. */
WINKROM_API int WINKROM_CALL Set_Backfeed(int option);
/* The older name of K_Set_Prncomport. */
WINKROM_API int WINKROM_CALL Set_Prncomport(int baud, int parity, int databits, int stopbits);
/* The older name of K_Prn_Configuration. */
WINKROM_API int WINKROM_CALL Prn_Configuration(void);
/* The older name of K_Error_Reporting. */
WINKROM_API int WINKROM_CALL Error_Reporting(int option);
/* The older name of K_Select_Option. */
WINKROM_API int WINKROM_CALL Select_Option(int object);
/* The older name of K_Select_Symbol. */
WINKROM_API int WINKROM_CALL Select_Symbol(int num_bit, int symbol, int country);
/* The older name of K_Prn_Text_TrueType. */
WINKROM_API int WINKROM_CALL Prn_Text_TrueType(int x, int y, int height, const char* faceName, int rotation,
                                               int weight, int italic, int underline, int strikeOut,
                                               const char* name, const char* data);
/* The older name of K_Prn_Text. */
WINKROM_API int WINKROM_CALL Prn_Text(int x, int y, int ori, int font, int hor_factor, int ver_factor, int mode,
                                      const char* data);
/* The older name of K_Prn_Barcode. */
WINKROM_API int WINKROM_CALL Prn_Barcode(int x, int y, int ori, const char* type, int narrow, int wide, int height,
                                         int human, const char* data);
/* The older name of K_Draw_Box. */
WINKROM_API int WINKROM_CALL Draw_Box(int x, int y, int thickness, int x_end, int y_end);
/* The older name of K_Draw_Line. */
WINKROM_API int WINKROM_CALL Draw_Line(int mode, int x, int y, int width, int height);
/* The older name of K_Del_Form. */
WINKROM_API int WINKROM_CALL Del_Form(const char* formname);
/* The older name of K_Del_Pcx. */
WINKROM_API int WINKROM_CALL Del_Pcx(const char* pcxname);
/* The older name of K_Initial_Setting. */
WINKROM_API int WINKROM_CALL Initial_Setting(int kind, const char* text);
/* The older name of K_Print_Form. */
WINKROM_API int WINKROM_CALL Print_Form(int labset, int copies, const char* formname, const char* vardata);
/* The older name of K_Set_Form. */
WINKROM_API int WINKROM_CALL Set_Form(const char* filename);
/* The older name of K_Get_Pcx. */
WINKROM_API int WINKROM_CALL Get_Pcx(int x, int y, const char* filename);
/* The older name of K_Load_Pcx. */
WINKROM_API int WINKROM_CALL Load_Pcx(int x, int y, const char* name);
/* The older name of K_Open_ChineseFont. */
WINKROM_API int WINKROM_CALL Open_ChineseFont(const char* path);
/* The older name of K_Prn_Text_Chinese. */
WINKROM_API int WINKROM_CALL Prn_Text_Chinese(int x, int y, int fonttype, const char* name, const char* data);

#ifdef __cplusplus
}
#endif

#endif /* WINKROM_H */
