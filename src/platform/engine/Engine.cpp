/*
 * Runs the engine: it owns the clock, files, services, scenes and routines, and drives components
 * through a fixed sequence of phases per frame. RunFrame measures time, then runs fixed updates,
 * starts and updates, posted actions and polls, routines, late updates and queued destruction.
 * Scene loading prepares objects completely before it touches the loaded ones. Callbacks can
 * change the engine's lists while these are walked, so loops work on copies, swapped-out lists or
 * a count taken beforehand. Post locks its queue; the other lists are changed without a lock and
 * belong to the main thread.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/engine/BuiltInComponents.h"
#include "platform/engine/ObjectForm.h"
#include "platform/files/FileSystem.h"
#include "platform/json/Json.h"

namespace engine {
namespace {

// One slot for the whole process. Engines stack on it: the constructor saves the former occupant
// and the destructor puts it back.
Engine*& CurrentSlot() {
    static Engine* current = nullptr;
    return current;
}

std::map<std::string, ComponentRegistry::Entry>& RegistryMap() {
    // Filled on first use, which keeps it independent of the order in which static objects are
    // initialised.
    static std::map<std::string, ComponentRegistry::Entry> m = [] {
        std::map<std::string, ComponentRegistry::Entry> builtIns;
        for (auto& [name, entry] : BuiltInComponents()) builtIns.emplace(std::move(name), std::move(entry));
        return builtIns;
    }();
    return m;
}

}  // namespace

// Registering a name again replaces its entry, built-in types included.
void ComponentRegistry::Register(const std::string& typeName, Entry entry) { RegistryMap()[typeName] = std::move(entry); }

// Searches in name order, so a type registered under two names yields the alphabetically first.
// Unregistered types fall back to the compiler's own type name, which is not portable.
std::string ComponentRegistry::NameOf(const std::type_info& type) {
    for (auto& [name, entry] : RegistryMap())
        if (entry.type && *entry.type == type) return name;
    return type.name();
}

// The pointer stays valid while other types are registered, since map nodes do not move;
// registering the same name again changes the entry it points to.
const ComponentRegistry::Entry* ComponentRegistry::Find(const std::string& typeName) {
    auto& m = RegistryMap();
    auto it = m.find(typeName);
    return it == m.end() ? nullptr : &it->second;
}

Engine* Engine::CurrentOrNull() { return CurrentSlot(); }

Engine& Current() {
    auto* e = CurrentSlot();
    if (!e) throw InvalidOperationException("no engine is running");
    return *e;
}

// Falls back to the disk, so file access also works while no engine exists.
files::FileSystem& CurrentFiles() {
    auto* e = CurrentSlot();
    return e ? e->files() : files::Disk();
}

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
    static std::atomic<uint64_t> instances{0};
    instanceId_ = ++instances;
    clock_ = options_.clock ? options_.clock : std::make_shared<RealClock>();
    clockStart_ = clock_->Now();
    lastReal_ = clockStart_;
    fixedDeltaTime_ = options_.fixedDeltaTime;
    timeScale_ = options_.timeScale;
    device_ = options_.device;
    mainThread_ = std::this_thread::get_id();
    // The disk file system is not the engine's to delete, hence the empty deleter.
    files_ = options_.fileSystem ? options_.fileSystem : std::shared_ptr<files::FileSystem>(&files::Disk(), [](files::FileSystem*) {});
    resources_ = std::make_unique<Resources>(options_.contentFolder / "Resources", *files_);
    settings_ = std::make_unique<SettingsStore>(options_.dataFolder / kSettingsFileName);
    scenes_.push_back(Scene{0, "Untitled", true});
    // Remembered so that an engine created inside another's lifetime hands the slot back when it
    // ends.
    previous_ = CurrentSlot();
    CurrentSlot() = this;

    std::optional<std::string> project;
    try {
        project = files_->ReadText(options_.contentFolder / "project.json");
    } catch (Exception&) {
        // A missing or unreadable project file lists nothing (the host then reports that no scene is listed).
    }
    if (project) {
        const std::string& text = *project;
        json::Json j;
        try {
            j = json::ParseDocument(text);
        } catch (Exception&) {
            // Null is not an object, so a malformed project file is passed over and the defaults
            // stay.
            j = nullptr;
        }
        if (j.is_object()) {
            if (j.contains("scenes") && j["scenes"].is_array())
                for (auto& s : j["scenes"])
                    if (s.is_string()) buildScenes_.push_back(s.get<std::string>());
            if (j.contains("productName") && j["productName"].is_string()) device_.productName = j["productName"];
            // The project's version applies only when the host left the default: a host's "2.1.0"
            // is kept, while "1.0.0" gives way to the file.
            if (j.contains("version") && j["version"].is_string() && options_.device.appVersion == DeviceInfo{}.appVersion)
                device_.appVersion = j["version"];
        }
    }
}

// The engine stays current until the last line, so code run by the teardown can still reach it
// through Current().
Engine::~Engine() {
    DestroyAllObjects();
    routines_.clear();
    polls_.clear();
    posted_.clear();
    // The sweep runs twice: with true while the services still exist, and with false once they are
    // gone.
    if (auto sweep = sweeper_.load(std::memory_order_relaxed)) sweep(*this, true);
    // Services go after the objects that may use them, newest first.
    while (!services_.empty()) {
        // Taken out of the list before it is released, so its destructor never meets a
        // half-destroyed entry there.
        auto service = std::move(services_.back().second);
        services_.pop_back();
        service.reset();
    }
    if (auto sweep = sweeper_.load(std::memory_order_relaxed)) sweep(*this, false);
    // A newer engine may hold the slot by now; it must not be displaced.
    if (CurrentSlot() == this) CurrentSlot() = previous_;
}

void Engine::DestroyAllObjects() {
    // Walks a copy, because destroying an object may change roots_.
    auto roots = roots_;
    for (auto& r : roots) Guarded([&] { r->DestroyNow(); }, r.get());
    roots_.clear();
    destroyQueue_.clear();
    components_.clear();
    pendingStart_.clear();
}

// ------------------------------------------------------------------ frames

void Engine::Step(double seconds) {
    auto* mc = manualClock();
    if (!mc) throw InvalidOperationException("Engine::Step needs a manual clock");
    mc->tick(seconds);
    RunFrame();
}

void Engine::StepFrames(int frames, double secondsEach) {
    for (int i = 0; i < frames; ++i) Step(secondsEach);
}

// Runs one frame. With limits of 0.1 s real and 0.15 s game time and a time scale of 2, a pause of
// 0.5 s gives an unscaled step of 0.1; the game step of 0.2 is then cut to 0.15.
void Engine::RunFrame() {
    double now = clock_->Now();
    double realDt = now - lastReal_;
    lastReal_ = now;
    // A manual clock can be set back; time then stands still for the frame instead of running
    // backwards.
    if (realDt < 0) realDt = 0;
    if (options_.maximumDeltaTime > 0 && realDt > options_.maximumDeltaTime) realDt = options_.maximumDeltaTime;
    ++frameCount_;
    unscaledDeltaTime_ = static_cast<float>(realDt);
    double gameDt = realDt * timeScale_;
    if (options_.maximumGameDeltaTime > 0) {
        // NaN arises from 0 times an infinite scale. It would slip past the comparison below and
        // spoil time_ for good.
        if (std::isnan(gameDt)) gameDt = 0;
        if (gameDt > options_.maximumGameDeltaTime) gameDt = options_.maximumGameDeltaTime;
    }
    deltaTime_ = static_cast<float>(gameDt);
    time_ += gameDt;

    FixedPhase();
    UpdatePhase();
    RunFrameStep(FrameStep::AfterUpdate);
    ContinuationPhase();
    RoutinePhase();
    LatePhase();
    DestroyPhase();
    Compact();
}

// A maxFrames of 0 or less means no limit. With a manual clock the frames follow each other
// without sleeping.
void Engine::Run(int64_t maxFrames) {
    int64_t frames = 0;
    auto next = std::chrono::steady_clock::now();
    while (!device_.quitRequested && (maxFrames <= 0 || frames < maxFrames)) {
        RunFrame();
        ++frames;
        if (manualClock()) continue;
        int fps = device_.targetFrameRate > 0 ? device_.targetFrameRate : 60;
        // Adds to the planned time rather than to the present, so small oversleeps do not pile up.
        // At 60 frames per second the step is 16,666,666 ns.
        next += std::chrono::nanoseconds(1'000'000'000LL / fps);
        auto now = std::chrono::steady_clock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else {
            // A late frame restarts the schedule from now; otherwise a burst of unpaced frames
            // would follow to catch up.
            next = now;
        }
    }
}

void Engine::FixedPhase() {
    // Catches up in whole steps: with both times at 0 and a step of 0.02, a frame of 0.05 runs two
    // and leaves 0.01 for later. The small tolerance keeps rounding from delaying a step that is
    // due.
    while (fixedTime_ + fixedDeltaTime_ <= time_ + 1e-9) {
        fixedTime_ += fixedDeltaTime_;
        inFixed_ = true;
        WalkStartedComponents(kCbFixedUpdate, &Component::FixedUpdate);
        inFixed_ = false;
    }
}

void Engine::UpdatePhase() {
    // Start steps first, in the order the components were added.
    if (!pendingStart_.empty()) {
        std::vector<std::weak_ptr<Component>> pending;
        // Components added by a Start land in the emptied list and wait for the next frame's pass.
        pending.swap(pendingStart_);
        for (auto& w : pending) {
            auto c = w.lock();
            if (!c || c->destroyed() || c->started_) continue;
            if (!c->awoken_ || !c->isActiveAndEnabled()) {
                pendingStart_.push_back(w);  // waits until active
                continue;
            }
            // Set before the call, so a Start that raises is not repeated in the next frame.
            c->started_ = true;
            Guarded([&] { c->Start(); }, c.get());
        }
    }
    WalkStartedComponents(kCbUpdate, &Component::Update);
}

void Engine::ContinuationPhase() {
    std::vector<std::function<void()>> actions;
    {
        // The lock covers only the swap. Actions run without it and may call Post themselves; what
        // they post runs in the next frame.
        std::lock_guard lock(postMutex_);
        actions.swap(posted_);
    }
    for (auto& a : actions) Guarded([&] { a(); }, nullptr);
    RunFrameStep(FrameStep::FirstContinuation);
    RunFrameStep(FrameStep::SecondContinuation);

    // Filters in place. For polls A, B, C where A adds D and B finishes, n is 3: A stays at 0, C
    // moves to 1, D moves from 3 to 2, and the size becomes 3. D is first called in the next
    // frame.
    size_t n = polls_.size();
    size_t keep = 0;
    for (size_t i = 0; i < n; ++i) {
        // Stays true when the poll raises, which drops that poll.
        bool done = true;
        // A poll may add polls (appended past n) while it runs; take it out of the vector first.
        auto poll = std::move(polls_[i]);
        Guarded([&] { done = poll(); }, nullptr);
        if (!done) polls_[keep++] = std::move(poll);
    }
    // Move polls added during the pass down behind the kept ones.
    for (size_t i = n; i < polls_.size(); ++i) polls_[keep++] = std::move(polls_[i]);
    polls_.resize(keep);
}

void Engine::RunFrameStep(FrameStep step) {
    auto& work = frameSteps_[static_cast<size_t>(step)];
    if (!work) return;
    auto keep = work;  // the step may replace or clear itself while it runs
    Guarded([&] { keep(); }, nullptr);
}

void Engine::RoutinePhase() {
    inRoutinePhase_ = true;
    // Routines started during this pass have already taken their first step in StartRoutine, so
    // they wait for the next frame.
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        // A copy of the pointer, since a step may start routines and make the vector reallocate.
        auto r = routines_[i];
        if (r->finished()) continue;
        Component* host = r->host();
        // A routine does not outlive its host component or the host's scene object.
        if (!host || host->destroyed() || !host->sceneObject() || host->sceneObject()->destroyed()) {
            r->Stop();
            continue;
        }
        bool active = false;
        Guarded([&] { active = host->sceneObject()->activeInHierarchy(); }, host);
        // An inactive object only pauses its routines; they go on from the same point once it is
        // active again.
        if (!active) continue;
        r->Step();
    }
    inRoutinePhase_ = false;
    // Finished routines leave the list only here, after the loop, so that indexes hold during the
    // pass.
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](auto& r) { return r->finished(); }),
                    routines_.end());
}

void Engine::LatePhase() { WalkStartedComponents(kCbLateUpdate, &Component::LateUpdate); }

// The walk every per-component phase shares: the components there were when the walk began, in
// creation order; live, started, active and enabled ones that override the callback; each call guarded.
void Engine::WalkStartedComponents(uint32_t callbackFlag, void (Component::*callback)()) {
    size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
        // The locked pointer keeps the component alive through its own callback, even if that
        // drops the last other reference.
        auto c = components_[i].lock();
        if (!c || c->destroyed() || !(c->callbacks_ & callbackFlag) || !c->started_) continue;
        if (!c->isActiveAndEnabled()) continue;
        Guarded([&] { (c.get()->*callback)(); }, c.get());
    }
}

void Engine::DestroyPhase() {
    // Repeats until nothing is queued, so objects queued by a destruction also go in this frame.
    while (!destroyQueue_.empty()) {
        std::vector<std::shared_ptr<Object>> queue;
        queue.swap(destroyQueue_);
        for (auto& o : queue) Guarded([&] { o->DestroyNow(); }, o.get());
    }
}

void Engine::Compact() {
    // The full pass is made only when the dirty flag is set. It comes at the end of the frame,
    // when no phase is walking the list by index.
    if (!componentsDirty_) return;
    componentsDirty_ = false;
    components_.erase(std::remove_if(components_.begin(), components_.end(),
                                     [](auto& w) {
                                         auto c = w.lock();
                                         return !c || c->destroyed();
                                     }),
                      components_.end());
}

void Engine::SetScreenSize(int width, int height) {
    if (device_.screenWidth == width && device_.screenHeight == height) return;
    device_.screenWidth = width;
    device_.screenHeight = height;
    size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
        auto c = components_[i].lock();
        // Awake is enough here: unlike the per-frame callbacks, this one also reaches components
        // that are inactive or not yet started.
        if (!c || c->destroyed() || !c->awoken_) continue;
        Guarded([&] { c->OnRectTransformDimensionsChange(); }, c.get());
    }
}

// ------------------------------------------------------------------ objects

void Engine::AddRoot(std::shared_ptr<SceneObject> obj) {
    // Persistent objects keep their mark, which spares them when a single scene load clears the
    // others.
    if (obj->sceneId_ != kPersistentSceneId) obj->sceneId_ = activeSceneId_;
    roots_.push_back(std::move(obj));
}

void Engine::RemoveRoot(SceneObject* obj) {
    roots_.erase(std::remove_if(roots_.begin(), roots_.end(), [&](auto& r) { return r.get() == obj; }), roots_.end());
}

void Engine::RegisterComponent(Component* c) {
    // Needs a component already owned by a shared_ptr; shared_from_this raises otherwise. The
    // engine's two lists hold weak references and do not keep it alive.
    auto sp = std::static_pointer_cast<Component>(c->shared_from_this());
    components_.push_back(sp);
    pendingStart_.push_back(sp);
}

// The queue holds a strong reference, so the object lives at least until DestroyPhase.
void Engine::QueueDestroy(Object* obj) { destroyQueue_.push_back(obj->shared_from_this()); }

// ------------------------------------------------------------------ scenes

Scene Engine::LoadScene(const std::string& name, LoadSceneMode mode) {
    // The name "Main" reads Scenes/Main.scene.json under the content folder.
    auto file = options_.contentFolder / "Scenes" / (name + ".scene.json");
    std::string text;
    try {
        text = files_->ReadText(file);
    } catch (FileNotFoundException&) {
        throw FileNotFoundException("scene '" + name + "' not found: " + file.string());
    } catch (IOException&) {
        throw IOException("scene file " + file.string() + " cannot be read");
    }
    return LoadSceneText(name, text, "scene file " + file.string(), mode);
}

Scene Engine::LoadSceneFromBytes(const std::string& name, std::string_view text, LoadSceneMode mode) {
    return LoadSceneText(name, text, "scene '" + name + "'", mode);
}

Scene Engine::LoadSceneText(const std::string& name, std::string_view text, const std::string& origin,
                            LoadSceneMode mode) {
    json::Json doc;
    try {
        doc = json::ParseDocument(text);
    } catch (Exception& e) {
        throw FormatException(origin + " is not valid JSON: " + e.Message());
    }
    auto objects = doc.is_object() ? doc.find("objects") : doc.end();
    if (!doc.is_object() || objects == doc.end() || !objects->is_array())
        throw FormatException(origin + " has no \"objects\" array");

    // Read and check every entry, then make every component and apply its fields: a refusal at any
    // point leaves the loaded scenes as they are.
    std::vector<PreparedObject> prepared;
    {
        std::vector<ObjectFormEntry> entries;
        size_t i = 0;
        // The index goes into the entry's label, so a refusal can name the place, such as
        // objects[2].
        for (auto& o : *objects) entries.push_back(ObjectForm::Read(o, origin, "objects[" + std::to_string(i++) + "]"));
        for (auto& e : entries) prepared.push_back(ObjectForm::Prepare(e, origin));
        ObjectForm::Link(prepared, origin);
    }

    // From here on the loaded scenes change. Single mode destroys the non-persistent roots; the
    // other mode leaves them and their scenes in place.
    if (mode == LoadSceneMode::Single) {
        auto roots = roots_;
        for (auto& r : roots)
            if (r->sceneId_ != kPersistentSceneId) Guarded([&] { r->DestroyNow(); }, r.get());
        scenes_.clear();
    }
    Scene scene{nextSceneId_++, name, true};
    scenes_.push_back(scene);
    // An added scene becomes active only when the active id is 0, the id of the constructor's
    // "Untitled" scene and the value left after the last scene is unloaded.
    if (mode == LoadSceneMode::Single || activeSceneId_ == 0) activeSceneId_ = scene.id;

    // Attached first and awoken afterwards, so an Awake can already find the scene's other
    // objects. These references also keep the new roots alive if an Awake destroys one of them.
    std::vector<std::shared_ptr<SceneObject>> created;
    for (auto& p : prepared) {
        auto obj = ObjectForm::Attach(std::move(p), scene.id);
        roots_.push_back(obj);
        created.push_back(std::move(obj));
    }
    // Every Awake of the scene runs before any Start (Starts run at the next per-frame phase).
    for (auto& r : created) r->AwakeComponents();
    return scene;
}

void Engine::UnloadScene(int sceneId) {
    auto roots = roots_;
    for (auto& r : roots)
        if (r->sceneId_ == sceneId) Guarded([&] { r->DestroyNow(); }, r.get());
    scenes_.erase(std::remove_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.id == sceneId; }), scenes_.end());
    // Unloading the active scene passes the role to the earliest loaded one left, or to id 0 when
    // there is none.
    if (activeSceneId_ == sceneId) activeSceneId_ = scenes_.empty() ? 0 : scenes_.front().id;
}

Scene Engine::activeScene() const {
    for (auto& s : scenes_)
        if (s.id == activeSceneId_) return s;
    // The active id has no listed scene, for example after the last unload: the answer is a
    // nameless scene with its last field false.
    return Scene{activeSceneId_, "", false};
}

std::vector<Scene> Engine::loadedScenes() const { return scenes_; }

// ------------------------------------------------------------------ main loop

void Engine::Post(std::function<void()> action) {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(action));
}

// Takes no lock, unlike Post, so other threads must go through Post to add a poll.
void Engine::AddFramePoll(std::function<bool()> poll) { polls_.push_back(std::move(poll)); }

// ------------------------------------------------------------------ routines

RoutineHandle Engine::StartRoutine(Component* host, std::shared_ptr<IEnumerator> routine) {
    auto state = std::make_shared<RoutineState>(host, std::move(routine));
    // The first step runs inside the start call.
    if (state->Step()) routines_.push_back(state);
    return state;
}

void Engine::StopRoutine(Component* host, const RoutineHandle& handle) {
    // A handle that is empty or belongs to another component is ignored.
    if (handle && handle->host() == host) handle->Stop();
}

// Stops only the first running match for this host.
void Engine::StopRoutine(Component* host, const std::shared_ptr<IEnumerator>& routine) {
    for (auto& r : routines_)
        if (r->host() == host && r->root() == routine && !r->finished()) {
            r->Stop();
            break;
        }
}

void Engine::StopAllRoutines(Component* host) {
    // Stops without erasing, because a routine may call this from its own step while RoutinePhase
    // walks the list.
    for (auto& r : routines_)
        if (r->host() == host) r->Stop();
}

size_t Engine::runningRoutines() const {
    size_t n = 0;
    // Routines that were stopped stay listed until the next routine pass, so finished ones are
    // left out of the count.
    for (auto& r : routines_) n += !r->finished();
    return n;
}

}  // namespace engine
