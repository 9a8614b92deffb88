#pragma once
// The descriptor a game module exports, and the only thing the runtime reads from a loaded module.
//
// A module is a native shared object built against the launcher. It exports one constant C symbol,
// `halcyra_module_descriptor` (HALCYRA_MODULE_DESCRIPTOR_SYMBOL), that lists the module's types by their
// exact names (a type in no namespace, like "Main", is just its name) and, for each type, its public
// static methods by name. A method takes no target and no arguments and returns nothing; an exception
// it throws travels to whoever invoked it.
//
// The descriptor is constant data: building it runs no code, so a module whose static initialisers do
// no work runs nothing of its own before the launcher calls a method. The runtime checks every field
// (versions, counts within the limits below, no null names or entries) before it uses the descriptor.
//
// This header is plain data and is included by modules as well as by the runtime.
#include <cstdint>

#define HALCYRA_MODULE_DESCRIPTOR_SYMBOL "halcyra_module_descriptor"

// Marks the descriptor definition in a module: C linkage, exported.
#define HALCYRA_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace runtime::abi {

// Layout of the descriptor below; a runtime reads only the format it knows.
inline constexpr uint32_t kFormatVersion = 1;
// Version of the framework interface a module is built against (the services and records it calls).
inline constexpr uint32_t kInterfaceVersion = 1;

// Upper bounds the runtime accepts.
inline constexpr uint32_t kMaxTypes = 4096;
inline constexpr uint32_t kMaxMethodsPerType = 4096;
inline constexpr uint32_t kMaxNameLength = 1024;  // bytes, without the terminating zero

using MethodEntry = void (*)();

struct MethodDesc {
    const char* name;    // e.g. "Run"
    MethodEntry invoke;  // the public static method
};

struct TypeDesc {
    const char* name;  // exact name with namespace, e.g. "Main" or "Game.Battle.Skill"
    uint32_t methodCount;
    const MethodDesc* methods;
};

struct ModuleDescriptor {
    uint32_t formatVersion;     // kFormatVersion
    uint32_t interfaceVersion;  // kInterfaceVersion
    const char* name;           // simple name, e.g. "HotUpdate"
    const char* fullName;       // full display name, e.g. "HotUpdate, Version=1.0.0"
    uint32_t typeCount;
    const TypeDesc* types;
};

}  // namespace runtime::abi
