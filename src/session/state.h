// The session record: everything the library keeps between calls for one printer.
//
// A process has a default session and any number made by K_Session_New. `S` names the
// session the running call works on: inside an export, the one the calling thread had
// selected when the call began (its lock held, see lock.h); outside a call, the thread's
// selection. Code of the library writes `S.Field` as it always has.
#pragma once

#include <winkrom.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "session/buffer.h"

namespace krom {

constexpr int LibraryVersion = KROM_VERSION_NUMBER;  // from VERSION, through the build

struct SessionState {
    int ShowMessages = 1;         // when 1 a failing call shows its message first
    int PortSelector = 0;         // decides the flag of every port write
    uint16_t JobNumber = 0;       // advanced before every port write, wrapping at 16 bits

    Line LineBuffer;              // scratch: one command line being assembled
    GrowBuffer CommandBuffer;     // the label's command lines, "N\r\n" first
    GrowBuffer SendBuffer;        // the next port write: downloads now, the label at print time
    GrowBuffer form_buf;          // the stored form being built, its "FK"/"FS" head first
    GrowBuffer GraphicBuffer;     // the one PCX image being built
    GrowBuffer FormData;          // the value lines that answer a stored form's prompts

    int CounterIndex = -1;        // last printer counter defined since open; -1 none
    int VariableIndex = -1;       // last form variable defined since open; -1 none
    int FormDownloaded = 0;       // 1 once K_Print_Form_Save has sent its form
    int FormMode = 0;             // 1 "READER", 2 "TEMP", 0 any other form name
    GrowBuffer FormName;          // the name given to K_Set_Form_New
    int MemorySelect = -1;        // last status given to K_Set_FlashMemory; -1 none
    int Printed = 0;              // 1 after the first successful print since open
    GrowBuffer MessageText;       // scratch for formatted messages

    int LastErrorCode = 0;          // the code of the session's last failing call; 0 after a success
    std::string LastErrorCause;     // why it failed, in the user's terms; "" when nothing more is known
    int CallDepth = 0;              // exports running on the session (errors.cpp's call scope)
    bool CallFresh = false;         // the outermost of them has recorded no failure yet
    std::string PortTarget;         // the target the port was opened to, naming the default printer

    KromDC* ReferenceDC = nullptr;  // the reference printer device context
    int DCFromCaller = 0;           // 1 when ReferenceDC came from K_Set_PrinterDC
    int BMPSaveFlag = 0;            // 1: every rendered bitmap is also written as a BMP file
    GrowBuffer BMPSaveName;         // the library's own copy of that file's name

    // The seven Chinese bitmap font files, open from K_Open_ChineseFont to K_ClosePrn.
    std::FILE* FontStd1_15 = nullptr;
    std::FILE* FontStdS_15 = nullptr;
    std::FILE* FontSpc_15 = nullptr;
    std::FILE* FontSpcSupp_15 = nullptr;
    std::FILE* FontStd_24 = nullptr;
    std::FILE* FontSpc_24 = nullptr;
    std::FILE* FontSpcSupp_24 = nullptr;

    KromMessageHandler MessageHandler = nullptr;  // K_Set_MessageHandler's; nullptr: standard error
    void* MessageUser = nullptr;                  // handed to it with every message
    void* PortContext = nullptr;                  // the port library's context; nullptr: its default

    uint32_t CommandLength() const { return CommandBuffer.length(); }
    uint32_t SendLength() const { return SendBuffer.length(); }
    uint32_t FormLength() const { return form_buf.length(); }
    uint32_t GraphicLength() const { return GraphicBuffer.length(); }
};

// The record of the call in progress on this thread, set by the call's lock; nullptr
// between calls.
extern constinit thread_local SessionState* t_active;
// The calling thread's selected session's record (the default session's when none).
SessionState& selected_state();
inline SessionState& current_state() {
    SessionState* s = t_active;
    return s != nullptr ? *s : selected_state();
}
// Never name anything else S in the library's code.
#define S current_state()

// Prepares a fresh record: 0, or 3070 when memory ran out.
int init_session(SessionState& s);

// The head of the temporary form: delete, then begin storing, the form TEMP.
inline constexpr char kTempHead[] = "FK\"TEMP\"\r\nFS\"TEMP\"\r\n";

// Copies one line into form_buf at FormLength: 0 or 3070.
int copy_to_form(const Line& line);
// Adds a value and CR LF to FormData: 0 or 3070.
int add_form_data(const char* value, std::size_t n);

// Closes the seven Chinese font files that are open.
void close_font_files();

}  // namespace krom
