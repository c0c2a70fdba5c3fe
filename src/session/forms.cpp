// Forms stored in the printer: beginning one, storing it and printing from it, printing a
// stored form by name with new data, sending a prepared form file, deleting a form.
#include <winkrom.h>

#include <cstring>
#include <string_view>

#include "commands/fields.h"
#include "session/errors.h"
#include "session/lock.h"
#include "session/print.h"
#include "session/state.h"

namespace krom {

// Defined with the settings files (memory.cpp): a file of printer commands queued unchanged.
int queue_file(const char* path, Err open_failed, Err no_memory, const char* caller);

namespace {

// The value lines of K_Print_Form from its one data text. Items are separated by commas;
// ";," is a comma inside an item. A comma as the very first character makes the whole
// text one item, and a comma at the very end adds no empty item. Returns false on two
// adjacent commas (the printer would take the empty item for the end of its data).
bool add_value_lines(Line& text, std::string_view data) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t comma = data.find(',', pos);
        if (comma == std::string_view::npos || comma == 0) {
            text.raw(data.substr(pos)).crlf();
            return true;
        }
        if (comma == pos) return false;  // right behind the comma that ended the last item
        std::size_t end = comma;
        if (data[comma - 1] == ';') {
            while (end != std::string_view::npos && data[end - 1] == ';') end = data.find(',', end + 1);
            if (end == std::string_view::npos) end = data.size();
            const std::string_view item = data.substr(pos, end - pos);
            for (std::size_t i = 0; i < item.size(); ++i) {
                if (item[i] == ';' && i + 1 < item.size() && item[i + 1] == ',') continue;
                text.raw(item.substr(i, 1));
            }
            text.crlf();
        } else {
            text.raw(data.substr(pos, end - pos)).crlf();
        }
        pos = end + 1;
    }
    return true;
}

// "P" labset "," copies CR LF.
Line& print_line(Line& line, int labset, int copies) {
    return line.raw("P").num(labset).comma().num(copies).crlf();
}

// The recall of the named form with the values that answer its prompts.
Line& recall(Line& line, bool new_label) {
    line.raw("FR\"").raw(S.FormName.view()).raw("\"\r\n");
    if (new_label) line.raw("N\r\n");
    return line.raw("?\r\n").raw(S.FormData.view());
}

}  // namespace

}  // namespace krom

using namespace krom;

extern "C" {

WINKROM_API void K_Set_Form_New(const char* formname) {
    KROM_SESSION_LOCK();
    // A name that is missing, or would split the head lines, leaves the form as it was.
    if (formname == nullptr || bad_quoted_name(formname)) return;
    const std::string_view name(formname);
    Line& head = S.LineBuffer.cmd("FK\"").raw(name).raw("\"\r\nFS\"").raw(name).raw("\"\r\n");
    // Make all the room first, so that the form and its name change together or not at all.
    if (head.failed() || !S.form_buf.reserve_quiet(head.length()) || !S.FormName.reserve_quiet(name.size())) return;
    S.FormMode = name == "READER" ? 1 : name == "TEMP" ? 2 : 0;
    S.FormName.clear();
    S.FormName.append(name);
    S.form_buf.clear();
    head.append_to(S.form_buf);
}

WINKROM_API int K_Print_Form_Save(int labset, int copies) {
    KROM_SESSION_LOCK();
    const bool counters = S.CounterIndex != -1;
    const bool variables = S.VariableIndex != -1;
    AppendGuard guard;
    Line& closing = S.LineBuffer.cmd("");
    if (S.FormDownloaded == 0 && !counters && !variables && S.FormMode == 2) {
        // Nothing to store: TEMP without fields is an ordinary label.
        guard.add(S.SendBuffer, S.CommandBuffer);
        add_memory_suffix(print_line(closing, labset, copies));
    } else if (S.FormDownloaded == 0) {
        // Store the form: its head and fields, then the label's plain lines without the
        // "N\r\n" that would begin a new label inside it.
        guard.add(S.SendBuffer, S.form_buf);
        if (S.CommandBuffer.length() > 3) {
            guard.add(S.SendBuffer, S.CommandBuffer.data() + 3, S.CommandBuffer.length() - 3);
        }
        if (labset > 0 && S.FormMode == 1) closing.raw("PA").num(labset).comma().num(copies).raw("\r\nFE\r\n");
        else closing.raw("FE\r\n");
        add_memory_suffix(closing);
        if (labset > 0 && S.FormMode == 2) {
            // A form of variables alone prints one set: the sets differ only by counters.
            recall(closing, true).raw("P").num(counters || !variables ? labset : 1).comma().num(copies).crlf();
        }
    } else if (!counters && !variables) {
        guard.add(S.SendBuffer, S.CommandBuffer);
        closing.raw("P1,").num(copies).crlf();
    } else {
        recall(closing, false).raw("P1,").num(copies).crlf();
    }
    guard.add(S.SendBuffer, closing);
    if (const int rc = guard.result(); rc != 0) return rc;
    if (const int rc = SendLabel(); rc != 0) return rc;
    S.FormDownloaded = 1;
    ResetLabel();
    return 0;
}

WINKROM_API int K_Print_Form(int labset, int copies, const char* formname, const char* vardata) {
    KROM_SESSION_LOCK();
    if (copies < 1 || labset < 1) return report(Err::PrintFormVariable, __func__);
    // A line break in the name or the data would end the recall or a value line early
    // and send the rest to the printer as commands; a quote would end the name early.
    if (formname == nullptr || vardata == nullptr || bad_quoted_name(formname) || holds_line_break(vardata)) {
        return report(Err::PrintFormVariable, __func__);
    }
    Line& text = S.LineBuffer.cmd("FR\"").raw(formname).raw("\"\r\n?\r\n");
    if (!add_value_lines(text, vardata)) {
        return report(Err::PrintFormCommas, __func__);
    }
    print_line(text, labset, copies);

    AppendGuard guard;
    guard.add(S.CommandBuffer, text);
    guard.add(S.SendBuffer, S.CommandBuffer);
    if (const int rc = guard.result(); rc != 0) return rc;
    if (const int rc = SendLabel(); rc != 0) return rc;
    ResetLabel();
    return 0;
}

WINKROM_API int K_Set_Form(const char* filename) {
    KROM_SESSION_LOCK();
    return queue_file(filename, Err::SetFormOpen, Err::SetFormAlloc, __func__);
}

WINKROM_API int K_Del_Form(const char* formname) {
    KROM_SESSION_LOCK();
    if (formname == nullptr || bad_quoted_name(formname)) return report(Err::DelFormName, __func__);
    return S.LineBuffer.cmd("FK").quoted(formname).crlf().append_to(S.CommandBuffer);
}

}  // extern "C"
