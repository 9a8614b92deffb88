#include "ui/GateCheck.h"

#include <exception>
#include <vector>

#include "core/Setting.h"
#include "platform/base/Exception.h"
#include "ui/LauncherEnv.h"

namespace UI::Out {

tasks::Task<GateCheck::Outcome> GateCheck::Run(Rules rules, Caller& caller) {
    Outcome outcome;
    {
        const GameEnv& env = LauncherEnv(rules.who);
        if (!env.gateUrls || env.gateUrls->empty()) {
            outcome.end = End::NoGateUrls;
            co_return outcome;
        }
        caller.Begins(env.gateUrls->size());
    }
    for (;;) {
        caller.PassBegins();
        const std::vector<std::string> gates = LauncherEnv(rules.who).gateUrls.value_or(std::vector<std::string>{});
        bool anyTried = false;
        for (const std::string& gate : gates) {
            caller.TryingGate(gate);
            if (gate.empty()) {
                caller.EmptyGateSkipped();
                continue;
            }
            anyTried = true;
            for (int attempt = 1; attempt <= rules.attempts; ++attempt) {
                caller.AttemptBegins(gate, attempt);
                std::optional<std::string> error, trace;
                try {
                    const std::string url = caller.Url(gate);
                    if (!rules.get)
                        throw engine::InvalidOperationException(std::string(rules.who) +
                                                                ": no HTTP client is set for the gate query");
                    const GateHttpResult result = co_await rules.get(url);
                    if (caller.Abandoned()) {
                        outcome.end = End::Abandoned;
                        co_return outcome;
                    }
                    GateReplyCheck check = GateQuery::Test(result, url);
                    if (check.accepted) {
                        caller.Received(check.reply.data);
                        GateAnswer answer = GateQuery::ReadAnswer(check.reply.data, rules.reading);
                        caller.Accept(answer);
                        outcome.end = End::Answered;
                        outcome.answer = std::move(answer);
                        co_return outcome;
                    }
                    outcome.lastFailure = check.refusal;
                    caller.Refused(check, result);
                } catch (const std::exception& e) {
                    error = e.what();
                    auto* ex = dynamic_cast<const engine::Exception*>(&e);
                    trace = ex ? ex->StackTrace() : std::string();
                }
                if (error) {
                    outcome.lastFailure = *error;
                    caller.Failed(attempt, *error, *trace);
                }
                if (attempt < rules.attempts) {
                    caller.Waiting();
                    co_await tasks::Delay(rules.retryIntervalMs);
                }
                if (caller.Abandoned()) {
                    outcome.end = End::Abandoned;
                    co_return outcome;
                }
            }
        }
        if (rules.passes == Passes::One) {
            outcome.end = End::AllFailed;
            co_return outcome;
        }
        if (!anyTried) {
            outcome.end = End::NoGateTried;
            co_return outcome;
        }
    }
}

}  // namespace UI::Out
