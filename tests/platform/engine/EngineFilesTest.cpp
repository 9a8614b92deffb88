// An engine given a file system of its own (EngineOptions::fileSystem) reads its content through it,
// faults included, and never looks at the disk for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/files/MemoryFileSystem.h"
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TestEngine;

TEST(EngineFilesTest, ProjectScenesAndResourcesComeFromTheEnginesFileSystem) {
    auto memory = std::make_shared<files::MemoryFileSystem>();
    const files::Path content = "/memory-content";
    // The empty name stands for the content folder itself, and "Resources" comes before
    // "Resources/Texts" so that a parent exists before its child.
    for (const char* folder : {"", "Scenes", "Resources", "Resources/Texts"}) memory->CreateFolders(content / folder);
    memory->Write(content / "project.json", R"({"scenes":["Start","Broken"],"productName":"From Memory"})");
    memory->Write(content / "Scenes/Start.scene.json", R"({"objects":[{"name":"made-from-memory"}]})");
    // This scene is present, well formed and listed in the project, so the read fault set on the
    // next line is the only reason its loading can fail.
    memory->Write(content / "Scenes/Broken.scene.json", R"({"objects":[]})");
    memory->FailReads(content / "Scenes/Broken.scene.json");
    memory->Write(content / "Resources/config.json", R"({"from":"memory"})");
    memory->Write(content / "Resources/Texts/hello.txt", "hello");
    memory->Write(content / "Resources/unreadable.txt", "never read");
    memory->FailReads(content / "Resources/unreadable.txt");

    TestEngine t({}, true, [&](EngineOptions& o) {
        o.contentFolder = content;
        o.fileSystem = memory;
    });
    // Addresses are compared, not contents: the engine has to use the very object it was given,
    // and CurrentFiles() has to lead to the same one while this engine lives.
    EXPECT_EQ(&t->files(), memory.get());
    EXPECT_EQ(&CurrentFiles(), memory.get());
    EXPECT_EQ(t->buildScenes(), (std::vector<std::string>{"Start", "Broken"}));
    EXPECT_EQ(t->device().productName, "From Memory");

    t->LoadScene("Start");
    // Finding the object shows that the scene's text was parsed and its objects made, not just
    // that its name was accepted.
    EXPECT_TRUE(SceneObject::Find("made-from-memory"));
    EXPECT_THROW(t->LoadScene("Broken"), IOException);
    EXPECT_THROW(t->LoadScene("Missing"), FileNotFoundException);

    // Resources are asked for by their path below "Resources" and without the extension: "config"
    // finds config.json, "Texts/hello" finds hello.txt.
    auto config = t->resources().Load<TextAsset>("config");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->text(), R"({"from":"memory"})");
    auto hello = t->resources().Load<TextAsset>("Texts/hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->text(), "hello");
    EXPECT_FALSE(t->resources().Load("unreadable"));  // the read fault: none, with an error line
    // The count covers the whole test so far, so the two scene loads that threw above have logged
    // no error of their own.
    EXPECT_EQ(t.log().Count(LogType::Error), 1u);
    EXPECT_FALSE(t->resources().Load("Texts/missing"));
}

TEST(EngineFilesTest, WithoutAnEngineTheDiskServes) {
    // Holds only while no engine is alive, so an engine that outlived an earlier test in the same
    // process would fail here.
    EXPECT_EQ(Engine::CurrentOrNull(), nullptr);
    EXPECT_EQ(&CurrentFiles(), &files::Disk());
    // No options are changed here, so this engine falls back on the same disk object that serves
    // when there is none.
    TestEngine t;
    EXPECT_EQ(&t->files(), &files::Disk());
}
