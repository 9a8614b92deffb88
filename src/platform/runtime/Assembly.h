#pragma once
// A loaded module: its names and types, read once from its descriptor.
//
// The names are copied out of the module when it is loaded; the methods point into the module's code,
// which stays mapped for the rest of the process (nothing unloads a module), so an Assembly stays
// usable however long it is kept.
//
// Threads: read-only; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/ModuleAbi.h"
#include "platform/runtime/ModuleMemory.h"
#include "platform/runtime/TypeInfo.h"

namespace runtime {

class Assembly {
public:
    // Checks the descriptor at `descriptor` (format and interface version, counts within the limits of
    // ModuleAbi.h, no null name or entry, no type or method named twice) and copies it. Every pointer
    // is read only once `memory` shows that what it points to lies inside the module's own readable
    // memory (a name with its terminating zero, a whole table), and every method entry must lie in the
    // module's code. Raises runtime::BadImageFormatException naming the first fault.
    static Assembly FromDescriptor(const void* descriptor, const ModuleMemory& memory);

    // Simple name ("HotUpdate") and full display name.
    const std::string& Name() const { return name_; }
    const std::string& FullName() const { return fullName_; }
    // The type named exactly `name` ("Main", "Game.Battle.Skill"), or null.
    const TypeInfo* GetType(std::string_view name) const {
        for (const auto& t : types_)
            if (t.Name() == name) return &t;
        return nullptr;
    }
    const std::vector<TypeInfo>& Types() const { return types_; }

private:
    Assembly() = default;
    std::string name_;
    std::string fullName_;
    std::vector<TypeInfo> types_;
};

}  // namespace runtime
