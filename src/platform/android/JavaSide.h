#pragma once
// What the Java stand-ins keep for one engine (the requests they recorded, a test's script path):
// the state of the device's Java side as one engine's run sees it, owned by that engine, so a fresh
// engine starts with none.
//
// The Java side runs code on two kinds of threads: the engine's main thread (static calls from the
// launcher) and the device's UI thread (runnables that the main thread posted through an activity).
// JavaSide::Current() gives the same object on both: on the main thread the engine's, made on first
// use; on the UI thread the one of the engine whose main thread posted the running runnable (the UI
// thread holds it while the runnable runs, so it stays valid even if the engine goes meanwhile).
// On any other thread, or with no engine running, there is none.
//
// Threads: Current() as above; State<T>() on any thread (T guards its own data).
#include <map>
#include <memory>
#include <mutex>

namespace android {

class JavaSide {
public:
    static std::shared_ptr<JavaSide> Current();

    // The state of type T (default-constructed on first use).
    template <class T>
    std::shared_ptr<T> State() {
        std::lock_guard lock(mutex_);
        auto& slot = states_[KeyOf<T>()];
        if (!slot) slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

    // Runs `f` with `side` as the UI thread's current Java side (used by the UI thread's loop).
    template <class F>
    static void RunWith(std::shared_ptr<JavaSide> side, F&& f) {
        Scope scope(std::move(side));
        f();
    }

private:
    // One address per type. Not typeid: two stand-ins' state types of one name in anonymous
    // namespaces are different types, yet clang gives them equal type_info names, which libstdc++
    // compares by text.
    template <class T>
    static const void* KeyOf() {
        static const char key = 0;
        return &key;
    }

    class Scope {
    public:
        explicit Scope(std::shared_ptr<JavaSide> side);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<JavaSide> previous_;
    };

    std::mutex mutex_;
    std::map<const void*, std::shared_ptr<void>> states_;
};

}  // namespace android
