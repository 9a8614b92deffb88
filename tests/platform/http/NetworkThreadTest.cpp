// The HTTP layer's network thread: what runs on which thread, and when the main thread sees it; aborts,
// disposes and engine teardown while bytes arrive; the lower-level transfer interface (transfers,
// timers, posts, bounded slots).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/HttpDriver.h"
#include "platform/http/NetworkThread.h"
#include "platform/http/Transfer.h"
#include "platform/http/TransferSlots.h"
#include "platform/http/WebRequest.h"
#include "platform/tasks/Task.h"
#include "support/HttpTestSupport.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using http::WebRequest;
using testing_support::WaitWithoutFrames;
using testing_support::TestEngine;
using testing_support::TestHttpServer;

namespace {

// A download handler that notes where and how often it is called; Receive may take a little time.
class NotingReceiver : public http::BufferReceiver {
public:
    // A sleep above zero stretches each Receive, so that a call from the main thread is likely to
    // find one still running. With 0 the sleep is skipped.
    explicit NotingReceiver(std::thread::id main, int sleepMicros = 0) : main_(main), sleepMicros_(sleepMicros) {}
    engine::Status Begin(long status, int64_t length) override {
        // The flag is combined with its old value, so a single call on the main thread leaves it
        // false for the rest of the test. endsOnMain works the same way for the other thread.
        offMain = offMain && std::this_thread::get_id() != main_;
        return BufferReceiver::Begin(status, length);
    }
    engine::Status Receive(std::span<const uint8_t> chunk) override {
        offMain = offMain && std::this_thread::get_id() != main_;
        ++receives;
        // Checked before the sleep, so a Receive that was already under way when the handler ended
        // does not count as late. Only a call that starts after the end sets afterEnd.
        if (ended) afterEnd = true;
        if (sleepMicros_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros_));
        return BufferReceiver::Receive(chunk);
    }
    engine::Status Complete(bool networkError, bool httpError) override {
        endsOnMain = endsOnMain && std::this_thread::get_id() == main_;
        ++completes;
        // Set before the base class does its work, so a Receive that starts while Complete is
        // still running is noted too.
        ended = true;
        return BufferReceiver::Complete(networkError, httpError);
    }
    void Abort() override {
        endsOnMain = endsOnMain && std::this_thread::get_id() == main_;
        ++aborts;
        ended = true;
        BufferReceiver::Abort();
    }

    std::atomic<bool> offMain{true};     // Begin and Receive never ran on the main thread
    std::atomic<bool> endsOnMain{true};  // Complete and Abort always ran on the main thread
    std::atomic<int> receives{0};
    // Written at the end on one thread and read in Receive on the other, so it has to be atomic,
    // like the flags and the receive count.
    std::atomic<bool> ended{false};
    std::atomic<bool> afterEnd{false};  // a Receive came after Complete or Abort
    // Plain ints are enough for these two: the calls that raise them belong on the main thread,
    // which endsOnMain checks, and the test body reads them there.
    int completes = 0;
    int aborts = 0;

private:
    std::thread::id main_;
    int sleepMicros_;
};

class NetworkThreadTest : public ::testing::Test {
protected:
    TestHttpServer server;  // declared first: the engine (and its connections) goes before the server
    TestEngine t;
    // Taken while the fixture is constructed, which happens on the thread that also runs the test
    // body and its frames.
    std::thread::id main = std::this_thread::get_id();
    bool inFrame = false;

    // inFrame is true just while t.Frames(1) runs, so code called back from the engine can tell a
    // frame from a direct call such as Abort.
    void Frame() {
        inFrame = true;
        t.Frames(1);
        inFrame = false;
    }
    // The reference is meant for use while the fixture's engine lives. The teardown test keeps the
    // shared pointer instead, because it goes on using the thread object after its engine is gone.
    http::NetworkThread& net() { return *t->GetService<http::HttpDriver>().network(); }
};

// The operation is taken by value, so the suspended coroutine holds its own share of it. The flag
// comes as a pointer because its value at the moment of resuming counts, not the one at the call;
// what the pointers point to must outlive the task.
tasks::Task<void> AwaitAndNote(std::shared_ptr<http::WebRequestAsyncOperation> op, const bool* inFrame, bool* resumedInFrame,
                               std::thread::id* resumedOn) {
    co_await op;
    *resumedInFrame = *inFrame;
    *resumedOn = std::this_thread::get_id();
}

// Takes one request through its stages: body received, transfer ended, outcome seen. The first two
// are waited for with no frame run, and the third must not show before Frame().
TEST_F(NetworkThreadTest, BytesMoveBetweenFramesAndTheOutcomeIsSeenAtAFrameOnTheMainThread) {
    // 3u << 20 is 3,145,728 bytes, far more than one chunk, so the body reaches Receive in many
    // calls.
    constexpr uint64_t kSize = 3u << 20;
    auto handler = std::make_shared<NotingReceiver>(main);
    auto r = WebRequest::Create(server.Url("/bytes?size=" + std::to_string(kSize)), "GET", handler);
    auto op = r->SendWebRequest();
    bool resumedInFrame = false;
    std::thread::id resumedOn;
    // The coroutine starts here and suspends at its co_await, as the operation cannot be done
    // before a frame has run.
    auto task = AwaitAndNote(op, &inFrame, &resumedInFrame, &resumedOn);
    // No frame runs: the body arrives all the same.
    ASSERT_TRUE(WaitWithoutFrames([&] { return r->downloadedBytes() == kSize; })) << r->downloadedBytes();
    EXPECT_EQ(r->responseCode(), 200) << "the status is readable while the request is in flight";
    ASSERT_TRUE(WaitWithoutFrames([&] { return net().transfers() == 0; })) << "the transfer ended, its outcome posted";
    EXPECT_FALSE(op->isDone()) << "the outcome waits for a frame";
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_EQ(handler->completes, 0);
    // One frame has to do it all: run the posted outcome, call Complete, finish the operation and
    // resume the waiting task.
    Frame();
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(task.IsCompleted());
    EXPECT_TRUE(resumedInFrame) << "the awaiting task resumed inside the frame";
    EXPECT_EQ(resumedOn, main);
    EXPECT_FALSE(r->isNetworkError()) << r->error();
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 3 MiB each.
    EXPECT_TRUE(r->text() == TestHttpServer::Pattern(0, kSize));
    EXPECT_TRUE(handler->offMain) << "Begin and Receive run on the network thread";
    EXPECT_TRUE(handler->endsOnMain) << "Complete runs on the main thread";
    EXPECT_EQ(handler->completes, 1);
    EXPECT_EQ(handler->aborts, 0);
}

// Requests that end between two frames complete at the next one in the order they ended.
TEST_F(NetworkThreadTest, RequestsThatEndedBetweenFramesCompleteInTheOrderTheyEnded) {
    std::vector<int> order;
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        // Each file has its own letter: f0 holds ten times 'a', f1 ten times 'b', f2 ten times
        // 'c'.
        server.Serve("f" + std::to_string(i), std::string(10, 'a' + i));
        requests.push_back(WebRequest::Get(http::Uri::Parse(server.Url("/files/f" + std::to_string(i)))));
        // Waiting for the transfer count to fall to 0 before the next send fixes the order of the
        // ends. Sent together, the three could end in any order.
        auto op = requests.back()->SendWebRequest();
        // Each one ends before the next is sent.
        ASSERT_TRUE(WaitWithoutFrames([&] { return net().transfers() == 0; }));
        // Registered after the transfer ended but before any frame, so the callback still has to
        // wait. The empty order after the loop confirms that it did not run at once.
        op->task().OnCompleted([&order, i] { order.push_back(i); });
    }
    EXPECT_TRUE(order.empty());
    Frame();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Abort must close the handler before it returns: a Receive in progress has to be over by then,
// and later chunks must not reach it.
TEST_F(NetworkThreadTest, AbortWhileBytesArriveStopsTheHandlerAtOnce) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // With 200 microseconds spent in each Receive, Abort has a good chance of arriving while
        // one runs on the network thread.
        auto handler = std::make_shared<NotingReceiver>(main, 200);
        // 2,000,000 bytes in chunks of 2000 make 1000 chunks, so the body is far from complete
        // when the abort comes after a few of them.
        auto r = WebRequest::Create(server.Url("/trickle?size=2000000&chunk=2000&ms=1"), "GET", handler);
        auto op = r->SendWebRequest();
        // Each round aborts a little later: round 0 after at least 3 chunks, round 4 after at
        // least 7.
        ASSERT_TRUE(WaitWithoutFrames([&] { return handler->receives >= 3 + round; }));
        r->Abort();
        EXPECT_TRUE(op->isDone()) << "the operation completes inside Abort";
        EXPECT_TRUE(r->isNetworkError());
        EXPECT_EQ(r->error(), "Request aborted");
        EXPECT_EQ(handler->aborts, 1);
        EXPECT_EQ(handler->completes, 0);
        // Read straight after Abort without waiting, so a Receive that slipped in later would make
        // the count differ below.
        int seen = handler->receives;
        // The pause gives the network thread time to deliver what it still holds, and the frames
        // then run whatever outcome it may have posted.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int i = 0; i < 5; ++i) Frame();
        EXPECT_EQ(handler->receives, seen) << "nothing reaches the handler after Abort returned";
        EXPECT_FALSE(handler->afterEnd);
        EXPECT_TRUE(handler->endsOnMain);
        EXPECT_EQ(handler->completes, 0) << "a transfer that ended meanwhile does not complete an aborted request";
    }
    EXPECT_TRUE(WaitWithoutFrames([&] { return net().transfers() == 0; })) << "the network thread let the aborted transfers go";
}

TEST_F(NetworkThreadTest, DisposingAndDroppingRequestsWhileBytesArriveIsSafe) {
    // Each request is disposed (or only dropped) at another moment of its transfer; the sanitizer
    // runs of this test look for use after free.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // A weak pointer sees the handler's end without prolonging its life.
        std::weak_ptr<NotingReceiver> weakHandler;
        {
            auto handler = std::make_shared<NotingReceiver>(main);
            weakHandler = handler;
            auto r = WebRequest::Create(server.Url("/bytes?size=" + std::to_string(4u << 20)), "GET", handler);
            // Without this the local pointer would keep the handler alive to the end of the block,
            // even after Dispose had let it go.
            handler.reset();
            r->SendWebRequest();
            // Moves the end through the transfer in steps of 300 microseconds: round 0 disposes at
            // once, round 10 after 3000, and round 11 drops the request after 3300.
            std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
            // In odd rounds nothing ends the request but the loss of its last outside reference at
            // the end of the block.
            if (round % 2 == 0) r->Dispose();
        }
        EXPECT_TRUE(weakHandler.expired()) << "the handler goes with the request, on the main thread";
        Frame();
    }
    for (int i = 0; i < 5; ++i) Frame();
    // The driver's count belongs to the main thread and must be 0 by now. The network thread lets
    // its transfers go in its own time, so that count is waited for.
    EXPECT_EQ(t->GetService<http::HttpDriver>().inFlight(), 0u);
    EXPECT_TRUE(WaitWithoutFrames([&] { return net().transfers() == 0; }));
}

// A transfer of the lower-level interface that notes its callbacks.
class NotingTransfer : public http::Transfer {
public:
    explicit NotingTransfer(std::string url) : Transfer(Options(std::move(url))) {}
    // Static, because it is called while the base class is being constructed, before any member of
    // this class exists.
    static http::TransferOptions Options(std::string url) {
        http::TransferOptions o;
        o.url = std::move(url);
        return o;
    }
    engine::Status OnData(std::span<const uint8_t> chunk) override {
        offMain = offMain && network().IsNetworkThread();
        bytes += chunk.size();
        // A default Status lets the transfer go on.
        return {};
    }
    // The result is stored before ends is raised, so a thread that has seen ends == 1 may read
    // results[0]. The lock is held until the function returns, so then must not lock this
    // transfer's mutex.
    void OnEnd(http::TransferResult r) override {
        offMain = offMain && network().IsNetworkThread();
        std::lock_guard lock(mutex);
        results.push_back(std::move(r));
        ++ends;
        if (then) then();
    }
    std::atomic<bool> offMain{true};
    std::atomic<uint64_t> bytes{0};
    std::atomic<int> ends{0};
    std::mutex mutex;
    std::vector<http::TransferResult> results;
    // Assign it before Start: OnEnd reads it on the network thread, and the assignment takes no
    // lock.
    std::function<void()> then;  // run at the end, on the network thread
};

// The server and all the shared pointers are declared outside the inner block, so they outlive the
// engine and show what its destruction left behind.
TEST(NetworkThreadEngineTest, EngineTeardownAbortsEverythingInFlight) {
    TestHttpServer server;
    std::thread::id main = std::this_thread::get_id();
    std::vector<std::shared_ptr<WebRequest>> requests;
    std::vector<std::shared_ptr<NotingReceiver>> handlers;
    std::vector<std::shared_ptr<http::WebRequestAsyncOperation>> ops;
    auto raw = std::make_shared<NotingTransfer>(server.Url("/stall?size=100&after=10"));
    std::shared_ptr<http::NetworkThread> network;
    {
        TestEngine t;
        for (int i = 0; i < 8; ++i) {
            // Odd requests trickle and spend 100 microseconds in each Receive, even ones stall
            // after 5000 bytes. Teardown so meets both busy and idle transfers.
            handlers.push_back(std::make_shared<NotingReceiver>(main, i % 2 ? 100 : 0));
            const char* path = i % 2 ? "/trickle?size=5000000&chunk=1000&ms=1" : "/stall?size=100000&after=5000";
            requests.push_back(WebRequest::Create(server.Url(path), "GET", handlers.back()));
            ops.push_back(requests.back()->SendWebRequest());
        }
        // This share keeps the thread object alive beyond the engine, for the checks on the
        // stopped thread below.
        network = t->GetService<http::HttpDriver>().network();
        // Started directly on the network thread without a WebRequest, so its end shows up in
        // OnEnd and not in an operation.
        network->Start(raw);
        // Every transfer must have received something first; otherwise teardown might meet some
        // that had not begun.
        ASSERT_TRUE(WaitWithoutFrames([&] {
            for (auto& h : handlers)
                if (h->receives == 0) return false;
            return raw->bytes > 0;
        }));
    }
    // Nothing is waited for here: the end of the block above must already have finished every
    // operation.
    for (size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ops[i]->isDone());
        EXPECT_TRUE(requests[i]->isNetworkError());
        EXPECT_EQ(requests[i]->error(), "Request aborted");
        EXPECT_EQ(handlers[i]->aborts, 1);
        EXPECT_TRUE(handlers[i]->endsOnMain);
    }
    ASSERT_EQ(raw->ends, 1) << "a transfer of the lower-level interface ends as aborted";
    EXPECT_TRUE(raw->results[0].aborted);
    EXPECT_TRUE(raw->results[0].networkError);
    std::vector<int> seen;
    // Counts taken after teardown and compared again 30 ms later, so a network thread that still
    // delivered chunks would be noticed.
    for (auto& h : handlers) seen.push_back(h->receives);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (size_t i = 0; i < handlers.size(); ++i) EXPECT_EQ(handlers[i]->receives, seen[i]);
    // The stopped thread takes no more work.
    auto late = std::make_shared<NotingTransfer>(server.Url("/bytes?size=10"));
    network->Start(late);
    bool ran = false;
    network->Post([&] { ran = true; });
    network->PostToMain([&] { ran = true; });
    // No engine is left to run a frame, so the main queue is run by hand. A post accepted after
    // the stop would run here and set ran.
    network->RunMainQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(late->ends, 0);
    EXPECT_FALSE(ran);
}

TEST_F(NetworkThreadTest, TimersPostsAndMainThreadPostsRunWhereAndWhenTheySay) {
    std::mutex mutex;
    std::vector<std::string> order;
    std::atomic<bool> allOnNetwork{true};
    // Runs on the network thread while the main thread polls the list, hence the lock and the
    // atomic flag.
    auto note = [&](std::string what) {
        allOnNetwork = allOnNetwork && net().IsNetworkThread();
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    // Taken before After is called, so firedAfter covers at least the whole delay.
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firedAfter{};
    // The longer timer is set first, so the expected order can only come from the due times and
    // not from the order of the calls. firedAfter is written before note takes the lock, which
    // makes it visible to the main thread once that has counted three entries under the same lock.
    net().After(std::chrono::milliseconds(60), [&] {
        firedAfter = std::chrono::steady_clock::now() - start;
        note("timer 60");
    });
    net().After(std::chrono::milliseconds(20), [&] { note("timer 20"); });
    net().Post([&] { note("post"); });
    ASSERT_TRUE(WaitWithoutFrames([&] {
        std::lock_guard lock(mutex);
        return order.size() == 3;
    }));
    // All three entries are in and nothing adds more, so the list is read here without the lock.
    EXPECT_EQ(order, (std::vector<std::string>{"post", "timer 20", "timer 60"}));
    EXPECT_TRUE(allOnNetwork);
    EXPECT_GE(firedAfter, std::chrono::milliseconds(60)) << "a timer never fires early";

    // Posts to the main thread run at the frame's network step, in order, on the main thread.
    std::vector<int> ran;
    bool ranOnMainInFrame = true;
    std::atomic<bool> posted{false};
    net().Post([&] {
        for (int i = 0; i < 3; ++i)
            net().PostToMain([&, i] {
                ranOnMainInFrame = ranOnMainInFrame && inFrame && std::this_thread::get_id() == main;
                ran.push_back(i);
            });
        // Set after the three PostToMain calls, so once the main thread sees it, the queue is
        // complete and one frame must run all three.
        posted = true;
    });
    ASSERT_TRUE(WaitWithoutFrames([&] { return posted.load(); }));
    EXPECT_TRUE(ran.empty());
    Frame();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(ranOnMainInFrame);
}

TEST_F(NetworkThreadTest, ATransferEndsOnceOnTheNetworkThreadAndACancelAbortsIt) {
    server.Serve("t", "transfer body");
    auto done = std::make_shared<NotingTransfer>(server.Url("/files/t"));
    net().Start(done);
    ASSERT_TRUE(WaitWithoutFrames([&] { return done->ends == 1; }));
    EXPECT_TRUE(done->offMain);
    EXPECT_FALSE(done->results[0].networkError) << done->results[0].error;
    EXPECT_EQ(done->results[0].response.status, 200);
    // Looked up in lower case. "transfer body" has 8 + 1 + 4 = 13 characters.
    EXPECT_EQ(done->results[0].response.Header("content-length"), "13");
    EXPECT_EQ(done->bytes, 13u);
    EXPECT_THROW(net().Start(done), engine::InvalidOperationException) << "a transfer runs once";

    auto stalled = std::make_shared<NotingTransfer>(server.Url("/stall?size=100&after=10"));
    net().Start(stalled);
    // With the 10 bytes in, Cancel meets a transfer that is running and waiting for the other 90.
    ASSERT_TRUE(WaitWithoutFrames([&] { return stalled->bytes == 10; }));
    net().Cancel(stalled);
    ASSERT_TRUE(WaitWithoutFrames([&] { return stalled->ends == 1; }));
    EXPECT_TRUE(stalled->results[0].aborted);
    EXPECT_TRUE(stalled->results[0].networkError);
    EXPECT_EQ(stalled->results[0].error, "Request aborted");
    net().Cancel(stalled);  // ended already: nothing happens
    // Time for a second OnEnd to arrive, which would raise ends to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stalled->ends, 1);
}

// The next transfer starts as soon as one ends, with no frame in between, and never more than the
// limit run at once.
TEST_F(NetworkThreadTest, SlotsStartTheNextTransferAtOnceWithinTheLimit) {
    constexpr int kTransfers = 30;
    constexpr int kLimit = 4;
    // Atomic because the main thread reads finished and most while the network thread changes
    // them.
    std::atomic<int> running{0}, most{0}, finished{0}, started{0};
    std::vector<std::shared_ptr<NotingTransfer>> transfers;
    for (int i = 0; i < kTransfers; ++i) transfers.push_back(std::make_shared<NotingTransfer>(server.Url("/delay?ms=5")));
    // Declared ahead of its assignment, as the callback given to TransferSlots refers back to it
    // for Release.
    std::unique_ptr<http::TransferSlots> slots;
    // The callback starts one transfer and returns true, or returns false when none are left. It
    // runs on the network thread, reached from the posted Fill or from Release in an OnEnd.
    slots = std::make_unique<http::TransferSlots>(kLimit, [&] {
        if (started == kTransfers) return false;
        auto& tr = transfers[started++];
        int now = ++running;
        int seen = most;
        // Raises most to now unless it is already higher. A failed exchange loads the current
        // value into seen, and the loop compares again: with most 2 and now 3 it stores 3.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Set before Start, so the end cannot miss it. running goes down before Release, or a
        // successor started by Release would be counted beside the transfer it replaces and most
        // could read 5 with a limit of 4.
        tr->then = [&] {
            --running;
            ++finished;
            slots->Release();
        };
        net().Start(tr);
        return true;
    });
    net().Post([&] { slots->Fill(); });
    ASSERT_TRUE(WaitWithoutFrames([&] { return finished == kTransfers; })) << finished;
    EXPECT_LE(most, kLimit);
    // The limit must also be reached: slots that ran the transfers one by one would pass the check
    // above but not this one.
    EXPECT_EQ(most, kLimit);
    for (auto& tr : transfers) EXPECT_FALSE(tr->results.at(0).networkError) << tr->results.at(0).error;
    // The slots live on the network thread: they go there too.
    std::atomic<bool> gone{false};
    // finished reaches 30 before the last Release is through. Posting the reset to the same thread
    // puts it after that call, so the slots are not destroyed while in use.
    net().Post([&] {
        slots.reset();
        gone = true;
    });
    EXPECT_TRUE(WaitWithoutFrames([&] { return gone.load(); }));
}

}  // namespace
