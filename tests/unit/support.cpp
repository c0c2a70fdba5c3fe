/*
 * Gathers the messages the library shows into one process-wide list and turns byte strings that
 * differ into readable text. SetUp hooks the capturing handler up before it opens the session, so
 * a refused open leaves its messages in the list; after a good open the list is emptied. SetUp and
 * TearDown both put back what a test may have switched: failing allocations, the message setting
 * and the fake port.
 */
#include "support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "session/alloc.h"

namespace test {

namespace {
std::vector<Message> g_messages;

void capture(const char* caption, const char* text, int style, void*) {
    g_messages.push_back(Message{caption, text, style});
}
}  // namespace

std::vector<Message>& messages() { return g_messages; }

std::string message_lines() {
    std::string out;
    for (const Message& m : g_messages) out += m.caption + ": " + m.text + "\n";
    return out;
}

void Session::SetUp() {
    krom::test_fail_alloc_after(0);
    K_Set_MessageHandler(capture, nullptr);
    K_Set_DebugDialog(1);
    fake_port::reset();
    ASSERT_EQ(K_CreatePrn(0, ""), 0);
    fake_port::reset();
    g_messages.clear();
}

void Session::TearDown() {
    krom::test_fail_alloc_after(0);
    K_ClosePrn();
    K_Set_DebugDialog(1);
    fake_port::reset();
    g_messages.clear();
}

const std::vector<std::string>& endless_files() {
    static const std::vector<std::string> files = [] {
        // The process id keeps test programs that run side by side out of each other's folder.
        const std::string dir = ::testing::TempDir() + "krom_endless_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
        const std::string fifo = dir + "/settings.fifo", big = dir + "/big.txt";
        ::unlink(fifo.c_str());
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, 64 * 1024 * 1024 + 1), 0);
        ::close(fd);
        return std::vector<std::string>{fifo, "/dev/zero", big};
    }();
    return files;
}

std::string escape(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char hex[8];
                    // c is unsigned, so byte 0xFF prints as \xFF; a negative char would be widened
                    // and print more digits.
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string diff(const std::string& expected, const std::string& actual) {
    if (expected == actual) return {};
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    return "expected \"" + escape(expected) + "\"\n  actual \"" + escape(actual) + "\"\n  first difference at byte " +
           std::to_string(i);
}

}  // namespace test
