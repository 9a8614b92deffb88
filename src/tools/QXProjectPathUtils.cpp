#include "tools/QXProjectPathUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/engine/Application.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "tools/ToolsSettings.h"

namespace Quorvex::Editor::Core::Android {
namespace {

// The unsigned char parameter matters: std::tolower is undefined for the negative values that
// bytes outside ASCII have where char is signed.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

struct QXProjectPathUtils::State : engine::Service {
    std::string PluginsAndroidDir = "Values/";
    std::string EngineMainTemplateGradleFilePath = "Values/";
    std::string mainActivityPath = "Assets/QXSDK/Plugins/Android/QXSDKBridge/activity/MainActivity.java";
    std::string MainTemplateGradleFileTargetPath = "Assets/Plugins/Android/mainTemplate.gradle";
    std::string BaseProjectTemplateGradleFileTargetPath = "Assets/Plugins/Android/baseProjectTemplate.gradle";
    std::string GradleTemplatePropertiesFileTargetPath = "Assets/Plugins/Android/gradleTemplate.properties";
    std::string AndroidManifestFileTargetPath = "Assets/Plugins/Android/AndroidManifest.xml";
};

QXProjectPathUtils::State& QXProjectPathUtils::state() { return engine::Current().GetService<State>(); }

std::string& QXProjectPathUtils::PluginsAndroidDir() { return state().PluginsAndroidDir; }
std::string& QXProjectPathUtils::EngineMainTemplateGradleFilePath() { return state().EngineMainTemplateGradleFilePath; }
std::string& QXProjectPathUtils::mainActivityPath() { return state().mainActivityPath; }
std::string& QXProjectPathUtils::MainTemplateGradleFileTargetPath() { return state().MainTemplateGradleFileTargetPath; }
std::string& QXProjectPathUtils::BaseProjectTemplateGradleFileTargetPath() {
    return state().BaseProjectTemplateGradleFileTargetPath;
}
std::string& QXProjectPathUtils::GradleTemplatePropertiesFileTargetPath() {
    return state().GradleTemplatePropertiesFileTargetPath;
}
std::string& QXProjectPathUtils::AndroidManifestFileTargetPath() { return state().AndroidManifestFileTargetPath; }

// "/a" and "b" give "/a/b", and so do "/a/" and "b". A `second` starting with "/" replaces `first`
// entirely: "/a" and "/b" give "/b".
std::string QXProjectPathUtils::CombinePath(const std::string& first, const std::string& second) {
    if (second.empty()) return first;
    if (first.empty() || second.front() == '/') return second;
    if (first.back() == '/' || first.back() == '\\') return first + second;
    return first + "/" + second;
}

std::string QXProjectPathUtils::EngineManifestFileName() { return HALCYRA_ENGINE_MANIFEST_TEMPLATE_NAME; }

std::string QXProjectPathUtils::EngineInstallPath() { return engine::ApplicationBaseDirectory(); }

// The first installation layout keeps the templates right under the installation; the second one
// under its editor-data folder. Only the first is tested.
std::string QXProjectPathUtils::TemplateDirectory(const std::string& relativeFolder) {
    engine::Debug::Log("EngineInstallPath = " + EngineInstallPath());
    std::string candidate = CombinePath(EngineInstallPath(), relativeFolder);
    engine::Debug::Log("gradleDir = " + candidate);
    // With the error code, is_directory returns false for an unreadable path where it would
    // otherwise throw, and the second layout is used.
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
    return CombinePath(EngineInstallPath(), CombinePath(HALCYRA_ENGINE_EDITOR_DATA_DIR, relativeFolder));
}

std::string QXProjectPathUtils::TemplateGradleBaseDirectory() {
    return TemplateDirectory(HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR);
}

std::string QXProjectPathUtils::ManifestBaseDirectory() {
    return TemplateDirectory(HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR);
}

// Each call tests the folder again and writes the two log lines of TemplateDirectory.
std::string QXProjectPathUtils::MainTemplateGradleFilePath() {
    return CombinePath(TemplateGradleBaseDirectory(), MainTemplateGradleFileName());
}
std::string QXProjectPathUtils::LauncherTemplateGradleFilePath() {
    return CombinePath(TemplateGradleBaseDirectory(), LauncherTemplateGradleFileName());
}
std::string QXProjectPathUtils::BaseProjectTemplateGradleFilePath() {
    return CombinePath(TemplateGradleBaseDirectory(), BaseProjectTemplateGradleFileName());
}
std::string QXProjectPathUtils::gradleTemplatePropertiesFilePath() {
    return CombinePath(TemplateGradleBaseDirectory(), GradleTemplatePropertiesFileName());
}
std::string QXProjectPathUtils::LaunchManifestFilePath() {
    return CombinePath(ManifestBaseDirectory(), LaunchManifestFileName());
}
std::string QXProjectPathUtils::EngineManifestFilePath() {
    return CombinePath(ManifestBaseDirectory(), EngineManifestFileName());
}

// Android's resource folder names are lower case, so "Res" would become "res". Only the part added
// here is lowered; the path before it keeps its case, which matters on case-sensitive file
// systems.
std::string QXProjectPathUtils::GradleProjectResPath() { return GradleProjectSrcMainPath() + "/" + Lower(Res()); }
std::string QXProjectPathUtils::GradleProjectDrawableRelativePath() {
    return GradleProjectResPath() + "/" + Lower(Drawable());
}
std::string QXProjectPathUtils::GradleProjectDrawableXhdpiRelativePath() {
    return GradleProjectResPath() + "/" + Lower(DrawableXhdpi());
}
std::string QXProjectPathUtils::GradleProjectXmlRelativePath() { return GradleProjectResPath() + "/" + Lower(Xml()); }
// Lower is applied to the last part alone, as GradleProjectResPath() has already lowered its own.
std::string QXProjectPathUtils::GradleProjectValuesRelativePath() {
    return GradleProjectResPath() + "/" + Lower(Values());
}

}  // namespace Quorvex::Editor::Core::Android
