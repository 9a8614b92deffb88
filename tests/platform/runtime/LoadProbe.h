#pragma once
// Loads a module image through the module runtime (checks, the dynamic loader, the descriptor) in the
// calling process and tells how the load ended by its return value, for a child process of
// testing_support::ChildProcesses: the parent reads the code and the child's report.
//
// A fault inside the module's own code (the load runs its static initialisers) ends the child with
// kModuleCodeFault; a fault anywhere else, inside the dynamic loader above all, ends it by its signal.
// So does an exception thrown by the module's code that ends in std::terminate (it escapes a noexcept
// frame, or the module's unwind tables do not lead past its own frames); one thrown by any other code
// ends the child by SIGABRT, as std::terminate does.
// The dynamic loader's own fatal errors end the process with exit code 127.
//
// Threads: the child's one thread.
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <span>
#include <string>

#include "platform/base/Exception.h"
#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ModuleRuntime.h"

namespace runtime_test {

enum ProbeEnd : int {
    kLoaded = 0,
    kRefused = 1,         // runtime::BadImageFormatException
    kOtherError = 2,      // another engine::Exception
    kForeignError = 3,    // any other exception
    kModuleCodeFault = 4  // a signal inside the module's own code
};

namespace probe_detail {
// Writes for the signal handler, which may not allocate: no stdio there.
inline void Say(const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(2, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}
inline void SayNumber(uintptr_t value, unsigned base) {
    char digits[2 + 2 * sizeof(uintptr_t) + 1];
    char* at = digits + sizeof digits - 1;
    *at = '\0';
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (base == 16) {
        *--at = 'x';
        *--at = '0';
    }
    Say(at);
}

// Modules are opened through their memory file's descriptor path.
inline bool InModule(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr && std::strncmp(info.dli_fname, "/proc/self/fd/", 14) == 0;
}

inline void OnFault(int sig, siginfo_t*, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    void* pc = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    void* pc = reinterpret_cast<void*>(uc->uc_mcontext.pc);
#endif
    Dl_info info{};
    const bool found = dladdr(pc, &info) != 0 && info.dli_fname != nullptr;
    const bool module = found && InModule(pc);
    // A jump to an address where nothing is mapped (a pointer the module's relocations made, called by
    // the module's code) faults outside every object: the caller tells whose code it was.
    bool calledFromModule = false;
    if (!found) {
#if defined(__x86_64__)
        const void* caller = *reinterpret_cast<void* const*>(uc->uc_mcontext.gregs[REG_RSP]);  // the return address pushed
#elif defined(__aarch64__)
        const void* caller = reinterpret_cast<void*>(uc->uc_mcontext.regs[30]);
#endif
        calledFromModule = InModule(caller);
    }
    Say("signal ");
    SayNumber(static_cast<uintptr_t>(sig), 10);
    Say(" at ");
    SayNumber(reinterpret_cast<uintptr_t>(pc), 16);
    Say(" in ");
    Say(module ? "the module's code" : calledFromModule ? "nothing, called from the module's code" : found ? info.dli_fname : "?");
    Say("\n");
    if (module || calledFromModule) _exit(kModuleCodeFault);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Which code threw the exception that std::terminate ends: past the handler's own frames (and those of
// a sanitizer's backtrace interceptor before them), the innermost frame that is neither in a shared
// library of the system (the C++ runtime, the unwinder, the C library, a sanitizer's runtime) nor one of
// the sanitizers' interceptors built into the program (a throw from a module reaches __cxa_throw through
// them).
inline bool ThrownByModule() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    Dl_info self{};
    dladdr(reinterpret_cast<const void*>(&ThrownByModule), &self);
    enum { kBeforeHandler, kInHandler, kPastHandler } at = kBeforeHandler;
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) return false;
        const bool inProgram = info.dli_fbase == self.dli_fbase;
        if (at == kBeforeHandler && !inProgram) continue;
        if (at != kPastHandler && inProgram) {
            at = kInHandler;
            continue;
        }
        at = kPastHandler;
        if (InModule(frames[i])) return true;
        if (!inProgram) continue;
        if (info.dli_sname != nullptr && std::strstr(info.dli_sname, "interceptor") != nullptr) continue;
        return false;
    }
    return false;
}

[[noreturn]] inline void OnTerminate() {
    const bool module = ThrownByModule();
    Say(module ? "std::terminate for an exception thrown by the module's code\n" : "std::terminate\n");
    if (module) _exit(kModuleCodeFault);
    signal(SIGABRT, SIG_DFL);
    abort();
}
}  // namespace probe_detail

inline int ProbeLoad(std::span<const uint8_t> image) {
    struct sigaction action {};
    action.sa_sigaction = &probe_detail::OnFault;
    action.sa_flags = SA_SIGINFO;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigaction(sig, &action, nullptr);
    std::set_terminate(&probe_detail::OnTerminate);
    try {
        runtime::ModuleRuntime rt;
        auto assembly = rt.LoadAssembly(image);
        dprintf(2, "loaded %s\n", assembly->Name().c_str());
        return kLoaded;
    } catch (const runtime::BadImageFormatException& e) {
        dprintf(2, "%s\n", e.Message().c_str());
        return kRefused;
    } catch (const engine::Exception& e) {
        dprintf(2, "%s: %s\n", e.TypeName(), e.Message().c_str());
        return kOtherError;
    } catch (const std::exception& e) {
        dprintf(2, "foreign exception: %s\n", e.what());
        return kForeignError;
    }
}

}  // namespace runtime_test
