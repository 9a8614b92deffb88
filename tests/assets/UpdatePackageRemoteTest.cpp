// Resource updates in the Remote play mode against packages served by a loopback server: the sink's
// calls and their data, the progress values, both error dialogs and their answers, the box managers,
// the version kept during and after a run, and a second run over an up-to-date cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "assets/AssetsTestUtil.h"
#include "core/MessageBox.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/MiniGameHost.h"
#include "platform/engine/BuiltInWidgets.h"
#include "support/CacheLock.h"
#include "support/DemoContent.h"
#include "support/TestHttpServer.h"

using namespace assets_test;
using Halcyra::Core::IMessageBox;
using Halcyra::Core::IUpdater;
using Halcyra::Core::MessageBox;
using Halcyra::Core::MessageBoxMgrBase;
using Halcyra::Core::MessageData;
using testing_support::TestHttpServer;

namespace {

const std::string kDll = kMain + "Dll/";

// Every sink call in order as text, the data of codes 4 and 6, what hotVersion said during OnVersion,
// and whether the application had been asked to quit when OnUpdateFinish came. `throwOn` names a call
// ("version", "progress", "message 4", "message 6", "finish") that raises instead of returning.
struct RecordingSink : IUpdater {
    std::vector<std::string> calls;
    std::vector<float> progress;
    std::vector<MessageData> downloading;
    std::vector<MessageData> errors;
    std::string hotVersionDuringOnVersion;
    bool quitBeforeFinish = false;
    std::string throwOn;

    void Note(const std::string& call) {
        calls.push_back(call);
        if (call.rfind(throwOn, 0) == 0 && !throwOn.empty()) throw std::runtime_error("sink failure in " + call);
    }
    void OnMessage(int ctrl, MessageData data) override {
        if (ctrl == AssetMgr::MSG_DOWNLOADING) downloading.push_back(data);
        if (ctrl == AssetMgr::MSG_DOWNLOAD_ERROR) errors.push_back(data);
        Note("message " + std::to_string(ctrl) + (data.empty() ? " {}" : ""));
    }
    void OnProgress(float p) override {
        progress.push_back(p);
        Note("progress");
    }
    void OnVersion(const std::string& v) override {
        hotVersionDuringOnVersion = AssetMgr::hotVersion();
        Note("version " + v);
    }
    void OnUpdateFinish(bool r) override {
        quitBeforeFinish = engine::Current().device().quitRequested;
        Note(std::string("finish ") + (r ? "true" : "false"));
    }

    // The calls with every download report (progress + code 4) left out.
    std::vector<std::string> WithoutReports() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == "progress" && i + 1 < calls.size() && calls[i + 1] == "message 4") {
                ++i;
                continue;
            }
            out.push_back(calls[i]);
        }
        return out;
    }
};

// A box of the test's own manager: open until the test answers it.
struct TestBox : IMessageBox {
    bool open = true;
    Callback callback;
    Callback onComplete() const override { return callback; }
    void set_onComplete(Callback cb) override { callback = std::move(cb); }
    bool MoveNext() override { return open; }
    std::shared_ptr<engine::Yieldable> Current() const override { return nullptr; }
    void Reset() override {}
    void Answer(int id) {
        open = false;
        if (auto cb = callback) cb(id);
    }
};

// A manager that notes what it shows; the test answers its boxes.
struct RecordingBoxMgr : MessageBoxMgrBase {
    struct Shown {
        std::vector<std::string> texts;  // title, content, OK, cancel
        std::shared_ptr<TestBox> box;
    };
    std::vector<Shown> shown;
    void Dispose() override {}
    std::shared_ptr<IMessageBox> Show(const std::string& title, const std::string& content, const std::string& ok,
                                      const std::string& no) override {
        auto box = std::make_shared<TestBox>();
        shown.push_back({{title, content, ok, no}, box});
        return box;
    }
};

std::string Label(const MessageBox& b, const std::string& path) {
    return b.boxObject()->FindChild(path)->GetComponent<engine::TextLabel>()->text;
}

std::vector<std::string> Texts(const MessageBox& b) {
    return {Label(b, "Title"), Label(b, "Content/Text"), Label(b, "Buttons/Ok/Text"), Label(b, "Buttons/No/Text")};
}

void Press(const MessageBox& b, bool ok) {
    b.boxObject()->FindChild(ok ? "Buttons/Ok" : "Buttons/No")->GetComponent<engine::PushButton>()->Click();
}

// The server's main root is /files, its fallback root /files/fb; the Updater is in Remote mode over
// both, the package "Main" 1.0.0 is built in, and the framework's message-box template is in place.
struct RemoteFixture {
    TestHttpServer server;
    PackageFixture f;
    std::vector<std::unique_ptr<TempDir>> outputs;

    RemoteFixture()
        : f("Remote", R"(,"resourceUrl":")" + server.Url("/files") + R"(","fallbackUrl":")" + server.Url("/files/fb") + "\"") {
        testing_support::CopyDemoResources(f.t);
        f.t->device().appVersion = "0.9.0";
    }
    ~RemoteFixture() { MessageBox::Dispose(); }

    // Builds `version` of "Main" from the fixture's sources plus raw files under Dll/ (name -> bytes).
    bundles::BuildResult Build(const std::string& version, const std::vector<std::pair<std::string, std::string>>& dllFiles) {
        for (auto& [name, bytes] : dllFiles) f.src.Write((std::filesystem::path("Main") / (kDll + name)).string(), bytes);
        outputs.push_back(std::make_unique<TempDir>());
        bundles::BuildOptions o;
        o.sourceFolder = f.src.path() / "Main";
        o.package = "Main";
        o.version = version;
        o.rules = bundles::GroupingRules::Parse(kRules, "rules");
        o.outputRoot = outputs.back()->path();
        return bundles::BuildPackage(o);
    }

    // Serves every file of a build below `root` ("Main/" on the main server, "fb/Main/" on the fallback).
    void Publish(const bundles::BuildResult& build, const std::string& root = "Main/") {
        for (auto& entry : std::filesystem::directory_iterator(build.packageFolder))
            server.Serve(root + entry.path().filename().string(), testing_support::ReadFile(entry.path()));
    }

    // The file name of a raw file of a build.
    static std::string FileOf(const bundles::BuildResult& build, const std::string& dllName) {
        auto* asset = build.manifest.FindAsset(kDll + dllName);
        EXPECT_NE(asset, nullptr) << dllName;
        return asset ? asset->bundle : std::string();
    }

    size_t RequestsFor(const std::string& fileName) const {
        size_t n = 0;
        for (auto& r : server.requests()) n += r.path.ends_with("/" + fileName);
        return n;
    }

    // Runs frames until the framework shows a box or the run has ended.
    MessageBox* AwaitFrameworkBox(const tasks::Task<void>& run) {
        RunWhile(f.t, [&] { return MessageBox::showed().empty() && !run.IsCompleted(); });
        return MessageBox::showed().empty() ? nullptr : MessageBox::showed().front().get();
    }

    // Runs frames until the run's one dialog shows (in `own` when given, else the framework's) and
    // gives its texts (title, content, OK, cancel); empty when none showed.
    std::vector<std::string> AwaitDialogTexts(const tasks::Task<void>& run, RecordingBoxMgr* own) {
        if (own) {
            RunWhile(f.t, [&] { return own->shown.empty() && !run.IsCompleted(); });
            EXPECT_EQ(own->shown.size(), 1u);
            EXPECT_TRUE(MessageBox::showed().empty());
            return own->shown.empty() ? std::vector<std::string>{} : own->shown[0].texts;
        }
        MessageBox* box = AwaitFrameworkBox(run);
        EXPECT_NE(box, nullptr);
        return box ? Texts(*box) : std::vector<std::string>{};
    }

    // Answers the dialog AwaitDialogTexts found.
    static void AnswerDialog(RecordingBoxMgr* own, bool ok) {
        if (own)
            own->shown[0].box->Answer(ok ? MessageBoxMgrBase::Ok : MessageBoxMgrBase::No);
        else
            Press(*MessageBox::showed().front(), ok);
    }
};

// Bytes of a given length.
std::string Fill(size_t n, char c) { return std::string(n, c); }

}  // namespace

TEST(UpdatePackageRemoteTest, DownloadsWhatTheCacheLacksAndReportsEveryStep) {
    RemoteFixture r;
    auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(3000, 'a')}, {"B.bytes", Fill(7000, 'b')}});
    r.Publish(v2);
    const std::string a = RemoteFixture::FileOf(v2, "A.bytes"), b = RemoteFixture::FileOf(v2, "B.bytes");

    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    RunUntil(r.f.t, run);
    ASSERT_FALSE(run.IsFaulted());

    EXPECT_EQ(sink->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
    EXPECT_EQ(sink->hotVersionDuringOnVersion, "0.9.0");
    EXPECT_EQ(AssetMgr::hotVersion(), "2.0.0");
    // Reports come as pairs, rising to the whole; the last one counts both files and all bytes.
    ASSERT_FALSE(sink->downloading.empty());
    ASSERT_EQ(sink->progress.size(), sink->downloading.size() + 1);
    for (size_t i = 1; i < sink->progress.size(); ++i) EXPECT_LE(sink->progress[i - 1], sink->progress[i]);
    EXPECT_EQ(sink->progress.back(), 1.0f);
    EXPECT_EQ(sink->progress[sink->progress.size() - 2], 1.0f);
    EXPECT_EQ(sink->downloading.back(), (MessageData{{"currentDownloadCount", "2"},
                                                     {"totalDownloadCount", "2"},
                                                     {"currentDownloadBytes", "9.77KB"},
                                                     {"totalDownloadBytes", "9.77KB"}}));
    for (auto& d : sink->downloading) EXPECT_EQ(*d.Find("totalDownloadCount"), "2");
    EXPECT_TRUE(sink->errors.empty());
    // Only the two new files were fetched, each once; the unchanged bundles come from the built-in copy.
    EXPECT_EQ(r.RequestsFor(a), 1u);
    EXPECT_EQ(r.RequestsFor(b), 1u);
    size_t bundleRequests = 0;
    for (auto& q : r.server.requests()) bundleRequests += q.path.ends_with(".bundle");
    EXPECT_EQ(bundleRequests, 0u);

    auto lines = Messages(r.f.t);
    const std::vector<std::string> inOrder = {
        "UpdatePackage: Updater.Mode: Remote",
        "UpdatePackage: updatePackageVersionOp.Status: Processing",
        "UpdatePackage: updatePackageVersionOp.Status: Succeeded",
        "UpdatePackage2: version: 2.0.0 Updater.Mode: Remote",
        "UpdatePackage: downloader.TotalDownloadCount: 2",
        "###asset UpdatePackage: downloader.DownloadUpdateCallback: 2 10000 10000",
    };
    int last = -1;
    for (auto& text : inOrder) {
        auto at = std::find(lines.begin() + (last + 1), lines.end(), text);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << text;
        last = static_cast<int>(at - lines.begin());
    }
    EXPECT_EQ(CountPrefix(lines, "###asset UpdatePackage: downloader.DownloadUpdateCallback: "), sink->downloading.size());
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_FALSE(r.f.t->device().quitRequested);

    // A second run finds the cache up to date: no downloads, no reports, the same success sequence.
    r.f.t.log().Clear();
    auto again = std::make_shared<RecordingSink>();
    auto second = AssetMgr::UpdatePackage("Main", again, nullptr);
    RunUntil(r.f.t, second);
    ASSERT_FALSE(second.IsFaulted());
    EXPECT_EQ(again->calls, (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
    EXPECT_EQ(again->progress, (std::vector<float>{1.0f}));
    EXPECT_EQ(again->hotVersionDuringOnVersion, "2.0.0");
    EXPECT_EQ(r.RequestsFor(a), 1u);
    EXPECT_EQ(r.RequestsFor(b), 1u);
    EXPECT_FALSE(HasPrefix(Messages(r.f.t), "UpdatePackage: downloader.TotalDownloadCount: "));

    // A third version: during OnVersion hotVersion still gives the version of the run before.
    auto v3 = r.Build("3.0.0", {{"C.bytes", Fill(100, 'c')}});
    r.Publish(v3);
    auto third = std::make_shared<RecordingSink>();
    auto run3 = AssetMgr::UpdatePackage("Main", third, nullptr);
    RunUntil(r.f.t, run3);
    ASSERT_FALSE(run3.IsFaulted());
    EXPECT_EQ(third->WithoutReports(), (std::vector<std::string>{"version 3.0.0", "progress", "message 5 {}", "finish true"}));
    EXPECT_EQ(third->hotVersionDuringOnVersion, "2.0.0");
    EXPECT_EQ(AssetMgr::hotVersion(), "3.0.0");
    EXPECT_EQ(r.RequestsFor(RemoteFixture::FileOf(v3, "C.bytes")), 1u);
}

TEST(UpdatePackageRemoteTest, TheBuiltInVersionNeedsNoDownload) {
    RemoteFixture r;
    r.Publish(r.Build("1.0.0", {}));
    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    RunUntil(r.f.t, run);
    ASSERT_FALSE(run.IsFaulted());
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"version 1.0.0", "progress", "message 5 {}", "finish true"}));
    EXPECT_EQ(sink->progress, (std::vector<float>{1.0f}));
    EXPECT_FALSE(HasPrefix(Messages(r.f.t), "UpdatePackage: downloader.TotalDownloadCount: "));
    for (auto& q : r.server.requests()) EXPECT_FALSE(q.path.ends_with(".bundle") || q.path.ends_with(".bytes")) << q.path;
}

// One file arrives, the other fails on every try: the reports stop at the first file's share.
TEST(UpdatePackageRemoteTest, ProgressOfAPartialDownloadIsRoundedToTwoDecimalsTiesToEven) {
    const struct {
        size_t arrived, failing;
        float expected;
        const char* arrivedSize;
        const char* totalSize;
    } cases[] = {
        {5000, 5000, 0.5f, "4.88KB", "9.77KB"},
        {1234, 8766, 0.12f, "1.21KB", "9.77KB"},
        {125, 875, 0.12f, "125.00B", "1000.00B"},  // 0.125: the tie goes to the even digit
        {135, 865, 0.14f, "135.00B", "1000.00B"},
        {0, 0, 0.5f, "0.00B", "0.00B"},  // files without bytes: the share of files finished
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrived) + " of " + std::to_string(c.arrived + c.failing));
        RemoteFixture r;
        auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(c.arrived, 'a')}, {"B.bytes", Fill(c.failing, 'b')}});
        r.Publish(v2);
        const std::string b = RemoteFixture::FileOf(v2, "B.bytes");
        r.server.Serve("Main/" + b, "gone", "text/plain", 404);

        auto sink = std::make_shared<RecordingSink>();
        auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
        MessageBox* box = r.AwaitFrameworkBox(run);
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(sink->progress.empty());
        EXPECT_EQ(sink->progress.back(), c.expected);
        for (float p : sink->progress) EXPECT_LE(p, c.expected);
        ASSERT_FALSE(sink->downloading.empty());
        EXPECT_EQ(sink->downloading.back(), (MessageData{{"currentDownloadCount", "1"},
                                                         {"totalDownloadCount", "2"},
                                                         {"currentDownloadBytes", c.arrivedSize},
                                                         {"totalDownloadBytes", c.totalSize}}));
        const std::string total = std::to_string(c.arrived + c.failing);
        EXPECT_TRUE(HasPrefix(Messages(r.f.t), "###asset UpdatePackage: downloader.DownloadUpdateCallback: 1 " +
                                                   std::to_string(c.arrived) + " " + total));
        Press(*box, true);
        RunUntil(r.f.t, run);
        EXPECT_EQ(sink->calls.back(), "finish false");
    }
}

// A file that fails its last try: code 6 and an error line for it, then the download dialog; its
// answer comes after OnUpdateFinish(false), and "退出" then quits.
TEST(UpdatePackageRemoteTest, DownloadFailureReportsTheFileThenAsksAndFinishesFalseEitherWay) {
    const struct {
        const char* name;
        int status;         // the failing file's answer on both servers
        bool damaged;       // served with 200 and the right length, but other bytes
        bool givenManager;  // the test's manager instead of the framework's boxes
        bool sink;
        bool ok;  // "返回" (else "退出")
        const char* errorStart;
    } cases[] = {
        {"404, back", 404, false, false, true, true, ""},
        {"500, quit", 500, false, false, true, false, ""},
        {"damaged, back, own manager", 200, true, true, true, true, "verification failed"},
        {"404, quit, own manager", 404, false, true, true, false, ""},
        {"no sink, quit", 404, false, false, false, false, ""},
        {"no sink, back, own manager", 500, false, true, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture r;
        auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(300, 'a')}, {"B.bytes", Fill(700, 'b')}});
        r.Publish(v2);
        const std::string b = RemoteFixture::FileOf(v2, "B.bytes");
        for (const char* root : {"Main/", "fb/Main/"})
            r.server.Serve(root + b, c.damaged ? Fill(700, 'x') : std::string("failure"), "text/plain", c.status);

        RecordingBoxMgr own;
        auto sink = c.sink ? std::make_shared<RecordingSink>() : nullptr;
        auto run = AssetMgr::UpdatePackage("Main", sink, c.givenManager ? &own : nullptr);
        std::vector<std::string> texts = r.AwaitDialogTexts(run, c.givenManager ? &own : nullptr);
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0], "错误");
        EXPECT_EQ(texts[1].rfind("下载失败：", 0), 0u) << texts[1];
        EXPECT_NE(texts[1].find(b), std::string::npos) << texts[1];
        EXPECT_EQ(texts[2], "返回");
        EXPECT_EQ(texts[3], "退出");
        // Before the answer: the version is stored, the failed file reported, the run still open.
        EXPECT_FALSE(run.IsCompleted());
        EXPECT_EQ(AssetMgr::hotVersion(), "2.0.0");
        auto lines = Messages(r.f.t);
        EXPECT_EQ(CountPrefix(lines, "下载" + b + "失败：" + c.errorStart), 1u);
        if (sink) {
            ASSERT_EQ(sink->errors.size(), 1u);
            const MessageData& e = sink->errors[0];
            ASSERT_EQ(e.size(), 2u);
            EXPECT_EQ(e.items()[0], (std::pair<std::string, std::string>{"fileName", b}));
            EXPECT_EQ(e.items()[1].first, "errorInfo");
            EXPECT_EQ(e.items()[1].second.rfind(c.errorStart, 0), 0u) << e.items()[1].second;
            EXPECT_FALSE(e.items()[1].second.empty());
            EXPECT_EQ(CountPrefix(lines, "下载" + b + "失败：" + e.items()[1].second), 1u);
            EXPECT_EQ(sink->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "message 6"}));
        }

        RemoteFixture::AnswerDialog(c.givenManager ? &own : nullptr, c.ok);
        RunUntil(r.f.t, run);
        EXPECT_FALSE(run.IsFaulted());
        EXPECT_EQ(r.f.t->device().quitRequested, !c.ok);
        if (sink) {
            EXPECT_EQ(sink->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "message 6", "finish false"}));
            EXPECT_FALSE(sink->quitBeforeFinish);
        }
    }
}

// The version or the manifest cannot be had: the version dialog; "返回" finishes false, "退出" quits
// without a sink call. Nothing is stored.
TEST(UpdatePackageRemoteTest, ServerInfoFailureAsksAndOnlyBackFinishesFalse) {
    enum Fault { VersionMissing, VersionError, ManifestMissing, HashMismatch };
    const struct {
        const char* name;
        Fault fault;
        bool givenManager;
        bool sink;
        bool ok;
        const char* errorStart;
    } cases[] = {
        {"version 404, back", VersionMissing, false, true, true, "Version request of package Main failed"},
        {"version 500, quit, own manager", VersionError, true, true, false, "Version request of package Main failed"},
        {"manifest missing, quit", ManifestMissing, false, true, false, "Manifest update of package Main to 2.0.0 failed"},
        {"hash mismatch, back, own manager", HashMismatch, true, true, true, "Manifest update of package Main to 2.0.0 failed"},
        {"no sink, back", VersionMissing, false, false, true, "Version request of package Main failed"},
        {"no sink, quit, own manager", ManifestMissing, true, false, false, "Manifest update of package Main to 2.0.0 failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture r;
        auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(10, 'a')}});
        switch (c.fault) {
            case VersionMissing: break;
            case VersionError: r.server.Serve("Main/Main.version", "down", "text/plain", 500); break;
            case ManifestMissing: r.server.Serve("Main/Main.version", "2.0.0\n", "text/plain"); break;
            case HashMismatch:
                r.Publish(v2);
                r.server.Serve("Main/" + bundles::ManifestHashFileName("Main", "2.0.0"), std::string(64, '0'), "text/plain");
                break;
        }
        RecordingBoxMgr own;
        auto sink = c.sink ? std::make_shared<RecordingSink>() : nullptr;
        auto run = AssetMgr::UpdatePackage("Main", sink, c.givenManager ? &own : nullptr);
        std::vector<std::string> texts = r.AwaitDialogTexts(run, c.givenManager ? &own : nullptr);
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0], "错误");
        EXPECT_EQ(texts[1].rfind(std::string("无法获取服务器资源信息：") + c.errorStart, 0), 0u) << texts[1];
        EXPECT_EQ(texts[2], "返回");
        EXPECT_EQ(texts[3], "退出");
        if (sink) {
            EXPECT_TRUE(sink->calls.empty());
        }
        auto lines = Messages(r.f.t);
        const bool versionFailed = c.fault == VersionMissing || c.fault == VersionError;
        EXPECT_TRUE(HasPrefix(lines, std::string("UpdatePackage: updatePackageVersionOp.Status: ") +
                                         (versionFailed ? "Failed" : "Succeeded")));
        EXPECT_FALSE(HasPrefix(lines, "UpdatePackage2: version: "));

        RemoteFixture::AnswerDialog(c.givenManager ? &own : nullptr, c.ok);
        RunUntil(r.f.t, run);
        EXPECT_FALSE(run.IsFaulted());
        EXPECT_EQ(r.f.t->device().quitRequested, !c.ok);
        if (sink) {
            EXPECT_EQ(sink->calls, c.ok ? std::vector<std::string>{"finish false"} : std::vector<std::string>{});
        }
        EXPECT_EQ(AssetMgr::hotVersion(), "0.9.0");
    }
}

// After "返回" the caller may run the update again: the next version request goes to the fallback
// server, which has the package.
TEST(UpdatePackageRemoteTest, BackThenARetryReachesTheFallbackServer) {
    RemoteFixture r;
    r.Publish(r.Build("2.0.0", {{"A.bytes", Fill(40, 'a')}}), "fb/Main/");
    auto first = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", first, nullptr);
    MessageBox* box = r.AwaitFrameworkBox(run);
    ASSERT_NE(box, nullptr);
    Press(*box, true);
    RunUntil(r.f.t, run);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"finish false"}));

    auto retry = std::make_shared<RecordingSink>();
    auto again = AssetMgr::UpdatePackage("Main", retry, nullptr);
    RunUntil(r.f.t, again);
    ASSERT_FALSE(again.IsFaulted());
    EXPECT_EQ(retry->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
    EXPECT_TRUE(MessageBox::showed().empty());
}

// The pooled framework boxes are gone before the version request goes out, whichever manager shows
// the dialogs.
TEST(UpdatePackageRemoteTest, FrameworkBoxesAreDisposedBeforeTheVersionRequest) {
    for (bool givenManager : {false, true}) {
        SCOPED_TRACE(givenManager ? "own manager" : "framework boxes");
        RemoteFixture r;
        r.server.Serve("Main/Main.version", "", "text/plain", 500);
        auto open = MessageBox::Show("old", "c", "a", "b");
        auto closed = MessageBox::Show("older", "c", "a", "b");
        closed->Close();
        RecordingBoxMgr own;
        auto run = AssetMgr::UpdatePackage("Main", nullptr, givenManager ? &own : nullptr);
        RunWhile(r.f.t, [&] { return r.RequestsFor("Main.version") == 0; });
        // The server has the request; its answer may have come in the same frame and opened the dialog.
        EXPECT_FALSE(open->boxObject());
        EXPECT_FALSE(closed->boxObject());
        EXPECT_TRUE(MessageBox::hidden().empty());
        for (auto& box : MessageBox::showed()) EXPECT_EQ(Label(*box, "Title"), "错误");
        RunWhile(r.f.t, [&] { return (givenManager ? own.shown.empty() : MessageBox::showed().empty()) && !run.IsCompleted(); });
        if (givenManager) {
            ASSERT_EQ(own.shown.size(), 1u);
            EXPECT_TRUE(MessageBox::showed().empty());
            own.shown[0].box->Answer(MessageBoxMgrBase::Ok);
        } else {
            ASSERT_EQ(MessageBox::showed().size(), 1u);
            EXPECT_EQ(Label(*MessageBox::showed()[0], "Title"), "错误");
            Press(*MessageBox::showed()[0], true);
        }
        RunUntil(r.f.t, run);
        EXPECT_FALSE(run.IsFaulted());
        EXPECT_FALSE(r.f.t->device().quitRequested);
    }
}

// A sink call that raises ends the run there: no later sink call, no dialog, the fault carried by
// the run; the engine goes on.
TEST(UpdatePackageRemoteTest, ASinkExceptionEndsTheRunWithoutFurtherCalls) {
    const struct {
        const char* throwOn;
        bool failingFile;
        std::vector<std::string> calls;  // without download reports
    } cases[] = {
        {"version", false, {"version 2.0.0"}},
        {"message 4", false, {"version 2.0.0"}},
        {"message 6", true, {"version 2.0.0", "message 6"}},
        {"finish", false, {"version 2.0.0", "progress", "message 5 {}", "finish true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.throwOn);
        RemoteFixture r;
        auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(200, 'a')}, {"B.bytes", Fill(300, 'b')}});
        r.Publish(v2);
        if (c.failingFile) r.server.Serve("Main/" + RemoteFixture::FileOf(v2, "B.bytes"), "x", "text/plain", 404);
        auto sink = std::make_shared<RecordingSink>();
        sink->throwOn = c.throwOn;
        auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
        RunUntil(r.f.t, run);
        EXPECT_TRUE(run.IsFaulted());
        std::vector<std::string> calls = sink->WithoutReports();
        // A raising report is the last call: it shows as a lone progress or code 4 left at the end.
        if (std::string(c.throwOn) == "message 4") {
            ASSERT_GE(sink->calls.size(), 3u);
            EXPECT_EQ(sink->calls.back(), "message 4");
            EXPECT_EQ(std::count(sink->calls.begin(), sink->calls.end(), "message 4"), 1);
        } else {
            EXPECT_EQ(calls, c.calls);
        }
        EXPECT_TRUE(MessageBox::showed().empty());
        EXPECT_FALSE(r.f.t->device().quitRequested);
        r.f.t.Frames(3);  // the engine keeps running
    }
}

// A package the servers do not have, and an empty name, which the manager refuses.
TEST(UpdatePackageRemoteTest, UnknownAndEmptyPackageNames) {
    RemoteFixture r;
    r.Publish(r.Build("2.0.0", {}));
    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Other", sink, nullptr);
    MessageBox* box = r.AwaitFrameworkBox(run);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Label(*box, "Content/Text").rfind("无法获取服务器资源信息：", 0), 0u);
    Press(*box, true);
    RunUntil(r.f.t, run);
    EXPECT_FALSE(run.IsFaulted());
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"finish false"}));

    auto empty = std::make_shared<RecordingSink>();
    auto refused = AssetMgr::UpdatePackage("", empty, nullptr);
    RunUntil(r.f.t, refused);
    EXPECT_TRUE(refused.IsFaulted());
    EXPECT_TRUE(empty->calls.empty());
    EXPECT_TRUE(MessageBox::showed().empty());
}

// Outside the Remote mode no downloader is made: after the version and the manifest come the
// success calls at once. The web mode reads the version from the servers; the editor simulation
// announces its own build's version.
TEST(UpdatePackageRemoteTest, OtherPlayModesDownloadNothing) {
    const struct {
        const char* name;
        bool web;  // Remote with the mini-game host: the set-up switches to the web mode
        const char* version;
        const char* mode;
    } cases[] = {{"web", true, "2.0.0", "WebPlayMode"}, {"simulate", false, "Simulate", "Simulate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture r;
        auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(500, 'a')}});
        r.Publish(v2);
        if (c.web) {
            r.f.t->GetService<bundles::MiniGameHost>().SetUserDataPath(r.f.t.data().path() / "web");
        } else {
            Updater::Instance()->releaseMode = Updater::UpdateMode::Simulate;
        }
        auto sink = std::make_shared<RecordingSink>();
        auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
        RunUntil(r.f.t, run);
        ASSERT_FALSE(run.IsFaulted());
        ASSERT_EQ(Updater::UpdateModeName(Updater::Mode()), std::string(c.mode));
        const std::string version = c.web ? c.version : r.f.mgr.FindPackage("Main")->ActiveManifest()->version;
        EXPECT_EQ(sink->calls, (std::vector<std::string>{"version " + version, "progress", "message 5 {}", "finish true"}));
        EXPECT_EQ(sink->progress, (std::vector<float>{1.0f}));
        EXPECT_EQ(AssetMgr::hotVersion(), version);
        auto lines = Messages(r.f.t);
        EXPECT_TRUE(HasPrefix(lines, "UpdatePackage2: version: " + version + " Updater.Mode: " + c.mode));
        EXPECT_FALSE(HasPrefix(lines, "UpdatePackage: downloader.TotalDownloadCount: "));
        EXPECT_EQ(r.RequestsFor(RemoteFixture::FileOf(v2, "A.bytes")), 0u);
        EXPECT_EQ(r.RequestsFor("Main.version"), c.web ? 1u : 0u);
    }
}

// In the web mode the update downloads nothing: the loads fetch what they need, the game scene with
// its dependency and the module's bytes through the queue, each file once, into the web cache under
// the host's user-data folder.
TEST(UpdatePackageRemoteTest, WebPlayModeLoadsFetchWhatTheUpdateLeftOut) {
    RemoteFixture r;
    auto v2 = r.Build("2.0.0", {{"HotUpdate.dll.bytes", "module of 2.0.0"}});
    r.Publish(v2);
    const auto userData = r.f.t.data().path() / "web";
    r.f.t->GetService<bundles::MiniGameHost>().SetUserDataPath(userData);
    auto run = AssetMgr::UpdatePackage("Main", nullptr, nullptr);
    RunUntil(r.f.t, run);
    ASSERT_FALSE(run.IsFaulted());
    ASSERT_EQ(Updater::Mode(), Updater::UpdateMode::WebPlayMode);
    const std::string module = RemoteFixture::FileOf(v2, "HotUpdate.dll.bytes");
    EXPECT_EQ(r.RequestsFor(module), 0u);

    RunUntil(r.f.t, AssetMgr::LoadSceneAsync(kMain + "Scene/Game.scene"));
    bool entered = false;
    for (auto& root : r.f.t->rootObjects()) entered = entered || root->name() == "FromBundle";
    EXPECT_TRUE(entered);
    auto bytes = r.f.Await(AssetMgr::LoadAsync<engine::TextAsset>(kDll + "HotUpdate.dll.bytes"));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->text(), "module of 2.0.0");
    auto again = r.f.Await(AssetMgr::LoadRawAsync(kDll + "HotUpdate.dll.bytes"));
    EXPECT_EQ(again->GetRawFileText(), "module of 2.0.0");
    EXPECT_EQ(r.RequestsFor(module), 1u);
    for (auto& bundle : v2.manifest.bundles)
        EXPECT_LE(r.RequestsFor(bundle.name), 1u) << bundle.name;
    EXPECT_TRUE(std::filesystem::exists(userData / "__GAME_FILE_CACHE" / "Bundles" / "Main" / module));
}

// A path in flight that the cache holds from an earlier load is answered from that earlier handle at
// once, without a new load and without waiting for the one in flight: here the earlier load failed
// (its file was not on the server yet), so the answer is none while the load in flight succeeds.
TEST(UpdatePackageRemoteTest, ALoadWhileThePathIsInFlightAnswersFromItsEarlierCachedHandle) {
    RemoteFixture r;
    auto v2 = r.Build("2.0.0", {{"New.bytes", "fresh module"}});
    r.Publish(v2);
    const std::string path = kDll + "New.bytes";
    const std::string file = RemoteFixture::FileOf(v2, "New.bytes");
    r.server.Serve("Main/" + file, "not yet", "text/plain", 404);
    r.f.t->GetService<bundles::MiniGameHost>().SetUserDataPath(r.f.t.data().path() / "web");
    RunUntil(r.f.t, AssetMgr::UpdatePackage("Main", nullptr, nullptr));
    EXPECT_EQ(r.f.Await(AssetMgr::LoadAsync<engine::TextAsset>(path)), nullptr);
    auto earlier = AssetMgr::GetAssetHandle(path);
    ASSERT_TRUE(earlier);
    ASSERT_EQ(earlier->Status(), bundles::OperationStatus::Failed);

    r.server.Serve("Main/" + file, "fresh module");
    r.f.t.log().Clear();
    auto inFlight = AssetMgr::LoadAsync<engine::TextAsset>(path);
    ASSERT_FALSE(inFlight.IsCompleted());
    auto during = AssetMgr::LoadAsync<engine::TextAsset>(path);
    auto duringWithHandle = AssetMgr::LoadAsyncWithHandle<engine::TextAsset>(path);
    ASSERT_TRUE(during.IsCompleted());
    ASSERT_TRUE(duringWithHandle.IsCompleted());
    EXPECT_EQ(during.GetResult(), nullptr);
    EXPECT_EQ(duringWithHandle.GetResult().first, nullptr);
    EXPECT_EQ(duringWithHandle.GetResult().second, earlier);
    EXPECT_FALSE(inFlight.IsCompleted());

    auto loaded = r.f.Await(inFlight);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->text(), "fresh module");
    EXPECT_NE(AssetMgr::GetAssetHandle(path), earlier);
    EXPECT_EQ(CountPrefix(Messages(r.f.t), "Load asset in queue: " + path), 1u);
    EXPECT_EQ(r.RequestsFor(file), 3u);  // the failed main and fallback tries, then the fetch in flight
}

// Fixtures whose fallback root is one of the server's generated routes: a file missing on the main
// server is fetched from there on its second try. The route's query takes the rest of the URL.
struct RoutedFallbackFixture : RemoteFixture {
    explicit RoutedFallbackFixture(const std::string& route) {
        Updater::Instance()->fallbackUrl = server.Url(route + "&rest=");
    }

    // Publishes version 2.0.0 with one 1000-byte file B.bytes that the main server does not have
    // yet (404), so its download goes to the routed fallback; gives the file's name.
    std::string PublishWithBOnlyOnTheFallback() {
        auto v2 = Build("2.0.0", {{"B.bytes", TestHttpServer::Pattern(0, 1000)}});
        Publish(v2);
        const std::string b = FileOf(v2, "B.bytes");
        server.Serve("Main/" + b, "not here yet", "text/plain", 404);
        return b;
    }
};

// A transfer that stalls half way: the report made meanwhile gives 0.5, then the file completes.
TEST(UpdatePackageRemoteTest, AStalledTransferReportsItsShareAndThenCompletes) {
    RoutedFallbackFixture r("/stall?size=1000&after=500&ms=600");
    const std::string b = r.PublishWithBOnlyOnTheFallback();

    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    RunUntil(r.f.t, run);
    ASSERT_FALSE(run.IsFaulted());
    EXPECT_EQ(sink->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
    auto half = std::find(sink->progress.begin(), sink->progress.end(), 0.5f);
    ASSERT_NE(half, sink->progress.end());
    EXPECT_EQ(sink->downloading[half - sink->progress.begin()], (MessageData{{"currentDownloadCount", "0"},
                                                                            {"totalDownloadCount", "1"},
                                                                            {"currentDownloadBytes", "500.00B"},
                                                                            {"totalDownloadBytes", "1000.00B"}}));
    EXPECT_TRUE(HasPrefix(Messages(r.f.t), "###asset UpdatePackage: downloader.DownloadUpdateCallback: 0 500 1000"));
    EXPECT_TRUE(sink->errors.empty());
}

// Connections closed mid-body fail the file; the bytes that came stay in its partial file, and the
// caller's next run (after "返回") resumes it from there once the main server has it.
TEST(UpdatePackageRemoteTest, AFileCutOffMidBodyFailsAndTheNextRunResumesIt) {
    RoutedFallbackFixture r("/close?size=1000&after=300");
    const std::string b = r.PublishWithBOnlyOnTheFallback();

    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    MessageBox* box = r.AwaitFrameworkBox(run);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(sink->errors.size(), 1u);
    EXPECT_EQ(*sink->errors[0].Find("fileName"), b);
    EXPECT_EQ(sink->progress.back(), 0.3f);  // the 300 bytes that came, counted once
    EXPECT_EQ(*sink->downloading.back().Find("currentDownloadBytes"), "300.00B");
    Press(*box, true);
    RunUntil(r.f.t, run);
    EXPECT_EQ(sink->calls.back(), "finish false");
    EXPECT_FALSE(r.f.t->device().quitRequested);

    r.server.Serve("Main/" + b, TestHttpServer::Pattern(0, 1000));
    auto retry = std::make_shared<RecordingSink>();
    auto again = AssetMgr::UpdatePackage("Main", retry, nullptr);
    RunUntil(r.f.t, again);
    ASSERT_FALSE(again.IsFaulted());
    EXPECT_EQ(retry->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
    auto requests = r.server.requests();
    ASSERT_FALSE(requests.empty());
    auto& last = requests.back();
    EXPECT_TRUE(last.path.ends_with("/" + b));
    EXPECT_EQ(last.headers["range"], "bytes=300-");
    // What arrived loads through the queue.
    auto loaded = r.f.Await(AssetMgr::LoadRawAsync(kDll + "B.bytes"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetRawFileText(), TestHttpServer::Pattern(0, 1000));
}

// An answer that comes after the run has ended (a second press on the same box) changes nothing.
TEST(UpdatePackageRemoteTest, ALateSecondAnswerChangesNothing) {
    RemoteFixture r;
    RecordingBoxMgr own;
    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, &own);
    RunWhile(r.f.t, [&] { return own.shown.empty(); });
    auto box = own.shown[0].box;
    box->Answer(MessageBoxMgrBase::Ok);
    RunUntil(r.f.t, run);
    box->Answer(MessageBoxMgrBase::No);  // a late second answer
    r.f.t.Frames(3);
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"finish false"}));
    EXPECT_FALSE(r.f.t->device().quitRequested);
    EXPECT_EQ(own.shown.size(), 1u);
}

// An asset of the next version, asked for before the update brought it: the failed load is cached,
// yet neither the whitelist nor the preloader keeps answering none once the file has arrived.
TEST(UpdatePackageRemoteTest, AnAssetThatFailedBeforeTheUpdateLoadsAfterIt) {
    RemoteFixture r;
    const std::string path = kDll + "New.bytes";
    auto v2 = r.Build("2.0.0", {{"New.bytes", "fresh module"}});
    r.Publish(v2);
    r.f.SetUp();
    AssetMgr::AddToWhitelist(path);
    EXPECT_EQ(r.f.Await(AssetMgr::LoadAsync<engine::TextAsset>(path)), nullptr);  // not in 1.0.0
    ASSERT_TRUE(AssetMgr::GetAssetHandle(path));
    EXPECT_EQ(AssetMgr::GetAssetHandle(path)->Status(), bundles::OperationStatus::Failed);

    auto run = AssetMgr::UpdatePackage("Main", nullptr, nullptr);
    RunUntil(r.f.t, run);
    ASSERT_FALSE(run.IsFaulted());
    EXPECT_EQ(r.RequestsFor(RemoteFixture::FileOf(v2, "New.bytes")), 1u);

    r.f.t.log().Clear();
    RunUntil(r.f.t, AssetMgr::PreloadAssets(std::optional(std::vector<std::string>{path})));
    auto lines = Messages(r.f.t);
    EXPECT_FALSE(HasPrefix(lines, "Asset already loaded: "));
    EXPECT_TRUE(HasPrefix(lines, "Load asset in queue: " + path + " engine::TextAsset"));
    auto text = r.f.Await(AssetMgr::LoadAsync<engine::TextAsset>(path));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "fresh module");
    EXPECT_EQ(CountPrefix(Messages(r.f.t), "Load asset in queue: " + path), 1u);  // the second load was a hit
}

// StartUpdate returns before the set-up and the version request have run; the run reaches the sink
// and the manager it was given.
TEST(UpdatePackageRemoteTest, StartUpdateReturnsAtOnceAndUsesItsSinkAndManager) {
    RemoteFixture r;
    r.server.Serve("Main/Main.version", "", "text/plain", 500);
    RecordingBoxMgr own;
    auto sink = std::make_shared<RecordingSink>();
    Updater::Instance()->StartUpdate(sink, &own);
    EXPECT_EQ(r.server.requestCount(), 0u);
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_NE(r.f.mgr.FindPackage("Main"), nullptr);
    EXPECT_NE(r.f.mgr.FindPackage("Main")->InitializeStatus(), bundles::OperationStatus::Succeeded);
    RunWhile(r.f.t, [&] { return own.shown.empty(); });
    EXPECT_TRUE(MessageBox::showed().empty());
    own.shown[0].box->Answer(MessageBoxMgrBase::Ok);
    RunWhile(r.f.t, [&] { return sink->calls.empty(); });
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"finish false"}));

    auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(64, 'a')}});
    r.Publish(v2);
    r.Publish(v2, "fb/Main/");  // after one failed version request the next one asks the fallback
    auto again = std::make_shared<RecordingSink>();
    Updater::Instance()->StartUpdate(again, &own);
    EXPECT_TRUE(again->calls.empty());
    RunWhile(r.f.t, [&] { return again->calls.empty() || again->calls.back().rfind("finish", 0) != 0; });
    EXPECT_EQ(again->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
    EXPECT_EQ(own.shown.size(), 1u);
}

// Another process updates the same data folder: the run waits for it (one log line), and past the
// bound shows the version dialog with an error naming the cache; nothing of the new version is
// written. Once the other writer is gone the next run finishes.
TEST(UpdatePackageRemoteTest, AnotherWriterPastTheBoundFailsTheRunClearlyAndTheNextRunFinishes) {
    RemoteFixture r;
    bundles::CacheOptions options;
    options.writerLockWait = std::chrono::milliseconds(300);
    r.f.mgr.set_cacheOptions(options);
    auto v2 = r.Build("2.0.0", {{"A.bytes", Fill(300, 'a')}});
    r.Publish(v2);
    const auto folder = r.f.mgr.DefaultCacheRoot() / "Main";
    std::filesystem::create_directories(folder);
    auto other = bundles::CacheWriterLock::TryTake(files::Disk(), folder);
    ASSERT_TRUE(other);

    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    std::vector<std::string> texts = r.AwaitDialogTexts(run, nullptr);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].rfind("无法获取服务器资源信息：Manifest update of package Main to 2.0.0 failed: Package Main: the cache '" +
                                  folder.string() + "' is being updated by another process; gave up after ",
                              0),
              0u)
        << texts[1];
    size_t waitLines = 0;
    for (auto& line : r.f.t.Lines()) waitLines += line.find("another process is updating the cache '" + folder.string() + "'") != std::string::npos;
    EXPECT_EQ(waitLines, 1u);
    EXPECT_EQ(r.RequestsFor(bundles::ManifestFileName("Main", "2.0.0")), 0u);
    EXPECT_EQ(r.RequestsFor(RemoteFixture::FileOf(v2, "A.bytes")), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / bundles::ManifestFileName("Main", "2.0.0")));
    Press(*MessageBox::showed().front(), true);
    RunUntil(r.f.t, run);
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"finish false"}));

    other.reset();
    auto again = std::make_shared<RecordingSink>();
    auto second = AssetMgr::UpdatePackage("Main", again, nullptr);
    RunUntil(r.f.t, second);
    ASSERT_FALSE(second.IsFaulted());
    EXPECT_EQ(again->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
}

// The run keeps the cache's writer lock from its first write (the manifest update) through its
// download to its end, and holds none while its dialog waits for the player.
TEST(UpdatePackageRemoteTest, TheRunHoldsTheCacheLockUntilItsEndButNotDuringItsDialog) {
    {
        RoutedFallbackFixture r("/trickle?size=1000&chunk=100&ms=40");
        r.PublishWithBOnlyOnTheFallback();
        const auto folder = r.f.mgr.DefaultCacheRoot() / "Main";
        auto free = [&] {
            std::filesystem::create_directories(folder);
            return bundles::CacheWriterLock::TryTake(files::Disk(), folder) != nullptr;
        };
        auto sink = std::make_shared<RecordingSink>();
        auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
        bool held = false, freedBeforeTheEnd = false;
        for (int i = 0; i < 20000 && !run.IsCompleted(); ++i) {
            r.f.t.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (run.IsCompleted()) break;
            bool isFree = free();
            held = held || !isFree;
            freedBeforeTheEnd = freedBeforeTheEnd || (held && isFree);
        }
        ASSERT_TRUE(run.IsCompleted());
        EXPECT_TRUE(held);
        EXPECT_FALSE(freedBeforeTheEnd);
        EXPECT_EQ(sink->WithoutReports(), (std::vector<std::string>{"version 2.0.0", "progress", "message 5 {}", "finish true"}));
        EXPECT_TRUE(testing_support::TakeCacheLockOnceFree(r.f.t, folder)) << "released once the run's flush is done";
    }
    // A download that fails: the dialog waits, and the cache is free meanwhile.
    RemoteFixture failing;
    auto v2 = failing.Build("2.0.0", {{"A.bytes", Fill(300, 'a')}});
    failing.Publish(v2);
    for (const char* root : {"Main/", "fb/Main/"}) failing.server.Serve(root + RemoteFixture::FileOf(v2, "A.bytes"), "gone", "text/plain", 404);
    auto run2 = AssetMgr::UpdatePackage("Main", nullptr, nullptr);
    MessageBox* box = failing.AwaitFrameworkBox(run2);
    ASSERT_NE(box, nullptr);
    const auto folder2 = failing.f.mgr.DefaultCacheRoot() / "Main";
    EXPECT_TRUE(bundles::CacheWriterLock::TryTake(files::Disk(), folder2)) << "no lock while the dialog is open";
    Press(*box, true);
    RunUntil(failing.f.t, run2);
}
