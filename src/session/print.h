// The one port write of a label and the emptying of the buffers after it; shared by the
// print calls and the form calls.
#pragma once

#include "session/buffer.h"

namespace krom {

// Writes the whole of SendBuffer in one port write: 0, or 1000 when the port library
// reports another count. The job number advances either way.
int SendLabel();
// After a successful write: SendBuffer empty, CommandBuffer "N\r\n", form_buf the TEMP
// head, FormData empty.
void ResetLabel();
// "ZS\r\n" or "ZN\r\n" by the memory status, or nothing.
Line& add_memory_suffix(Line& line);

// Undoes what a print call added to the buffers when one of its appends failed, so a
// label is never sent with a part missing.
class AppendGuard {
public:
    AppendGuard();
    // Adds bytes to a buffer; a failure is remembered.
    void add(GrowBuffer& target, const void* bytes, std::size_t n);
    void add(GrowBuffer& target, std::string_view s) { add(target, s.data(), s.size()); }
    void add(GrowBuffer& target, const GrowBuffer& from) { add(target, from.data(), from.length()); }
    void add(GrowBuffer& target, const Line& line);
    // 0 when every append went in; otherwise 3070, with the buffers as they were.
    int result();

private:
    uint32_t send_, form_, command_;
    bool failed_ = false;
};

}  // namespace krom
