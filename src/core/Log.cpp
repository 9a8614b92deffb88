/*
 * Writes time-stamped log lines behind static switches and implements an engine log handler that
 * filters entries before a wrapped handler gets them. The shorter Log, LogWarning and LogError
 * overloads add a type or a null context and end in one of two full Log overloads, which test the
 * filter, build the arguments and call Forward. Exceptions take their own path: script traces are
 * merged into the exception first, then the wrapped handler's LogException receives it.
 */
#include "core/Log.h"

#include <algorithm>
#include <vector>

#include "core/Tools.h"

namespace Halcyra::Core {
namespace {

// From the 64-bit milliseconds, so the stamp keeps counting after 24.8 days.
std::string Stamp() { return std::to_string(Tools::realtimeSinceStartupMs64() % 100000); }

}  // namespace

void Log::Print(const engine::FormatArg& message) {
    if (!isLog) return;
    // The stamp is the millisecond clock modulo 100000, so it starts over every 100 seconds and
    // has no padding: 123456 ms prints 23456, and 200007 ms prints 7.
    engine::Debug::Log("[Halcyra" + Stamp() + "]" + message.ToString());
}

void Log::PrintInfo(const engine::FormatArg& message) {
    if (!isLogInfo) return;
    // The prefix equals the one Print uses; only the switch tells the two levels apart.
    engine::Debug::Log("[Halcyra" + Stamp() + "]" + message.ToString());
}

void Log::PrintWarning(const engine::FormatArg& message) {
    if (!isLogWarning) return;
    // The colour tag closes before the message, so only the prefix is tinted.
    engine::Debug::LogWarning("<color=#ffa673>[Halcyra Warnning" + Stamp() + "]</color> " + message.ToString());
}

void Log::PrintError(const engine::FormatArg& message) {
    if (!isLogError) return;
    engine::Debug::LogError("<color=#db4259>[Halcyra Error" + Stamp() + "]</color> " + message.ToString());
}

// ------------------------------------------------------------------ Logger

Logger::Logger(std::shared_ptr<engine::ILogHandler> handler) : Logger(std::move(handler), true) {}

// A null handler is accepted: Forward and LogException test for it and then drop the entry.
Logger::Logger(std::shared_ptr<engine::ILogHandler> handler, bool stackTextWritable)
    : logHandler_(std::move(handler)), stackTextWritable_(stackTextWritable) {}

// Exception entries pass whenever logging is enabled, whatever the filter. Other types pass when
// their numeric value is not above the filter's, so the order of the LogType values matters here.
// A filter of Exception is handled apart from that comparison and blocks all other types.
bool Logger::IsLogTypeAllowed(LogType type) const {
    if (!logEnabled_) return false;
    if (type == LogType::Exception) return true;
    return filterLogType_ != LogType::Exception && static_cast<int>(type) <= static_cast<int>(filterLogType_);
}

std::string Logger::MessageText(const engine::FormatArg& message) {
    return message.IsNull() ? "Null" : message.ToString();
}

// Applies no filter itself, so callers test IsLogTypeAllowed first. In the Log overloads args
// views a local array, which is valid only until the handler returns.
void Logger::Forward(LogType type, engine::Object* context, std::string_view format,
                     std::span<const engine::FormatArg> args) {
    if (logHandler_) logHandler_->LogFormat(type, context, format, args);
}

void Logger::Log(LogType type, const engine::FormatArg& message) { Log(type, message, nullptr); }

void Logger::Log(LogType type, const engine::FormatArg& message, engine::Object* context) {
    if (!IsLogTypeAllowed(type)) return;
    // Built after the filter test, so a rejected entry never has its message turned into text.
    engine::FormatArg a[] = {MessageText(message)};
    Forward(type, context, KNoTagFormat, a);
}

void Logger::Log(LogType type, const std::string& tag, const engine::FormatArg& message) {
    Log(type, tag, message, nullptr);
}

void Logger::Log(LogType type, const std::string& tag, const engine::FormatArg& message, engine::Object* context) {
    if (!IsLogTypeAllowed(type)) return;
    // The order matches KTagFormat: tag "Net" with message "up" comes out as "Net: up".
    engine::FormatArg a[] = {tag, MessageText(message)};
    Forward(type, context, KTagFormat, a);
}

void Logger::Log(const engine::FormatArg& message) { Log(LogType::Log, message, nullptr); }
void Logger::Log(const std::string& tag, const engine::FormatArg& message) { Log(LogType::Log, tag, message, nullptr); }
void Logger::Log(const std::string& tag, const engine::FormatArg& message, engine::Object* context) {
    Log(LogType::Log, tag, message, context);
}
void Logger::LogWarning(const std::string& tag, const engine::FormatArg& message) {
    Log(LogType::Warning, tag, message, nullptr);
}
void Logger::LogWarning(const std::string& tag, const engine::FormatArg& message, engine::Object* context) {
    Log(LogType::Warning, tag, message, context);
}
void Logger::LogError(const std::string& tag, const engine::FormatArg& message) {
    Log(LogType::Error, tag, message, nullptr);
}
void Logger::LogError(const std::string& tag, const engine::FormatArg& message, engine::Object* context) {
    Log(LogType::Error, tag, message, context);
}

void Logger::LogFormat(LogType type, std::string_view format, std::span<const engine::FormatArg> args) {
    LogFormat(type, nullptr, format, args);
}

void Logger::LogFormat(LogType type, engine::Object* context, std::string_view format,
                       std::span<const engine::FormatArg> args) {
    // The format and its arguments go on unexpanded; the wrapped handler does the formatting.
    if (!IsLogTypeAllowed(type)) return;
    Forward(type, context, format, args);
}

void Logger::LogException(engine::Exception& exception) { LogException(exception, nullptr); }

// Only the enabled switch is tested, which agrees with IsLogTypeAllowed letting exceptions through
// any filter. The merge has to come before the forward, since the handler reads the exception
// itself.
void Logger::LogException(engine::Exception& exception, engine::Object* context) {
    if (!logEnabled_) return;
    MergeScriptTraces(exception);
    if (logHandler_) logHandler_->LogException(exception, context);
}

// Collects traces from the outer exception inwards and stops at the first one without a trace.
// With A wrapping B wrapping C, all carrying traces, the text reads C, B, A; if B has none, only
// A's is used.
void Logger::MergeScriptTraces(engine::Exception& exception) {
    auto present = [](const engine::Exception& e) {
        auto it = e.Data().find("StackTrace");
        return it != e.Data().end() && it->second.has_value();
    };
    // Without a trace on the outer exception nothing is merged, even if an inner one has a trace.
    if (!present(exception)) return;
    std::vector<const engine::Exception*> chain;
    const engine::Exception* cur = &exception;
    // The limit of 20 ends the walk if inner exceptions form a loop of several links; the test
    // below catches one that links to itself.
    while (cur && present(*cur) && chain.size() < 20) {
        chain.push_back(cur);
        const engine::Exception* next = cur->InnerException().get();
        if (next == cur) break;
        cur = next;
    }
    std::reverse(chain.begin(), chain.end());
    std::string joined;
    bool first = true;
    for (auto* e : chain) {
        // The lookup cannot throw, because an exception joins the chain only after its key was
        // found.
        auto& v = e->Data().at("StackTrace");
        if (!v) continue;
        if (!first) joined += "\n\n";
        joined += *v;
        first = false;
    }
    if (stackTextWritable_) {
        // The old stack text is read while the new one is being built, so it survives below the
        // script traces.
        exception.SetStackTrace("==========Script StackTrace==========\n" + joined +
                                "\n\n==========Normal StackTrace=========\n" + exception.StackTrace());
    } else {
        // Through the engine log, so the installed handler's filter applies.
        engine::Debug::LogError("下面的报错的额外信息：\n==========Script StackTrace==========\n" + joined);
    }
}

}  // namespace Halcyra::Core
