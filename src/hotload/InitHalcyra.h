#pragma once
// The loader component: the one loader instance of the run, its module key, the start of the game
// module, and the double-precision self-test with the rounding helpers it recommends to the module.
//
// Starting the module (LoadHotUpdateCallback, awaited by whoever has just loaded the game scene):
//   1. "LoadHotUpdateCallback: codes load from local" (Log.Print);
//   2. the engine's current log handler is wrapped in a new Logger, which becomes the handler (every
//      call adds a layer);
//   3. LoadHotFixAssembly of Instance(): reads "HotUpdate.dll" of the main package through DllMgr,
//      decrypts it through an HStream over the text asset's own bytes (kept in _fs, never disposed)
//      straight into the module's memory file, loads that image into the engine's module runtime,
//      registers the metadata of the ahead-of-time libraries (AotLibraries.h; a library that is
//      missing or empty logs one line and the others go on), and when the module has the entry type
//      "Main" keeps it and sets Success; 100 ms of game time later it ends;
//   4. LifeCycleMgr, RoutineMgr, ThreadMgr and FpsMonitor are initialised, in this order;
//   5. CallMain invokes "Main"."Run" of the module kept by this loader (nothing when there is none,
//      or it has no type "Main") and then marks the entry as reached on GameCodeEntry.
// Each step writes its line to the engine's log, except those marked Log above.
//
// The awake step registers this loader's start routine with the engine's GameCodeEntry service (the
// way the update screen and the start window reach it); OnDestroy withdraws it.
//
// Raises (as a failed task): engine::FileNotFoundException "DLL not found in: <path>" when the module
// file is missing (no service started); the decrypting stream's errors for a key of unusable length
// and runtime::BadImageFormatException for an image the runtime refuses (a wrong key or a damaged
// module); engine::Exception from a "Main" without "Run" or from a failing "Run" (after the services
// were started); engine::NullReferenceException when no loader is registered.
//
// State per engine: Instance() and Success() belong to the engine the loader awoke in (an engine
// service), so a fresh engine has no loader and Success() false.
//
// Threads: main thread; the awaits resume there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hotload/HStream.h"
#include "platform/engine/Object.h"
#include "platform/numeric/Decimal.h"
#include "platform/runtime/Assembly.h"
#include "platform/tasks/Task.h"

namespace Halcyra::Core {

class InitHalcyra : public engine::Component {
public:
    // The loader registered by the latest awake step of this engine, or null when none is alive.
    static InitHalcyra* Instance();
    // True once a load in this engine has found the module's entry type; never set back.
    static bool& Success();

    // Scene values.
    std::string key;      // decryption key of the module (16 characters)
    bool usePdb = false;  // debug-symbol switch; loads turn it off
    bool debug = true;

    // Takes the list of ahead-of-time libraries from the build setting.
    InitHalcyra();
    // Applies a scene file's "fields" object over the current values (an absent field keeps its value);
    // raises json::JsonException naming the field for a value of the wrong kind.
    void ApplySceneFields(const std::string& fieldsJson);

    // Destroys the object of an earlier live loader, registers this one, keeps it across scene loads
    // and registers its start routine with GameCodeEntry.
    void Awake() override;
    // Withdraws the start routine (unless a later loader has registered its own).
    void OnDestroy() override;

    // Loads the game module, starts the framework services and calls the module's entry (see above).
    tasks::Task<> LoadHotUpdateCallback();

    // Write the comparison of double and exact decimal arithmetic on battle-sized numbers, and of the
    // correction routines below, to the engine's log (info lines).
    void TestDoublePrecision();
    void TestPrecisionCorrection();

    // Rounding and comparison routines for game numbers. Conversions to 64-bit integers saturate at the
    // type's limits and give 0 for NaN.
    class PrecisionHelper {
    public:
        // Rounds to `decimalPlaces` (0 to 15) decimals, midpoints away from zero.
        static double RoundTo(double value, int decimalPlaces);
        static int64_t FloorToLong(double value);
        static int64_t CeilToLong(double value);
        // Nearest integer, midpoints to the even neighbour.
        static int64_t BankerRound(double value);
        static int64_t Truncate(double value);
        // The nearest integer when within `threshold`, else the nearest half when within it, else value.
        static double SmartCorrect(double value, double threshold);
        static double CorrectNearHalf(double value, double tolerance);
        static bool NearlyEqual(double a, double b, double epsilon);
        // (atk - def) * 15000 / multiplier in 64-bit integers (wrapping), truncated; 0 for multiplier 0.
        static int64_t SafeCalculate(int64_t atk, int64_t def, int64_t multiplier);
        static numeric::Decimal PreciseCalculate(const numeric::Decimal& atk, const numeric::Decimal& def);
    };

private:
    friend struct InitHalcyraInspector;  // test access to the loaded module and the stream
    struct State;
    static State& state();

    tasks::Task<> LoadHotFixAssembly();
    tasks::Task<> LoadAOTAssemblies(bool isEditorMode);
    void CallMain();

    std::vector<std::string> aotAssemblies;
    std::shared_ptr<const runtime::Assembly> mHotUpdateAss;
    std::unique_ptr<HStream> _fs;
};

}  // namespace Halcyra::Core
