#pragma once
// Engine-owned services: state that belongs to one engine (an HTTP driver, a bundle manager, the UI
// root's binding, ...) lives in its engine, not in process-wide statics, so a fresh engine starts with
// fresh state.
//
// A service derives from engine::Service and is made on first use through Engine::GetService<T>(),
// constructed with the engine (T(Engine&)) when it has such a constructor, else default-constructed.
// It is destroyed with its engine, after every scene object, in reverse order of creation, so a
// service may use services made before it while it goes away.
//
// A service that has per-frame work does it at a step named in the frame order of Engine.h (the
// engine calls the step; the service does not add itself to the task polls).
//
// Threads: GetService and FindService are main-thread calls.
namespace engine {

class Engine;

class Service {
public:
    Service() = default;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;
    virtual ~Service() = default;
};

}  // namespace engine
