#pragma once
// The framework's logging facade and the engine log handler that wraps the engine's own.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Debug.h"

namespace Halcyra::Core {

using engine::LogType;

// Tagged log lines behind four switches. Each switch is tested before the clock is read or the line
// is built, so a disabled level costs one test.
class Log {
public:
    static inline bool isLog = true;
    static inline bool isLogInfo = true;
    static inline bool isLogWarning = true;
    static inline bool isLogError = true;

    static void Print(const engine::FormatArg& message);
    static void PrintInfo(const engine::FormatArg& message);
    static void PrintWarning(const engine::FormatArg& message);
    static void PrintError(const engine::FormatArg& message);
};

// Filters engine log entries and merges script stack traces that exceptions carry in their data
// under "StackTrace" into their stack text, then forwards to the wrapped handler.
class Logger : public engine::ILogHandler {
public:
    static constexpr const char* KNoTagFormat = "{0}";
    static constexpr const char* KTagFormat = "{0}: {1}";

    explicit Logger(std::shared_ptr<engine::ILogHandler> handler);
    // For hosts where exceptions' stack text cannot be written: the merged traces go to an extra line.
    Logger(std::shared_ptr<engine::ILogHandler> handler, bool stackTextWritable);

    const std::shared_ptr<engine::ILogHandler>& logHandler() const { return logHandler_; }
    void set_logHandler(std::shared_ptr<engine::ILogHandler> h) { logHandler_ = std::move(h); }
    bool logEnabled() const { return logEnabled_; }
    void set_logEnabled(bool e) { logEnabled_ = e; }
    LogType filterLogType() const { return filterLogType_; }
    void set_filterLogType(LogType t) { filterLogType_ = t; }

    bool IsLogTypeAllowed(LogType type) const;

    void Log(LogType type, const engine::FormatArg& message);
    void Log(LogType type, const engine::FormatArg& message, engine::Object* context);
    void Log(LogType type, const std::string& tag, const engine::FormatArg& message);
    void Log(LogType type, const std::string& tag, const engine::FormatArg& message, engine::Object* context);
    void Log(const engine::FormatArg& message);
    void Log(const std::string& tag, const engine::FormatArg& message);
    void Log(const std::string& tag, const engine::FormatArg& message, engine::Object* context);
    void LogWarning(const std::string& tag, const engine::FormatArg& message);
    void LogWarning(const std::string& tag, const engine::FormatArg& message, engine::Object* context);
    void LogError(const std::string& tag, const engine::FormatArg& message);
    void LogError(const std::string& tag, const engine::FormatArg& message, engine::Object* context);
    void LogFormat(LogType type, std::string_view format, std::span<const engine::FormatArg> args);

    // Log-handler entries.
    void LogFormat(LogType type, engine::Object* context, std::string_view format,
                   std::span<const engine::FormatArg> args) override;
    void LogException(engine::Exception& exception, engine::Object* context) override;
    void LogException(engine::Exception& exception);

    // "Null" for an absent message, else the message's invariant text.
    static std::string MessageText(const engine::FormatArg& message);

private:
    void Forward(LogType type, engine::Object* context, std::string_view format,
                 std::span<const engine::FormatArg> args);
    void MergeScriptTraces(engine::Exception& exception);

    std::shared_ptr<engine::ILogHandler> logHandler_;
    bool logEnabled_ = true;
    LogType filterLogType_ = LogType::Log;
    bool stackTextWritable_ = true;
};

}  // namespace Halcyra::Core
