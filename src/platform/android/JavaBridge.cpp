#include "platform/android/JavaBridge.h"

#include <map>

#include "platform/android/AppRestartStandIn.h"
#include "platform/android/JavaSide.h"
#include "platform/android/SdkHelperStandIn.h"
#include "platform/android/StandInClasses.h"
#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"

namespace android {
namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets FindClass search with a string_view without building a string.
    std::map<std::string, std::shared_ptr<JavaClassImpl>, std::less<>> classes;
};

std::shared_ptr<JavaClassImpl> MakePlayerClass();

// Starts with the classes the device would have.
Registry& Classes() {
    static Registry r;
    static const bool filled = [] {
        r.classes[Player::kClassName] = MakePlayerClass();
        r.classes[AppRestartStandIn::kClassName] = MakeAppRestartClass();
        r.classes[SdkHelperStandIn::kClassName] = MakeSdkHelperClass();
        return true;
    }();
    (void)filled;
    return r;
}

// Accepts an index past the end and reports it as "nothing". A string passed as the restart delay
// reads "IllegalArgumentException: restartApp argument 1 must be an int, got String".
[[noreturn]] void BadArg(std::span<const JavaValue> args, size_t index, std::string_view method, const char* want) {
    std::string got = index < args.size() ? JavaKindName(args[index]) : "nothing";
    throw JavaException("IllegalArgumentException: " + std::string(method) + " argument " + std::to_string(index) +
                        " must be " + want + ", got " + got);
}

std::mutex& ActivityMutex() {
    static std::mutex m;
    return m;
}

class Activity : public JavaObject {
public:
    std::string javaClassName() const override { return std::string(Player::kClassName) + "$Activity"; }
    JavaValue Call(const std::string& method, std::span<const JavaValue> args) override {
        if (method == "runOnUiThread") {
            // Returns as soon as the runnable is queued, without waiting for it to run.
            JavaRuntime::uiThread().Post(RunnableArg(args, 0, method));
            return {};
        }
        return JavaObject::Call(method, args);
    }
};

// Hands out a reference to the slot itself, so callers hold ActivityMutex while they use it. The
// slot starts with an activity and is empty only after SetCurrentActivity was given null.
std::shared_ptr<JavaObject>& ActivitySlot() {
    static std::shared_ptr<JavaObject> activity = std::make_shared<Activity>();
    return activity;
}

class PlayerClass : public JavaClassImpl {
public:
    JavaValue CallStatic(const std::string& method, std::span<const JavaValue>) override {
        throw JavaException("NoSuchMethodError: " + std::string(Player::kClassName) + "." + method);
    }
    JavaValue GetStatic(const std::string& field) override {
        if (field == Player::kCurrentActivityField) {
            auto a = Player::currentActivity();
            // No activity becomes a Java null, not an Object holding a null pointer, so kind tests
            // such as the one in GetStaticObject recognise it.
            return a ? JavaValue(a) : JavaValue();
        }
        return JavaClassImpl::GetStatic(field);
    }
};

std::shared_ptr<JavaClassImpl> MakePlayerClass() { return std::make_shared<PlayerClass>(); }

}  // namespace

const char* JavaKindName(const JavaValue& v) {
    // The numbers follow the order of the alternatives in JavaValue; a change there needs the same
    // change here.
    switch (v.index()) {
        case 0: return "null";
        case 1: return "String";
        case 2: return "int";
        case 3: return "long";
        case 4: return "boolean";
        case 5: return "Object";
        default: return "Runnable";
    }
}

// The reference points into `args` and is valid only as long as that array.
const std::string& StringArg(std::span<const JavaValue> args, size_t index, std::string_view method) {
    if (index >= args.size() || !std::holds_alternative<std::string>(args[index])) BadArg(args, index, method, "a String");
    return std::get<std::string>(args[index]);
}

int32_t IntArg(std::span<const JavaValue> args, size_t index, std::string_view method) {
    if (index >= args.size() || !std::holds_alternative<int32_t>(args[index])) BadArg(args, index, method, "an int");
    return std::get<int32_t>(args[index]);
}

std::shared_ptr<JavaObject> ObjectArg(std::span<const JavaValue> args, size_t index, std::string_view method) {
    if (index >= args.size()) BadArg(args, index, method, "an Object");
    // A Java null is accepted and gives a null pointer; a missing argument raises above.
    if (std::holds_alternative<std::monostate>(args[index])) return nullptr;
    if (!std::holds_alternative<std::shared_ptr<JavaObject>>(args[index])) BadArg(args, index, method, "an Object");
    return std::get<std::shared_ptr<JavaObject>>(args[index]);
}

JavaRunnable RunnableArg(std::span<const JavaValue> args, size_t index, std::string_view method) {
    // An empty function is refused here, at the caller, because calling it later on the UI thread
    // would throw.
    if (index >= args.size() || !std::holds_alternative<JavaRunnable>(args[index]) ||
        !std::get<JavaRunnable>(args[index]))
        BadArg(args, index, method, "a Runnable");
    return std::get<JavaRunnable>(args[index]);
}

JavaValue JavaObject::Call(const std::string& method, std::span<const JavaValue>) {
    throw JavaException("NoSuchMethodError: " + javaClassName() + "." + method);
}

JavaValue JavaClassImpl::GetStatic(const std::string& field) {
    throw JavaException("NoSuchFieldError: " + field);
}

// ------------------------------------------------------------------ UI thread

UiThread::~UiThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    // The worker finishes what is still queued before it ends, so this can block for a while.
    // Without any Post there is no thread to join.
    if (worker_.joinable()) worker_.join();
}

void UiThread::Post(JavaRunnable runnable) {
    // The runnable runs with the Java side of the engine that posts it (JavaSide.h).
    JavaRunnable bound = [side = JavaSide::Current(), runnable = std::move(runnable)] {
        JavaSide::RunWith(side, runnable);
    };
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(bound));
        if (!running_) {
            running_ = true;
            worker_ = std::thread([this] { Loop(); });
        }
    }
    wake_.notify_one();
}

void UiThread::WaitIdle() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last runnable has already left it while it is still
    // running, which busy_ shows.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void UiThread::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping with nothing left
        JavaRunnable r = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        engine::Guarded(r);
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
}

// ------------------------------------------------------------------ runtime and handles

void JavaRuntime::RegisterClass(const std::string& name, std::shared_ptr<JavaClassImpl> impl) {
    auto& r = Classes();
    std::lock_guard lock(r.mutex);
    // Handles that already hold a replaced or removed implementation keep it alive and go on using
    // it.
    if (impl) r.classes[name] = std::move(impl);
    else r.classes.erase(name);
}

std::shared_ptr<JavaClassImpl> JavaRuntime::FindClass(std::string_view name) {
    auto& r = Classes();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second;
}

UiThread& JavaRuntime::uiThread() {
    static UiThread t;
    return t;
}

// The lookup reads name_, which works because name_ is declared before impl_ and so is initialised
// first.
JavaClass::JavaClass(std::string name) : name_(std::move(name)), impl_(JavaRuntime::FindClass(name_)) {
    if (!impl_) throw JavaException("ClassNotFoundException: " + name_);
}

JavaClassImpl& JavaClass::impl() {
    // The handle is empty only after Dispose, as the constructor raises when it finds no class.
    if (!impl_) throw JavaException("the handle of " + name_ + " has been released");
    return *impl_;
}

void JavaClass::CallStatic(const std::string& method, std::initializer_list<JavaValue> args) {
    // The span refers to the caller's temporary list, so an implementation must copy whatever it
    // keeps beyond the call.
    impl().CallStatic(method, std::span<const JavaValue>(args.begin(), args.size()));
}

std::optional<std::string> JavaClass::CallStaticString(const std::string& method, std::initializer_list<JavaValue> args) {
    JavaValue v = impl().CallStatic(method, std::span<const JavaValue>(args.begin(), args.size()));
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    if (!std::holds_alternative<std::string>(v))
        throw JavaException(name_ + "." + method + " returned " + JavaKindName(v) + ", not a String");
    return std::get<std::string>(std::move(v));
}

std::shared_ptr<JavaObject> JavaClass::GetStaticObject(const std::string& field) {
    JavaValue v = impl().GetStatic(field);
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    if (!std::holds_alternative<std::shared_ptr<JavaObject>>(v))
        throw JavaException(name_ + "." + field + " is a " + JavaKindName(v) + ", not an Object");
    return std::get<std::shared_ptr<JavaObject>>(std::move(v));
}

// ------------------------------------------------------------------ player

std::shared_ptr<JavaObject> Player::currentActivity() {
    // The pointer is copied under the lock, so the caller's activity stays alive even if another
    // thread replaces it.
    std::lock_guard lock(ActivityMutex());
    return ActivitySlot();
}

void Player::SetCurrentActivity(std::shared_ptr<JavaObject> activity) {
    std::lock_guard lock(ActivityMutex());
    ActivitySlot() = std::move(activity);
}

// The new activity is not made current; that takes SetCurrentActivity.
std::shared_ptr<JavaObject> Player::MakeActivity() { return std::make_shared<Activity>(); }

}  // namespace android
