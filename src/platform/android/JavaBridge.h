#pragma once
// The Java bridge of the device build: Java classes by name with static methods and fields, Java
// objects with instance methods, the player's current activity and the device's UI thread.
//
// There is no Java virtual machine here: a "Java class" is a C++ stand-in registered under its fully
// qualified name (JavaRuntime::RegisterClass). The runtime starts with the player class and the
// stand-ins of the SDK helper and the restart helper (SdkHelperStandIn.h, AppRestartStandIn.h).
// Java calling back into the engine goes through engine::SendMessage (platform/engine/Messages.h),
// which delivers on the main loop.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/base/Exception.h"

namespace android {

// Raised for a class, method or field that does not exist and for arguments that do not fit.
ENGINE_DECLARE_EXCEPTION(JavaException, engine::SystemException)

class JavaObject;
using JavaRunnable = std::function<void()>;
// A Java value: null, a string, an int, a long, a boolean, an object or a runnable.
using JavaValue = std::variant<std::monostate, std::string, int32_t, int64_t, bool, std::shared_ptr<JavaObject>,
                               JavaRunnable>;

// Text of a value's kind for error messages ("null", "String", "int" ...).
const char* JavaKindName(const JavaValue& v);

// Argument access for stand-ins: raises JavaException when the argument is missing or of another kind.
const std::string& StringArg(std::span<const JavaValue> args, size_t index, std::string_view method);
int32_t IntArg(std::span<const JavaValue> args, size_t index, std::string_view method);
std::shared_ptr<JavaObject> ObjectArg(std::span<const JavaValue> args, size_t index, std::string_view method);
JavaRunnable RunnableArg(std::span<const JavaValue> args, size_t index, std::string_view method);

// An object on the Java side.
class JavaObject {
public:
    virtual ~JavaObject() = default;
    virtual std::string javaClassName() const = 0;
    // Instance method call; the base raises JavaException (no such method).
    virtual JavaValue Call(const std::string& method, std::span<const JavaValue> args);
};

// A class on the Java side: what a stand-in implements.
class JavaClassImpl {
public:
    virtual ~JavaClassImpl() = default;
    virtual JavaValue CallStatic(const std::string& method, std::span<const JavaValue> args) = 0;
    // Static field read; the base raises JavaException (no such field).
    virtual JavaValue GetStatic(const std::string& field);
};

// The device's UI thread: one worker that runs posted runnables in order. It starts on first use.
// A runnable runs with the Java side of the engine that posted it (JavaSide.h). A runnable's error
// is written to the engine log as an exception and the thread goes on.
class UiThread {
public:
    UiThread() = default;
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    void Post(JavaRunnable runnable);
    // Blocks until every runnable posted so far has run (not from the UI thread itself).
    void WaitIdle();
    bool IsUiThread() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void Loop();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<JavaRunnable> queue_;
    bool running_ = false;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

class JavaRuntime {
public:
    // Registers (or replaces) the class `name`; a null impl removes it.
    static void RegisterClass(const std::string& name, std::shared_ptr<JavaClassImpl> impl);
    static std::shared_ptr<JavaClassImpl> FindClass(std::string_view name);
    static UiThread& uiThread();
};

// A handle on a Java class, as the engine side holds one.
class JavaClass {
public:
    // Raises JavaException ("ClassNotFoundException: <name>") when no such class is registered.
    explicit JavaClass(std::string name);

    const std::string& name() const { return name_; }
    // Static call whose result is ignored.
    void CallStatic(const std::string& method, std::initializer_list<JavaValue> args = {});
    // Static call returning a String; a Java null gives nullopt, another kind raises JavaException.
    std::optional<std::string> CallStaticString(const std::string& method, std::initializer_list<JavaValue> args = {});
    // Static object field; a Java null gives null.
    std::shared_ptr<JavaObject> GetStaticObject(const std::string& field);
    // Releases the handle; later calls raise JavaException.
    void Dispose() { impl_.reset(); }

private:
    JavaClassImpl& impl();
    std::string name_;
    std::shared_ptr<JavaClassImpl> impl_;
};

// The engine's player class on the device: its static field "currentActivity" holds the activity,
// whose method "runOnUiThread" (one runnable) queues the runnable on the UI thread.
class Player {
public:
    static constexpr const char* kClassName = "org.halcyra.player.GamePlayer";
    static constexpr const char* kCurrentActivityField = "currentActivity";
    // The activity the player class hands out (null: none, as before the activity exists).
    static std::shared_ptr<JavaObject> currentActivity();
    static void SetCurrentActivity(std::shared_ptr<JavaObject> activity);
    // A fresh activity object of the player.
    static std::shared_ptr<JavaObject> MakeActivity();
};

}  // namespace android
