#pragma once
// Shared pieces of the fuzz harnesses (fuzz/<name>.cpp, one input kind each).
//
// A harness feeds one input to a reader and checks more than "no crash": round trips where a writer
// exists, unchanged state after a refused input. A broken check calls FUZZ_CHECK's failure path, which
// prints what failed and aborts, so that libFuzzer keeps the input as a reproducer.
//
// Refusing an input means raising the project's own exception (engine::Exception or derived); any
// other exception leaving a reader (a library's own error, std::bad_alloc ...) is a fault and aborts
// the run with its message. Harnesses run on the main thread of a single-threaded fuzzing process.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "platform/base/Exception.h"

namespace fuzz_support {

[[noreturn]] inline void Fail(const char* condition, const std::string& what, const char* file, int line) {
    std::fprintf(stderr, "\n==fuzz check failed== %s:%d: %s\n  %s\n", file, line, condition, what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline std::string TypeName(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

// Runs `body`; true when it completed, false when it refused the input with the project's own
// exception. Any other exception aborts the run, naming its type and message.
template <class Body>
bool Accepts(Body&& body) {
    try {
        body();
        return true;
    } catch (engine::Exception&) {
        return false;
    } catch (const std::exception& e) {
        Fail("no foreign exception", TypeName(typeid(e)) + " escaped: " + e.what(), __FILE__, __LINE__);
    } catch (...) {
        Fail("no foreign exception", "an exception of unknown type escaped", __FILE__, __LINE__);
    }
}

}  // namespace fuzz_support

// Aborts with `what` (a std::string expression) when `condition` is false.
#define FUZZ_CHECK(condition, what)                                              \
    do {                                                                         \
        if (!(condition)) ::fuzz_support::Fail(#condition, (what), __FILE__, __LINE__); \
    } while (0)
