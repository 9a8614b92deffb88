#include "platform/engine/Templates.h"

#include <fstream>
#include <sstream>

#include "platform/engine/Engine.h"
#include "platform/engine/JsonMembers.h"

namespace engine {
namespace {

void Check(const nlohmann::json& o, const std::string& origin) {
    if (!o.is_object()) throw FormatException("template " + origin + ": an object entry is not an object");
    for (auto& c : MemberOrEmpty(o, "components"))
        if (!c.is_object() || !ComponentRegistry::Find(c.value("type", "")))
            throw FormatException("template " + origin + ": unknown component type '" +
                                  (c.is_object() ? c.value("type", "") : c.dump()) + "'");
    for (auto& ch : MemberOrEmpty(o, "children")) Check(ch, origin);
}

Ref<SceneObject> Build(const nlohmann::json& o, SceneObject* parent, const std::string& origin) {
    auto obj = SceneObject::Create(o.value("name", std::string("Object")));
    if (parent) obj->SetParent(parent);
    for (auto& c : MemberOrEmpty(o, "components")) {
        const auto* entry = ComponentRegistry::Find(c.value("type", ""));
        auto comp = entry->factory();
        if (entry->setter && c.contains("fields")) entry->setter(*comp, c["fields"].dump());
        obj->AddComponentInstance(std::move(comp), entry->callbacks);
    }
    for (auto& ch : MemberOrEmpty(o, "children")) Build(ch, obj.get(), origin);
    if (!o.value("active", true)) obj->SetActive(false);
    return obj;
}

std::function<void(TextLabel&, const std::string&)> TextSetter() {
    return [](TextLabel& t, const std::string& fields) {
        auto j = nlohmann::json::parse(fields);
        t.text = j.value("text", t.text);
    };
}

}  // namespace

ENGINE_REGISTER_COMPONENT(TextLabel, "TextLabel", TextSetter());
ENGINE_REGISTER_COMPONENT(PushButton, "PushButton", {});

void PushButton::Click() {
    if (!interactable || !isActiveAndEnabled()) return;
    auto list = listeners_;
    for (auto& l : list)
        if (l) l();
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(const std::string& text, const std::string& origin) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        throw FormatException("template " + origin + " is not valid JSON: " + e.what());
    }
    Check(j, origin);
    auto t = std::make_shared<ObjectTemplate>();
    t->desc_ = std::move(j);
    t->origin_ = origin;
    t->set_name(t->desc_.value("name", std::string("Object")));
    return t;
}

Ref<SceneObject> ObjectTemplate::Instantiate() const { return Build(desc_, nullptr, origin_); }

namespace {
const bool g_templateLoader = [] {
    Resources::RegisterLoader(".template.json", [](const std::filesystem::path& f) -> std::shared_ptr<Asset> {
        std::ifstream in(f, std::ios::binary);
        if (!in) throw IOException("cannot read " + f.string());
        std::stringstream ss;
        ss << in.rdbuf();
        return ObjectTemplate::FromJson(ss.str(), f.string());
    });
    Resources::RegisterBytesLoader(".template.json", [](std::span<const uint8_t> b, const std::string& name) -> std::shared_ptr<Asset> {
        return ObjectTemplate::FromJson(std::string(b.begin(), b.end()), name);
    });
    return true;
}();
}  // namespace

}  // namespace engine
