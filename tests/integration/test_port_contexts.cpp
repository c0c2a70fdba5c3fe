// Port contexts: one open port each, selected per thread; the default one for callers
// that never make one.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "halyard.h"
#include "test_port_util.h"

using namespace port_test;

namespace {

int open_target(const std::string& target) { return PortOpen_Entry(10, target.c_str(), 0, 0, 0, 0, 1, 1, 1, 1); }
int write_str(const std::string& s) { return PortWrite_Entry(1, static_cast<int>(s.size()), s.data(), 0); }

TEST(PortContexts, EachContextKeepsItsOwnPort) {
    TempDir dir;
    void* a = PortContext_New();
    void* b = PortContext_New();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(open_target((dir / "default.prn").string()), 0);
    EXPECT_EQ(PortContext_Select(a), nullptr);
    ASSERT_EQ(open_target((dir / "a.prn").string()), 0);
    EXPECT_EQ(PortContext_Select(b), a);
    EXPECT_EQ(write_str("to b, no port yet"), 0);
    ASSERT_EQ(open_target((dir / "b.prn").string()), 0);
    EXPECT_EQ(write_str("B1"), 2);
    PortContext_Select(a);
    EXPECT_EQ(write_str("A1"), 2);
    // Another thread starts on the default context, whatever this one selected.
    std::thread([] { EXPECT_EQ(write_str("D1"), 2); }).join();
    PortContext_Select(b);
    EXPECT_EQ(write_str("B2"), 2);
    EXPECT_EQ(PortContext_Select(nullptr), b);
    EXPECT_EQ(write_str("D2"), 2);
    // Freeing closes the context's port; the default context's stays open.
    EXPECT_EQ(PortContext_Free(a), HALYARD_OK);
    EXPECT_EQ(PortContext_Free(b), HALYARD_OK);
    EXPECT_EQ(write_str("D3"), 2);
    PortClose_Entry();
    EXPECT_EQ(read_file(dir / "a.prn"), "A1");
    EXPECT_EQ(read_file(dir / "b.prn"), "B1B2");
    EXPECT_EQ(read_file(dir / "default.prn"), "D1D2D3");
}

TEST(PortContexts, FreeRefusesWhatItCannotSafelyFree) {
    void* a = PortContext_New();
    ASSERT_EQ(PortContext_Free(a), HALYARD_OK);
    EXPECT_EQ(PortContext_Free(a), HALYARD_ERR_CONTEXT);        // twice
    EXPECT_EQ(PortContext_Free(nullptr), HALYARD_ERR_CONTEXT);  // the default
    // A pointer that is no context leaves the selection as it is.
    void* b = PortContext_New();
    PortContext_Select(b);
    EXPECT_EQ(PortContext_Select(a), b);
    EXPECT_EQ(PortContext_Select(nullptr), b);

    // Selected by another thread: refused until that thread ends.
    std::mutex m;
    std::condition_variable cv;
    bool selected = false, done = false;
    std::thread holder([&] {
        PortContext_Select(b);
        std::unique_lock<std::mutex> lock(m);
        selected = true;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return selected; });
    }
    EXPECT_EQ(PortContext_Free(b), HALYARD_ERR_CONTEXT);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(PortContext_Free(b), HALYARD_OK);
}

}  // namespace
