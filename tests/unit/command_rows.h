// Rows for the calls that append one command line: what the call appends when it is
// accepted, or its code and message line when it is refused.
#pragma once

#include <functional>
#include <string>

#include "session/alloc.h"
#include "support.h"

namespace test {

struct CommandRow {
    std::string what;            // the call as a reader would write it
    std::function<int()> call;
    int code;                    // 0: accepted
    std::string out;             // accepted: the bytes appended; refused: the "CAPTION: TEXT\n" line
};

// Runs every row in a fresh session. A refused row is run twice, with messages on and
// off, and must leave every label buffer as it was.
inline void check_rows(const std::vector<CommandRow>& rows) {
    for (const CommandRow& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(K_CreatePrn(0, ""), 0);
        messages().clear();
        const std::string command = command_buffer(), form = form_buf(), data = form_data();
        const int rc = r.call();
        EXPECT_EQ(rc, r.code);
        if (r.code == 0) {
            EXPECT_BYTES(command + r.out, command_buffer());
            EXPECT_EQ(message_lines(), "");
            continue;
        }
        EXPECT_EQ(message_lines(), r.out);
        K_Set_DebugDialog(0);
        messages().clear();
        EXPECT_EQ(r.call(), r.code);
        EXPECT_EQ(message_lines(), "");
        K_Set_DebugDialog(1);
        EXPECT_BYTES(command, command_buffer());
        EXPECT_BYTES(form, form_buf());
        EXPECT_BYTES(data, form_data());
    }
}

// The first call that has to grow CommandBuffer while no storage can be had returns
// 3070 and appends nothing; the calls before it fit in the room there was.
inline void check_full_buffer(const std::function<int()>& call) {
    krom::test_fail_alloc_after(1);
    int rc = 0;
    uint32_t before = 0;
    for (int i = 0; i < 10000 && rc == 0; ++i) {
        before = krom::S.CommandLength();
        rc = call();
    }
    krom::test_fail_alloc_after(0);
    EXPECT_EQ(rc, 3070);
    EXPECT_EQ(krom::S.CommandLength(), before);
    EXPECT_NE(message_lines().find("On_WriteToBuffer(): Memory Alloc Failed.\n"), std::string::npos);
}

}  // namespace test
