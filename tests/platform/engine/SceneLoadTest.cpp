/*
 * Loads scenes and object templates from JSON and checks that a bad one raises FormatException
 * without disturbing what is already loaded. Scenes come either from the test content store or
 * from a string in memory, and both ways have to behave alike. The Tagged component appends its
 * tag to a shared list when it awakes, which reveals objects that came to life although their load
 * was refused.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/engine/Engine.h"
#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Templates.h"
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TestEngine;

namespace {

// Tags in the order in which Awake ran. It is shared by the whole process, so the fixture empties
// it before each test.
std::vector<std::string> g_awakes;

// Takes {"tag": "..."}; refuses the tag "bad" with an engine error and a non-text tag with the JSON
// library's own error (as a setter that reads its fields carelessly would).
struct Tagged : Component {
    std::string tag;
    // Relies on the fields being applied before Awake; otherwise the recorded tag would be empty.
    void Awake() override { g_awakes.push_back(tag); }
};

// The initializer runs during static initialization, so the type is registered before a test reads
// a scene that names it.
const bool g_registered = [] {
    ComponentRegistry::Register<Tagged>("Tagged", [](Tagged& t, const std::string& fields) {
        auto j = nlohmann::json::parse(fields);
        // A missing tag gives an empty string, but a tag of another type, such as 5, makes value()
        // throw the JSON library's type error.
        t.tag = j.value("tag", std::string());
        if (t.tag == "bad") throw ArgumentException("tag 'bad' is refused");
    });
    return true;
}();

// Nests objects through their children arrays. Depth 1 gives {"name":"d","children":[{}]}.
std::string DeepChildren(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"name":"d","children":[)";
    s += "{}";
    for (int i = 0; i < depth; ++i) s += "]}";
    return s;
}

// Object entries that are malformed in one place each.
const char* const kMalformedEntries[] = {
    R"({"name":"q","components":[5]})",
    R"({"name":5})",
    R"({"name":"q","active":"yes"})",
    R"({"name":"q","components":[{"type":7}]})",
    R"({"name":"q","components":[{}]})",
    R"({"name":"q","components":[{"type":"NoSuchType"}]})",
    R"({"name":"q","components":{"type":"Tagged"}})",
    R"({"name":"q","components":[{"type":"Tagged","fields":[1]}]})",
    R"({"name":"q","children":{"name":"c"}})",
    R"({"name":"q","children":[{"name":"c","children":[3]}]})",
    R"({"name":"q","children":[{"name":"c","active":1}]})",
    "[]",
    "7",
};

// Each test gets its own engine, so scenes and written content do not carry over.
class SceneLoadTest : public ::testing::Test {
protected:
    void SetUp() override { g_awakes.clear(); }
    TestEngine t;

    // Loads a first scene with one object "first" and returns its handle.
    Ref<SceneObject> LoadFirst() {
        // The scene name "First" is resolved to this path, so the file has to be written before
        // the load.
        t.content().Write("Scenes/First.scene.json",
                          R"({"objects":[{"name":"first","components":[{"type":"Tagged","fields":{"tag":"first"}}]}]})");
        t->LoadScene("First");
        return SceneObject::Find("first");
    }
    // Checks that a failed load left no trace: the handle is still alive, the scene has the same
    // id and so was not reloaded, there is one root object, and no further Awake ran. A failed
    // ASSERT here leaves just this helper, not the calling test.
    void ExpectFirstSceneKept(const Ref<SceneObject>& first, int sceneId) {
        EXPECT_TRUE(first);
        EXPECT_EQ(t->activeScene().name, "First");
        EXPECT_EQ(t->activeScene().id, sceneId);
        ASSERT_EQ(t->loadedScenes().size(), 1u);
        ASSERT_EQ(t->rootObjects().size(), 1u);
        EXPECT_EQ(t->rootObjects()[0]->name(), "first");
        EXPECT_EQ(g_awakes, std::vector<std::string>{"first"});
    }
};

}  // namespace

TEST_F(SceneLoadTest, MalformedEntriesRaiseTheLoadErrorAndKeepTheLoadedScene) {
    auto first = LoadFirst();
    ASSERT_TRUE(first);
    int id = t->activeScene().id;
    std::vector<std::string> entries(std::begin(kMalformedEntries), std::end(kMalformedEntries));
    // About 520,000 characters of well-formed JSON. The reader has to refuse the nesting with the
    // same error as the other entries instead of exhausting the stack.
    entries.push_back(DeepChildren(20000));
    for (auto& entry : entries) {
        SCOPED_TRACE(entry.substr(0, 80));
        // The valid object comes first, so a reader that created objects while still parsing would
        // leave "fine" behind.
        std::string scene = R"({"objects":[{"name":"fine"},)" + entry + "]}";
        t.content().Write("Scenes/Bad.scene.json", scene);
        for (auto mode : {LoadSceneMode::Single, LoadSceneMode::Additive}) {
            // Single mode matters most here: the old scene may be unloaded only after the new one
            // has been read successfully.
            EXPECT_THROW(t->LoadScene("Bad", mode), FormatException);
            EXPECT_THROW(t->LoadSceneFromBytes("Bad", scene, mode), FormatException);
            ExpectFirstSceneKept(first, id);
            EXPECT_FALSE(SceneObject::Find("fine"));
        }
    }
}

TEST_F(SceneLoadTest, MessagesNameTheFileAndTheEntry) {
    t.content().Write("Scenes/Bad.scene.json", R"({"objects":[{"name":"a"},{"name":"b","children":[{"active":"yes"}]}]})");
    try {
        t->LoadScene("Bad");
        ADD_FAILURE();
    } catch (const FormatException& e) {
        EXPECT_NE(e.Message().find("Bad.scene.json"), std::string::npos) << e.Message();
        // Indices count from zero: the second object is objects[1], and its first child is
        // children[0].
        EXPECT_NE(e.Message().find("objects[1].children[0]"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("\"active\""), std::string::npos) << e.Message();
    }
}

TEST_F(SceneLoadTest, ARefusedFieldValueLeavesTheLoadedSceneAsItWas) {
    auto first = LoadFirst();
    int id = t->activeScene().id;
    // The refusal comes after other objects were read and made: none of them may appear or awake.
    const char* refusals[] = {R"({"tag":"bad"})", R"({"tag":5})"};
    // The first value raises an engine ArgumentException and the second the JSON library's own
    // error; both have to reach the caller as FormatException.
    for (const char* fields : refusals) {
        SCOPED_TRACE(fields);
        std::string scene = R"({"objects":[{"name":"fine","components":[{"type":"Tagged","fields":{"tag":"fine"}}]},
            {"name":"parent","children":[{"name":"child","components":[{"type":"Tagged","fields":)" +
                            std::string(fields) + "}]}]}]}";
        t.content().Write("Scenes/Refused.scene.json", scene);
        for (auto mode : {LoadSceneMode::Single, LoadSceneMode::Additive}) {
            try {
                t->LoadScene("Refused", mode);
                ADD_FAILURE();
            } catch (const FormatException& e) {
                // The message names the component type and the object that holds it, here the
                // nested child and not its parent.
                EXPECT_NE(e.Message().find("fields of Tagged on 'child'"), std::string::npos) << e.Message();
            }
            EXPECT_THROW(t->LoadSceneFromBytes("Refused", scene, mode), FormatException);
            ExpectFirstSceneKept(first, id);
        }
    }
    // The kept scene still runs and can be replaced normally.
    t->Step();
    t.content().Write("Scenes/Next.scene.json", R"({"objects":[{"name":"next"}]})");
    t->LoadScene("Next");
    // Loading without a mode replaces the scene, so the old object is destroyed and its handle
    // turns false.
    EXPECT_FALSE(first);
    EXPECT_TRUE(SceneObject::Find("next"));
}

TEST_F(SceneLoadTest, ASceneHeldInMemoryLoadsLikeAFile) {
    const std::string scene = R"({"objects":[
        {"name":"a","components":[{"type":"Tagged","fields":{"tag":"a"}}],
         "children":[{"name":"b","active":false,"components":[{"type":"Tagged","fields":{"tag":"b"}}]}]},
        {"name":"c","components":[{"type":"Tagged","fields":{"tag":"c"}}]}]})";
    auto s = t->LoadSceneFromBytes("Memory", scene);
    EXPECT_EQ(s.name, "Memory");
    EXPECT_EQ(t->activeScene().id, s.id);
    EXPECT_EQ(g_awakes, (std::vector<std::string>{"a", "c"}));  // "b" is inactive
    auto a = SceneObject::Find("a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->children().size(), 1u);
    // The inactive child still exists and is reached through its parent; it has merely not been
    // awakened.
    EXPECT_FALSE(a->children()[0]->activeSelf());
    EXPECT_EQ(a->sceneId(), s.id);
    // Additive: the first scene stays and stays active.
    auto more = t->LoadSceneFromBytes("More", R"({"objects":[{"name":"m"}]})", LoadSceneMode::Additive);
    EXPECT_EQ(t->loadedScenes().size(), 2u);
    EXPECT_EQ(t->activeScene().id, s.id);
    // An object belongs to the scene that brought it in, even when another scene is the active
    // one.
    EXPECT_EQ(SceneObject::Find("m")->sceneId(), more.id);
    EXPECT_THROW(t->LoadSceneFromBytes("Empty", ""), FormatException);
}

TEST_F(SceneLoadTest, TemplatesUseTheSameReader) {
    std::vector<std::string> entries(std::begin(kMalformedEntries), std::end(kMalformedEntries));
    entries.push_back(DeepChildren(20000));
    for (auto& entry : entries) {
        SCOPED_TRACE(entry.substr(0, 80));
        // These errors are raised while the template is read, before anything is instantiated.
        EXPECT_THROW(ObjectTemplate::FromJson(entry, "T.template.json"), FormatException);
    }
    auto good = ObjectTemplate::FromJson(
        R"({"name":"box","components":[{"type":"Tagged","fields":{"tag":"box"}}],
            "children":[{"name":"inner","components":[{"type":"TextLabel","fields":{"text":"hi"}}]}]})",
        "Good.template.json");
    auto obj = good->Instantiate();
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->name(), "box");
    // The inner object holds a TextLabel and no Tagged, so one tag is expected.
    EXPECT_EQ(g_awakes, std::vector<std::string>{"box"});
    EXPECT_EQ(obj->FindChild("inner")->GetComponent<TextLabel>()->text, "hi");
}

TEST_F(SceneLoadTest, ATemplateWhoseFieldsAreRefusedCreatesNothing) {
    for (const char* fields : {R"({"tag":"bad"})", R"({"tag":5})"}) {
        SCOPED_TRACE(fields);
        // Reading succeeds here, since the field values are valid JSON objects; the component's
        // setter refuses them when the template is instantiated. An exception at this point would
        // fail the test.
        auto tmpl = ObjectTemplate::FromJson(R"({"name":"box","components":[{"type":"Tagged","fields":{"tag":"ok"}}],
            "children":[{"name":"inner","components":[{"type":"Tagged","fields":)" +
                                                 std::string(fields) + "}]}]}",
                                             "Refused.template.json");
        // The outer object's own fields are accepted before the child's are refused, so the root
        // count and the empty list show that the half-built object was neither kept nor awakened.
        size_t roots = t->rootObjects().size();
        EXPECT_THROW(tmpl->Instantiate(), FormatException);
        EXPECT_EQ(t->rootObjects().size(), roots);
        EXPECT_TRUE(g_awakes.empty());
    }
    // A built-in component has to refuse bad fields in the same way: first a value of the wrong
    // type, then fields that are not an object. The check covers reading and instantiating
    // together, so either step may throw.
    for (const char* fields : {R"({"text":5})", R"([1])"})
        EXPECT_THROW(ObjectTemplate::FromJson(std::string(R"({"components":[{"type":"TextLabel","fields":)") + fields + "}]}",
                                              "Label.template.json")
                         ->Instantiate(),
                     FormatException);
}
