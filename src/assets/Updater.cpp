/*
 * Holds the run's update settings and publishes one Updater as the engine's shared instance. Scene
 * values pass through a temporary copy into the component, with modes accepted by name or number.
 * Awake decides which Updater is published, and the static getters then read that one through
 * Required.
 */
#include "assets/Updater.h"

#include "assets/AssetsSettings.h"
#include "core/MessageBox.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InstanceSlot.h"
#include "platform/base/LogEscape.h"
#include "platform/json/Json.h"

namespace Halcyra::Core {
namespace {

// The scene file's values, e.g. {"resourceUrl": "http://...", "releaseMode": "Standalone"}: read
// over the component's current values, so an absent field keeps its value.
struct UpdaterFields {
    std::string resourceUrl;
    std::string fallbackUrl;
    std::string editorUrl;
    std::string gameScene;
    std::string mainPackageName;
    Updater::UpdateMode developMode{};
    Updater::UpdateMode releaseMode{};
    JSON_FIELDS(resourceUrl, fallbackUrl, editorUrl, gameScene, mainPackageName, developMode, releaseMode)
};

}  // namespace

// Accepts "Remote" or 2 alike; 4, 2.0 and "remote" all end in the field error, with `mode` left as
// it was.
void ReadJsonField(const json::Json& value, Updater::UpdateMode& mode, const std::string& path) {
    if (value.is_string()) {
        if (auto parsed = Updater::ParseUpdateMode(value.get<std::string>())) {
            mode = *parsed;
            return;
        }
    } else if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        // Checked before the cast because the enum is stored in a uint8_t: 258 would otherwise
        // narrow to 2 and pass as Remote.
        if (n >= 0 && n <= 3) {
            mode = static_cast<Updater::UpdateMode>(n);
            return;
        }
    }
    json::FieldError(path, "must be Simulate, Standalone, Remote or WebPlayMode (or 0 to 3), found " +
                               json::KindName(value) + (value.is_primitive() ? " " + engine::EscapeForLog(value.dump()) : ""));
}

void Updater::ApplySceneFields(const std::string& fieldsJson) {
    // Filled by position, so the order must match the struct's declaration; two swapped strings
    // would still compile.
    UpdaterFields f{resourceUrl, fallbackUrl, editorUrl, gameScene, mainPackageName, developMode, releaseMode};
    // Populate works on the copy, so when it throws, the component keeps all its old values.
    json::Mapper::Populate(fieldsJson, f, json::ReadOptions{.strict = true, .nullEmptiesString = false});
    resourceUrl = std::move(f.resourceUrl);
    fallbackUrl = std::move(f.fallbackUrl);
    editorUrl = std::move(f.editorUrl);
    gameScene = std::move(f.gameScene);
    mainPackageName = std::move(f.mainPackageName);
    developMode = f.developMode;
    releaseMode = f.releaseMode;
}

const char* Updater::UpdateModeName(UpdateMode mode) {
    switch (mode) {
        case UpdateMode::Simulate: return "Simulate";
        case UpdateMode::Standalone: return "Standalone";
        case UpdateMode::Remote: return "Remote";
        case UpdateMode::WebPlayMode: return "WebPlayMode";
    }
    // Reached only by a value outside the four enumerators, such as one cast from a number.
    return "Unknown";
}

// Compares exactly, case included, against the names from UpdateModeName. A new mode has to be
// added to this list, to that switch and to the upper bound in ReadJsonField.
std::optional<Updater::UpdateMode> Updater::ParseUpdateMode(const std::string& name) {
    for (auto mode : {UpdateMode::Simulate, UpdateMode::Standalone, UpdateMode::Remote, UpdateMode::WebPlayMode})
        if (name == UpdateModeName(mode)) return mode;
    return std::nullopt;
}

Updater::Updater()
    : resourceUrl(HALCYRA_DEFAULT_RESOURCE_URL), fallbackUrl(HALCYRA_DEFAULT_RESOURCE_URL), editorUrl(HALCYRA_DEFAULT_RESOURCE_URL) {}

Updater* Updater::Instance() { return engine::PublishedInstance<Updater>(); }

// Turns a missing instance into an exception. The string getters hand out references to the
// Updater's own members, so these are valid only as long as that Updater lives.
Updater& Updater::Required() {
    Updater* u = Instance();
    if (!u) throw engine::NullReferenceException("No Updater is awake: the first scene must hold one");
    return *u;
}

Updater::UpdateMode Updater::Mode() { return Required().releaseMode; }
const std::string& Updater::ResourceUrl() { return Required().resourceUrl; }
const std::string& Updater::FallbackUrl() { return Required().fallbackUrl; }
const std::string& Updater::MainPackageName() { return Required().mainPackageName; }
const std::string& Updater::GameScene() { return Required().gameScene; }

void Updater::Awake() {
    Updater* current = Instance();
    // A duplicate leaves before PublishInstance, so the first Updater stays published. The return
    // must directly follow the destruction, since this component belongs to the destroyed object.
    if (current && current != this) {
        engine::Object::DestroyImmediate(sceneObject());
        return;
    }
    engine::PublishInstance(this);
    sceneObject()->DontDestroyOnLoad();
}

void Updater::OnDestroy() { MessageBox::Dispose(); }

void Updater::Quit() { engine::Current().Quit(); }

}  // namespace Halcyra::Core
