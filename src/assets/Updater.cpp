/*
 * Holds the run's update settings and gives static access to them through one shared instance.
 * SetFields overwrites the defaults with the scene file's values. Awake claims the shared
 * reference or, when another Updater already holds it, destroys its own object. The static getters
 * go through Required, which throws while the reference is empty.
 */
#include "assets/Updater.h"

#include "assets/AssetsSettings.h"
#include "core/MessageBox.h"
#include "platform/engine/Engine.h"
#include "platform/json/Json.h"

namespace Halcyra::Core {
namespace {

Updater::UpdateMode ModeField(const json::Json& value, const char* name) {
    if (value.is_string()) {
        // An unknown name leaves this branch and reaches the throw below. The text "2" is refused
        // that way, while the number 2 means Remote.
        if (auto mode = Updater::ParseUpdateMode(value.get<std::string>())) return *mode;
    } else if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        // The range is checked on the 64-bit value, before the cast narrows it to uint8_t: 258
        // would otherwise become 2 and pass as Remote.
        if (n >= 0 && n <= 3) return static_cast<Updater::UpdateMode>(n);
    }
    throw json::JsonException(std::string("Updater fields: ") + name +
                              " must be Simulate, Standalone, Remote or WebPlayMode (or 0 to 3)");
}

// Applies the scene file's values, e.g. {"resourceUrl": "http://...", "releaseMode": "Standalone"}.
void SetFields(Updater& updater, const std::string& fieldsJson) {
    json::Json j;
    try {
        j = json::ParseDocument(fieldsJson);
    } catch (const std::exception& e) {
        throw json::JsonException(std::string("Updater fields: ") + e.what());
    }
    if (!j.is_object()) throw json::JsonException("Updater fields: an object is expected");
    auto text = [&](const char* name, std::string& field) {
        auto it = j.find(name);
        if (it == j.end()) return;
        if (!it->is_string()) throw json::JsonException(std::string("Updater fields: ") + name + " must be a string");
        field = it->get<std::string>();
    };
    text("resourceUrl", updater.resourceUrl);
    text("fallbackUrl", updater.fallbackUrl);
    text("editorUrl", updater.editorUrl);
    text("gameScene", updater.gameScene);
    text("mainPackageName", updater.mainPackageName);
    // The fields are applied one by one, so an error here leaves the strings above already
    // assigned.
    if (auto it = j.find("developMode"); it != j.end()) updater.developMode = ModeField(*it, "developMode");
    if (auto it = j.find("releaseMode"); it != j.end()) updater.releaseMode = ModeField(*it, "releaseMode");
}

}  // namespace

ENGINE_REGISTER_COMPONENT(Updater, "Updater", SetFields);

const char* Updater::UpdateModeName(UpdateMode mode) {
    switch (mode) {
        case UpdateMode::Simulate: return "Simulate";
        case UpdateMode::Standalone: return "Standalone";
        case UpdateMode::Remote: return "Remote";
        case UpdateMode::WebPlayMode: return "WebPlayMode";
    }
    return "Unknown";
}

std::optional<Updater::UpdateMode> Updater::ParseUpdateMode(const std::string& name) {
    // Comparing with UpdateModeName keeps the spellings in one place. The match is case-sensitive,
    // so "remote" gives nullopt, and a new mode must be added to this list to be found.
    for (auto mode : {UpdateMode::Simulate, UpdateMode::Standalone, UpdateMode::Remote, UpdateMode::WebPlayMode})
        if (name == UpdateModeName(mode)) return mode;
    return std::nullopt;
}

Updater::Updater()
    : resourceUrl(HALCYRA_DEFAULT_RESOURCE_URL), fallbackUrl(HALCYRA_DEFAULT_RESOURCE_URL), editorUrl(HALCYRA_DEFAULT_RESOURCE_URL) {}

engine::Ref<Updater>& Updater::InstanceRef() {
    // A function-local static is built on the first call, so it does not depend on the
    // initialization order of other globals.
    static engine::Ref<Updater> instance;
    return instance;
}

Updater* Updater::Instance() { return InstanceRef().get(); }

Updater& Updater::Required() {
    Updater* u = Instance();
    if (!u) throw engine::NullReferenceException("No Updater is awake: the first scene must hold one");
    return *u;
}

Updater::UpdateMode Updater::Mode() { return Required().releaseMode; }
// The string getters return references into the awake Updater, valid only while that component
// exists.
const std::string& Updater::ResourceUrl() { return Required().resourceUrl; }
const std::string& Updater::FallbackUrl() { return Required().fallbackUrl; }
const std::string& Updater::MainPackageName() { return Required().mainPackageName; }
const std::string& Updater::GameScene() { return Required().gameScene; }

void Updater::Awake() {
    Updater* current = Instance();
    if (current && current != this) {
        engine::Object::DestroyImmediate(sceneObject());
        // Going on would make this component, whose object has just been destroyed, the shared
        // instance.
        return;
    }
    InstanceRef() = engine::RefTo(this);
    sceneObject()->DontDestroyOnLoad();
}

void Updater::OnDestroy() { MessageBox::Dispose(); }

void Updater::Quit() { engine::Current().Quit(); }

}  // namespace Halcyra::Core
