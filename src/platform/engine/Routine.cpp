/*
 * Runs routines as a stack of iterators of which only the innermost is resumed. Step first tests
 * the wait kept from an earlier step; once that is over, Advance resumes iterators until one
 * yields something to wait for or the stack is empty. Iterator::Impl fits a coroutine to this
 * interface and destroys its frame.
 */
#include "platform/engine/Routine.h"

#include "platform/base/Guarded.h"

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"

namespace engine {

void IEnumerator::Reset() { throw NotSupportedException("Reset is not supported by this iterator"); }

bool WaitForSeconds::KeepWaiting() {
    auto& e = Current();
    // A negative due_ means not tested yet, so the delay counts from the first test, not from
    // construction: 0.5 seconds first tested at time 10 gives 10.5.
    if (due_ < 0) due_ = e.time() + seconds_;
    return e.time() < due_;
}

bool WaitForSecondsRealtime::KeepWaiting() {
    auto& e = Current();
    if (due_ < 0) due_ = e.realtimeSinceStartupAsDouble() + seconds_;
    return e.realtimeSinceStartupAsDouble() < due_;
}

Iterator::Impl::~Impl() {
    if (h_) h_.destroy();
}

bool Iterator::Impl::MoveNext() {
    if (!h_ || h_.done()) return false;
    h_.resume();
    // The promise holds what escaped the body. The coroutine is then at its final suspend point,
    // so a further call returns false instead of resuming it.
    if (auto err = h_.promise().error) {
        h_.promise().error = nullptr;
        std::rethrow_exception(err);
    }
    return !h_.done();
}

std::shared_ptr<Yieldable> Iterator::Impl::Current() const {
    if (!h_ || h_.done()) return nullptr;
    return h_.promise().current;
}

RoutineState::RoutineState(Component* host, std::shared_ptr<IEnumerator> root) : host_(host), root_(root) {
    stack_.push_back(std::move(root));
}

// Steps the innermost iterator; nested iterators start (and end) within the same step.
bool RoutineState::Advance() {
    while (!stack_.empty()) {
        auto top = stack_.back();
        if (!top->MoveNext()) {
            stack_.pop_back();
            continue;  // the outer iterator goes on right away
        }
        auto cur = top->Current();
        if (!cur) return true;
        if (auto nested = std::dynamic_pointer_cast<IEnumerator>(cur)) {
            stack_.push_back(std::move(nested));
            continue;
        }
        if (auto wait = std::dynamic_pointer_cast<YieldInstruction>(cur)) {
            if (wait->KeepWaiting()) {
                // Kept so that the next Step tests this wait before it resumes the iterator.
                wait_ = std::move(wait);
                return true;
            }
            return true;  // already satisfied: go on next frame
        }
        return true;
    }
    finished_ = true;
    return false;
}

bool RoutineState::Step() {
    if (finished()) return false;
    bool running = false;
    const bool returned = Guarded(
        [&] {
            if (wait_) {
                if (wait_->KeepWaiting()) {
                    running = true;
                    return;
                }
                wait_.reset();
            }
            running = Advance();
        },
        host_);
    // A step cut short by an exception ends the routine for good.
    if (!returned) finished_ = true;
    return returned && running;
}

}  // namespace engine
