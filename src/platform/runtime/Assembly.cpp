#include "platform/runtime/Assembly.h"

#include <cstring>
#include <set>

#include "platform/base/LogEscape.h"
#include "platform/runtime/BadImageFormatException.h"

namespace runtime {

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw BadImageFormatException("module descriptor: " + why); }

std::string CopyName(const char* name, const std::string& what, const ModuleMemory& memory) {
    if (name == nullptr) Refuse(what + " is null");
    const size_t readable = memory.ReadableFrom(name);
    if (readable == 0) Refuse(what + " lies outside the module");
    const size_t length = ModuleMemory::LengthWithin(name, std::min<size_t>(readable, abi::kMaxNameLength + 1));
    if (length > abi::kMaxNameLength) Refuse(what + " is longer than " + std::to_string(abi::kMaxNameLength) + " bytes");
    if (length == readable) Refuse(what + " does not end inside the module");
    if (length == 0) Refuse(what + " is empty");
    std::string copy(length, '\0');
    memory.Copy(name, length, copy.data());
    return copy;
}

// A copy of the table of `count` records at `table`, once the whole table lies inside the module.
template <class T>
std::vector<T> CopyTable(const T* table, uint32_t count, const std::string& what, const ModuleMemory& memory) {
    if (count == 0) return {};
    if (table == nullptr) Refuse(what + " is null");
    std::vector<T> copy(count);
    if (!memory.Copy(table, sizeof(T) * count, copy.data())) Refuse(what + " lies outside the module");
    return copy;
}

}  // namespace

Assembly Assembly::FromDescriptor(const void* descriptor, const ModuleMemory& memory) {
    abi::ModuleDescriptor d;
    if (!memory.Copy(descriptor, sizeof d, &d)) Refuse("the descriptor lies outside the module");
    if (d.formatVersion != abi::kFormatVersion)
        Refuse("format version " + std::to_string(d.formatVersion) + ", this launcher reads " +
               std::to_string(abi::kFormatVersion));
    if (d.interfaceVersion != abi::kInterfaceVersion)
        Refuse("built for interface version " + std::to_string(d.interfaceVersion) + ", this launcher offers " +
               std::to_string(abi::kInterfaceVersion));
    Assembly a;
    a.name_ = CopyName(d.name, "module name", memory);
    a.fullName_ = CopyName(d.fullName, "full name", memory);
    if (d.typeCount > abi::kMaxTypes)
        Refuse(std::to_string(d.typeCount) + " types, at most " + std::to_string(abi::kMaxTypes) + " allowed");
    const std::vector<abi::TypeDesc> types = CopyTable(d.types, d.typeCount, "type table", memory);
    std::set<std::string, std::less<>> typeNames;
    a.types_.reserve(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        const abi::TypeDesc& t = types[i];
        std::string typeName = CopyName(t.name, "name of type " + std::to_string(i), memory);
        const std::string shownType = engine::EscapeForLog(typeName);  // the module's bytes, in an error text
        if (!typeNames.insert(typeName).second) Refuse("type \"" + shownType + "\" listed twice");
        if (t.methodCount > abi::kMaxMethodsPerType)
            Refuse("type \"" + shownType + "\" lists " + std::to_string(t.methodCount) + " methods, at most " +
                   std::to_string(abi::kMaxMethodsPerType) + " allowed");
        const std::vector<abi::MethodDesc> table =
            CopyTable(t.methods, t.methodCount, "method table of type \"" + shownType + "\"", memory);
        std::vector<MethodInfo> methods;
        methods.reserve(table.size());
        std::set<std::string, std::less<>> methodNames;
        for (size_t j = 0; j < table.size(); ++j) {
            const abi::MethodDesc& m = table[j];
            std::string methodName =
                CopyName(m.name, "name of method " + std::to_string(j) + " of type \"" + shownType + "\"", memory);
            // Built only for a refusal: a module lists thousands of methods that pass.
            const auto shownMethod = [&] { return shownType + "." + engine::EscapeForLog(methodName); };
            if (m.invoke == nullptr) Refuse("method \"" + shownMethod() + "\" has no entry");
            if (!memory.Executable(reinterpret_cast<const void*>(m.invoke)))
                Refuse("the entry of method \"" + shownMethod() + "\" lies outside the module's code");
            if (!methodNames.insert(methodName).second)
                Refuse("method \"" + shownMethod() + "\" listed twice");
            methods.emplace_back(std::move(methodName), m.invoke);
        }
        a.types_.emplace_back(std::move(typeName), std::move(methods));
    }
    return a;
}

}  // namespace runtime
