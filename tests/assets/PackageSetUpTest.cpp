/*
 * Covers the way from an Updater's mode to an initialised package, and the URLs a remote package
 * asks for. Set-up picks the parameter type by mode, logs it, initialises the package and logs the
 * outcome. For Remote it joins the package name to both root URLs and hands them to
 * RemoteServices, which rewrites bundle and version URLs differently. The rewrites are pure string
 * functions and are tested without an engine.
 */
#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"
#include "platform/bundles/MiniGameHost.h"
#include "platform/bundles/BundlePackage.h"

using namespace assets_test;
using RS = AssetMgr::RemoteServices;
using Mode = Updater::UpdateMode;

// The segment after the client folder becomes "public" if it consists of letters and digits and a
// slash follows. So "zq_client/b1024/" turns into "zq_client/public/", while "1.0.3" and "b-7"
// stay for their punctuation and a final "abc" for want of the slash. Rewriting "public" gives
// "public" again, so a second pass does no harm.
TEST(RemoteServicesTest, PublicFolderRewrite) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/zq_client/b1024/Android/Main/ui.bundle", "http://h/zq_client/public/Android/Main/ui.bundle"},
        {"http://h/zq_client_world/b7/Android/Main/x", "http://h/zq_client_world/public/Android/Main/x"},
        // Both names: only the world rewrite applies.
        {"http://h/zq_client_world/b7/zq_client/b8/x", "http://h/zq_client_world/public/zq_client/b8/x"},
        // No "/" needed before the folder name.
        {"http://h/xzq_client/abc9/x", "http://h/xzq_client/public/x"},
        // A segment with other characters is not rewritten.
        {"http://h/zq_client/1.0.3/x", "http://h/zq_client/1.0.3/x"},
        {"http://h/zq_client/b-7/x", "http://h/zq_client/b-7/x"},
        {"http://h/zq_client/public/x", "http://h/zq_client/public/x"},
        // Every match, left to right without overlap.
        {"http://h/zq_client/a1/zq_client/b2/x", "http://h/zq_client/public/zq_client/public/x"},
        // A failed match moves on by one character, then matches further on.
        {"http://h/zq_client/zq_client/a1/x", "http://h/zq_client/zq_client/public/x"},
        {"http://h/zq_client/abc", "http://h/zq_client/abc"},
        // Case-sensitive.
        {"http://h/ZQ_CLIENT/b1/x", "http://h/ZQ_CLIENT/b1/x"},
        {"http://h/other/b1/x", "http://h/other/b1/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(RS::PublicFolderRewrite(c.url), c.expected) << c.url;
}

// Puts a "version" folder in front of the client folder and keeps the build folder, unlike the
// bundle rewrite. The client name must fill a whole segment, so "xzq_client" and "zq_clientx" do
// not match, and with two client folders in a row the insertion happens once, before the first.
TEST(RemoteServicesTest, VersionFolderRewrite) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://h/zq_client/b1024/Android/Main/Main.version", "http://h/version/zq_client/b1024/Android/Main/Main.version"},
        {"http://h/zq_client_world/b1/Main/Main.version", "http://h/version/zq_client_world/b1/Main/Main.version"},
        {"http://h/zq_client_world/zq_client/M.version", "http://h/version/zq_client_world/zq_client/M.version"},
        // Not a whole path segment: unchanged.
        {"http://h/xzq_client/b1/M.version", "http://h/xzq_client/b1/M.version"},
        {"http://h/zq_clientx/M.version", "http://h/zq_clientx/M.version"},
        {"http://h/other/M.version", "http://h/other/M.version"},
    };
    for (const auto& c : cases) EXPECT_EQ(RS::VersionFolderRewrite(c.url), c.expected) << c.url;
}

TEST(RemoteServicesTest, TheFourOperationsUseTheirRootAndRewrite) {
    // Different hosts show which root each call uses. Bundle files go to the shared "public"
    // folder, while version files keep "b1024", so each build can name its own version.
    RS rs("http://main/zq_client/b1024/Android/Main", "http://fb/zq_client/b1024/Android/Main");
    EXPECT_EQ(rs.GetRemoteMainURL("ui.bundle"), "http://main/zq_client/public/Android/Main/ui.bundle");
    EXPECT_EQ(rs.GetRemoteFallbackURL("ui.bundle"), "http://fb/zq_client/public/Android/Main/ui.bundle");
    EXPECT_EQ(rs.GetRemoteVersionURL("Main.version"), "http://main/version/zq_client/b1024/Android/Main/Main.version");
    EXPECT_EQ(rs.GetRemoteFallbackVersionURL("Main.version"), "http://fb/version/zq_client/b1024/Android/Main/Main.version");
}

TEST(RemoteServicesTest, RootsJoinWithOneSlash) {
    // The slash is added only where the root does not already end in one.
    EXPECT_EQ(AssetMgr::JoinRoot("http://h/res", "Main"), "http://h/res/Main");
    EXPECT_EQ(AssetMgr::JoinRoot("http://h/res/", "Main"), "http://h/res/Main");
    EXPECT_EQ(AssetMgr::JoinRoot("", "Main"), "Main");
}

TEST(PackageSetUpTest, StandaloneInitialisesOnceAndMakesTheMainPackageTheDefault) {
    PackageFixture f("Standalone");
    f.SetUp();
    auto* pkg = f.mgr.FindPackage("Main");
    ASSERT_NE(pkg, nullptr);
    EXPECT_EQ(pkg->InitializeStatus(), bundles::OperationStatus::Succeeded);
    EXPECT_EQ(f.mgr.GetDefaultPackage(), pkg);
    auto lines = Messages(f.t);
    // The whole log is compared, so one more or one fewer framework line during set-up fails the
    // test.
    EXPECT_EQ(lines, (std::vector<std::string>{"UpdatePackage: initParameters: OfflinePlayModeParameters",
                                               "UpdatePackage: package.InitializeAsync: Succeeded"}));
    // A second set-up of an initialised package logs nothing and changes nothing.
    f.t.log().Clear();
    auto again = AssetMgr::SetUpPackage("Main");
    // Nothing is left to wait for: the task is complete with no frame run.
    EXPECT_TRUE(again.IsCompleted());
    EXPECT_TRUE(Messages(f.t).empty());
}

TEST(PackageSetUpTest, AnotherPackageIsNotTheDefault) {
    PackageFixture f("Standalone");
    f.SetUp("Other");  // no built-in copy: the initialisation fails, and is only logged
    // The package object exists although its initialisation failed, so finding a package does not
    // mean it can be used.
    auto* other = f.mgr.FindPackage("Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(f.mgr.GetDefaultPackage(), nullptr);
    EXPECT_EQ(other->InitializeStatus(), bundles::OperationStatus::Failed);
    EXPECT_TRUE(HasPrefix(Messages(f.t), "UpdatePackage: package.InitializeAsync: Failed"));
}

TEST(PackageSetUpTest, SimulateBuildsTheSourceFolderForTheEditorFileSystem) {
    PackageFixture f("Simulate");
    f.SetUp();
    auto* pkg = f.mgr.FindPackage("Main");
    // The error text goes into the failure message, since the status alone would not tell why the
    // initialisation failed.
    ASSERT_EQ(pkg->InitializeStatus(), bundles::OperationStatus::Succeeded) << pkg->InitializeError();
    ASSERT_TRUE(pkg->parameters());
    // The parameters are a variant whose held type shows the mode that was really used.
    EXPECT_TRUE(std::holds_alternative<bundles::EditorSimulateModeParameters>(*pkg->parameters()));
    EXPECT_TRUE(HasPrefix(Messages(f.t), "UpdatePackage: initParameters: EditorSimulateModeParameters"));
}

TEST(PackageSetUpTest, RemoteBuildsHostParametersOverBothRoots) {
    // One root ends in a slash and the other does not; both must give a single slash before "Main"
    // in the URLs below.
    PackageFixture f("Remote", R"(,"resourceUrl":"http://m/zq_client/b1/","fallbackUrl":"http://f/zq_client/b1")");
    f.SetUp();
    auto* pkg = f.mgr.FindPackage("Main");
    ASSERT_EQ(pkg->InitializeStatus(), bundles::OperationStatus::Succeeded) << pkg->InitializeError();
    auto lines = Messages(f.t);
    EXPECT_EQ(lines, (std::vector<std::string>{"###asset load initHostPlayModeParameters: resourceUrl: http://m/zq_client/b1/Main",
                                               "UpdatePackage: initParameters: HostPlayModeParameters",
                                               "UpdatePackage: package.InitializeAsync: Succeeded"}));
    // std::get throws if the variant holds another type, so a wrong mode fails the test here.
    auto& host = std::get<bundles::HostPlayModeParameters>(*pkg->parameters());
    ASSERT_TRUE(host.remoteServices);
    EXPECT_EQ(host.remoteServices->GetRemoteVersionURL("Main.version"), "http://m/version/zq_client/b1/Main/Main.version");
    EXPECT_EQ(host.remoteServices->GetRemoteFallbackURL("x.bundle"), "http://f/zq_client/public/Main/x.bundle");
    // Later URL changes do not reach the initialised package.
    Updater::Instance()->resourceUrl = "http://changed";
    EXPECT_EQ(host.remoteServices->GetRemoteMainURL("x"), "http://m/zq_client/public/Main/x");
}

// Web play needs three things together: the mode Remote, the mini-game host and a user data path
// that is not empty. Each further row takes one of them away and expects the configured mode
// unchanged.
TEST(PackageSetUpTest, WebPlayModeOnlyForRemoteWithTheHostAndAUserDataPath) {
    const struct {
        const char* mode;
        bool hostPresent;
        const char* userData;  // empty: an empty path
        Mode expected;
    } cases[] = {
        {"Remote", true, "web", Mode::WebPlayMode},
        {"Remote", true, "", Mode::Remote},
        {"Remote", false, "", Mode::Remote},
        {"Standalone", true, "web", Mode::Standalone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + (c.hostPresent ? "host " : "") + c.userData);
        // A new engine and Updater for each row, because a switch to web play is written into the
        // Updater and would carry over.
        PackageFixture f(c.mode);
        auto& host = f.t->GetService<bundles::MiniGameHost>();
        // The host service exists in each case; it counts as present only once a path has been
        // set. This has to come before SetUp, where the mode is decided.
        if (c.hostPresent)
            host.SetUserDataPath(std::string(c.userData).empty() ? std::filesystem::path()
                                                                  : f.t.data().path() / c.userData);
        f.SetUp();
        EXPECT_EQ(Updater::Mode(), c.expected);
        auto* pkg = f.mgr.FindPackage("Main");
        ASSERT_TRUE(pkg->parameters());
        if (c.expected == Mode::WebPlayMode) {
            // The switch is stored in developMode, not just returned by Mode(). In the other rows
            // the field keeps Simulate, although Mode() reports the configured release mode.
            EXPECT_EQ(Updater::Instance()->developMode, Mode::WebPlayMode);
            auto& web = std::get<bundles::WebPlayModeParameters>(*pkg->parameters());
            // Compared as text, so the forward slashes of the added folders are part of the
            // expectation.
            EXPECT_EQ(web.cacheRoot.string(), (f.t.data().path() / c.userData).string() + "/__GAME_FILE_CACHE/Bundles");
            EXPECT_TRUE(HasPrefix(Messages(f.t), "UpdatePackage: initParameters: WebPlayModeParameters"));
        } else {
            EXPECT_EQ(Updater::Instance()->developMode, Mode::Simulate);
            EXPECT_FALSE(std::holds_alternative<bundles::WebPlayModeParameters>(*pkg->parameters()));
        }
    }
}
