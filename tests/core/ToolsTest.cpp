/*
 * Covers the small helpers: size text, string and type conversion, delays, file and JSON access,
 * shared constants, clipboard and restart. Most cases compare a result with a fixed value. File
 * tests run once against the disk and once against a memory file system passed in through the
 * engine options, which shows that the helpers go through the engine's file system. Error handling
 * differs by helper: FileMgr and ConvertSimpleType log and return a fallback, while HTools throws
 * to its caller.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/Log.h"
#include "core/ClipboardUtil.h"
#include "core/ConstMgr.h"
#include "core/FileMgr.h"
#include "core/HTools.h"
#include "core/IOSNativeBridge.h"
#include "core/LogInfo.h"
#include "core/Tools.h"
#include "platform/files/MemoryFileSystem.h"
#include "support/TestEngine.h"
#include "support/TimeZones.h"

using namespace Halcyra::Core;
using testing_support::TestEngine;

// The unit is chosen before rounding. 1048575 is one byte short of a megabyte, so it is divided by
// 1024 to 1023.999 and then printed as "1024.00KB" instead of moving up to MB.
TEST(ToolsTest, DisplaySizeTable) {
    const std::pair<float, const char*> cases[] = {
        {1048576.0f, "1.00MB"}, {1048575.0f, "1024.00KB"}, {1536.0f, "1.50KB"}, {1023.0f, "1023.00B"},
        {0.0f, "0.00B"},        {5.5f * 1048576.0f, "5.50MB"},
    };
    for (auto [bytes, text] : cases) EXPECT_EQ(Tools::GetDisplaySize(bytes), text) << bytes;
}

// The suffix is appended whole or not at all: "b" with suffix "ab" becomes "bab", because a
// partial overlap does not count. A suffix longer than the text must not lead to a read before its
// start.
TEST(ToolsTest, EnsureEndWith) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a/", "/", "a/"}, {"a", "/", "a/"}, {"a", "", "a"}, {"", "/", "/"}, {"ab", "b", "ab"}, {"b", "ab", "bab"}};
    for (auto [src, suffix, expected] : cases) {
        std::string s = src;
        Tools::EnsureEndWith(s, suffix);
        EXPECT_EQ(s, expected) << src << " + " << suffix;
    }
}

// Delays up to 30 ms end with the next frame, here after just 1 ms. Delay(31) needs 0.031 s of
// game time: 0.001 + 0.02 gives 0.021 s, the ten seconds at scale 0 add nothing, and the last
// 0.011 s brings it to 0.032 s.
TEST(ToolsTest, DelayCountsGameTimeAndShortDelaysWaitOneFrame) {
    TestEngine t;
    bool shortDone = false, longDone = false;
    // The lambda is held in a named variable because a coroutine reads its captures through the
    // closure object, which has to exist until the body has finished.
    auto shortWait = [&]() -> tasks::Task<> {
        co_await Tools::Delay(30);
        shortDone = true;
    };
    auto longWait = [&]() -> tasks::Task<> {
        co_await Tools::Delay(31);
        longDone = true;
    };
    auto a = shortWait();
    auto b = longWait();
    t->Step(0.001);
    EXPECT_TRUE(shortDone);
    EXPECT_FALSE(longDone);
    t->set_timeScale(0);
    t->Step(10);
    EXPECT_FALSE(longDone);  // game time stopped
    t->set_timeScale(1);
    t->Step(0.02);
    EXPECT_FALSE(longDone);
    t->Step(0.011);
    EXPECT_TRUE(longDone);
}

TEST(ToolsTest, ConvertSimpleType) {
    TestEngine t;
    auto r = Tools::ConvertSimpleType(std::string(""), typeid(int));
    EXPECT_EQ(std::any_cast<int>(r), 0);
    EXPECT_TRUE(t.Lines().empty());
    EXPECT_EQ(std::any_cast<int>(Tools::ConvertSimpleType(std::string("12"), typeid(int))), 12);
    // Surrounding blanks are accepted around a number. any_cast throws unless the type matches
    // exactly, so these casts check the result's type as well as its value.
    EXPECT_EQ(std::any_cast<int>(Tools::ConvertSimpleType(std::string(" -7 "), typeid(int))), -7);
    EXPECT_EQ(std::any_cast<double>(Tools::ConvertSimpleType(3, typeid(double))), 3.0);
    EXPECT_EQ(std::any_cast<std::string>(Tools::ConvertSimpleType(2.5, typeid(std::string))), "2.5");
    EXPECT_EQ(std::any_cast<bool>(Tools::ConvertSimpleType(std::string("True"), typeid(bool))), true);
    EXPECT_TRUE(t.Lines().empty());
    // Same type and absent value pass through.
    EXPECT_EQ(std::any_cast<int>(Tools::ConvertSimpleType(5, typeid(int))), 5);
    // An absent value stays absent instead of turning into the target type's default.
    EXPECT_FALSE(Tools::ConvertSimpleType(std::any(), typeid(int)).has_value());

    r = Tools::ConvertSimpleType(std::string("x"), typeid(int));
    EXPECT_EQ(std::any_cast<int>(r), 0);
    auto lines = t.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("类型转换出错：'x' ==> Int32\n"), std::string::npos) << lines[0];
    // Out of range and unconvertible types: logged, default.
    t.log().Clear();
    // 99999999999 does not fit into a 32-bit int; the result is the default 0, not a wrapped
    // number.
    EXPECT_EQ(std::any_cast<int>(Tools::ConvertSimpleType(std::string("99999999999"), typeid(int))), 0);
    EXPECT_EQ(t.Lines().size(), 1u);
    t.log().Clear();
    // With no conversion to the target type there is no default to build, so the result is an
    // empty any, and two lines are logged instead of one.
    EXPECT_FALSE(Tools::ConvertSimpleType(std::string("a"), typeid(std::vector<int>)).has_value());
    auto l2 = t.Lines();
    ASSERT_EQ(l2.size(), 2u);
    EXPECT_NE(l2[0].find("无法转换成类型：'a' ==> "), std::string::npos);
}

// Failures do not throw: a read returns an empty optional, a write returns false, and each adds
// one Exception entry to the log, hence the running counts of 1 and 2. Delete accepts a file, a
// whole folder tree or a path that does not exist.
TEST(FileMgrTest, ReadWriteDeleteAndFailures) {
    TestEngine t;
    auto dir = t.data().path();
    std::string file = (dir / "a.bin").string();
    std::vector<uint8_t> bytes{0, 1, 2, 255};
    EXPECT_TRUE(FileMgr::BytesToFile(bytes, file));
    EXPECT_TRUE(FileMgr::HasFile(file));
    EXPECT_EQ(FileMgr::FileToBytes(file), bytes);
    EXPECT_FALSE(FileMgr::HasFile(dir.string()));  // a folder is not a file

    EXPECT_FALSE(FileMgr::FileToBytes((dir / "missing").string()).has_value());
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 1u);
    EXPECT_FALSE(FileMgr::BytesToFile(bytes, (dir / "no" / "such" / "dir" / "f").string()));
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 2u);

    FileMgr::Delete(file);
    EXPECT_FALSE(FileMgr::HasFile(file));
    std::filesystem::create_directories(dir / "tree" / "sub");
    std::ofstream(dir / "tree" / "sub" / "x") << "x";
    FileMgr::Delete((dir / "tree").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "tree"));
    EXPECT_NO_THROW(FileMgr::Delete((dir / "nothing").string()));
}

TEST(FileMgrTest, ReadsAndWritesGoThroughTheEnginesFileSystem) {
    auto memory = std::make_shared<files::MemoryFileSystem>();
    TestEngine t({}, true, [&](engine::EngineOptions& o) { o.fileSystem = memory; });
    memory->CreateFolders("/memory-data");
    const std::string file = "/memory-data/save.bin";
    const std::vector<uint8_t> bytes{1, 2, 3, 0};
    EXPECT_TRUE(FileMgr::BytesToFile(bytes, file));
    EXPECT_EQ(memory->ReadAll(file), bytes);
    EXPECT_TRUE(FileMgr::HasFile(file));
    EXPECT_EQ(FileMgr::FileToBytes(file), bytes);
    // Asks the real disk: the write must not have reached it.
    EXPECT_FALSE(std::filesystem::exists(file));

    memory->FailReads(file);
    EXPECT_FALSE(FileMgr::FileToBytes(file).has_value());
    memory->FailWrites("/memory-data/other.bin");
    EXPECT_FALSE(FileMgr::BytesToFile(bytes, "/memory-data/other.bin"));
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 2u);
    // A failed write must not leave a partial file behind.
    EXPECT_FALSE(FileMgr::HasFile("/memory-data/other.bin"));

    memory->CreateFolders("/memory-data/saves/old");
    memory->Write("/memory-data/saves/old/slot.bin", "s");
    FileMgr::Delete("/memory-data/saves");
    EXPECT_FALSE(memory->Exists("/memory-data/saves/old/slot.bin"));
    FileMgr::Delete(file);
    EXPECT_FALSE(memory->Exists(file));
    // Counts what is left in total, so a helper file forgotten along the way would show up too.
    EXPECT_EQ(memory->fileCount(), 0u);
}

TEST(HToolsTest, JsonFilesRoundTripAndErrorsReachTheCaller) {
    TestEngine t;
    std::string file = (t.data().path() / "info.json").string();
    LogInfo info;
    info.error = "e";
    info.ret = 7;
    HTools::WriteJson(file, info);
    // The whole text is compared, so the member order, the missing whitespace and the output of
    // unset members are all part of the file format.
    EXPECT_EQ(testing_support::ReadFile(file), R"({"error":"e","errorStack":"","path":"","userId":"","type":"","ret":7})");
    auto back = HTools::ReadJson<LogInfo>(file);
    EXPECT_EQ(back.error, "e");
    EXPECT_EQ(back.ret, 7);
    EXPECT_THROW(HTools::ReadJson<LogInfo>(file + ".missing"), engine::FileNotFoundException);
    t.data().Write("bad.json", "{");
    EXPECT_THROW(HTools::ReadJson<LogInfo>((t.data().path() / "bad.json").string()), engine::FormatException);
}

TEST(HToolsTest, JsonFilesGoThroughTheEnginesFileSystem) {
    auto memory = std::make_shared<files::MemoryFileSystem>();
    TestEngine t({}, true, [&](engine::EngineOptions& o) { o.fileSystem = memory; });
    memory->CreateFolders("/memory-data");
    LogInfo info;
    info.ret = 3;
    HTools::WriteJson("/memory-data/info.json", info);
    EXPECT_EQ(HTools::ReadJson<LogInfo>("/memory-data/info.json").ret, 3);
    EXPECT_FALSE(std::filesystem::exists("/memory-data/info.json"));
    memory->FailWrites("/memory-data/info.json");
    // Caught by hand rather than with EXPECT_THROW because the message, which names the path, is
    // checked too. ADD_FAILURE reports a call that did not throw and lets the rest of the test go
    // on.
    try {
        HTools::WriteJson("/memory-data/info.json", info);
        ADD_FAILURE() << "a failed write was not reported";
    } catch (const engine::IOException& e) {
        EXPECT_EQ(e.Message(), "Could not write file '/memory-data/info.json'.");
    }
    try {
        HTools::ReadJson<LogInfo>("/memory-data/missing.json");
        ADD_FAILURE() << "a missing file was read";
    } catch (const engine::FileNotFoundException& e) {
        EXPECT_EQ(e.Message(), "Could not find file '/memory-data/missing.json'.");
    }
}

// GetUnixTime returns the local wall clock in milliseconds, that is UTC plus the zone's offset, so
// subtracting the offset must lead back to UTC. TimeStamp counts whole seconds: at 5.7 s it gives
// 5, so the bounds are 5000 and 6000 and the true 5700 lies between them. The extra 1000 on the
// upper bound makes up for the dropped fraction.
TEST(HToolsTest, GetUnixTimeTracesAndLocalClock) {
    TestEngine t;
    // The two trace lines expected below are written only while this process-wide switch is on.
    Log::isLog = true;
    testing_support::TimeZoneGuard zone;
    for (const auto& c : testing_support::kTimeZoneCases) {
        SCOPED_TRACE(c.tz);
        zone.Set(c.tz);
        t.log().Clear();
        int64_t utcBefore = Tools::TimeStamp() * 1000;
        int64_t local = HTools::GetUnixTime();
        int64_t utcAfter = Tools::TimeStamp() * 1000 + 1000;
        auto lines = t.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("]DateTime 11"), std::string::npos);
        EXPECT_NE(lines[1].find("]DateTime 12"), std::string::npos);
        EXPECT_GE(local - c.offsetMs, utcBefore);
        EXPECT_LE(local - c.offsetMs, utcAfter);
    }
}

// Comparing addresses shows that each call returns a reference to the same object, not a fresh
// empty one.
TEST(ConstMgrTest, SharedEmptyArraysAreOneObjectEach) {
    EXPECT_EQ(&ConstMgr::NullBytes(), &ConstMgr::NullBytes());
    EXPECT_TRUE(ConstMgr::NullBytes().empty());
    EXPECT_EQ(&ConstMgr::NullObjects(), &ConstMgr::NullObjects());
    EXPECT_TRUE(ConstMgr::NullObjects().empty());
}

// A decimal factor such as 0.000001 would turn 1048576 into about 1.05 instead of 1, and EXPECT_EQ
// allows no tolerance.
TEST(ConstMgrTest, BytesToMegabytesConvertsExactly) {
    // Powers of two: the product is exact only when the factor is exactly 1/1048576.
    const std::pair<float, float> cases[] = {
        {1048576.0f, 1.0f}, {524288.0f, 0.5f}, {1.0f, 1.0f / 1048576.0f}, {3.0f * 1073741824.0f, 3072.0f}};
    for (auto [bytes, mb] : cases) EXPECT_EQ(bytes * ConstMgr::Bytes2Mb, mb) << bytes;
}

TEST(ConstMgrTest, WaitFor1SecIsOneSharedMillisecondOfRealTime) {
    TestEngine t;
    t->set_timeScale(0);  // real time: game time standing still does not hold it
    // Equal pointers mean that all routines yield the same wait object.
    EXPECT_EQ(ConstMgr::WaitFor1Sec().get(), ConstMgr::WaitFor1Sec().get());
    auto host = engine::SceneObject::Create("host");
    auto* comp = host->AddComponent<engine::Component>();
    bool resumed = false;
    // The flag is passed as a parameter, which is copied into the coroutine frame, so the routine
    // does not depend on the lambda's lifetime.
    auto routine = [](bool* flag) -> engine::Iterator {
        co_yield ConstMgr::WaitFor1Sec();
        *flag = true;
    };
    comp->StartRoutine(routine(&resumed));
    t.Frames(2, 0.0004);  // 0.8 ms of real time since the wait began
    EXPECT_FALSE(resumed);
    t.Frames(1, 0.0004);  // 1.2 ms
    EXPECT_TRUE(resumed);
}

TEST(SmallToolsTest, ClipboardAndIosRestart) {
    TestEngine t;
    ClipboardUtil::ToClipBoard("copied");
    EXPECT_EQ(t->device().clipboard, "copied");
    IOSNativeBridge::RestartApp();
    auto e = t.log().Entries();
    // A count of one also shows that the clipboard call logged nothing.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, engine::LogType::Warning);
    EXPECT_EQ(e[0].text, "[IOSNativeBridge] RestartApp called on non-iOS platform");
}
