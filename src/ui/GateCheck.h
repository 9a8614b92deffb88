#pragma once
// The gate check: the loop over the gate URLs of the environment (GameEnv.gateUrls) and the attempts
// on each, shared by the start-up version check (UIStartWindow::CheckVersion) and the
// server-selection window's query (WinSelectServer). It returns one outcome value: the accepted
// answer (GateAnswer.h), or why there is none.
//
// One run: when the list is absent or empty the check ends at once (NoGateUrls). Otherwise each pass
// reads the list anew and takes its entries in order; an empty entry is skipped without an attempt;
// on every other entry up to `attempts` attempts are made. An attempt builds the caller's URL, sends
// it through the sender and applies the success test (GateQuery::Test). An accepted reply is read
// (the rules' reading, GateQuery::ReadAnswer) and handed to the caller's Accept, which ends the run
// (Answered). A refused reply (GateQuery.h) and an error raised anywhere in the attempt (the URL,
// the sender, the reading, Received and Accept included) fail the attempt. After a failed attempt
// that is not the last on its gate the check waits `retryIntervalMs` of game time; after the last it
// goes on with the next entry at once. With Passes::UntilAnswered a new pass follows the last entry
// at once, without end, until an answer is accepted; a pass that tries no entry at all (every
// entry empty) ends the run (NoGateTried) instead of looping without a wait. With Passes::One the
// run ends after one pass (AllFailed, also when no entry was tried). When the caller's Abandoned
// answers true after a reply has arrived or after a failed attempt, the run ends (Abandoned) without
// another hook.
//
// The caller's hooks run on the main thread inside the check, in the order of the steps above; they
// say what the caller logs and shows. Nothing cancels a run but Abandoned.
//
// Main thread only; every wait resumes on the main loop.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/tasks/Task.h"
#include "ui/GateAnswer.h"
#include "ui/GateGet.h"
#include "ui/GateQuery.h"

namespace UI::Out {

class GateCheck {
public:
    enum class Passes { UntilAnswered, One };

    struct Rules {
        const char* who = "GateCheck";  // names the caller in the errors the check raises itself
        int attempts = 3;               // per gate URL and pass
        int retryIntervalMs = 100;      // after a failed attempt that is not the last on its gate
        Passes passes = Passes::UntilAnswered;
        GateQuery::Reading reading = GateQuery::Reading::Startup;
        // The sender; an empty one fails every attempt with engine::InvalidOperationException.
        GateGet get;
    };

    // What a caller says and does at each step; every hook but Url does nothing by default. A hook
    // that raises inside an attempt (Url, Received, Accept) fails that attempt.
    class Caller {
    public:
        virtual ~Caller() = default;
        // Once, after the list was found usable, with the number of its entries.
        virtual void Begins(size_t gateCount) { (void)gateCount; }
        virtual void PassBegins() {}
        virtual void TryingGate(const std::string& gate) { (void)gate; }
        virtual void EmptyGateSkipped() {}
        virtual void AttemptBegins(const std::string& gate, int attempt) { (void)gate, (void)attempt; }
        // The request URL for `gate`.
        virtual std::string Url(const std::string& gate) = 0;
        // An accepted reply's data as received, before it is read.
        virtual void Received(const json::Tree& data) { (void)data; }
        // The answer read from an accepted reply; the run ends with it once this returns.
        virtual void Accept(const GateAnswer& answer) { (void)answer; }
        // A refused reply (`check.refusal` holds its message).
        virtual void Refused(const GateReplyCheck& check, const GateHttpResult& result) { (void)check, (void)result; }
        // An error of the attempt: its message and its trace text (empty when it has none).
        virtual void Failed(int attempt, const std::string& message, const std::string& trace) {
            (void)attempt, (void)message, (void)trace;
        }
        // Before the wait that follows a failed attempt.
        virtual void Waiting() {}
        virtual bool Abandoned() { return false; }
    };

    enum class End { Answered, NoGateUrls, NoGateTried, AllFailed, Abandoned };

    struct Outcome {
        End end = End::AllFailed;
        std::optional<GateAnswer> answer;  // set for Answered
        // The message of the failure seen last: a refusal's message or an error's message.
        std::optional<std::string> lastFailure;
    };

    // Runs the check for `caller`, which must outlive the returned task. Raises
    // engine::NullReferenceException (out of the task) when no Setting component is awake.
    static tasks::Task<Outcome> Run(Rules rules, Caller& caller);
};

}  // namespace UI::Out
