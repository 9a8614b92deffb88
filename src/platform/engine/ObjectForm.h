#pragma once
// The object form that scene files and object templates share, read by one reader:
//   {"name": "Object",          a string (default "Object")
//    "active": true,            a boolean (default true)
//    "components": [{"type": "<registered component type>", "fields": {...}}, ...],
//    "children": [ <object>, ... ]}
// Objects nest at most json::kMaxDepth levels.
//
// A build runs in three steps so that a failed build changes nothing: Prepare makes every component and
// applies its fields without touching the scene; Link binds the fields that name another object of
// the same file (SceneRef.h) across all prepared trees of the file; Attach then turns the prepared
// trees into scene objects (their components join the engine's lists; nothing is awoken, the caller
// runs the Awake steps).
//
// A by-name field is bound to the first object of that name in the file (trees in file order, each
// depth-first, inactive objects included) and to that object's first component of the field's type.
// Like any other bad field value, a name that finds no object, or an object without a component of
// that type, refuses the whole file: Link raises FormatException ("fields of UpdateScreen on
// 'Screen': "buttonStart" names 'StartButton', which is no object of the scene") and nothing is built.
// An empty or absent name leaves the field null.
//
// Read raises engine::FormatException naming the origin and the place of the entry ("objects[0].children[1]");
// it has no shared state and may be called from any thread. Prepare raises FormatException when a field
// setter rejects its values, Link when a name does not resolve; Prepare, Link and Attach run on the
// main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"

namespace engine {

struct ComponentForm {
    std::string type;                       // a type of the component registry
    std::optional<std::string> fieldsJson;  // the "fields" value as JSON text, when present
};

struct ObjectFormEntry {
    std::string name = "Object";
    bool active = true;
    std::vector<ComponentForm> components;
    std::vector<ObjectFormEntry> children;
};

// An object tree whose components are made and filled, not yet in the scene.
struct PreparedObject {
    std::string name;
    bool active = true;
    struct Part {
        std::shared_ptr<Component> component;
        uint32_t callbacks = 0;
        std::string type;                                 // the registered type name
        const ComponentRegistry::RefLister* references = nullptr;  // null: no by-name fields
    };
    std::vector<Part> components;
    std::vector<PreparedObject> children;
};

class ObjectForm {
public:
    // Checks one object entry completely (types of every member, registered component types, depth).
    // `origin` opens every error message ("scene file X", "template Y"); `place` names the entry.
    static ObjectFormEntry Read(const json::Json& entry, const std::string& origin, const std::string& place);
    // Makes the components and applies their fields; raises FormatException when a setter refuses.
    static PreparedObject Prepare(const ObjectFormEntry& entry, const std::string& origin);
    // Binds the by-name fields of every component of `roots` (the prepared trees of one file) to
    // objects among `roots`; raises FormatException for a name that does not resolve.
    static void Link(std::vector<PreparedObject>& roots, const std::string& origin);
    // Creates the scene objects of a prepared tree (all in scene `sceneId`); returns the root, which the
    // caller adds to the engine's roots.
    static std::shared_ptr<SceneObject> Attach(PreparedObject&& prepared, int sceneId);
    // Runs the pending Awake steps of an attached tree (active objects only, parents first).
    static void Awake(SceneObject& root);
};

}  // namespace engine
