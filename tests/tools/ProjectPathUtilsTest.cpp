#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/Application.h"
#include "support/TestEngine.h"
#include "tools/QXProjectPathUtils.h"
#include "tools/ToolsSettings.h"

using Quorvex::Editor::Core::Android::QXProjectPathUtils;

namespace {

TEST(ProjectPathUtils, FixedPathsUseCapitalisedWorkFoldersAndLowerCaseGradleFolders) {
    struct Case {
        const char* name;
        std::string value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"AndroidRes", QXProjectPathUtils::AndroidRes(), "Android/Res"},
        {"AndroidDrawable", QXProjectPathUtils::AndroidDrawable(), "Android/Res/Drawable"},
        {"AndroidXml", QXProjectPathUtils::AndroidXml(), "Android/Res/Xml"},
        {"SdkWorkDirRes", QXProjectPathUtils::SdkWorkDirRes(), "Assets/QuorvexSDK/Android/Res"},
        {"SdkWorkDirDrawablePath", QXProjectPathUtils::SdkWorkDirDrawablePath(), "Assets/QuorvexSDK/Android/Res/Drawable"},
        {"SdkWorkDirDrawableXhdpiPath", QXProjectPathUtils::SdkWorkDirDrawableXhdpiPath(),
         "Assets/QuorvexSDK/Android/Res/Drawable-xhdpi"},
        {"SdkWorkDirValuesPath", QXProjectPathUtils::SdkWorkDirValuesPath(), "Assets/QuorvexSDK/Android/Res/Values"},
        {"GradleProjectManifestPath", QXProjectPathUtils::GradleProjectManifestPath(), "/src/main/AndroidManifest.xml"},
        {"GradleProjectDrawableRelativePath", QXProjectPathUtils::GradleProjectDrawableRelativePath(),
         "/src/main/res/drawable"},
        {"GradleProjectDrawableXhdpiRelativePath", QXProjectPathUtils::GradleProjectDrawableXhdpiRelativePath(),
         "/src/main/res/drawable-xhdpi"},
        {"GradleProjectXmlRelativePath", QXProjectPathUtils::GradleProjectXmlRelativePath(), "/src/main/res/xml"},
        {"GradleProjectValuesRelativePath", QXProjectPathUtils::GradleProjectValuesRelativePath(),
         "/src/main/res/values"},
        {"PluginsAndroidDir", QXProjectPathUtils::PluginsAndroidDir, "Values/"},
        {"EngineMainTemplateGradleFilePath", QXProjectPathUtils::EngineMainTemplateGradleFilePath, "Values/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

class TemplatePathTest : public ::testing::Test {
protected:
    void SetUp() override { engine::SetApplicationBaseDirectory(install_.path().string()); }
    void TearDown() override { engine::SetApplicationBaseDirectory(""); }
    std::string base() const { return install_.path().string() + "/"; }

    testing_support::TestEngine engine_;
    testing_support::TempDir install_;
};

TEST_F(TemplatePathTest, FirstLayoutIsUsedWhenItsFolderExists) {
    std::filesystem::create_directories(install_.path() / HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR);
    std::filesystem::create_directories(install_.path() / HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR);
    const std::string gradle = base() + HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR;
    const std::string apk = base() + HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR;

    EXPECT_EQ(QXProjectPathUtils::MainTemplateGradleFilePath(), gradle + "/mainTemplate.gradle");
    EXPECT_EQ(QXProjectPathUtils::LauncherTemplateGradleFilePath(), gradle + "/launcherTemplate.gradle");
    EXPECT_EQ(QXProjectPathUtils::BaseProjectTemplateGradleFilePath(), gradle + "/baseProjectTemplate.gradle");
    EXPECT_EQ(QXProjectPathUtils::gradleTemplatePropertiesFilePath(), gradle + "/gradleTemplate.properties");
    EXPECT_EQ(QXProjectPathUtils::LaunchManifestFilePath(), apk + "/LauncherManifest.xml");
    EXPECT_EQ(QXProjectPathUtils::EngineManifestFilePath(), apk + "/" + HALCYRA_ENGINE_MANIFEST_TEMPLATE_NAME);
}

TEST_F(TemplatePathTest, MissingFirstLayoutFallsBackToEditorDataWithoutTestingIt) {
    const std::string fallbackGradle =
        base() + HALCYRA_ENGINE_EDITOR_DATA_DIR + "/" + HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR;
    const std::string fallbackApk =
        base() + HALCYRA_ENGINE_EDITOR_DATA_DIR + "/" + HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR;
    EXPECT_EQ(QXProjectPathUtils::MainTemplateGradleFilePath(), fallbackGradle + "/mainTemplate.gradle");
    EXPECT_EQ(QXProjectPathUtils::LaunchManifestFilePath(), fallbackApk + "/LauncherManifest.xml");
    EXPECT_FALSE(std::filesystem::exists(fallbackGradle));
}

TEST_F(TemplatePathTest, EveryReadWritesTheInstallPathAndCandidateLines) {
    engine_.log().Clear();
    QXProjectPathUtils::MainTemplateGradleFilePath();
    QXProjectPathUtils::MainTemplateGradleFilePath();
    QXProjectPathUtils::EngineManifestFilePath();
    const std::string gradleCandidate = "gradleDir = " + base() + HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR;
    const std::string apkCandidate = "gradleDir = " + base() + HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR;
    const std::vector<std::string> expected = {"EngineInstallPath = " + base(), gradleCandidate,
                                               "EngineInstallPath = " + base(), gradleCandidate,
                                               "EngineInstallPath = " + base(), apkCandidate};
    EXPECT_EQ(engine_.Lines(), expected);
}

}  // namespace
