/*
 * Sends log calls to one replaceable handler and implements two handlers. The static Debug
 * functions fetch the current handler under g_handlerMutex, then call it with that lock released,
 * so a handler may itself log or be swapped meanwhile. TextLogHandler turns an entry into text and
 * passes it to its sinks; CapturingLogHandler stores the text for later queries. Each handler
 * guards its own list with its own mutex.
 */
#include "platform/base/Debug.h"

#include <cstdio>

namespace engine {
namespace {

std::mutex g_handlerMutex;

// Takes no lock itself: callers hold g_handlerMutex while they use the returned reference. The
// default handler is built at first use, so logging during static initialization also finds one.
std::shared_ptr<ILogHandler>& HandlerSlot() {
    static std::shared_ptr<ILogHandler> handler = [] {
        auto h = std::make_shared<TextLogHandler>();
        h->AddSink([](LogType type, const std::string& text) {
            FILE* out = (type == LogType::Log) ? stdout : stderr;
            std::fprintf(out, "%s\n", text.c_str());
        });
        return h;
    }();
    return handler;
}

// A pattern that Format rejects is logged as it stands instead of throwing into the code that
// logs: "{1}" with a single argument yields the text "{1}".
std::string SafeFormat(std::string_view format, std::span<const FormatArg> args) {
    try {
        return Format(format, args);
    } catch (const std::exception&) {
        return std::string(format);
    }
}

}  // namespace

const char* LogTypeName(LogType t) {
    switch (t) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

std::string ExceptionLogText(const Exception& e) {
    std::string text = e.ToString();
    if (!e.StackTrace().empty()) text += "\n" + e.StackTrace();
    return text;
}

void TextLogHandler::LogFormat(LogType type, Object*, std::string_view format, std::span<const FormatArg> args) {
    Emit(type, SafeFormat(format, args));
}

// The exception text bypasses Format, so braces in a message or stack stay as they are.
void TextLogHandler::LogException(Exception& exception, Object*) { Emit(LogType::Exception, ExceptionLogText(exception)); }

void TextLogHandler::AddSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sinks_.push_back(std::move(sink));
}

void TextLogHandler::ClearSinks() {
    std::lock_guard lock(mutex_);
    sinks_.clear();
}

// Sinks run with mutex_ held, which keeps entries from different threads in one order for all
// sinks. A sink must therefore not log to this handler or change its sinks, as the mutex is not
// recursive.
void TextLogHandler::Emit(LogType type, const std::string& text) {
    std::lock_guard lock(mutex_);
    for (auto& s : sinks_) s(type, text);
}

void CapturingLogHandler::LogFormat(LogType type, Object*, std::string_view format, std::span<const FormatArg> args) {
    // The text is built before locking, so the mutex covers only the append.
    std::string text = SafeFormat(format, args);
    std::lock_guard lock(mutex_);
    entries_.push_back({type, std::move(text)});
}

void CapturingLogHandler::LogException(Exception& exception, Object*) {
    std::string text = ExceptionLogText(exception);
    std::lock_guard lock(mutex_);
    entries_.push_back({LogType::Exception, std::move(text)});
}

std::vector<CapturingLogHandler::Entry> CapturingLogHandler::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> CapturingLogHandler::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(e.text);
    return out;
}

bool CapturingLogHandler::Contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e.text == text) return true;
    return false;
}

bool CapturingLogHandler::ContainsSubstring(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
        if (e.text.find(text) != std::string::npos) return true;
    return false;
}

size_t CapturingLogHandler::Count(LogType type) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (auto& e : entries_) n += e.type == type;
    return n;
}

void CapturingLogHandler::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

// Returns a shared_ptr copy, which keeps the handler alive for a caller even if another one is
// installed during the call.
std::shared_ptr<ILogHandler> Debug::logHandler() {
    std::lock_guard lock(g_handlerMutex);
    return HandlerSlot();
}

// A null handler is allowed and turns logging off, since the callers test the pointer.
void Debug::SetLogHandler(std::shared_ptr<ILogHandler> handler) {
    std::lock_guard lock(g_handlerMutex);
    HandlerSlot() = std::move(handler);
}

void Debug::LogFormat(LogType type, Object* context, std::string_view format, std::span<const FormatArg> args) {
    auto h = logHandler();
    if (h) h->LogFormat(type, context, format, args);
}

void Debug::LogFormat(LogType type, std::string_view format, std::initializer_list<FormatArg> args) {
    LogFormat(type, nullptr, format, std::span<const FormatArg>(args.begin(), args.size()));
}

// The message travels as an argument to "{0}" and not as the pattern, so a text such as "bad {x}"
// is printed unchanged. LogWarning and LogError do the same.
void Debug::Log(const FormatArg& message, Object* context) {
    LogFormat(LogType::Log, context, "{0}", std::span<const FormatArg>(&message, 1));
}

void Debug::LogWarning(const FormatArg& message, Object* context) {
    LogFormat(LogType::Warning, context, "{0}", std::span<const FormatArg>(&message, 1));
}

void Debug::LogError(const FormatArg& message, Object* context) {
    LogFormat(LogType::Error, context, "{0}", std::span<const FormatArg>(&message, 1));
}

void Debug::LogException(Exception& exception, Object* context) {
    auto h = logHandler();
    if (h) h->LogException(exception, context);
}

void Debug::LogCurrentException(Object* context) {
    auto e = Exception::FromCurrent();
    // Null when no exception is in flight; then nothing is logged.
    if (e) LogException(*e, context);
}

}  // namespace engine
