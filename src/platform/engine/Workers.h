#pragma once
// Worker threads for the background jobs of one engine's services (bundle reads and checks, the thread
// service's pool jobs): what EngineOptions::workers hands to the layers above. The tasks layer's
// ThreadPool is the one in the program; tests pass their own to see or hold the jobs.
//
// Queue never waits for the job and may be called from any thread. A job runs once, on some other
// thread, unless the pool goes away first; an error escaping a job is the pool's to report (the
// thread pool writes it to the engine log).
#include <functional>

namespace engine {

class IWorkers {
public:
    virtual ~IWorkers() = default;
    virtual void Queue(std::function<void()> job) = 0;
};

}  // namespace engine
