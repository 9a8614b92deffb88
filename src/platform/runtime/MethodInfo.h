#pragma once
// A public static method of a loaded module's type, found by name.
//
// Invoke calls it with no target and no arguments. An error thrown inside the module reaches the
// caller: an engine::Exception keeps its type and message, any other exception arrives converted by
// engine::Exception::FromCurrent (a standard exception's text is kept).
//
// Threads: Invoke runs the module's code on the calling thread; the module decides what it allows.
#include <string>

#include "platform/runtime/ModuleAbi.h"

namespace runtime {

class MethodInfo {
public:
    MethodInfo(std::string name, abi::MethodEntry entry) : name_(std::move(name)), entry_(entry) {}

    const std::string& Name() const { return name_; }
    void Invoke() const;

private:
    std::string name_;
    abi::MethodEntry entry_;
};

}  // namespace runtime
