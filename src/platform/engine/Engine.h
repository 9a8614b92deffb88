#pragma once
// The headless engine: scene graph, frame loop, time, folders, resources, settings and device facts.
//
// Frame order (RunFrame), all on the main thread:
//   1. time: real delta from the clock, game delta = real delta x time scale (clamped to the
//      options' maximumGameDeltaTime when set), frame count + 1
//   2. fixed steps: FixedUpdate of every component, once per 0.02 s of game time now due (0 or more)
//   3. per-frame: pending Start steps (a component's Start runs before its first Update), then Update
//   4. the after-update step (FrameStep::AfterUpdate); the HTTP layer's driver takes it: it runs
//      what its network thread posted since the last frame, in the order posted: requests whose
//      transfers ended complete (tasks awaiting them resume here, routines waiting on them go on in
//      step 6 of the same frame), and the downloads' outcomes reach their owners; the transfers
//      themselves run on the network thread between frames
//   5. main-loop continuations:
//      a. actions posted from any thread
//      b. the first continuation step (FrameStep::FirstContinuation); the UI toolkit's tick takes it
//         (tweens, window show/hide steps)
//      c. the second continuation step (FrameStep::SecondContinuation); the asset-bundle layer takes
//         it: loads finished on worker threads complete their handles
//      d. per-frame polls (task delays, frame waits), each tested once per frame
//   6. routines: every running routine is stepped once
//   7. late-frame: LateUpdate of every component
//   8. deferred destruction: objects and components passed to Destroy() this frame
// Components and polls added during a phase take part from the next frame's same phase on.
//
// One engine is "current" at a time (tests make a fresh one per test); engine::Current() reaches it.
#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/engine/Device.h"
#include "platform/engine/Object.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Routine.h"
#include "platform/engine/SceneRef.h"
#include "platform/engine/Service.h"
#include "platform/engine/SettingsStore.h"
#include "platform/engine/Workers.h"

namespace files {
class FileSystem;
}

namespace engine {

struct EngineOptions {
    std::filesystem::path contentFolder;  // holds Resources/, StreamingAssets/, Scenes/, project.json
    std::filesystem::path dataFolder;     // persistent data (settings store, caches)
    std::shared_ptr<IClock> clock;        // default: a RealClock
    // The whole files that the engine and the services above it read and write: project.json, scene
    // files, resources, the configuration and the game's own files (FileMgr). The settings database
    // and the asset-bundle cache stay on the disk. Default: the disk.
    std::shared_ptr<files::FileSystem> fileSystem;
    // Where the services run background jobs (tasks::WorkersOf); default: the process's thread pool.
    std::shared_ptr<IWorkers> workers;
    DeviceInfo device;
    float timeScale = 1.0f;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 0.0f;  // > 0: a frame's real delta is clamped to it
    // > 0: the game time one frame may advance (real delta x time scale) is clamped to it, so a huge
    // time scale cannot make the fixed steps of one frame endless; a scaled delta that is not a
    // number (an infinite scale over no real time) advances nothing.
    float maximumGameDeltaTime = 0.0f;
};

enum class LoadSceneMode { Single, Additive };

// Frame steps that services of the layers above fill, named by their place in the frame order above
// (see Service.h); the engine knows nothing of what runs in them.
enum class FrameStep { AfterUpdate, FirstContinuation, SecondContinuation, Count };

struct Scene {
    int id = 0;
    std::string name;
    bool loaded = false;
};

// Builds components named in scene files. The setter applies the file's "fields" object.
//
// The engine's own components (BuiltInComponents.h) are there from the registry's first use. Each
// layer above registers its own through a function of its own that the host calls before it loads a
// scene (the launcher's main; TestEngine in the tests); registering a name again replaces its entry.
class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>()>;
    using FieldSetter = std::function<void(Component&, const std::string& fieldsJson)>;
    // Lists the component's by-name reference fields (SceneRef.h).
    using RefLister = std::function<void(Component&, const SceneRefVisitor&)>;
    struct Entry {
        Factory factory;
        FieldSetter setter;
        RefLister references;  // empty: the type has no reference fields
        uint32_t callbacks = 0;
        const std::type_info* type = nullptr;
    };
    static void Register(const std::string& typeName, Entry entry);
    // Without a setter, a type with a member ApplySceneFields(const std::string&) reads its fields
    // through it. A type with a member VisitSceneRefs(const SceneRefVisitor&) gets its reference
    // fields bound.
    template <class T>
    static void Register(const std::string& typeName, std::function<void(T&, const std::string&)> setter = {}) {
        Register(typeName, EntryFor<T>(std::move(setter)));
    }
    template <class T>
    static Entry EntryFor(std::function<void(T&, const std::string&)> setter = {}) {
        Entry e;
        e.factory = [] { return std::make_shared<T>(); };
        if (setter)
            e.setter = [setter](Component& c, const std::string& j) { setter(static_cast<T&>(c), j); };
        else if constexpr (requires(T& t, const std::string& j) { t.ApplySceneFields(j); })
            e.setter = [](Component& c, const std::string& j) { static_cast<T&>(c).ApplySceneFields(j); };
        if constexpr (requires(T& t, const SceneRefVisitor& v) { t.VisitSceneRefs(v); })
            e.references = [](Component& c, const SceneRefVisitor& v) { static_cast<T&>(c).VisitSceneRefs(v); };
        e.callbacks = CallbacksOf<T>();
        e.type = &typeid(T);
        return e;
    }
    static const Entry* Find(const std::string& typeName);
    // The registered name of a component type (the alphabetically first when it has several), or its C++ name.
    static std::string NameOf(const std::type_info& type);
};

class Engine {
public:
    explicit Engine(EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* CurrentOrNull();
    // Tells engines apart for the life of the process (1, 2, ...; an address may be reused).
    uint64_t instanceId() const { return instanceId_; }

    // --- frames
    void RunFrame();
    // Manual clock only: advances it by `seconds`, then runs one frame.
    void Step(double seconds = 1.0 / 60.0);
    void StepFrames(int frames, double secondsEach = 1.0 / 60.0);
    // Host loop: runs frames until quit (or `maxFrames` > 0 frames), pacing to the target frame rate.
    void Run(int64_t maxFrames = 0);
    void Quit() { device_.quitRequested = true; }
    // Stops the run because the content cannot be started; the host reports `reason` and exits non-zero.
    void Fail(std::string reason) {
        if (!fatalError_) fatalError_ = std::move(reason);
        device_.quitRequested = true;
    }
    const std::optional<std::string>& fatalError() const { return fatalError_; }

    // --- time (game time counts scaled deltas; real time is the clock's)
    double time() const { return inFixed_ ? fixedTime_ : time_; }
    float deltaTime() const { return inFixed_ ? fixedDeltaTime_ : deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    double fixedTime() const { return fixedTime_; }
    float fixedDeltaTime() const { return fixedDeltaTime_; }
    float timeScale() const { return timeScale_; }
    void set_timeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
    float realtimeSinceStartup() const { return static_cast<float>(clock_->Now() - clockStart_); }
    double realtimeSinceStartupAsDouble() const { return clock_->Now() - clockStart_; }
    int64_t frameCount() const { return frameCount_; }
    IClock& clock() { return *clock_; }
    // The options' file system (the disk unless one was passed in).
    files::FileSystem& files() { return *files_; }
    // The options' workers; none when the process's thread pool serves (see tasks::WorkersOf).
    const std::shared_ptr<IWorkers>& workers() const { return options_.workers; }
    ManualClock* manualClock() { return dynamic_cast<ManualClock*>(clock_.get()); }
    bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

    // Work that still waits under this engine when it goes (coroutine frames of the task library
    // that nothing will resume) is ended by a sweeper the waiting code installs here: the engine
    // calls it with release = true after its objects, polls and posted calls are gone and before
    // its services go, and with release = false at the very end (to forget what arrived later).
    using PendingWorkSweeper = void (*)(Engine&, bool release);
    void SetPendingWorkSweeper(PendingWorkSweeper sweeper) { sweeper_.store(sweeper, std::memory_order_relaxed); }

    // --- device, folders, resources, settings
    DeviceInfo& device() { return device_; }
    void SetScreenSize(int width, int height);  // notifies OnRectTransformDimensionsChange
    // Opens an address as the device would (browser or handling app): the address is recorded in
    // device().openedUrls and handed to the host's handler, if one is set.
    void OpenURL(const std::string& url) {
        device_.openedUrls.push_back(url);
        if (openUrlHandler_) openUrlHandler_(url);
    }
    // The host's open-URL operation (null: only recorded).
    void SetOpenUrlHandler(std::function<void(const std::string&)> handler) { openUrlHandler_ = std::move(handler); }
    const std::filesystem::path& contentFolder() const { return options_.contentFolder; }
    std::filesystem::path streamingFolder() const { return options_.contentFolder / "StreamingAssets"; }
    const std::filesystem::path& persistentDataPath() const { return options_.dataFolder; }
    Resources& resources() { return *resources_; }
    SettingsStore& settings() { return *settings_; }

    // --- scenes
    // Scene names listed by the content's project.json, first scene first.
    const std::vector<std::string>& buildScenes() const { return buildScenes_; }
    // Loads "Scenes/<name>.scene.json" now: a single load destroys every object not kept across loads;
    // then every object of the scene is created, then every Awake runs, before any Start.
    // The file is read and checked completely (object form of ObjectForm.h) and every component is made
    // and filled before anything is replaced. Raises FileNotFoundException for a missing file and
    // FormatException for a malformed one or a field setter's refusal; nothing is changed then.
    Scene LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads a scene file held in memory (`text` is the file's content) the same way, as scene `name`.
    Scene LoadSceneFromBytes(const std::string& name, std::string_view text, LoadSceneMode mode = LoadSceneMode::Single);
    void UnloadScene(int sceneId);
    Scene activeScene() const;
    std::vector<Scene> loadedScenes() const;
    std::vector<std::shared_ptr<SceneObject>> rootObjects() const { return roots_; }

    // --- main loop
    // Runs `action` on the main thread in the next continuation phase; callable from any thread.
    void Post(std::function<void()> action);
    // Tested once per frame in the continuation phase until it returns true. Main thread only.
    void AddFramePoll(std::function<bool()> poll);
    size_t pendingPolls() const { return polls_.size(); }
    // Sets the work of a named frame step (replacing any earlier one; an empty function clears it).
    // Main thread only; the service that sets a step clears it when it goes away.
    void SetFrameStep(FrameStep step, std::function<void()> work) {
        frameSteps_[static_cast<size_t>(step)] = std::move(work);
    }

    // --- routines (used by Component)
    RoutineHandle StartRoutine(Component* host, std::shared_ptr<IEnumerator> routine);
    void StopRoutine(Component* host, const RoutineHandle& handle);
    void StopRoutine(Component* host, const std::shared_ptr<IEnumerator>& routine);
    void StopAllRoutines(Component* host);
    size_t runningRoutines() const;

    // --- engine-owned services (see Service.h): made on first use, destroyed with the engine.
    template <class T>
    T& GetService() {
        static_assert(std::is_base_of_v<Service, T>, "a service derives from engine::Service");
        if (T* found = FindService<T>()) return *found;
        std::unique_ptr<T> made;
        if constexpr (std::is_constructible_v<T, Engine&>)
            made = std::make_unique<T>(*this);
        else
            made = std::make_unique<T>();
        T& ref = *made;
        services_.emplace_back(std::type_index(typeid(T)), std::move(made));
        return ref;
    }
    // The service of type T if this engine has made it, else null.
    template <class T>
    T* FindService() const {
        for (auto& [type, service] : services_)
            if (type == std::type_index(typeid(T))) return static_cast<T*>(service.get());
        return nullptr;
    }

    // --- object bookkeeping (used by SceneObject / Object)
    void AddRoot(std::shared_ptr<SceneObject> obj);
    void RemoveRoot(SceneObject* obj);
    void RegisterComponent(Component* c);
    void QueueDestroy(Object* obj);
    // A component was destroyed: the component list is compacted at the end of the frame.
    void NoteComponentDestroyed() { componentsDirty_ = true; }
    int activeSceneId() const { return activeSceneId_; }
    static constexpr int kPersistentSceneId = -1;
    void DestroyAllObjects();

private:
    void FixedPhase();
    void UpdatePhase();
    void ContinuationPhase();
    void RunFrameStep(FrameStep step);
    void RoutinePhase();
    void LatePhase();
    void WalkStartedComponents(uint32_t callbackFlag, void (Component::*callback)());
    void DestroyPhase();
    void Compact();
    Scene LoadSceneText(const std::string& name, std::string_view text, const std::string& origin, LoadSceneMode mode);

    EngineOptions options_;
    uint64_t instanceId_ = 0;
    std::shared_ptr<IClock> clock_;
    std::shared_ptr<files::FileSystem> files_;
    double clockStart_ = 0;
    double lastReal_ = 0;
    double time_ = 0;
    double fixedTime_ = 0;
    float deltaTime_ = 0;
    float unscaledDeltaTime_ = 0;
    float fixedDeltaTime_ = 0.02f;
    float timeScale_ = 1.0f;
    bool inFixed_ = false;
    int64_t frameCount_ = 0;
    std::thread::id mainThread_;
    std::atomic<PendingWorkSweeper> sweeper_{nullptr};
    DeviceInfo device_;
    std::unique_ptr<Resources> resources_;
    std::unique_ptr<SettingsStore> settings_;
    std::vector<std::string> buildScenes_;

    std::vector<std::shared_ptr<SceneObject>> roots_;
    std::vector<std::weak_ptr<Component>> components_;  // creation order
    bool componentsDirty_ = false;
    std::vector<std::weak_ptr<Component>> pendingStart_;
    std::vector<std::shared_ptr<Object>> destroyQueue_;
    std::vector<Scene> scenes_;
    int nextSceneId_ = 1;
    int activeSceneId_ = 0;

    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::function<bool()>> polls_;
    std::array<std::function<void()>, static_cast<size_t>(FrameStep::Count)> frameSteps_;
    std::vector<RoutineHandle> routines_;
    bool inRoutinePhase_ = false;
    Engine* previous_ = nullptr;
    std::optional<std::string> fatalError_;
    std::function<void(const std::string&)> openUrlHandler_;
    std::vector<std::pair<std::type_index, std::unique_ptr<Service>>> services_;  // creation order
};

// The current engine; raises InvalidOperationException when there is none.
Engine& Current();
// The current engine's file system (EngineOptions::fileSystem); the disk when no engine runs.
files::FileSystem& CurrentFiles();

}  // namespace engine
