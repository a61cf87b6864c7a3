// Host-name lookups: the machine's resolver for "localhost" and a name that
// does not exist, and a resolver of the test's own that answers on cue for
// one lookup at a time, cancels and restarts.
#include <condition_variable>
#include <mutex>

#include "net_fixture.h"

using namespace nettest;

namespace {

// The test's resolver: "slow.test" waits for release() (at most 30 s),
// anything else answers at once with 10.0.0.<length of the name>.
struct Cue {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    bool timedOut = false;
    int waiting = 0;  // slow lookups inside the resolver
    int finished = 0;
};
Cue *g_cue;

int32_t cuedResolver(const char *name, uint32_t *ip) {
    Cue &c = *g_cue;
    if (std::strcmp(name, "slow.test") == 0) {
        std::unique_lock<std::mutex> hold(c.lock);
        ++c.waiting;
        c.changed.notify_all();
        if (!c.changed.wait_for(hold, std::chrono::seconds(30), [&] { return c.released; })) c.timedOut = true;
        *ip = vexInetHtonl(0x0A000063);  // 10.0.0.99
        ++c.finished;
        c.changed.notify_all();
        return 0;
    }
    *ip = vexInetHtonl(0x0A000000u | static_cast<uint32_t>(std::strlen(name)));
    std::lock_guard<std::mutex> hold(c.lock);
    ++c.finished;
    c.changed.notify_all();
    return 0;
}

class SocketLookup : public NetTest {
protected:
    void SetUp() override {
        // A resolver that gets no answer gives up after a second.
        setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
        NetTest::SetUp();
    }
    void TearDown() override {
        NetTest::TearDown();
        // Cancelled lookup threads are not joined: wait for them here, so
        // the cue and the resolver outlive them.
        if (g_cue) {
            release();
            std::unique_lock<std::mutex> hold(g_cue->lock);
            g_cue->changed.wait_for(hold, std::chrono::seconds(30), [&] { return g_cue->finished >= started_; });
        }
        g_vexSocketResolver = nullptr;
        delete g_cue;
        g_cue = nullptr;
    }
    void cue() {
        g_cue = new Cue;
        g_vexSocketResolver = cuedResolver;
    }
    // Until the slow lookup is inside the resolver.
    void waitForSlow() {
        std::unique_lock<std::mutex> hold(g_cue->lock);
        ASSERT_TRUE(g_cue->changed.wait_for(hold, std::chrono::seconds(30), [] { return g_cue->waiting > 0; }));
    }
    void release() {
        std::lock_guard<std::mutex> hold(g_cue->lock);
        g_cue->released = true;
        g_cue->changed.notify_all();
    }
    int32_t lookup(const char *name, vexInetAddress *a, Handler *h) {
        const int32_t r = vexInetLookup(name, a, h ? onLookup : nullptr, h);
        if (r == 0 && h && g_cue) ++started_;
        return r;
    }
    int started_ = 0;
};

TEST_F(SocketLookup, LocalhostResolvesLaterWithACallbackAndAtOnceWithout) {
    vexInetAddress a{};
    a.ip = 12345;
    std::vector<void *> reported;
    Handler h{[&](int32_t, void *data) { reported.push_back(data); }};
    ASSERT_EQ(lookup("localhost", &a, &h), 0);
    EXPECT_EQ(a.ip, 0u) << "zeroed until the result comes";
    ASSERT_TRUE(pumpUntil([&] { return !reported.empty(); }));
    EXPECT_EQ(reported, std::vector<void *>{&a});
    char text[16];
    EXPECT_STREQ(vexInetNtoa(a.ip, text, sizeof text), "127.0.0.1");

    vexInetAddress b{};
    EXPECT_EQ(vexInetLookup("localhost", &b, nullptr, nullptr), 0);
    EXPECT_STREQ(vexInetNtoa(b.ip, text, sizeof text), "127.0.0.1");
}

TEST_F(SocketLookup, ANameThatDoesNotExistGivesNullAndError1013AtOnce) {
    vexInetAddress a{};
    std::vector<void *> reported;
    Handler h{[&](int32_t, void *data) { reported.push_back(data); }};
    ASSERT_EQ(lookup("no-such-host.invalid", &a, &h), 0);
    ASSERT_TRUE(pumpUntil([&] { return !reported.empty(); }, 60));
    EXPECT_EQ(reported, std::vector<void *>{nullptr});
    EXPECT_EQ(a.ip, 0u);
    EXPECT_EQ(vexInetLookup("no-such-host.invalid", &a, nullptr, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_HOST_NOT_FOUND);
}

TEST_F(SocketLookup, BadNamesAndRecordsAreError1) {
    vexInetAddress a{};
    const std::string longest(253, 'a'), tooLong(254, 'a');
    cue();
    EXPECT_EQ(vexInetLookup(nullptr, &a, nullptr, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexInetLookup("localhost", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    EXPECT_EQ(vexInetLookup(tooLong.c_str(), &a, nullptr, nullptr), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_ERR_ARGUMENT);
    // The whole of a long name reaches the resolver, on both paths.
    EXPECT_EQ(vexInetLookup(longest.c_str(), &a, nullptr, nullptr), 0);
    EXPECT_EQ(vexInetNtohl(a.ip), 0x0A0000FDu);
    bool done = false;
    Handler h{[&](int32_t, void *) { done = true; }};
    ASSERT_EQ(lookup(longest.c_str(), &a, &h), 0);
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(vexInetNtohl(a.ip), 0x0A0000FDu);
}

TEST_F(SocketLookup, OneLookupAtATimeAndACancelledOneIsNeverReported) {
    cue();
    vexInetAddress first{}, second{};
    std::vector<void *> reported;
    Handler h{[&](int32_t, void *data) { reported.push_back(data); }};
    ASSERT_EQ(lookup("slow.test", &first, &h), 0);
    waitForSlow();
    vexInetAddress other{};
    EXPECT_EQ(vexInetLookup("fast", &other, onLookup, &h), 1);
    EXPECT_EQ(vexSocketGetError(), VEX_SOCKET_ERR_BUSY);
    // The tick goes on while the slow one waits.
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_TRUE(reported.empty());
    vexInetLookupCancel();
    ASSERT_EQ(lookup("fast", &second, &h), 0);
    ASSERT_TRUE(pumpUntil([&] { return !reported.empty(); }));
    EXPECT_EQ(reported, std::vector<void *>{&second});
    EXPECT_EQ(vexInetNtohl(second.ip), 0x0A000004u);
    // The cancelled one ends now; its result goes nowhere.
    release();
    {
        std::unique_lock<std::mutex> hold(g_cue->lock);
        ASSERT_TRUE(g_cue->changed.wait_for(hold, std::chrono::seconds(30), [] { return g_cue->finished >= 2; }));
    }
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(first.ip, 0u);
    EXPECT_FALSE(g_cue->timedOut) << "nothing waited for the slow lookup";
}

TEST_F(SocketLookup, ACancelledLookupEndingLateNeverHidesTheNextOne) {
    cue();
    vexInetAddress first{}, second{};
    std::vector<void *> reported;
    Handler h{[&](int32_t, void *data) { reported.push_back(data); }};
    ASSERT_EQ(lookup("slow.test", &first, &h), 0);
    waitForSlow();
    vexInetLookupCancel();
    ASSERT_EQ(lookup("fast", &second, &h), 0);
    // The new one has its answer; the cancelled one ends after it, before
    // any tick has looked.
    {
        std::unique_lock<std::mutex> hold(g_cue->lock);
        ASSERT_TRUE(g_cue->changed.wait_for(hold, std::chrono::seconds(30), [] { return g_cue->finished >= 1; }));
    }
    release();
    {
        std::unique_lock<std::mutex> hold(g_cue->lock);
        ASSERT_TRUE(g_cue->changed.wait_for(hold, std::chrono::seconds(30), [] { return g_cue->finished >= 2; }));
    }
    ASSERT_TRUE(pumpUntil([&] { return !reported.empty(); }, 5));
    EXPECT_EQ(reported, std::vector<void *>{&second});
    EXPECT_EQ(vexInetNtohl(second.ip), 0x0A000004u);
    EXPECT_EQ(first.ip, 0u);
}

TEST_F(SocketLookup, ACancelledSlowLookupNeverHoldsUpTheTick) {
    cue();
    vexInetAddress a{};
    Handler h{[&](int32_t, void *) {}};
    ASSERT_EQ(lookup("slow.test", &a, &h), 0);
    waitForSlow();
    vexInetLookupCancel();
    // A tick that joined the thread would wait here until the cue times out.
    for (int i = 0; i < 20; ++i) pump();
    {
        std::lock_guard<std::mutex> hold(g_cue->lock);
        EXPECT_EQ(g_cue->finished, 0) << "the slow lookup is still waiting, and the tick did not";
    }
    release();
}

TEST_F(SocketLookup, StartCancelAndRestartInALoop) {
    cue();
    release();
    std::vector<vexInetAddress> records(200);
    int32_t reported = 0;
    void *last = nullptr;
    Handler h{[&](int32_t, void *data) {
        ++reported;
        last = data;
    }};
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(lookup(i % 2 ? "abc" : "abcdef", &records[i], &h), 0);
        if (i % 3 == 0) pump();
        vexInetLookupCancel();
    }
    vexInetAddress final{};
    ASSERT_EQ(lookup("abcd", &final, &h), 0);
    ASSERT_TRUE(pumpUntil([&] { return last == &final; }));
    EXPECT_EQ(vexInetNtohl(final.ip), 0x0A000004u);
    // Only lookups reported before their cancel may have been delivered.
    for (int i = 0; i < 10; ++i) pump();
    EXPECT_EQ(last, &final);
    EXPECT_LE(reported, 1 + static_cast<int32_t>(records.size()));
}

}  // namespace
