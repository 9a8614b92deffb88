/*
 * Drives the engine one frame at a time with Step(seconds) and checks callback order, object
 * lifetime, clocks, scene loading, routines, services and weak handles. Recorder components append
 * tagged names to the fixture's events list through g_events, and tests clear that list to look at
 * one stage alone. Each test makes its engine before any scene object, because SceneObject::Create
 * is not handed one.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"
#include <nlohmann/json.hpp>
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TempDir;
using testing_support::TestEngine;

namespace {

// Set between SetUp and TearDown, and used by Recorder without a null check. Engines are locals of
// the test body, so they are gone before TearDown and their last OnDestroy calls still find the
// list.
std::vector<std::string>* g_events = nullptr;

struct Recorder : Component {
    std::string tag;
    void Awake() override { g_events->push_back(tag + ".Awake"); }
    void Start() override { g_events->push_back(tag + ".Start"); }
    void FixedUpdate() override { g_events->push_back(tag + ".Fixed"); }
    void Update() override { g_events->push_back(tag + ".Update"); }
    void LateUpdate() override { g_events->push_back(tag + ".Late"); }
    void OnDestroy() override { g_events->push_back(tag + ".Destroy"); }
};

// Has no callbacks; it serves as a host for routines.
struct Plain : Component {};

class EngineTest : public ::testing::Test {
protected:
    std::vector<std::string> events;
    void SetUp() override { g_events = &events; }
    void TearDown() override { g_events = nullptr; }
};

}  // namespace

TEST_F(EngineTest, FrameOrderAwakeInsideAddStartBeforeFirstUpdate) {
    TestEngine t;
    auto obj = SceneObject::Create("a");
    auto* r = obj->AddComponent<Recorder>();
    r->tag = "a";
    // Awake ran inside AddComponent (tag was still empty then).
    ASSERT_EQ(events, std::vector<std::string>{".Awake"});
    events.clear();
    // Returning true ends the poll: it shows up between Update and LateUpdate in this frame and is
    // absent from the next one.
    t.engine().AddFramePoll([&] {
        events.push_back("poll");
        return true;
    });
    t->Step(0.02);
    EXPECT_EQ(events, (std::vector<std::string>{"a.Start", "a.Update", "poll", "a.Late"}));
    // FixedUpdate only runs once the component has started.
    events.clear();
    // Two fixed steps of 0.02 s fit into 0.045 s, so FixedUpdate runs twice before the single
    // Update.
    t->Step(0.045);
    EXPECT_EQ(events, (std::vector<std::string>{"a.Fixed", "a.Fixed", "a.Update", "a.Late"}));
}

TEST_F(EngineTest, DeferredDestroyRunsAtEndOfFrameAndRefsTestNull) {
    TestEngine t;
    auto obj = SceneObject::Create("a");
    auto* r = obj->AddComponent<Recorder>();
    r->tag = "a";
    Ref<Recorder> ref = RefTo(r);
    // Uses up Start, so the list checked below begins with FixedUpdate.
    t->Step();
    events.clear();
    Object::Destroy(obj.get());
    EXPECT_TRUE(obj);  // still there until the frame ends
    t->Step();
    EXPECT_EQ(events, (std::vector<std::string>{"a.Fixed", "a.Update", "a.Late", "a.Destroy"}));
    EXPECT_FALSE(obj);
    EXPECT_FALSE(ref);
    // Using a dead handle raises instead of reading a destroyed component.
    EXPECT_THROW((void)ref->tag, NullReferenceException);
}

TEST_F(EngineTest, DestroyImmediateAndInactiveObjects) {
    TestEngine t;
    auto obj = SceneObject::Create("a");
    obj->SetActive(false);
    auto* r = obj->AddComponent<Recorder>();
    r->tag = "a";
    EXPECT_TRUE(events.empty());  // no Awake on an inactive object
    t->Step();
    EXPECT_TRUE(events.empty());
    // The list is read after the Step, so this pins Awake before Start but not whether SetActive
    // itself runs Awake.
    obj->SetActive(true);
    t->Step();
    EXPECT_EQ(events, (std::vector<std::string>{"a.Awake", "a.Start", "a.Update", "a.Late"}));
    events.clear();
    // OnDestroy runs inside this call, with no Step needed.
    Object::DestroyImmediate(obj.get());
    EXPECT_EQ(events, std::vector<std::string>{"a.Destroy"});
    EXPECT_FALSE(obj);
}

TEST_F(EngineTest, TimeScaleAndClocks) {
    TestEngine t;
    t->set_timeScale(0.5f);
    t->Step(1.0);
    EXPECT_DOUBLE_EQ(t->time(), 0.5);
    EXPECT_FLOAT_EQ(t->deltaTime(), 0.5f);
    // Real time ignores the scale: one real second counts as 1.0 here and as 0.5 in game time.
    EXPECT_FLOAT_EQ(t->realtimeSinceStartup(), 1.0f);
    t->set_timeScale(0);
    t->Step(1.0);
    EXPECT_DOUBLE_EQ(t->time(), 0.5);
    // A frame at scale zero still counts, though game time stands still.
    EXPECT_EQ(t->frameCount(), 2);
}

struct FixedCounter : Component {
    int fixedSteps = 0;
    void FixedUpdate() override { ++fixedSteps; }
};

TEST_F(EngineTest, GameTimeOfOneFrameIsCappedWhenTheOptionIsSet) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected advance is scale times real time, cut to 1/3 s: 1 x 0.1 stays 0.1, while 2 x
    // 1.0 is cut. Infinity times zero is NaN in floating point, as is anything times a NaN scale,
    // and those rows expect no advance at all.
    struct Case {
        float scale;
        double realSeconds;
        double gameSeconds;  // one frame's advance with the cap at 1/3 s
    } cases[] = {{1, 0.1, 0.1}, {2, 1.0, 1.0 / 3.0}, {100, 0.05, 1.0 / 3.0}, {1e30f, 1.0, 1.0 / 3.0},
                 {inf, 1.0, 1.0 / 3.0}, {inf, 0.0, 0.0}, {nan, 1.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " x " << c.realSeconds);
        // Declared before the engine, so the folders are destroyed after it.
        TempDir content, data;
        auto clock = std::make_shared<ManualClock>();
        EngineOptions o;
        o.contentFolder = content.path();
        o.dataFolder = data.path();
        o.clock = clock;
        o.timeScale = c.scale;
        o.maximumGameDeltaTime = 1.0f / 3.0f;
        Engine e(std::move(o));
        auto* counter = SceneObject::Create("counter")->AddComponent<FixedCounter>();
        e.Step(0.01);  // the component starts; its fixed steps count from the next frame
        // The first frame has already moved the clock by its own scaled amount, so the checks
        // compare differences and not totals.
        const double before = e.time();
        const int stepsBefore = counter->fixedSteps;
        e.Step(c.realSeconds);
        EXPECT_NEAR(e.time() - before, c.gameSeconds, 1e-6);
        EXPECT_NEAR(e.deltaTime(), c.gameSeconds, 1e-6);
        // The cap and the scale leave the unscaled delta alone.
        EXPECT_FLOAT_EQ(e.unscaledDeltaTime(), static_cast<float>(c.realSeconds));
        // 1/3 divided by 0.02 is 16.67, so 16 steps fit, and time left over from the first frame
        // can complete one more.
        EXPECT_LE(counter->fixedSteps - stepsBefore, 17);  // 1/3 s of 0.02-s steps at most
    }
}

TEST_F(EngineTest, WithoutTheCapAFrameAdvancesTheWholeScaledDelta) {
    TestEngine t;  // a manual clock and the default options: no cap
    t->set_timeScale(50);
    t->Step(1.0);
    EXPECT_DOUBLE_EQ(t->time(), 50.0);
}

TEST_F(EngineTest, SceneLoadAwakesAllBeforeAnyStartAndKeepsPersistentObjects) {
    TestEngine t;
    // Binds the type name used in scene files to a function that applies the fields text. The tag
    // is in place before Awake here, as "x.Awake" below shows, unlike with AddComponent.
    ComponentRegistry::Register<Recorder>("Recorder", [](Recorder& r, const std::string& f) {
        auto j = nlohmann::json::parse(f);
        r.tag = j.value("tag", "");
    });
    t.content().Write("Scenes/One.scene.json", R"({"objects":[
        {"name":"x","components":[{"type":"Recorder","fields":{"tag":"x"}}]},
        {"name":"y","components":[{"type":"Recorder","fields":{"tag":"y"}}],
         "children":[{"name":"z","components":[{"type":"Recorder","fields":{"tag":"z"}}]}]}]})");
    t.content().Write("Scenes/Two.scene.json", R"({"objects":[]})");
    // Carries no Recorder, so the three events after the second load come from x, y and z.
    auto keep = SceneObject::Create("keep");
    keep->DontDestroyOnLoad();
    t->LoadScene("One");
    // Awake has run for the whole scene inside LoadScene, before any Step, with the parent y ahead
    // of its child z.
    EXPECT_EQ(events, (std::vector<std::string>{"x.Awake", "y.Awake", "z.Awake"}));
    events.clear();
    t->Step();
    // Checked by index because the same frame goes on to add Update and LateUpdate events.
    EXPECT_EQ(events[0], "x.Start");
    EXPECT_EQ(events[1], "y.Start");
    EXPECT_EQ(events[2], "z.Start");
    events.clear();
    t->LoadScene("Two");
    EXPECT_EQ(events.size(), 3u);  // three OnDestroy
    EXPECT_TRUE(keep);
    EXPECT_FALSE(SceneObject::Find("x"));
}

TEST_F(EngineTest, BrokenSceneFilesRaiseAndChangeNothing) {
    TestEngine t;
    t.content().Write("Scenes/Bad.scene.json", "{not json");
    // Valid JSON with an unregistered component type raises the same exception as text that does
    // not parse.
    t.content().Write("Scenes/Unknown.scene.json", R"({"objects":[{"name":"q","components":[{"type":"NoSuchType"}]}]})");
    // Stands for the current scene: a load that fails must do so before existing objects are
    // cleared.
    auto a = SceneObject::Create("a");
    EXPECT_THROW(t->LoadScene("Missing"), FileNotFoundException);
    EXPECT_THROW(t->LoadScene("Bad"), FormatException);
    EXPECT_THROW(t->LoadScene("Unknown"), FormatException);
    EXPECT_TRUE(a);
}

namespace {
// Counts before it yields, so *n equals the number of steps taken, up to waitFrames. One further
// step is needed to finish. The pointer must stay valid while the routine can still run.
Iterator Counter(int* n, int waitFrames) {
    for (int i = 0; i < waitFrames; ++i) {
        ++*n;
        co_yield nullptr;
    }
}
Iterator Outer(std::vector<std::string>* ev, int* n) {
    ev->push_back("outer-begin");
    // Yielding another iterator suspends this one until the nested one has finished.
    co_yield Counter(n, 2).ptr();
    ev->push_back("outer-after-nested");
    co_yield std::make_shared<WaitForSeconds>(1.0f);
    ev->push_back("outer-end");
}
// Yields first so that the throw happens during a later Step and not inside StartRoutine.
Iterator Thrower() {
    co_yield nullptr;
    throw InvalidOperationException("boom");
}
}  // namespace

TEST_F(EngineTest, RoutinesStepOncePerFrameNestAndWaitGameTime) {
    TestEngine t;
    auto obj = SceneObject::Create("host");
    auto* host = obj->AddComponent<Plain>();
    int n = 0;
    auto h = host->StartRoutine(Outer(&events, &n));
    EXPECT_EQ(events, std::vector<std::string>{"outer-begin"});
    EXPECT_EQ(n, 1);  // the first step (and the nested iterator's first step) ran inside StartRoutine
    t->Step(0.1);
    EXPECT_EQ(n, 2);
    // Counter has used its two yields, so it ends now and Outer resumes in the same frame,
    // starting the one-second wait.
    t->Step(0.1);
    EXPECT_EQ(events.back(), "outer-after-nested");
    t->Step(0.5);
    EXPECT_EQ(events.back(), "outer-after-nested");
    t->set_timeScale(0);
    // At scale zero these five real seconds add nothing to the wait, which stays at 0.5 s.
    t->Step(5);
    EXPECT_EQ(events.back(), "outer-after-nested");
    t->set_timeScale(1);
    // Game time waited is now 0.5 + 0.6 = 1.1 s, past the one second asked for.
    t->Step(0.6);
    EXPECT_EQ(events.back(), "outer-end");
    EXPECT_TRUE(h->finished());
}

TEST_F(EngineTest, RoutineErrorIsLoggedAndStopsRoutine) {
    TestEngine t;
    auto obj = SceneObject::Create("host");
    auto* host = obj->AddComponent<Plain>();
    auto h = host->StartRoutine(Thrower());
    // The exception does not leave Step; it ends the routine and becomes one log entry.
    t->Step();
    EXPECT_TRUE(h->finished());
    EXPECT_TRUE(t.log().ContainsSubstring("InvalidOperationException: boom"));
    EXPECT_EQ(t.log().Count(LogType::Exception), 1u);
}

TEST_F(EngineTest, StopRoutineByHandleIteratorAndAll) {
    TestEngine t;
    auto obj = SceneObject::Create("host");
    auto* host = obj->AddComponent<Plain>();
    int a = 0, b = 0, c = 0;
    auto ha = host->StartRoutine(Counter(&a, 100));
    // Kept in a variable because the same iterator is later passed to StopRoutine in place of a
    // handle.
    std::shared_ptr<IEnumerator> itb = Counter(&b, 100);
    host->StartRoutine(itb);
    host->StartRoutine(Counter(&c, 100));
    host->StopRoutine(ha);
    host->StopRoutine(itb);
    t->Step();
    // a and b keep the 1 from the step made inside StartRoutine, while c gets a second step.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    host->StopAllRoutines();
    t->Step();
    EXPECT_EQ(c, 2);
}

namespace {

struct CountingService : Service {
    std::vector<std::string>* log;
    std::string name;
    CountingService(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    // Leaves a trace of destruction, from which the test reads the order of teardown.
    ~CountingService() override { log->push_back(name + ".gone"); }
};
// Global so that it outlives the engine, whose services write to it as they die.
std::vector<std::string> g_serviceLog;
struct FirstService : CountingService {
    explicit FirstService(Engine& e) : CountingService(&g_serviceLog, "first"), engine(&e) {}
    Engine* engine;
};
struct SecondService : CountingService {
    SecondService() : CountingService(&g_serviceLog, "second") {}
};
// Looks up the service during engine teardown, allowing for there being no current engine, to show
// that objects go before services.
struct ServiceUser : Component {
    void OnDestroy() override {
        auto* e = Engine::CurrentOrNull();
        g_serviceLog.push_back(e && e->FindService<FirstService>() ? "user.sees-first" : "user.no-first");
    }
};

}  // namespace

TEST(EngineServiceTest, MadeOnceOnFirstUseAndDestroyedAfterObjectsNewestFirst) {
    g_serviceLog.clear();
    {
        TestEngine t;
        // FindService just looks and returns null, whereas GetService creates the service on first
        // use and then returns the same instance.
        EXPECT_EQ(t.engine().FindService<FirstService>(), nullptr);
        auto& first = t.engine().GetService<FirstService>();
        EXPECT_EQ(first.engine, &t.engine());
        EXPECT_EQ(&t.engine().GetService<FirstService>(), &first);
        t.engine().GetService<SecondService>();
        // Left alive on purpose, so closing this scope makes the engine destroy it.
        SceneObject::Create("user")->AddComponent<ServiceUser>();
    }
    EXPECT_EQ(g_serviceLog, (std::vector<std::string>{"user.sees-first", "second.gone", "first.gone"}));
    // Services belong to one engine, so a new one starts without them.
    TestEngine fresh;
    EXPECT_EQ(fresh.engine().FindService<FirstService>(), nullptr);
}

TEST(RefTest, AWeakHandleTestsFalseOnceItsObjectIsDestroyedAndRaisesOnUse) {
    TestEngine t;
    auto obj = SceneObject::Create("held");
    Ref<SceneObject> ref = obj;
    // Copied while the object is alive, to compare the two handles again after it is destroyed.
    Ref<SceneObject> copy = ref;
    Ref<Object> base = ref;  // converts to a handle of a base type
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->name(), "held");
    EXPECT_TRUE(ref == copy);
    EXPECT_TRUE(base);
    Object::DestroyImmediate(obj.get());
    EXPECT_FALSE(ref);
    EXPECT_FALSE(base);
    EXPECT_TRUE(ref == nullptr);
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_TRUE(ref == copy);  // identity outlives the object
    EXPECT_THROW((void)ref->name(), NullReferenceException);
    EXPECT_FALSE(Ref<SceneObject>());
}
