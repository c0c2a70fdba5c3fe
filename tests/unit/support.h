// What the unit tests share: a fresh session on the recording port, the messages shown,
// and byte strings that print readably when they differ.
#pragma once

#include <gtest/gtest.h>
#include <winkrom.h>

#include <string>
#include <vector>

#include "fakes/fake_halyard.h"
#include "session/state.h"

namespace test {

struct Message {
    std::string caption, text;
    int style;
    bool operator==(const Message&) const = default;
};

// Messages shown since the last reset.
std::vector<Message>& messages();
// "CAPTION: TEXT" lines, as the default handler writes them, one per message.
std::string message_lines();

// Every test starts here: messages on and captured, a fresh recording port, the session
// opened with K_CreatePrn(0, "") and the open's port calls forgotten.
class Session : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The bytes with CR, LF, ESC, quotes and non-printing bytes escaped as C would write them.
std::string escape(const std::string& bytes);
// "" when equal; otherwise both escaped and the offset of the first difference.
std::string diff(const std::string& expected, const std::string& actual);

// Names that a call reading a whole file must refuse at once: a FIFO with no writer,
// /dev/zero, and a (sparse) regular file just above 64 MiB. Made once in the test folder.
const std::vector<std::string>& endless_files();

inline std::string command_buffer() { return std::string(krom::S.CommandBuffer.view()); }
inline std::string send_buffer() { return std::string(krom::S.SendBuffer.view()); }
inline std::string form_buf() { return std::string(krom::S.form_buf.view()); }
inline std::string form_data() { return std::string(krom::S.FormData.view()); }

}  // namespace test

#define EXPECT_BYTES(expected, actual)                         \
    do {                                                       \
        const std::string d_ = ::test::diff((expected), (actual)); \
        EXPECT_TRUE(d_.empty()) << d_;                         \
    } while (0)
