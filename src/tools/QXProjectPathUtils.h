#pragma once
// Names of every folder and file the Android build tooling works with: the engine installation's
// Gradle and manifest templates, the SDK's work folders in the game project, the paths inside an
// exported Gradle project and the target files under the project's Android plugins folder.
//
// Paths use "/" as separator; relative ones are relative to the game project's root. Properties are
// computed at every read; nothing is cached. The engine installation's own layout (template folders,
// editor-data folder, manifest template name) comes from the build settings in cmake/settings/tools.cmake.
#include <string>

namespace Quorvex::Editor::Core::Android {

class QXProjectPathUtils {
public:
    static constexpr const char* SdkDir = "Assets/QXSDK/";
    // Assignable paths, each starting from its initial value in every engine (an engine service:
    // what one engine assigns is not seen by the next). Main thread only.
    static std::string& PluginsAndroidDir();                        // "Values/"
    static std::string& EngineMainTemplateGradleFilePath();         // "Values/"
    static std::string& mainActivityPath();                         // ".../activity/MainActivity.java"
    static std::string& MainTemplateGradleFileTargetPath();         // "Assets/Plugins/Android/mainTemplate.gradle"
    static std::string& BaseProjectTemplateGradleFileTargetPath();  // ".../baseProjectTemplate.gradle"
    static std::string& GradleTemplatePropertiesFileTargetPath();   // ".../gradleTemplate.properties"
    static std::string& AndroidManifestFileTargetPath();            // ".../AndroidManifest.xml"

    // Template file names.
    static std::string MainTemplateGradleFileName() { return "mainTemplate.gradle"; }
    static std::string LauncherTemplateGradleFileName() { return "launcherTemplate.gradle"; }
    static std::string BaseProjectTemplateGradleFileName() { return "baseProjectTemplate.gradle"; }
    static std::string GradleTemplatePropertiesFileName() { return "gradleTemplate.properties"; }
    static std::string LaunchManifestFileName() { return "LauncherManifest.xml"; }
    static std::string EngineManifestFileName();

    // Template files in the engine installation; each read resolves its folder (two log lines).
    static std::string MainTemplateGradleFilePath();
    static std::string LauncherTemplateGradleFilePath();
    static std::string BaseProjectTemplateGradleFilePath();
    static std::string gradleTemplatePropertiesFilePath();
    static std::string LaunchManifestFilePath();
    static std::string EngineManifestFilePath();

    // Android resource folders relative to a work folder.
    static std::string AndroidRes() { return "Android/" + Res(); }
    static std::string AndroidDrawable() { return AndroidRes() + "/" + Drawable(); }
    static std::string AndroidDrawableXhdpi() { return AndroidRes() + "/" + DrawableXhdpi(); }
    static std::string AndroidValues() { return AndroidRes() + "/" + Values(); }
    static std::string AndroidXml() { return AndroidRes() + "/" + Xml(); }

    // The SDK's work folders in the game project.
    static std::string SdkWorkDir() { return "Assets/QuorvexSDK"; }
    static std::string SdkWorkDirRes() { return SdkWorkDir() + "/" + AndroidRes(); }
    static std::string SdkWorkDirDrawablePath() { return SdkWorkDir() + "/" + AndroidDrawable(); }
    static std::string SdkWorkDirDrawableXhdpiPath() { return SdkWorkDir() + "/" + AndroidDrawableXhdpi(); }
    static std::string SdkWorkDirValuesPath() { return SdkWorkDir() + "/" + AndroidValues(); }

    // Paths inside an exported Gradle project, to be put behind the project's root (lower-case folders).
    static std::string GradleProjectManifestPath() { return GradleProjectSrcMainPath() + "/AndroidManifest.xml"; }
    static std::string GradleProjectDrawableRelativePath();
    static std::string GradleProjectDrawableXhdpiRelativePath();
    static std::string GradleProjectXmlRelativePath();
    static std::string GradleProjectValuesRelativePath();

private:
    struct State;
    static State& state();

    // Joins two paths: `second` alone when it is absolute, else with one "/" between them unless
    // `first` is empty or already ends in a separator.
    static std::string CombinePath(const std::string& first, const std::string& second);

    static std::string Res() { return "Res"; }
    static std::string Drawable() { return "Drawable"; }
    static std::string DrawableXhdpi() { return "Drawable-xhdpi"; }
    static std::string Xml() { return "Xml"; }
    static std::string Values() { return "Values"; }

    static std::string GradleProjectSrcMainPath() { return "/src/main"; }
    static std::string GradleProjectResPath();

    static std::string EngineInstallPath();
    static std::string TemplateGradleBaseDirectory();
    static std::string ManifestBaseDirectory();
    static std::string TemplateDirectory(const std::string& relativeFolder);
};

// Placeholder for the SDK's editor tool; it has no behaviour of its own.
class QXSDKTool {
public:
    QXSDKTool() = default;
};

}  // namespace Quorvex::Editor::Core::Android
