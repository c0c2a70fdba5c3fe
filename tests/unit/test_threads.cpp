// Calls from several threads at once: each call runs whole under the session lock, so the
// label gets every line, each one intact.
#include <set>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using Threads = test::Session;

TEST_F(Threads, FourThreadsAddingTextAtOnceGiveOneWholeLabel) {
    constexpr int kThreads = 4, kLines = 1000;
    // With messages off, a failing call in a worker shows up only in its return code, which the
    // worker counts.
    K_Set_DebugDialog(0);
    std::vector<std::thread> workers;
    // Each thread writes only its own element, which needs no lock for a vector of int. The totals
    // are read after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs; failures
        // outlives the threads, which are joined below.
        workers.emplace_back([t, &failures] {
            for (int i = 0; i < kLines; ++i) {
                // Long enough that the buffer grows again and again while the others append.
                const std::string data = "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                         " of a label described from four threads";
                if (K_Prn_Text(t, i, 0, 3, 1, 1, 'N', data.c_str()) != 0) ++failures[t];
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    ASSERT_EQ(K_Print_Out(1), 0);

    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.insert("A" + std::to_string(t) + "," + std::to_string(i) + ",0,3,1,1,N,\"thread " +
                            std::to_string(t) + " line " + std::to_string(i) +
                            " of a label described from four threads\"");
        }
    }
    const std::string sent = fake_port::written();
    // The label leaves in a single write, with all 4000 lines between the head and the print
    // command.
    ASSERT_EQ(fake_port::calls_named("PortWrite_Entry").size(), 1u);
    // The head takes 3 bytes and the print command 4, so this keeps the unsigned subtractions
    // below from wrapping round.
    ASSERT_GE(sent.size(), 8u);
    EXPECT_EQ(sent.substr(0, 3), "N\r\n");
    EXPECT_EQ(sent.substr(sent.size() - 4), "P1\r\n");
    // A multiset keeps duplicates: a line sent twice would make the size 4001, where a set would
    // hide it.
    std::multiset<std::string> got;
    for (std::size_t at = 3; at < sent.size() - 4;) {
        const std::size_t end = sent.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        got.insert(sent.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(got.size(), expected.size());
    // Both containers are sorted, so the order in which the threads took turns does not matter.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end()))
        << "a line was lost, doubled or broken";
}

}  // namespace
