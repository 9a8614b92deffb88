#pragma once
// The pending send of a request (WebRequest::SendWebRequest): a routine yields it, a task awaits it.
//
//   co_yield request->SendWebRequest();       // in an engine::Iterator: resumes once the request is done
//   co_await request->SendWebRequest();       // in a tasks::Task: resumes in the engine's HTTP step
//
// The operation completes exactly once, when its request completes, is aborted or is disposed in
// flight; the request's flags tell which. It does not keep its request alive.
//
// Threads: main thread only.
#include <coroutine>
#include <memory>

#include "platform/engine/Routine.h"
#include "platform/tasks/Task.h"

namespace http {

class WebRequest;

class WebRequestAsyncOperation : public engine::YieldInstruction {
public:
    bool KeepWaiting() override { return !done_; }
    bool isDone() const { return done_; }
    // The request, while it lives.
    std::shared_ptr<WebRequest> webRequest() const { return request_.lock(); }
    tasks::Task<void> task() const { return source_.task(); }

private:
    friend class WebRequest;
    explicit WebRequestAsyncOperation(std::weak_ptr<WebRequest> request) : request_(std::move(request)) {}
    void Finish() {
        if (done_) return;
        done_ = true;
        source_.TrySetResult();
    }
    std::weak_ptr<WebRequest> request_;
    bool done_ = false;
    tasks::CompletionSource<void> source_;
};

// Lets a task write `co_await request->SendWebRequest()`.
inline tasks::Task<void> operator co_await(const std::shared_ptr<WebRequestAsyncOperation>& op) { return op->task(); }

}  // namespace http
