// The label library over the real port library: what a program's label turns into at
// the port, and what a port's failure turns into for the program.
#include <winkrom.h>

#include <string>
#include <vector>

#include "halyard.h"
#include "test_port_util.h"

using namespace port_test;

namespace {

struct Message {
    std::string caption, text;
};

void record(const char* caption, const char* text, int, void* user) {
    static_cast<std::vector<Message>*>(user)->push_back({caption, text});
}

class PortLibrary : public ::testing::Test {
protected:
    void SetUp() override { K_Set_MessageHandler(record, &messages); }
    void TearDown() override {
        K_ClosePrn();
        K_Set_MessageHandler(nullptr, nullptr);
    }
    TempDir dir;
    std::vector<Message> messages;
};

TEST_F(PortLibrary, ALabelReachesAFileTarget) {
    auto file = dir / "label.prn";
    for (const std::string& target : {file.string(), "file:" + file.string()}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(K_CreatePrn(10, target.c_str()), 0);
        EXPECT_EQ(K_Print_Out(1), 0);
        EXPECT_EQ(K_Print_Out(2), 0);
        K_ClosePrn();
        EXPECT_TRUE(same_bytes("N\r\nP1\r\nN\r\nP2\r\n", read_file(file)));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PortLibrary, AShortWriteKeepsTheLabelForTheRetry) {
    ASSERT_EQ(K_CreatePrn(10, "/dev/full"), 0);
    EXPECT_EQ(K_Print_Out(1), 1000);
    EXPECT_TRUE(messages.empty()) << "a short write shows no message";

    // The printer is back (here: the port now leads to a file); the retry sends what the
    // failed print left behind, then the label once more.
    auto file = dir / "retry.prn";
    ASSERT_EQ(PortOpen_Entry(10, file.c_str(), 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(K_Print_Out(1), 0);
    EXPECT_TRUE(same_bytes("N\r\nP1\r\nN\r\nP1\r\n", read_file(file)));
}

TEST_F(PortLibrary, APortThatCannotOpenGivesThePortLibrarysCode) {
    struct Row {
        int selection;
        const char* target;
        int code;
    };
    const Row rows[] = {
        {10, "", HALYARD_ERR_NO_TARGET},
        {10, "nosuch:printer", HALYARD_ERR_SCHEME},
        {10, "/dev/halyard-no-such-device", HALYARD_ERR_OPEN},
        {10, "socket://127.0.0.1:99999", HALYARD_ERR_BAD_TARGET},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.target);
        messages.clear();
        EXPECT_EQ(K_CreatePrn(r.selection, r.target), r.code);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].caption, "K_CreatePrn()");
        EXPECT_EQ(messages[0].text, "Port Open Failed.");
        EXPECT_EQ(K_Print_Out(1), 1000) << "no port is open";
    }
}

}  // namespace
