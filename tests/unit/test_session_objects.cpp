// Sessions made with K_Session_New: each keeps its own label, settings, handler and port
// context; freeing and selecting refuse what would harm another thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support.h"

namespace {

using test::messages;

struct Recorded {
    std::vector<std::string> captions;
    static void handler(const char* caption, const char* text, int, void* user) {
        static_cast<Recorded*>(user)->captions.push_back(std::string(caption) + " " + text);
    }
};

class SessionObjects : public test::Session {
protected:
    void TearDown() override {
        K_Session_Select(nullptr);
        for (KromSession* s : made_) K_Session_Free(s);
        test::Session::TearDown();
    }
    KromSession* make() {
        KromSession* s = K_Session_New();
        EXPECT_NE(s, nullptr);
        made_.push_back(s);
        return s;
    }
    void forget(KromSession* s) { std::erase(made_, s); }
    std::vector<KromSession*> made_;
};

// A thread that selects a session and holds it until told to end.
class Holder {
public:
    explicit Holder(KromSession* s)
        : thread_([this, s] {
              K_Session_Select(s);
              std::unique_lock<std::mutex> lock(m_);
              selected_ = true;
              cv_.notify_all();
              cv_.wait(lock, [this] { return done_; });
          }) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return selected_; });
    }
    // Ends the thread without selecting anything else: ending gives its selection back.
    void end() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    ~Holder() {
        if (thread_.joinable()) end();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool selected_ = false, done_ = false;
    std::thread thread_;
};

TEST_F(SessionObjects, EachSessionBuildsItsOwnLabelOnItsOwnPort) {
    KromSession* a = make();
    KromSession* b = make();
    EXPECT_EQ(K_Session_Select(a), nullptr);
    ASSERT_EQ(K_CreatePrn(10, "a.prn"), 0);
    EXPECT_EQ(K_Session_Select(b), a);
    ASSERT_EQ(K_CreatePrn(10, "b.prn"), 0);
    K_Prn_Text(1, 1, 0, 1, 1, 1, 'N', "in b");
    K_Session_Select(a);
    K_Prn_Text(2, 2, 0, 1, 1, 1, 'N', "in a");
    K_Set_Labwidth(400);
    ASSERT_EQ(K_Print_Out(1), 0);
    K_Session_Select(b);
    ASSERT_EQ(K_Print_Out(2), 0);
    // The default session, untouched meanwhile, prints its own empty label.
    K_Session_Select(nullptr);
    ASSERT_EQ(K_Print_Out(1), 0);

    const auto writes = fake_port::calls_named("PortWrite_Entry");
    ASSERT_EQ(writes.size(), 3u);
    const auto opens = fake_port::calls_named("PortOpen_Entry");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].target, "a.prn");
    EXPECT_EQ(opens[1].target, "b.prn");
    EXPECT_NE(opens[0].context, nullptr);
    EXPECT_NE(opens[0].context, opens[1].context);
    EXPECT_EQ(writes[0].context, opens[0].context);
    EXPECT_BYTES("N\r\nA2,2,0,1,1,1,N,\"in a\"\r\nq400\r\nP1\r\n", writes[0].bytes);
    EXPECT_EQ(writes[1].context, opens[1].context);
    EXPECT_BYTES("N\r\nA1,1,0,1,1,1,N,\"in b\"\r\nP2\r\n", writes[1].bytes);
    EXPECT_EQ(writes[2].context, nullptr);
    EXPECT_BYTES("N\r\nP1\r\n", writes[2].bytes);
    // Both count their jobs from 1.
    EXPECT_EQ(writes[0].args[0], 1);
    EXPECT_EQ(writes[1].args[0], 1);
}

TEST_F(SessionObjects, SettingsAndHandlersBelongToTheirSession) {
    KromSession* quiet = make();
    KromSession* loud = make();
    Recorded q, l;
    K_Session_Select(quiet);
    K_Set_MessageHandler(&Recorded::handler, &q);
    K_Set_DebugDialog(0);
    K_Session_Select(loud);
    K_Set_MessageHandler(&Recorded::handler, &l);
    K_Session_Select(quiet);
    EXPECT_EQ(K_Set_Darkness(99), 2581);
    K_Session_Select(loud);
    EXPECT_EQ(K_Set_Darkness(99), 2581);
    EXPECT_TRUE(q.captions.empty());
    ASSERT_EQ(l.captions.size(), 1u);
    EXPECT_EQ(l.captions[0].rfind("K_Set_Darkness() ", 0), 0u);
    // The default session's handler (the test's) saw none of it.
    EXPECT_TRUE(messages().empty());
}

TEST_F(SessionObjects, RefusedFreesAndSelectsChangeNothingAndSayWhy) {
    KromSession* s = make();
    KromSession* gone = K_Session_New();
    K_Session_Free(gone);
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
        const char* text;
    } cases[] = {
        {"twice", [&] { K_Session_Free(gone); }, 2822, "Not a session: freed already, or not made by K_Session_New."},
        {"default", [] { K_Session_Free(nullptr); }, 2823, "The default session cannot be freed."},
        {"select freed", [&] { EXPECT_EQ(K_Session_Select(gone), nullptr); }, 2822,
         "Not a session: freed already, or not made by K_Session_New."},
    };
    for (const Case& c : cases) {
        messages().clear();
        c.call();
        EXPECT_EQ(K_Get_LastError(nullptr, 0), c.code) << c.what;
        ASSERT_EQ(messages().size(), 1u) << c.what;
        EXPECT_EQ(messages()[0].text, c.text) << c.what;
        EXPECT_EQ(messages()[0].caption, std::string(c.what[0] == 's' ? "K_Session_Select()" : "K_Session_Free()"));
    }
    // A refused select keeps the thread's session, s, which reports it.
    Recorded r;
    K_Session_Select(s);
    K_Set_MessageHandler(&Recorded::handler, &r);
    EXPECT_EQ(K_Session_Select(gone), s);
    EXPECT_EQ(K_Session_Select(nullptr), s);
    ASSERT_EQ(r.captions.size(), 1u);
    EXPECT_EQ(r.captions[0], "K_Session_Select() Not a session: freed already, or not made by K_Session_New.");
}

TEST_F(SessionObjects, AnotherThreadsSessionIsNotFreedUntilThatThreadLetsGo) {
    KromSession* s = make();
    const int contexts = fake_port::live_contexts();
    Holder holder(s);
    K_Session_Free(s);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "The session is selected by another thread or a call is running on it.");
    EXPECT_EQ(fake_port::live_contexts(), contexts);
    // Still a live session: this thread may use it as well.
    EXPECT_EQ(K_Session_Select(s), nullptr);
    EXPECT_EQ(K_Session_Select(nullptr), s);
    // A thread that ends gives its selection back; then the session can go.
    holder.end();
    messages().clear();
    K_Session_Free(s);
    forget(s);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(fake_port::live_contexts(), contexts - 1);
}

TEST_F(SessionObjects, FreeingOwnSelectionClosesItsPortAndGoesBackToTheDefault) {
    KromSession* s = make();
    K_Session_Select(s);
    ASSERT_EQ(K_CreatePrn(10, "s.prn"), 0);
    void* context = fake_port::calls_named("PortOpen_Entry").at(0).context;
    fake_port::reset();
    K_Session_Free(s);
    forget(s);
    const auto closes = fake_port::calls_named("PortClose_Entry");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].context, context);
    EXPECT_EQ(K_Session_Select(nullptr), nullptr);
}

// A handler may free a session, but not the one whose call it runs in.
KromSession* g_victim = nullptr;
void free_victim(const char*, const char*, int, void*) {
    if (g_victim == nullptr) return;
    KromSession* victim = g_victim;
    g_victim = nullptr;
    KromSession* previous = K_Session_Select(nullptr);
    K_Session_Free(victim);
    K_Session_Select(previous);
}

TEST_F(SessionObjects, ASessionWithACallRunningIsNotFreedFromItsHandler) {
    KromSession* s = make();
    K_Session_Select(s);
    K_Set_MessageHandler(free_victim, nullptr);
    g_victim = s;
    EXPECT_EQ(K_Set_Darkness(99), 2581);  // the failing call's message runs the handler
    // The refusal went to the session the handler selected: the default one, the test's.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].caption, "K_Session_Free()");
    EXPECT_EQ(messages()[0].text, "The session is selected by another thread or a call is running on it.");
    EXPECT_EQ(K_Set_Darkness(10), 0);  // s still works
}

// A handler of one session that makes calls on another: each keeps its own last error.
KromSession* g_other = nullptr;
void call_other(const char*, const char*, int, void*) {
    KromSession* previous = K_Session_Select(g_other);
    EXPECT_EQ(K_Set_Speed(99), 2761);
    EXPECT_EQ(K_Get_LastError(nullptr, 0), 2761);
    EXPECT_EQ(K_Set_Speed(4), 0);
    EXPECT_EQ(K_Get_LastError(nullptr, 0), 0);
    EXPECT_EQ(K_Set_Speed(98), 2761);
    K_Session_Select(previous);
}

TEST_F(SessionObjects, CallsOnAnotherSessionFromAHandlerKeepEachSessionsLastError) {
    g_other = make();
    K_Session_Select(g_other);
    K_Set_DebugDialog(0);
    K_Session_Select(make());
    K_Set_MessageHandler(call_other, nullptr);
    EXPECT_EQ(K_Set_Darkness(99), 2581);
    EXPECT_EQ(K_Get_LastError(nullptr, 0), 2581);
    K_Session_Select(g_other);
    EXPECT_EQ(K_Get_LastError(nullptr, 0), 2761);
}

}  // namespace
