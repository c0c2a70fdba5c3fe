// Printing the label.
#include "session/print.h"

#include <winkrom.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "port/port.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/state.h"

namespace krom {

// Writes the whole of SendBuffer as one job. The buffers are left as they are on success and on
// failure; emptying them is ResetLabel's work. The job number wraps from 65535 to 0.
int SendLabel() {
    S.JobNumber = static_cast<uint16_t>(S.JobNumber + 1);
    // Serial ports drain their line before the write counts as done.
    const int flag = (S.PortSelector >= 1 && S.PortSelector <= 3) ? 1 : 0;
    const int64_t written = port::write(S.JobNumber, S.SendBuffer.data(), S.SendBuffer.length(), flag);
    return written == int64_t(S.SendBuffer.length()) ? 0 : fail(Err::ShortWrite);
}

// Begins the next label. Clearing keeps the storage, and the TEMP head and "N\r\n" go back in
// because the print calls expect them: those that store a form skip exactly these three bytes of
// CommandBuffer.
void ResetLabel() {
    S.CommandBuffer.clear();
    S.SendBuffer.clear();
    S.form_buf.clear();
    S.form_buf.append(kTempHead);
    S.CommandBuffer.append("N\r\n");
    S.FormData.clear();
}

// Undoes the Z command K_Set_FlashMemory queued: status 4 sent ZN first, so ZS follows the print
// line. Other values, such as the -1 set on opening, add nothing.
Line& add_memory_suffix(Line& line) {
    switch (S.MemorySelect) {
        case 4:
        case 6: return line.raw("ZS\r\n");
        case 5:
        case 7: return line.raw("ZN\r\n");
        default: return line;
    }
}

// The lengths are taken here, so the guard must exist before the first append it may have to undo.
AppendGuard::AppendGuard()
    : send_(S.SendBuffer.length()), form_(S.form_buf.length()), command_(S.CommandBuffer.length()) {}

// After one failure later pieces are skipped, so a small one cannot land behind a gap.
void AppendGuard::add(GrowBuffer& target, const void* bytes, std::size_t n) {
    if (!failed_ && target.append(bytes, n) != 0) failed_ = true;
}

// A line that failed while being built also fails here, so callers need not test it themselves.
void AppendGuard::add(GrowBuffer& target, const Line& line) {
    if (!failed_ && line.append_to(target) != 0) failed_ = true;
}

// Call this after the last add and before sending: it cuts all three buffers back to their
// starting lengths if any piece failed.
int AppendGuard::result() {
    if (!failed_) return 0;
    S.SendBuffer.truncate(send_);
    S.form_buf.truncate(form_);
    S.CommandBuffer.truncate(command_);
    return fail(Err::MemoryAlloc);
}

namespace {

// K_Print_Out and K_Print_MCopy: once a counter exists, every label goes out as the
// stored form TEMP, recalled with its start values.
constexpr std::string_view kFormEnd = "FE\r\n";
constexpr std::string_view kRecallTemp = "FR\"TEMP\"\r\n?\r\n";

// The line that follows CommandBuffer: with counters the recall of TEMP and its values,
// then the print line.
Line& print_lines(Line& line, int labset, int copies, bool with_copies) {
    // The session's line is reused, so this also drops old text and an old failure mark.
    line.cmd("");
    if (S.CounterIndex != -1) line.raw(kRecallTemp).raw(S.FormData.view());
    // For labset 2 and copies 3 this gives P2,3 with copies and P2 without.
    line.raw("P").num(labset);
    if (with_copies) line.comma().num(copies);
    return line.crlf();
}

// The printer receives earlier queued bytes, then the form if there are counters, then the plain
// lines, then the recall and print line. The form must be closed and stored before it is recalled.
int print_label(int labset, int copies, bool with_copies) {
    AppendGuard guard;
    if (S.CounterIndex != -1) {
        guard.add(S.form_buf, kFormEnd);
        guard.add(S.SendBuffer, S.form_buf);
    }
    Line& line = print_lines(S.LineBuffer, labset, copies, with_copies);
    guard.add(S.SendBuffer, S.CommandBuffer);
    guard.add(S.SendBuffer, line);
    if (const int rc = guard.result(); rc != 0) return rc;
    if (const int rc = SendLabel(); rc != 0) return rc;
    // Makes a later K_Print_Out_TIRVEX with mode 0 and labset 0 leave out the memory suffix.
    S.Printed = 1;
    ResetLabel();
    return 0;
}

// What print_label(1, ...) would write now, without touching the session.
std::string pending_label() {
    // A local line keeps S.LineBuffer untouched. The order of pieces below mirrors print_label, so
    // change both together.
    Line line;
    print_lines(line, 1, 0, false);
    if (line.failed()) throw std::bad_alloc();
    std::string out(S.SendBuffer.view());
    if (S.CounterIndex != -1) out.append(S.form_buf.view()).append(kFormEnd);
    out.append(S.CommandBuffer.view()).append(line.view());
    return out;
}

// Returns the full length even when less is copied, and adds no NUL: 25 bytes into a size of 10
// copies 10 and returns 25.
int copy_out(std::string_view bytes, char* buf, int size) {
    if (buf != nullptr && size > 0) bytes.copy(buf, std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(size)));
    return static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX));
}

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API int K_Print_Out(int labset) {
    KROM_SESSION_LOCK();
    if (labset < 1) return report(Err::PrintOutLabset, __func__);
    return print_label(labset, 0, false);
}

WINKROM_API int K_Get_PendingLabel(char* buf, int size) {
    KROM_SESSION_LOCK();
    try {
        return copy_out(pending_label(), buf, size);
    } catch (...) {
        (void)fail(Err::MemoryAlloc);
        return -1;
    }
}

WINKROM_API int K_Get_Output(char* buf, int size) {
    KROM_SESSION_LOCK();
    return port::output(buf, size);
}

WINKROM_API int K_Print_MCopy(int labset, int copies) {
    KROM_SESSION_LOCK();
    if (labset < 1 || copies < 1) return report(Err::PrintMCopyVariable, __func__);
    return print_label(labset, copies, true);
}

WINKROM_API int K_Print_Out_TIRVEX(int mode, int /*reserved*/, int labset, int copies) {
    KROM_SESSION_LOCK();
    AppendGuard guard;
    Line& line = S.LineBuffer.cmd("");
    bool sets_printed = false;
    if (mode == 0) {
        guard.add(S.SendBuffer, S.CommandBuffer);
        if (labset == 0) {
            // The memory suffix goes with the first label of the session only.
            line.raw("P1,").num(copies).crlf();
            if (S.Printed == 0) add_memory_suffix(line);
            sets_printed = true;
        } else {
            line.raw("P").num(labset).comma().num(copies).crlf();
            add_memory_suffix(line);
        }
    } else if (mode == 1) {
        // Store the label as the current form: the plain lines without their "N\r\n".
        guard.add(S.SendBuffer, S.form_buf);
        // A length of 3 is the bare "N\r\n", which leaves nothing to store.
        if (S.CommandBuffer.length() > 3) guard.add(S.SendBuffer, S.CommandBuffer.data() + 3, S.CommandBuffer.length() - 3);
        if (S.FormMode == 1) line.raw("PA").num(labset).comma().num(copies).raw("\r\nFE\r\n");
        else line.raw("FE\r\n");
        add_memory_suffix(line);
    }
    // Any other mode forms no print line: only what is queued goes out.
    guard.add(S.SendBuffer, line);
    if (const int rc = guard.result(); rc != 0) return rc;
    if (S.GraphicLength() > 102400) {
        // Noted before fail, which then keeps this text as the cause of the error.
        note_cause("the last graphic is " + std::to_string(S.GraphicLength()) + " bytes, more than 102400");
        return fail(Err::GraphicTooLarge);
    }
    if (const int rc = SendLabel(); rc != 0) return rc;
    if (sets_printed) {
        S.Printed = 1;
        ResetLabel();
    } else if (S.Printed == 1) {
        ResetLabel();
    }
    return 0;
}

}  // extern "C"
