/*
 * Turns the raw descriptor of a module into an owned Assembly, refusing it at the first fault. The
 * walk goes from the versions to the module's names, then through the type table and the method
 * table of each type. Counts and table pointers are checked before the loops that rely on them.
 * Names are copied as they are met, and a refusal throws, so a half-filled Assembly never reaches
 * the caller.
 */
#include "platform/runtime/Assembly.h"

#include <cstring>
#include <set>

#include "platform/runtime/BadImageFormatException.h"

namespace runtime {

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw BadImageFormatException("module descriptor: " + why); }

std::string CopyName(const char* name, const std::string& what) {
    if (name == nullptr) Refuse(what + " is null");
    // Looks at no more than one byte past the limit, so a name without a terminator cannot make
    // the scan run on. A result of limit + 1 means too long.
    const size_t length = strnlen(name, abi::kMaxNameLength + 1);
    if (length > abi::kMaxNameLength) Refuse(what + " is longer than " + std::to_string(abi::kMaxNameLength) + " bytes");
    if (length == 0) Refuse(what + " is empty");
    return std::string(name, length);
}

}  // namespace

Assembly Assembly::FromDescriptor(const abi::ModuleDescriptor& d) {
    // The versions come first: the remaining fields are read only once the descriptor claims the
    // layout this launcher was built with.
    if (d.formatVersion != abi::kFormatVersion)
        Refuse("format version " + std::to_string(d.formatVersion) + ", this launcher reads " +
               std::to_string(abi::kFormatVersion));
    if (d.interfaceVersion != abi::kInterfaceVersion)
        Refuse("built for interface version " + std::to_string(d.interfaceVersion) + ", this launcher offers " +
               std::to_string(abi::kInterfaceVersion));
    Assembly a;
    a.name_ = CopyName(d.name, "module name");
    a.fullName_ = CopyName(d.fullName, "full name");
    if (d.typeCount > abi::kMaxTypes)
        Refuse(std::to_string(d.typeCount) + " types, at most " + std::to_string(abi::kMaxTypes) + " allowed");
    // A null table is accepted with a count of zero, since the loop then never touches it.
    if (d.typeCount > 0 && d.types == nullptr) Refuse("type table is null");
    std::set<std::string, std::less<>> typeNames;
    a.types_.reserve(d.typeCount);
    for (uint32_t i = 0; i < d.typeCount; ++i) {
        const abi::TypeDesc& t = d.types[i];
        std::string typeName = CopyName(t.name, "name of type " + std::to_string(i));
        // The set takes its own copy, so typeName stays whole for the messages below and for the
        // move at the end of the loop body.
        if (!typeNames.insert(typeName).second) Refuse("type \"" + typeName + "\" listed twice");
        if (t.methodCount > abi::kMaxMethodsPerType)
            Refuse("type \"" + typeName + "\" lists " + std::to_string(t.methodCount) + " methods, at most " +
                   std::to_string(abi::kMaxMethodsPerType) + " allowed");
        if (t.methodCount > 0 && t.methods == nullptr) Refuse("method table of type \"" + typeName + "\" is null");
        std::vector<MethodInfo> methods;
        methods.reserve(t.methodCount);
        // Made anew for each type: two types may share a method name, but one type cannot list a
        // name twice, so there are no overloads.
        std::set<std::string, std::less<>> methodNames;
        for (uint32_t j = 0; j < t.methodCount; ++j) {
            const abi::MethodDesc& m = t.methods[j];
            std::string methodName = CopyName(m.name, "name of method " + std::to_string(j) + " of type \"" + typeName + "\"");
            if (m.invoke == nullptr) Refuse("method \"" + typeName + "." + methodName + "\" has no entry");
            if (!methodNames.insert(methodName).second)
                Refuse("method \"" + typeName + "." + methodName + "\" listed twice");
            methods.emplace_back(std::move(methodName), m.invoke);
        }
        a.types_.emplace_back(std::move(typeName), std::move(methods));
    }
    return a;
}

}  // namespace runtime
