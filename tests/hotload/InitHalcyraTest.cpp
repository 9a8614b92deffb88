#include <gtest/gtest.h>

#include "hotload/InitHalcyra.h"
#include "platform/engine/Engine.h"
#include "support/TestEngine.h"

using namespace Halcyra::Core;
using testing_support::TestEngine;

TEST(InitHalcyraTest, LaterLoaderTakesOverAndTheEarlierObjectGoes) {
    TestEngine t;
    EXPECT_EQ(InitHalcyra::Instance(), nullptr);
    auto first = engine::SceneObject::Create("first");
    auto* a = first->AddComponent<InitHalcyra>();
    EXPECT_EQ(InitHalcyra::Instance(), a);
    EXPECT_TRUE(first->persistent());
    EXPECT_TRUE(a->debug);
    EXPECT_FALSE(a->usePdb);
    auto second = engine::SceneObject::Create("second");
    auto* b = second->AddComponent<InitHalcyra>();
    EXPECT_EQ(InitHalcyra::Instance(), b);
    t.Frames(1);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(InitHalcyra::Instance(), b);
}

TEST(InitHalcyraTest, SceneFileSetsTheKeyAndTheLoaderSurvivesSceneLoads) {
    TestEngine t;
    t.content().Write("Scenes/Start.scene.json", R"({"objects": [
        {"name": "loader", "components": [{"type": "InitHalcyra", "fields": {"key": "SceneKey16chars!", "usePdb": true}}]},
        {"name": "loader2", "components": [{"type": "InitHalcyra", "fields": {"key": "SecondKey16char!", "debug": false}}]}]})");
    t.content().Write("Scenes/Game.scene.json", R"({"objects": [{"name": "other", "components": []}]})");
    t->LoadScene("Start");
    InitHalcyra* loader = InitHalcyra::Instance();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->key, "SecondKey16char!");
    EXPECT_FALSE(loader->debug);
    t.Frames(1);
    EXPECT_FALSE(engine::SceneObject::Find("loader"));
    t->LoadScene("Game");
    t.Frames(1);
    EXPECT_EQ(InitHalcyra::Instance(), loader);
    EXPECT_TRUE(engine::SceneObject::Find("loader2"));
}

TEST(InitHalcyraTest, SceneFieldsOfTheWrongTypeAreRejected) {
    TestEngine t;
    t.content().Write("Scenes/Bad.scene.json", R"({"objects": [
        {"name": "loader", "components": [{"type": "InitHalcyra", "fields": {"key": 12}}]}]})");
    EXPECT_THROW(t->LoadScene("Bad"), engine::Exception);
}
