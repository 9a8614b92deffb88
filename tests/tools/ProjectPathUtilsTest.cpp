#include <gtest/gtest.h>

#include <algorithm>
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
    testing_support::TestEngine t;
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
        {"PluginsAndroidDir", QXProjectPathUtils::PluginsAndroidDir(), "Values/"},
        {"EngineMainTemplateGradleFilePath", QXProjectPathUtils::EngineMainTemplateGradleFilePath(), "Values/"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Gives each test its own empty installation folder and makes it the application base directory.
class TemplatePathTest : public ::testing::Test {
protected:
    void SetUp() override { engine::SetApplicationBaseDirectory(install_.path().string()); }
    // The base directory is set through a free function and does not belong to the fixture, so it
    // is reset here, before install_ is destroyed.
    void TearDown() override { engine::SetApplicationBaseDirectory(""); }
    // Ends in a slash so that folder names can be appended; the expected "EngineInstallPath = "
    // log lines contain that slash as well.
    std::string base() const { return install_.path().string() + "/"; }

    testing_support::TestEngine engine_;
    testing_support::TempDir install_;
};

TEST_F(TemplatePathTest, FirstLayoutIsUsedWhenItsFolderExists) {
    // Gradle templates and manifests live in separate folders, so both are created. The template
    // files are not, which shows that the paths are returned without the files being there.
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

// Every entry under the installation folder, relative to it, sorted.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    // Collects names at all depths but not file contents, so comparing two listings reveals
    // created or removed entries, not edits.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(std::filesystem::relative(e.path(), dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(TemplatePathTest, MissingFirstLayoutFallsBackToEditorDataWithoutTestingIt) {
    // The same two subfolders serve both layouts: directly under the installation for the first,
    // below editorData for the second.
    const std::string gradleDir = HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR;
    const std::string apkDir = HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR;
    const std::string editorData = HALCYRA_ENGINE_EDITOR_DATA_DIR;
    const struct {
        const char* name;
        std::vector<std::string> folders;  // made under the installation before the reads
        std::vector<std::string> files;
    } cases[] = {
        {"neither layout exists", {}, {}},
        {"only the second layout exists", {editorData + "/" + gradleDir, editorData + "/" + apkDir}, {}},
        {"the first layout's folders are files", {}, {gradleDir, apkDir}},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so the folder is emptied first; otherwise the second case's
        // editor data folders would still be there in the third.
        std::filesystem::remove_all(install_.path());
        std::filesystem::create_directories(install_.path());
        for (const auto& f : c.folders) std::filesystem::create_directories(install_.path() / f);
        // A plain file under the folder's name must not count as the first layout, so a bare
        // existence test would not be enough.
        for (const auto& f : c.files) install_.Write(f, "not a folder");
        const auto before = Listing(install_.path());
        // The same fallback path is expected in all three cases, though only the second one
        // creates its folder.
        EXPECT_EQ(QXProjectPathUtils::MainTemplateGradleFilePath(),
                  base() + editorData + "/" + gradleDir + "/mainTemplate.gradle")
            << c.name;
        EXPECT_EQ(QXProjectPathUtils::LaunchManifestFilePath(), base() + editorData + "/" + apkDir + "/LauncherManifest.xml")
            << c.name;
        EXPECT_EQ(Listing(install_.path()), before) << c.name << ": the reads create nothing";
    }
}

TEST_F(TemplatePathTest, EveryReadWritesTheInstallPathAndCandidateLines) {
    // Drops anything logged during setup, since the whole log is compared below.
    engine_.log().Clear();
    // The repeated call must log again, which would fail if the first result were cached together
    // with its log lines. The returned paths do not matter here.
    QXProjectPathUtils::MainTemplateGradleFilePath();
    QXProjectPathUtils::MainTemplateGradleFilePath();
    QXProjectPathUtils::EngineManifestFilePath();
    const std::string gradleCandidate = "gradleDir = " + base() + HALCYRA_ENGINE_ANDROID_GRADLE_TEMPLATES_DIR;
    // The manifest folder is logged under the same "gradleDir = " label as the Gradle folder.
    const std::string apkCandidate = "gradleDir = " + base() + HALCYRA_ENGINE_ANDROID_APK_TEMPLATES_DIR;
    // Three reads give six lines, install path first and candidate second. The installation is
    // empty, so the fallback is what gets returned, yet the line shows the first layout's path.
    const std::vector<std::string> expected = {"EngineInstallPath = " + base(), gradleCandidate,
                                               "EngineInstallPath = " + base(), gradleCandidate,
                                               "EngineInstallPath = " + base(), apkCandidate};
    EXPECT_EQ(engine_.Lines(), expected);
}

}  // namespace
