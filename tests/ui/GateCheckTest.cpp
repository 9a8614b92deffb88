// The gate check's loop: the order of its steps for a caller, the pacing of attempts, how a run
// ends (answer, no gate, nothing tried, every gate failed, abandoned), and errors of the caller's
// own steps failing the attempt.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/Setting.h"
#include "platform/engine/Engine.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/GateCheck.h"

using UI::Out::GateAnswer;
using UI::Out::GateCheck;
using UI::Out::GateHttpResult;
using UI::Out::GateQuery;
using UI::Out::GateReplyCheck;
using testing_support::TestEngine;

namespace {

// A reply that arrived in order, so the test's outcome rests on the body alone.
GateHttpResult Body(const std::string& body) { return {true, 200, "", body}; }

// Notes every step as a line; answers Abandoned and raises where a test asks it to.
struct Recorder : GateCheck::Caller {
    std::vector<std::string> steps;
    bool abandoned = false;
    bool abandonOnRefusal = false;
    // Zero means never: the counters are raised before they are compared, so the first call is
    // number 1.
    int urlRaisesAt = 0, acceptRaisesAt = 0;  // the attempt count at which the step raises
    int urls = 0, accepts = 0;

    void Begins(size_t n) override { steps.push_back("begins " + std::to_string(n)); }
    void PassBegins() override { steps.push_back("pass"); }
    void TryingGate(const std::string& gate) override { steps.push_back("try " + gate); }
    void EmptyGateSkipped() override { steps.push_back("skip"); }
    void AttemptBegins(const std::string& gate, int attempt) override {
        steps.push_back("attempt " + gate + " " + std::to_string(attempt));
    }
    std::string Url(const std::string& gate) override {
        // Throws before a request is sent, so this attempt uses up no reply.
        if (++urls == urlRaisesAt) throw engine::InvalidOperationException("no URL");
        return gate + "q";
    }
    void Received(const json::Tree& data) override { steps.push_back("received " + data.ToJson()); }
    void Accept(const GateAnswer& answer) override {
        // A raise here leaves no accept line in the steps.
        if (++accepts == acceptRaisesAt) throw engine::InvalidOperationException("cannot show");
        steps.push_back("accept " + answer.data.ToJson() + " area " + std::to_string(answer.info.areaId));
    }
    void Refused(const GateReplyCheck& check, const GateHttpResult&) override {
        steps.push_back("refused " + check.refusal);
        // Set from inside a step; the loop notices it at its next check, which comes after the
        // wait.
        if (abandonOnRefusal) abandoned = true;
    }
    void Failed(int attempt, const std::string& message, const std::string&) override {
        // Keeps the text up to the first colon, so parser details do not matter: "Test: no HTTP
        // client" becomes "Test". Without a colon find gives npos and the whole message stays.
        steps.push_back("failed " + std::to_string(attempt) + " " + message.substr(0, message.find(':')));
    }
    void Waiting() override { steps.push_back("wait"); }
    bool Abandoned() override { return abandoned; }
};

class GateCheckTest : public ::testing::Test {
protected:
    TestEngine te;
    std::deque<GateHttpResult> replies;  // answered in order, at once
    std::vector<double> sentAt;          // game time of each request
    void SetUp() override {
        // Written before the component is added, so the file is there when Setting starts; Gates
        // then reaches that component through Setting::Inst().
        te.WriteResource("config.json", testing_support::ConfigJson(1, 1800));
        engine::SceneObject::Create("Setting")->AddComponent<Setting>();
    }
    // No list and an empty list are different inputs, hence the optional.
    void Gates(std::optional<std::vector<std::string>> gates) { Setting::Inst()->env.gateUrls = std::move(gates); }
    GateCheck::Rules Rules(GateCheck::Passes passes, GateQuery::Reading reading = GateQuery::Reading::Startup) {
        GateCheck::Rules r;
        r.who = "Test";
        r.passes = passes;
        r.reading = reading;
        // Captures the fixture and stands in for the HTTP client. The replies come as finished
        // tasks, so a request takes no game time and the gaps in sentAt are the loop's own waits.
        r.get = [this](const std::string&) {
            sentAt.push_back(te->time());
            EXPECT_FALSE(replies.empty()) << "a request nobody answers";
            // The check above does not stop the test, so an unexpected request gets a failed reply
            // instead of reading an empty queue. This r is the reply and hides the rules outside.
            GateHttpResult r = replies.empty() ? GateHttpResult{false, 0, "none", ""} : replies.front();
            if (!replies.empty()) replies.pop_front();
            return tasks::FromResult(std::move(r));
        };
        return r;
    }
    GateCheck::Outcome Run(GateCheck::Rules rules, Recorder& caller) {
        auto task = GateCheck::Run(std::move(rules), caller);
        // At most 1000 frames of 0.05 s, 50 seconds of game time: a run that never ends fails the
        // test rather than hanging it.
        for (int i = 0; i < 1000 && !task.IsCompleted(); ++i) te.Frames(1, 0.05);
        EXPECT_TRUE(task.IsCompleted());
        return task.IsCompleted() ? task.GetResult() : GateCheck::Outcome{};
    }
};

// The empty gate is skipped, g1/ uses up its three attempts and g2/ answers at its first. The two
// readings differ in whether the empty area list reaches the caller.
TEST_F(GateCheckTest, StepsFollowTheGatesAndAttemptsInOrderUntilAnAnswerIsRead) {
    struct Case {
        GateQuery::Reading reading;
        const char* accepted;  // the answer's tree as the caller gets it
        bool areaUrls;         // the record has the (empty) area list
    } cases[] = {{GateQuery::Reading::Startup, R"({"areaId":4})", false},
                 {GateQuery::Reading::Window, R"({"areaId":4,"areaUrls":[]})", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accepted);
        // The send times belong to the fixture, so they are cleared between cases; the indexes
        // below count from this case's first request.
        sentAt.clear();
        Gates(std::vector<std::string>{"", "g1/", "g2/"});
        // One reply for each kind of failure at g1/, in order: a nonzero ret, a body that is not
        // JSON and a failed request. The last one answers for g2/.
        replies = {Body(R"({"ret": 5, "errorMessage": "closed"})"), Body("<html>"), {false, 503, "down", ""},
                   Body(R"({"ret": 0, "data": {"areaId": 4, "areaUrls": []}})")};
        Recorder caller;
        GateCheck::Outcome outcome = Run(Rules(GateCheck::Passes::UntilAnswered, c.reading), caller);
        // The empty entry is counted in "begins 3" and tried, but gets no attempt. A wait follows
        // attempts 1 and 2 and not the third, after which the next gate begins. The received line
        // has the data before the reading is applied, the accept line after it.
        const std::vector<std::string> expected = {
            "begins 3", "pass", "try ", "skip", "try g1/", "attempt g1/ 1", "refused 请求失败: , URL: g1/q", "wait",
            "attempt g1/ 2", "failed 2 malformed JSON", "wait", "attempt g1/ 3", "refused 请求失败: down, URL: g1/q",
            "try g2/", "attempt g2/ 1", R"(received {"areaId":4,"areaUrls":[]})",
            std::string("accept ") + c.accepted + " area 4"};
        EXPECT_EQ(caller.steps, expected);
        ASSERT_EQ(outcome.end, GateCheck::End::Answered);
        ASSERT_TRUE(outcome.answer);
        EXPECT_EQ(outcome.answer->data.ToJson(), c.accepted);
        EXPECT_EQ(outcome.answer->info.areaUrls.has_value(), c.areaUrls);
        // Success does not clear the last failure; it is still that of attempt 3 at g1/.
        EXPECT_EQ(outcome.lastFailure, std::optional<std::string>("请求失败: down, URL: g1/q"));
        // 100 ms of game time after attempts 1 and 2 (frames of 50 ms), none before the next gate.
        ASSERT_EQ(sentAt.size(), 4u);
        // A wait of 0.1 s ends on a frame, so it may run over by up to one frame of 0.05 s. The
        // 1e-9 in the lower bound allows for rounding in the summed time.
        EXPECT_NEAR(sentAt[1] - sentAt[0], 0.1, 0.051);
        EXPECT_GE(sentAt[1] - sentAt[0], 0.1 - 1e-9);
        EXPECT_NEAR(sentAt[2] - sentAt[1], 0.1, 0.051);
        EXPECT_EQ(sentAt[3], sentAt[2]);
    }
}

// With only empty entries, another pass could never get further, so UntilAnswered stops after one
// pass with NoGateTried. A single pass over the same list ends with AllFailed instead.
TEST_F(GateCheckTest, ARunEndsWithItsReasonWhenNoAnswerIsAccepted) {
    const GateHttpResult refusal{false, 0, "refused", ""};
    struct Case {
        const char* what;
        std::optional<std::vector<std::string>> gates;
        GateCheck::Passes passes;
        std::deque<GateHttpResult> replies;
        GateCheck::End end;
        // Stays unset when no attempt was made; skipping an empty entry is not a failure.
        std::optional<std::string> lastFailure;
        // Zero when the list is missing or empty, as the run ends before its first pass. In the
        // last case three refusals use up g/ in pass 1, and the fourth reply answers in pass 2.
        int passesSeen;
    } cases[] = {
        {"no list", std::nullopt, GateCheck::Passes::UntilAnswered, {}, GateCheck::End::NoGateUrls, std::nullopt, 0},
        {"empty list", std::vector<std::string>{}, GateCheck::Passes::One, {}, GateCheck::End::NoGateUrls, std::nullopt, 0},
        {"only empty entries, passes until answered", std::vector<std::string>{"", ""}, GateCheck::Passes::UntilAnswered,
         {}, GateCheck::End::NoGateTried, std::nullopt, 1},
        {"only empty entries, one pass", std::vector<std::string>{"", ""}, GateCheck::Passes::One, {},
         GateCheck::End::AllFailed, std::nullopt, 1},
        {"one pass refused", std::vector<std::string>{"g/"}, GateCheck::Passes::One, {refusal, refusal, refusal},
         GateCheck::End::AllFailed, std::string("请求失败: refused, URL: g/q"), 1},
        {"a second pass answers", std::vector<std::string>{"g/"}, GateCheck::Passes::UntilAnswered,
         {refusal, refusal, refusal, Body(R"({"ret": 0, "data": {}})")}, GateCheck::End::Answered,
         std::string("请求失败: refused, URL: g/q"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sentAt.clear();
        Gates(c.gates);
        replies = c.replies;
        Recorder caller;
        GateCheck::Outcome outcome = Run(Rules(c.passes), caller);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.answer.has_value(), c.end == GateCheck::End::Answered);
        EXPECT_EQ(outcome.lastFailure, c.lastFailure);
        EXPECT_EQ(std::count(caller.steps.begin(), caller.steps.end(), "pass"), c.passesSeen);
        // One request for each prepared reply, which pins three attempts for a gate in a pass.
        EXPECT_EQ(sentAt.size(), c.replies.size());
        EXPECT_TRUE(replies.empty());
    }
}

// The loop looks for abandonment at two points, after a reply and after a wait. The second gate,
// h/, must not be reached in either run.
TEST_F(GateCheckTest, AnAbandonedRunEndsAfterTheReplyOrTheWaitWithoutAnotherStep) {
    Gates(std::vector<std::string>{"g/", "h/"});
    // Abandoned while the request was out: the reply is not even tested.
    replies = {Body(R"({"ret": 0, "data": {"areaId": 1}})")};
    Recorder gone;
    // Set before the run starts, yet one request still goes out, because the first look comes
    // after its reply.
    gone.abandoned = true;
    EXPECT_EQ(Run(Rules(GateCheck::Passes::UntilAnswered), gone).end, GateCheck::End::Abandoned);
    EXPECT_EQ(gone.steps.back(), "attempt g/ 1");
    // Abandoned after a failed attempt: its wait ends the run.
    sentAt.clear();
    replies = {{false, 0, "refused", ""}};
    Recorder leaving;
    leaving.abandonOnRefusal = true;
    EXPECT_EQ(Run(Rules(GateCheck::Passes::UntilAnswered), leaving).end, GateCheck::End::Abandoned);
    EXPECT_EQ(leaving.steps.back(), "wait");
    EXPECT_EQ(sentAt.size(), 1u);
}

// Traced through one gate: attempt 1 raises in Url and sends nothing, attempt 2 receives areaId 2
// and raises in Accept, attempt 3 receives areaId 3 and is accepted. That is why two replies
// suffice for three attempts.
TEST_F(GateCheckTest, ErrorsOfTheCallersStepsAndAMissingSenderFailTheAttempt) {
    Gates(std::vector<std::string>{"g/"});
    replies = {Body(R"({"ret": 0, "data": {"areaId": 2}})"), Body(R"({"ret": 0, "data": {"areaId": 3}})")};
    Recorder caller;
    caller.urlRaisesAt = 1;
    caller.acceptRaisesAt = 1;
    GateCheck::Outcome outcome = Run(Rules(GateCheck::Passes::One), caller);
    ASSERT_EQ(outcome.end, GateCheck::End::Answered);
    EXPECT_EQ(outcome.answer->info.areaId, 3);
    EXPECT_NE(std::find(caller.steps.begin(), caller.steps.end(), "failed 1 no URL"), caller.steps.end());
    EXPECT_NE(std::find(caller.steps.begin(), caller.steps.end(), "failed 2 cannot show"), caller.steps.end());

    GateCheck::Rules noSender = Rules(GateCheck::Passes::One);
    // Without a sender, each attempt fails with a message that starts with the rules' who, here
    // "Test", and the gate still gets all three attempts.
    noSender.get = nullptr;
    Recorder unsent;
    outcome = Run(std::move(noSender), unsent);
    EXPECT_EQ(outcome.end, GateCheck::End::AllFailed);
    EXPECT_EQ(outcome.lastFailure, std::optional<std::string>("Test: no HTTP client is set for the gate query"));
    EXPECT_EQ(std::count(unsent.steps.begin(), unsent.steps.end(), "failed 3 Test"), 1);
}

}  // namespace
