#pragma once
// The engine's log: levels, the replaceable log handler and the static entry points.
//
// Every engine log line reaches the installed handler's LogFormat, every exception its LogException.
// Lines may come from any thread; the handler is swapped on the main thread.
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/base/Format.h"

namespace engine {

class Object;

enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };
const char* LogTypeName(LogType t);

class ILogHandler {
public:
    virtual ~ILogHandler() = default;
    virtual void LogFormat(LogType type, Object* context, std::string_view format, std::span<const FormatArg> args) = 0;
    virtual void LogException(Exception& exception, Object* context) = 0;
};

// Text of an exception entry as the default handler writes it: "Type: message" then the stack text.
std::string ExceptionLogText(const Exception& e);

// A handler that formats each entry into one text and hands it to its sinks (terminal, file, tests).
class TextLogHandler : public ILogHandler {
public:
    using Sink = std::function<void(LogType, const std::string&)>;
    void LogFormat(LogType type, Object* context, std::string_view format, std::span<const FormatArg> args) override;
    void LogException(Exception& exception, Object* context) override;
    void AddSink(Sink sink);
    void ClearSinks();

private:
    std::mutex mutex_;
    std::vector<Sink> sinks_;
    void Emit(LogType type, const std::string& text);
};

// Collects entries in memory; for tests and for the host's "show what was logged" needs.
class CapturingLogHandler : public ILogHandler {
public:
    struct Entry {
        LogType type;
        std::string text;
    };
    void LogFormat(LogType type, Object* context, std::string_view format, std::span<const FormatArg> args) override;
    void LogException(Exception& exception, Object* context) override;
    std::vector<Entry> Entries() const;
    std::vector<std::string> Lines() const;
    bool Contains(std::string_view text) const;  // some line equals text
    bool ContainsSubstring(std::string_view text) const;
    size_t Count(LogType type) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

class Debug {
public:
    static std::shared_ptr<ILogHandler> logHandler();
    static void SetLogHandler(std::shared_ptr<ILogHandler> handler);

    static void Log(const FormatArg& message, Object* context = nullptr);
    static void LogWarning(const FormatArg& message, Object* context = nullptr);
    static void LogError(const FormatArg& message, Object* context = nullptr);
    static void LogException(Exception& exception, Object* context = nullptr);
    // Logs whatever exception is in flight (inside a catch block).
    static void LogCurrentException(Object* context = nullptr);
    static void LogFormat(LogType type, Object* context, std::string_view format, std::span<const FormatArg> args);
    static void LogFormat(LogType type, std::string_view format, std::initializer_list<FormatArg> args);
};

}  // namespace engine
