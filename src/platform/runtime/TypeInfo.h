#pragma once
// A type of a loaded module, with its public static methods by name.
//
// Threads: read-only after the module was loaded; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/MethodInfo.h"

namespace runtime {

class TypeInfo {
public:
    TypeInfo(std::string name, std::vector<MethodInfo> methods) : name_(std::move(name)), methods_(std::move(methods)) {}

    // The exact name, namespace included ("Main" for a type in no namespace).
    const std::string& Name() const { return name_; }
    // The public static method named exactly `name`, or null.
    const MethodInfo* GetMethod(std::string_view name) const {
        for (const auto& m : methods_)
            if (m.Name() == name) return &m;
        return nullptr;
    }
    const std::vector<MethodInfo>& Methods() const { return methods_; }

private:
    std::string name_;
    std::vector<MethodInfo> methods_;
};

}  // namespace runtime
