#include "platform/engine/ObjectForm.h"

#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace engine {
namespace {

// The place of an entry as a chain up to the top; turned into text only for an error message, so
// that reading a deep tree does not build a text at every level.
struct Place {
    // Null marks the top, where `top` must be set. The links point at Place values on the stack of
    // the enclosing ReadEntry calls, so a Place must not outlive the call that made it.
    const Place* parent = nullptr;
    const std::string* top = nullptr;  // set at the top only
    const char* member = nullptr;
    size_t index = 0;

    // Builds the text from the top down: top "objects[0]" with member "children" and index 1 gives
    // "objects[0].children[1]".
    std::string Text() const {
        if (!parent) return *top;
        return parent->Text() + "." + member + "[" + std::to_string(index) + "]";
    }
};

[[noreturn]] void Refuse(const std::string& origin, const Place& place, const std::string& what) {
    throw FormatException(origin + ": " + place.Text() + ": " + what);
}

ObjectFormEntry ReadEntry(const json::Json& j, const std::string& origin, const Place& place, int depth) {
    if (depth > json::kMaxDepth)
        Refuse(origin, place, "objects nest deeper than " + std::to_string(json::kMaxDepth) + " levels");
    if (!j.is_object()) Refuse(origin, place, "an object entry is not an object");
    ObjectFormEntry out;
    if (auto it = j.find("name"); it != j.end()) {
        if (!it->is_string()) Refuse(origin, place, "\"name\" is not a string");
        out.name = it->get<std::string>();
    }
    if (auto it = j.find("active"); it != j.end()) {
        if (!it->is_boolean()) Refuse(origin, place, "\"active\" is not a boolean");
        out.active = it->get<bool>();
    }
    if (auto it = j.find("components"); it != j.end()) {
        if (!it->is_array()) Refuse(origin, place, "\"components\" is not an array");
        size_t i = 0;
        for (auto& c : *it) {
            Place here{&place, nullptr, "components", i++};
            if (!c.is_object()) Refuse(origin, here, "a component entry is not an object");
            auto type = c.find("type");
            if (type == c.end() || !type->is_string()) Refuse(origin, here, "\"type\" is missing or not a string");
            ComponentForm form;
            form.type = type->get<std::string>();
            if (!ComponentRegistry::Find(form.type)) Refuse(origin, here, "unknown component type '" + form.type + "'");
            if (auto fields = c.find("fields"); fields != c.end()) {
                if (!fields->is_object()) Refuse(origin, here, "\"fields\" is not an object");
                form.fieldsJson = fields->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            out.components.push_back(std::move(form));
        }
    }
    if (auto it = j.find("children"); it != j.end()) {
        if (!it->is_array()) Refuse(origin, place, "\"children\" is not an array");
        size_t i = 0;
        for (auto& ch : *it) {
            Place here{&place, nullptr, "children", i++};
            out.children.push_back(ReadEntry(ch, origin, here, depth + 1));
        }
    }
    return out;
}

}  // namespace

ObjectFormEntry ObjectForm::Read(const json::Json& entry, const std::string& origin, const std::string& place) {
    Place top{nullptr, &place, nullptr, 0};
    try {
        return ReadEntry(entry, origin, top, 1);
    } catch (const nlohmann::json::exception& e) {
        throw FormatException(origin + ": " + place + ": " + e.what());
    }
}

PreparedObject ObjectForm::Prepare(const ObjectFormEntry& entry, const std::string& origin) {
    PreparedObject out;
    out.name = entry.name;
    out.active = entry.active;
    for (auto& c : entry.components) {
        const auto* registered = ComponentRegistry::Find(c.type);
        if (!registered) throw FormatException(origin + ": unknown component type '" + c.type + "'");
        auto comp = registered->factory();
        // Without "fields" the setter is not called and the component keeps the values its factory
        // gave it.
        if (registered->setter && c.fieldsJson) {
            try {
                registered->setter(*comp, *c.fieldsJson);
            } catch (Exception& e) {
                throw FormatException(origin + ": fields of " + c.type + " on '" + entry.name + "': " + e.Message());
            } catch (const std::exception& e) {
                throw FormatException(origin + ": fields of " + c.type + " on '" + entry.name + "': " + e.what());
            }
        }
        // The references pointer leads into the registry's own entry, so that entry must stay in
        // place until Link has run.
        out.components.push_back({std::move(comp), registered->callbacks, c.type,
                                  registered->references ? &registered->references : nullptr});
    }
    for (auto& ch : entry.children) out.children.push_back(Prepare(ch, origin));
    return out;
}

namespace {

// Tests an object before its children, so a parent wins over a descendant of the same name.
// Returns null when the tree has no match.
const PreparedObject* FindPrepared(const PreparedObject& object, const std::string& name) {
    if (object.name == name) return &object;
    for (auto& ch : object.children)
        if (auto* found = FindPrepared(ch, name)) return found;
    return nullptr;
}

void LinkTree(PreparedObject& object, const std::vector<PreparedObject>& roots, const std::string& origin) {
    for (auto& part : object.components) {
        if (!part.references) continue;
        (*part.references)(*part.component, [&](const char* field, SceneRefBase& ref) {
            // Leaves the field unbound; an empty name is not an error.
            if (ref.targetName().empty()) return;
            auto refuse = [&](const std::string& why) {
                throw FormatException(origin + ": fields of " + part.type + " on '" + object.name + "': \"" + field +
                                      "\" names '" + ref.targetName() + "', " + why);
            };
            // Roots are tried in order and the first match ends the search. If that object lacks
            // the wanted component the link is refused, even when a later object of the same name
            // has one.
            const PreparedObject* target = nullptr;
            for (auto& r : roots)
                if ((target = FindPrepared(r, ref.targetName()))) break;
            if (!target) refuse("which is no object of the scene");
            // Keeps the order of the target's components, which decides the one BindFirst takes.
            // Attach later moves these same instances, so the binding stays valid.
            std::vector<std::shared_ptr<Component>> components;
            for (auto& p : target->components) components.push_back(p.component);
            if (!ref.BindFirst(components))
                refuse("which has no " + ComponentRegistry::NameOf(ref.componentType()) + " component");
        });
    }
    for (auto& ch : object.children) LinkTree(ch, roots, origin);
}

}  // namespace

void ObjectForm::Link(std::vector<PreparedObject>& roots, const std::string& origin) {
    for (auto& r : roots) LinkTree(r, roots, origin);
}

std::shared_ptr<SceneObject> ObjectForm::Attach(PreparedObject&& prepared, int sceneId) {
    auto obj = std::make_shared<SceneObject>();
    obj->set_name(std::move(prepared.name));
    // Written directly, as are the scene id and the parent links below: SetActive can run Awake,
    // and SetParent also deals with the engine's root list, which this tree has not joined yet.
    obj->activeSelf_ = prepared.active;
    obj->sceneId_ = sceneId;
    // Passing false holds Awake back until the whole tree stands and the caller asks for it. The
    // components are moved out, so the prepared tree cannot be attached twice.
    for (auto& part : prepared.components) obj->AddComponentInstance(std::move(part.component), part.callbacks, false);
    for (auto& ch : prepared.children) {
        auto child = Attach(std::move(ch), sceneId);
        child->parent_ = obj.get();
        obj->children_.push_back(std::move(child));
    }
    return obj;
}

// An inactive root is skipped with its whole subtree, and components already awoken are passed
// over, so a repeated call runs no Awake twice.
void ObjectForm::Awake(SceneObject& root) { root.AwakeComponents(); }

}  // namespace engine
