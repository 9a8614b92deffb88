#pragma once
// The life-cycle service: callbacks of code that owns no engine components (the game module, the
// thread and frame-rate services) run inside the engine's frame loop.
//
// Items live in one fixed table of MaxSize records (LifeCycleItem, six 64-bit fields) with one usage
// byte per record, allocated once and never grown. A record is keyed by an integer: the address of
// the instance it belongs to, or, for a keyed task, the 32-bit hash of its Guid widened with sign.
// The table itself keeps the instance, the action and the condition alive until the record is
// released (their storage is a fixed block parallel to the records), so a registration allocates no
// record and a steady frame pass allocates nothing.
//
// Frame passes (main thread): fixed step -> the fixed-step items; per frame -> once tasks, then the
// per-frame items and update tasks in registration order; late frame -> pending awake items, then
// start items (only in a pass that found no awake items), then the late-frame items. An object's
// per-frame, late-frame and fixed-step items wait until its awake and start items have run.
#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/engine/Object.h"
#include "platform/engine/Profiler.h"
#include "platform/tasks/SpinLock.h"

namespace Halcyra::Core {

using Guid = engine::Guid;
using Callback = std::function<void()>;
using Condition = std::function<bool()>;

// A method of an instance's type, invoked on the instance with an argument list (the items pass the
// shared empty list ConstMgr::NullObjects()). The module runtime's reflected methods are invoked the
// same way (a target and the arguments), so one converts to a Method by wrapping its invoke call in
// the Invoker; C++ code uses Method::Of(&Type::Member). An empty Method does nothing.
class Method {
public:
    using Invoker = std::function<void(void* target, const std::vector<std::any>& args)>;
    Method() = default;
    Method(std::nullptr_t) {}
    explicit Method(Invoker invoker) : invoker_(std::move(invoker)) {}
    template <class T>
    static Method Of(void (T::*member)()) {
        return Method([member](void* target, const std::vector<std::any>&) { (static_cast<T*>(target)->*member)(); });
    }
    explicit operator bool() const { return static_cast<bool>(invoker_); }
    void Invoke(void* target, const std::vector<std::any>& args) const {
        if (invoker_) invoker_(target, args);
    }

private:
    Invoker invoker_;
};

// An instance handed to a registration: shared ownership (the table keeps it alive until release)
// and its address, the item's key. Engine objects may be passed by pointer; a destroyed engine
// object no longer resolves, and its items are dropped unrun.
class LifeCycleInstance {
public:
    template <class T>
    LifeCycleInstance(const std::shared_ptr<T>& object)
        : object_(object), address_(reinterpret_cast<intptr_t>(object.get())) {
        if constexpr (std::derived_from<T, engine::Object>) engineObject_ = object.get();
    }
    template <class T>
        requires std::derived_from<T, engine::Object>
    LifeCycleInstance(T* object) : address_(reinterpret_cast<intptr_t>(object)), engineObject_(object) {
        if (object) object_ = std::static_pointer_cast<T>(static_cast<engine::Object*>(object)->shared_from_this());
    }
    intptr_t address() const { return address_; }
    void* get() const { return object_.get(); }
    const std::shared_ptr<void>& object() const { return object_; }
    const engine::Object* engineObject() const { return engineObject_; }

private:
    std::shared_ptr<void> object_;
    intptr_t address_ = 0;
    const engine::Object* engineObject_ = nullptr;
};

template <class T>
concept InstanceArgument = std::is_convertible_v<const T&, LifeCycleInstance>;

// Converts between an object and its integer address.
//
// GetPtr remembers which type each address was converted from, for as long as the object lives (an
// address is reused once its object is gone, so an entry goes with its object). FromPtr hands an
// address back only as the type it was converted from: any other address raises
// engine::InvalidCastException. Objects passed by shared pointer, and engine objects passed by raw
// pointer, are remembered; other raw pointers and plain values are converted but not remembered,
// since nothing tells when they go. An entry holds only a weak reference; entries of gone objects
// are swept as the table grows. Callable from any thread.
class UnsafeMgr {
public:
    static UnsafeMgr& Instance() {
        static UnsafeMgr inst;
        return inst;
    }
    // The address of a referenced object.
    template <class T>
    intptr_t GetPtr(const std::shared_ptr<T>& obj) {
        auto address = reinterpret_cast<intptr_t>(obj.get());
        if (obj) Remember(address, typeid(T), std::weak_ptr<const void>(obj));
        return address;
    }
    template <class T>
    intptr_t GetPtr(T* obj) {
        auto address = reinterpret_cast<intptr_t>(obj);
        if constexpr (std::derived_from<T, engine::Object>) {
            if (obj) {
                std::weak_ptr<const void> owner = static_cast<engine::Object*>(obj)->weak_from_this();
                Remember(address, typeid(T), std::move(owner));
            }
        }
        return address;
    }
    // A plain value is copied into a new object first; that address identifies nothing registered.
    template <class T>
        requires(!std::is_pointer_v<T>)
    intptr_t GetPtr(const T& value) const {
        auto copy = std::make_unique<T>(value);
        // Taken as a number while the copy lives (volatile: only the number is read once it is gone).
        volatile intptr_t address = reinterpret_cast<intptr_t>(copy.get());
        copy.reset();
        return address;
    }
    // The object at an address (null for 0). Raises engine::InvalidCastException unless the address
    // came from GetPtr of a T that is still alive.
    template <class T>
    T* FromPtr(intptr_t address) const {
        if (address == 0) return nullptr;
        Check(address, typeid(T));
        return reinterpret_cast<T*>(address);
    }

private:
    UnsafeMgr() = default;
    void Remember(intptr_t address, const std::type_info& type, std::weak_ptr<const void> owner);
    void Check(intptr_t address, const std::type_info& type) const;

    struct Entry {
        std::type_index type;
        std::weak_ptr<const void> owner;
    };
    mutable std::mutex lock_;
    mutable std::unordered_map<intptr_t, Entry> converted_;
    size_t pruneAt_ = 64;  // entries of gone objects are swept once the table reaches this size
};

class LifeCycleMgr : public engine::Component {
public:
    static constexpr int MaxSize = 30000;

    // Creates the persistent object "LifeCycleMgr" with its component, unless one lives already.
    static void Initialize();
    // The live component; null before Initialize (or once it has been destroyed).
    static LifeCycleMgr* Instance();
    // Logs the draw-call count every 10 s of game time while it is above 10.
    static inline bool EnableDrawCallMonitor = false;

    // --- instance items (keyed by the instance's address); every call adds a new record
    void AddAwakeItem(const LifeCycleInstance& instance, const Method& method);
    void AddStartItem(const LifeCycleInstance& instance, const Method& method);
    // Runs in every pass in which `parent` is active in the hierarchy and `cond` is null or true; a
    // null or destroyed parent drops the item at its next pass.
    void AddUpdateItem(const LifeCycleInstance& instance, const Method& method, engine::Ref<engine::SceneObject> parent,
                       Condition cond = nullptr);
    void AddLateUpdateItem(const LifeCycleInstance& instance, const Method& method,
                           engine::Ref<engine::SceneObject> parent, Condition cond = nullptr);
    void AddFixedUpdateItem(const LifeCycleInstance& instance, const Method& method,
                            engine::Ref<engine::SceneObject> parent, Condition cond = nullptr);

    // --- keyed tasks (the returned Guid is the key) and instance-bound tasks
    Guid AddUpdateTask(Callback action);
    Guid AddUpdateTask(Callback action, Condition condition);
    Guid AddTask(Callback action);
    Guid AddTask(Callback action, Condition condition);
    void AddTask(const LifeCycleInstance& instance, Callback action, Condition condition = nullptr);
    Guid AddOnDestroyTask(Callback action);
    Guid AddOnDestroyTask(Callback action, Condition condition);
    void AddOnDestroyTask(const LifeCycleInstance& instance, Callback action, Condition condition = nullptr);

    // --- removal: every record of the list with the argument's key is released
    void RemoveUpdateItem(const LifeCycleInstance& instance) { RemoveByKey(List::Update, instance.address()); }
    void RemoveUpdateItem(const Guid& guid) { RemoveByKey(List::Update, KeyOf(guid)); }
    template <class T>
        requires(!InstanceArgument<T> && !std::is_same_v<T, Guid>)
    void RemoveUpdateItem(const T& value) {
        RemoveByKey(List::Update, static_cast<intptr_t>(static_cast<int32_t>(std::hash<T>{}(value))));
    }
    void RemoveLateUpdateItem(const LifeCycleInstance& instance) { RemoveByKey(List::Late, instance.address()); }
    template <class T>
        requires(!InstanceArgument<T>)
    void RemoveLateUpdateItem(const T& value) {
        RemoveByKey(List::Late, UnsafeMgr::Instance().GetPtr(value));
    }
    void RemoveFixedUpdateItem(const LifeCycleInstance& instance) { RemoveByKey(List::Fixed, instance.address()); }
    template <class T>
        requires(!InstanceArgument<T>)
    void RemoveFixedUpdateItem(const T& value) {
        RemoveByKey(List::Fixed, UnsafeMgr::Instance().GetPtr(value));
    }
    void RemoveTask(const Guid& guid) { RemoveByKey(List::Once, KeyOf(guid)); }
    void RemoveTask(const LifeCycleInstance& instance) { RemoveByKey(List::Once, instance.address()); }
    template <class T>
        requires(!InstanceArgument<T> && !std::is_same_v<T, Guid>)
    void RemoveTask(const T& value) {
        RemoveByKey(List::Once, UnsafeMgr::Instance().GetPtr(value));
    }

    // Runs the once tasks now; does nothing while a once-task pass runs.
    void ExecuteOnceTask();

    // The key of a keyed task.
    static intptr_t KeyOf(const Guid& guid) { return static_cast<intptr_t>(guid.GetHashCode()); }

    // Engine callbacks.
    void Awake() override;
    void FixedUpdate() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    friend struct LifeCycleMgrInspector;  // test access to the table
    struct LifeCycleItem;
    struct PinCell;
    struct ExecFrame;
    enum class List { Awake, Start, Fixed, Update, Late, Once, OnDestroy, Count_ };

    // A skip rule: true means the record is skipped in this run.
    struct IgnoreCondFunc {
        const LifeCycleMgr* self;
        bool (*fn)(const LifeCycleMgr*, const LifeCycleItem*);
        explicit operator bool() const { return fn != nullptr; }
        bool operator()(const LifeCycleItem* item) const { return fn(self, item); }
    };
    // Called with a copy of each record after its action ran.
    struct ItemFunc {
        LifeCycleMgr* self;
        void (*fn)(LifeCycleMgr*, const LifeCycleItem&);
    };

    static void EnsureTable();
    static void ReleaseTable();
    static void RetireTable();
    static void FreeRetiredTables();
    static LifeCycleItem* GetLifeCycleItem(intptr_t instancePtr, const LifeCycleInstance* instance, Callback action,
                                           Condition condition, const Condition* sharedCondition);
    static void Dispose(LifeCycleItem* item);
    static void ReleaseNow(LifeCycleItem* item);
    static int SlotOf(const LifeCycleItem* item);
    static intptr_t KeyOfItem(const LifeCycleItem* item);
    static bool InstanceAlive(const LifeCycleItem* item);
    static void RunAction(const LifeCycleItem* item, ItemFunc perItem);
    enum class StepOutcome { Keep, Drop, DropReleased, Stop };
    static inline void InvokeAction(const Callback& action);
    StepOutcome StepRecord(LifeCycleItem* item, ExecFrame& frame, bool removeAfterRun, IgnoreCondFunc ignore,
                           ItemFunc perItem);
    void CheckUsable() const;

    std::vector<LifeCycleItem*>& ListOf(List l) { return lists_[static_cast<int>(l)]; }
    void AddInstanceItem(List list, const LifeCycleInstance& instance, const Method& method,
                         engine::Ref<engine::SceneObject> parent, Condition cond);
    Guid AddKeyedTask(List list, Callback action, Condition condition, const Condition* sharedCondition);
    void RemoveByKey(List list, intptr_t key);
    void ExecuteItems(List list, bool removeAfterRun, IgnoreCondFunc ignore, ItemFunc perItem);
    IgnoreCondFunc ChooseIgnore() const;
    void MonitorDrawCall();

    static bool IgnoreWithInInstances(const LifeCycleMgr* self, const LifeCycleItem* item);
    static bool IgnoreWithoutInInstances(const LifeCycleMgr* self, const LifeCycleItem* item);
    static bool InstancesContains(const LifeCycleMgr* self, const LifeCycleItem* item);

    std::vector<intptr_t> _instances;
    std::vector<LifeCycleItem*> lists_[static_cast<int>(List::Count_)];
    int running_[static_cast<int>(List::Count_)] = {};
    bool tombstones_[static_cast<int>(List::Count_)] = {};
    std::unordered_set<intptr_t> _awakeObjs;
    std::unordered_set<intptr_t> _startObjs;
    float _drawCallMonitorTimer = 0;
    engine::ProfilerRecorder _drawCallsRecorder;
    bool _onceTaskExecuting = false;
    bool ownsTable_ = false;

    // The slot table: records, usage bytes (0 free, 1 in use) and the storage that keeps each
    // record's instance, action and condition alive.
    static LifeCycleItem* ItemList;
    static uint8_t* UsageList;
    static PinCell* Pins;
    static ExecFrame* execTop_;  // innermost running record
    static tasks::SpinLock _createLock;
    static int runDepth_;           // item runs in progress
    // Tables of owners destroyed while a run was in progress, freed when the outermost run ends.
    struct RetiredTable {
        LifeCycleItem* items;
        uint8_t* usage;
        PinCell* pins;
    };
    static std::vector<RetiredTable>* retired_;
    static engine::Ref<LifeCycleMgr> _instance;
    static engine::Ref<LifeCycleMgr> owner_;  // the component that holds the table
    static IgnoreCondFunc _ignoreWithoutInInstancesFunc;
    static IgnoreCondFunc _ignoreWithInInstancesFunc;
};

}  // namespace Halcyra::Core
