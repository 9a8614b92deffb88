#include "platform/android/JavaSide.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"

namespace android {
namespace {

// The engine's Java side.
struct JavaSideSlot : engine::Service {
    std::shared_ptr<JavaSide> side = std::make_shared<JavaSide>();
};

// The Java side of the runnable running on this (UI) thread, if any.
thread_local std::shared_ptr<JavaSide> tRunning;

}  // namespace

std::shared_ptr<JavaSide> JavaSide::Current() {
    if (tRunning) return tRunning;
    engine::Engine* e = engine::Engine::CurrentOrNull();
    if (!e || !e->IsMainThread()) return nullptr;
    return e->GetService<JavaSideSlot>().side;
}

JavaSide::Scope::Scope(std::shared_ptr<JavaSide> side) : previous_(std::move(tRunning)) { tRunning = std::move(side); }

JavaSide::Scope::~Scope() { tRunning = std::move(previous_); }

}  // namespace android
