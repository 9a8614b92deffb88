#include <gtest/gtest.h>

#include <fstream>

#include "platform/bundles/CacheWriterLock.h"
#include "platform/bundles/PackageBuilder.h"
#include "platform/bundles/PackageCache.h"
#include "platform/crypto/Sha256.h"
#include "platform/files/MemoryFileSystem.h"
#include "support/TestEngine.h"

using namespace bundles;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Size and digest are taken from the content, so the entry describes exactly these bytes. It is
// not raw and has no dependencies.
ManifestBundle BundleOf(const std::string& name, const std::string& content) {
    return {name, content.size(), crypto::Sha256Hex(content), false, {}};
}

// Puts bytes where an unfinished download would lie. The folder has to be made first because a
// file stream does not create directories, and the temporary stream is closed before the function
// returns.
void WritePartial(const PackageCache& cache, const std::string& name, const std::string& content) {
    cache.EnsureFolder();
    std::ofstream(cache.PartialPathOf(name), std::ios::binary) << content;
}

}  // namespace

TEST(PackageCacheTest, OnlyVerifiedFilesEnterTheCache) {
    TempDir root;
    PackageCache cache(root.path(), "Main");
    const std::string content = "bundle bytes";
    struct Case {
        const char* name;
        std::string partial;
        engine::Status::Kind kind;
        const char* why;
    };
    using Kind = engine::Status::Kind;
    const Case cases[] = {
        {"whole and right", content, Kind::Ok, ""},
        {"short", content.substr(0, 5), Kind::InvalidData, "size 5 bytes"},
        {"long", content + "!", Kind::InvalidData, "size 13 bytes"},
        {"same size, other bytes", std::string(content.size(), 'x'), Kind::InvalidData, "SHA-256"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = BundleOf("b_1.bundle", content);
        cache.Remove(b.name);
        WritePartial(cache, b.name, c.partial);
        const bool enters = c.kind == Kind::Ok;
        auto r = cache.EnterVerified(b);
        EXPECT_EQ(r.kind(), c.kind) << r.message();
        EXPECT_NE(r.message().find(c.why), std::string::npos) << r.message();
        EXPECT_EQ(cache.Has(b), enters);
        EXPECT_FALSE(std::filesystem::exists(cache.PartialPathOf(b.name)));  // consumed or removed
        if (enters) {
            EXPECT_EQ(ReadFile(cache.PathOf(b.name)), content);
        } else {
            EXPECT_FALSE(std::filesystem::exists(cache.PathOf(b.name)));
        }
    }
    // A digest computed while the bytes streamed in is trusted as given, so a wrong one refuses the file.
    auto b = BundleOf("b_2.bundle", content);
    WritePartial(cache, b.name, content);
    EXPECT_EQ(cache.EnterVerified(b, std::string(64, '0')).kind(), Kind::InvalidData);
    EXPECT_EQ(cache.EnterVerified(b).kind(), Kind::Io);  // no partial file any more
}

TEST(PackageCacheTest, NamesThatLeaveTheFolderAreRefused) {
    TempDir root;
    PackageCache cache(root.path(), "Main");
    for (const char* bad : {"../x.bundle", "/etc/passwd", "a/b", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cache.PathOf(bad), PackageFormatException);
        EXPECT_THROW(cache.PartialPathOf(bad), PackageFormatException);
    }
    // The package name becomes part of the path too, so the constructor checks it.
    EXPECT_THROW(PackageCache(root.path(), "../Main"), PackageFormatException);
}

TEST(PackageCacheTest, ScanTreatsWrongSizesAsMissingAndRemovesThem) {
    TempDir root;
    PackageCache cache(root.path(), "Main");
    Manifest m;
    m.package = "Main";
    m.version = "1";
    m.bundles = {BundleOf("a_1.bundle", "aaaa"), BundleOf("b_1.bundle", "bbbb"), BundleOf("c_1.bundle", "cccc")};
    m.Validate("m");
    cache.EnsureFolder();
    std::ofstream(cache.PathOf("a_1.bundle")) << "aaaa";
    std::ofstream(cache.PathOf("b_1.bundle")) << "bb";  // cut short after it was verified
    auto present = cache.Scan(m);
    EXPECT_EQ(present, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(std::filesystem::exists(cache.PathOf("b_1.bundle")));
}

TEST(PackageCacheTest, ActiveManifestChangesOnlyAfterItsHashMatches) {
    TempDir root;
    PackageCache cache(root.path(), "Main");
    EXPECT_FALSE(cache.ActiveVersion().has_value());
    // The bundle name contains the version, so two versions share no bundle file and the clean-up
    // below can tell them apart.
    auto manifestText = [](const std::string& v) {
        Manifest m;
        m.package = "Main";
        m.version = v;
        m.bundles = {BundleOf("a_" + v + ".bundle", "a" + v)};
        m.Validate("m");
        return m.ToJson();
    };
    std::string m1 = manifestText("1");
    cache.SetActiveManifest("1", m1, HashFileText(m1));
    EXPECT_EQ(cache.ActiveVersion(), "1");
    std::string m2 = manifestText("2");
    EXPECT_THROW(cache.SetActiveManifest("2", m2, HashFileText(m1)), PackageFormatException);  // hash of another text
    // The hash matches this time, but 20 characters of a manifest are not a manifest.
    EXPECT_THROW(cache.SetActiveManifest("2", m2.substr(0, 20), HashFileText(m2.substr(0, 20))), PackageFormatException);
    EXPECT_THROW(cache.SetActiveManifest("3", m2, HashFileText(m2)), PackageFormatException);  // holds version 2
    // None of the three refused attempts may have touched the active version.
    EXPECT_EQ(cache.ActiveVersion(), "1");
    EXPECT_EQ(cache.ReadActiveManifest()->version, "1");

    // Files of older versions go only when asked, and the active version's files stay.
    std::ofstream(cache.PathOf("a_1.bundle")) << "a1";
    cache.SetActiveManifest("2", m2, HashFileText(m2));
    std::ofstream(cache.PathOf("a_2.bundle")) << "a2";
    std::ofstream(cache.PartialPathOf("a_2.bundle")) << "a";
    auto active = *cache.ReadActiveManifest();
    EXPECT_EQ(cache.RemoveFilesNotIn(active), 3);  // a_1.bundle, Main_1.manifest, Main_1.hash
    // Both the finished file and the partial one belong to a bundle the active manifest lists, so
    // an interrupted download can keep its bytes through a clean-up.
    EXPECT_TRUE(std::filesystem::exists(cache.PathOf("a_2.bundle")));
    EXPECT_TRUE(std::filesystem::exists(cache.PartialPathOf("a_2.bundle")));
    EXPECT_FALSE(std::filesystem::exists(cache.PathOf("a_1.bundle")));
    EXPECT_EQ(cache.ReadActiveManifest()->version, "2");

    // A cached manifest damaged on disk is refused on read.
    std::ofstream(cache.PathOf(ManifestFileName("Main", "2")), std::ios::app) << " ";
    // The added space leaves the JSON valid, so only the hash comparison can notice it.
    EXPECT_THROW(cache.ReadActiveManifest(), PackageFormatException);
}

// Files enter behind a marker on the disk, written before the first of them; SyncToDisk removes it
// once the file system is flushed (shared by the copies of a cache). A flush that fails names the
// folder and leaves the marker for the next one.
TEST(PackageCacheTest, FilesEnterBehindAMarkerThatASuccessfulFlushRemoves) {
    TempDir root;
    PackageCache cache(root.path() / "a", "Main");
    const auto marker = [&](const char* folder) { return root.path() / folder / "Main" / "Main.unflushed"; };
    EXPECT_TRUE(cache.SyncToDisk()) << "nothing entered: nothing to flush, even without a folder";
    for (const std::string& content : {std::string("small bytes"), std::string(size_t{1} << 20, 'L')}) {
        SCOPED_TRACE(content.size());
        auto b = BundleOf(content.size() > 100 ? "l_1.bytes" : "s_1.bytes", content);
        WritePartial(cache, b.name, content);
        PackageCache copy = cache;
        ASSERT_TRUE(copy.EnterVerified(b));
        EXPECT_TRUE(std::filesystem::exists(marker("a")));
        std::filesystem::rename(root.path() / "a", root.path() / "b");
        const engine::Status failed = cache.SyncToDisk();
        EXPECT_EQ(failed.kind(), engine::Status::Kind::Io);
        EXPECT_NE(failed.message().find("cannot flush the cache '" + (root.path() / "a" / "Main").string() + "' to disk"),
                  std::string::npos)
            << failed.message();
        EXPECT_NE(failed.message().find("; the next start checks its cached files"), std::string::npos) << failed.message();
        EXPECT_TRUE(std::filesystem::exists(marker("b"))) << "a failed flush leaves the marker";
        std::filesystem::rename(root.path() / "b", root.path() / "a");
        EXPECT_TRUE(cache.SyncToDisk());
        EXPECT_FALSE(std::filesystem::exists(marker("a")));
        std::filesystem::rename(root.path() / "a", root.path() / "b");
        EXPECT_TRUE(cache.SyncToDisk()) << "nothing owed once a flush succeeded";
        std::filesystem::rename(root.path() / "b", root.path() / "a");
    }

    CacheOptions off;
    off.syncToDisk = false;
    PackageCache unsynced(root.path() / "c", "Main", off);
    auto small = BundleOf("s_1.bytes", "small bytes");
    WritePartial(unsynced, small.name, "small bytes");
    ASSERT_TRUE(unsynced.EnterVerified(small));
    EXPECT_FALSE(std::filesystem::exists(marker("c")));
    std::filesystem::remove_all(root.path() / "c");
    EXPECT_TRUE(unsynced.SyncToDisk());
}

TEST(PackageCacheTest, AMarkerThatCannotBeWrittenRefusesTheFile) {
    files::MemoryFileSystem fs;
    CacheOptions o;
    o.fileSystem = &fs;
    PackageCache cache("/cache", "Main", o);
    cache.EnsureFolder();
    fs.FailWrites("/cache/Main/Main.unflushed");
    auto b = BundleOf("s_1.bytes", "small bytes");
    fs.Write(cache.PartialPathOf(b.name), "small bytes");
    const engine::Status refused = cache.EnterVerified(b);
    EXPECT_EQ(refused.kind(), engine::Status::Kind::Io);
    EXPECT_NE(refused.message().find("s_1.bytes: cannot write the marker of files not yet on the disk"), std::string::npos)
        << refused.message();
    EXPECT_FALSE(fs.Exists(cache.PathOf(b.name)));
    EXPECT_FALSE(fs.Exists(cache.PartialPathOf(b.name)));
    fs.ClearFaults();
    fs.Write(cache.PartialPathOf(b.name), "small bytes");
    EXPECT_TRUE(cache.EnterVerified(b));
}

// The next start finds a marker that its own cache did not write (a writer killed, or the power lost,
// before its flush): its scan then checks every cached file's digest, removes those that differ, and
// removes the marker once it has flushed, unless another writer holds the lock.
TEST(PackageCacheTest, AScanChecksEveryFileUnderAMarkerItDidNotWrite) {
    TempDir root;
    const std::string x = "x bytes", y = "y bytes";
    Manifest m;
    m.package = "Main";
    m.version = "1";
    m.bundles = {BundleOf("x.bytes", x), BundleOf("y.bytes", y), BundleOf("z.bytes", "never fetched")};
    const auto marker = root.path() / "Main" / "Main.unflushed";
    for (bool anotherWriter : {false, true}) {
        SCOPED_TRACE(anotherWriter);
        PackageCache writer(root.path(), "Main");
        for (size_t i : {0u, 1u}) {
            WritePartial(writer, m.bundles[i].name, i == 0 ? x : y);
            ASSERT_TRUE(writer.EnterVerified(m.bundles[i]));
        }
        PackageCache::ScanCheck own;
        EXPECT_EQ(writer.Scan(m, &own), (std::vector<bool>{true, true, false}));
        EXPECT_FALSE(own.checked) << "its own files were verified as they entered";
        // The writer stops before its flush; y lost its bytes but kept its size.
        std::ofstream(writer.PathOf("y.bytes"), std::ios::binary) << "y BYTES";

        std::shared_ptr<CacheWriterLock> other;
        if (anotherWriter) other = CacheWriterLock::TryTake(files::Disk(), writer.folder());
        PackageCache next(root.path(), "Main");
        PackageCache::ScanCheck check;
        EXPECT_EQ(next.Scan(m, &check), (std::vector<bool>{true, false, false}));
        EXPECT_TRUE(check.checked);
        EXPECT_EQ(check.files, 2);
        EXPECT_EQ(check.removed, 1);
        EXPECT_FALSE(std::filesystem::exists(next.PathOf("y.bytes")));
        EXPECT_EQ(ReadFile(next.PathOf("x.bytes")), x);
        EXPECT_EQ(check.cleared, !anotherWriter);
        EXPECT_EQ(std::filesystem::exists(marker), anotherWriter);
        other.reset();
        PackageCache::ScanCheck again;
        next.Scan(m, &again);
        EXPECT_EQ(again.checked, anotherWriter) << "checked again while the marker stayed";
        EXPECT_FALSE(std::filesystem::exists(marker));
        std::filesystem::remove_all(root.path() / "Main");
    }
}

TEST(PackageCacheTest, FreeSpaceCheck) {
    TempDir root;
    CacheOptions o;
    // A fixed figure in place of the disk makes the limit exact: 1000 bytes still fit, 1001 do
    // not.
    o.freeSpace = [](const std::filesystem::path&) -> uint64_t { return 1000; };
    PackageCache cache(root.path(), "Main", o);
    EXPECT_NO_THROW(cache.CheckRoomFor(1000));
    try {
        cache.CheckRoomFor(1001);
        ADD_FAILURE();
    } catch (const engine::IOException& e) {
        EXPECT_NE(std::string(e.what()).find("Not enough free space"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("1001 bytes"), std::string::npos);
    }
    PackageCache real(root.path(), "Main");
    EXPECT_GT(real.FreeSpace(), 0u);  // asks the real disk, folder not made yet
}

namespace {

// A small source tree with five visible files: a scene, two config files, a code file and one file
// that no rule covers. The sixth lies in a folder starting with a dot and must not be packed.
struct Source {
    TempDir dir;
    Source() {
        dir.Write("Assets/Main/Scene/Game.scene", R"({"objects":[]})");
        dir.Write("Assets/Main/Config/a.json", R"({"a":1})");
        dir.Write("Assets/Main/Config/b.txt", "bee");
        dir.Write("Assets/Main/Dll/Code.dll.bytes", "code bytes");
        dir.Write("Assets/Other/loose.txt", "loose");
        dir.Write("Assets/Main/.hidden/skip.txt", "skip");
    }
};

// Each rule starts with a verb. "raw" takes a folder whose files stay as they are, "bundle" a name
// and a folder, "depends" a bundle followed by what it needs. Text after '#' is ignored, also
// behind a rule.
const char* kRules = R"(# test rules
raw Assets/Main/Dll
bundle scene Assets/Main/Scene
bundle config Assets/Main/Config   # trailing comment
depends scene config
)";

}  // namespace

TEST(PackageBuilderTest, BuildsAPackageFolderFromRules) {
    Source src;
    TempDir out;
    BuildOptions o;
    o.sourceFolder = src.dir.path();
    o.package = "Main";
    o.version = "1.0.0";
    o.rules = GroupingRules::Parse(kRules, "rules");
    o.outputRoot = out.path() / "served";
    o.builtinRoot = out.path() / "builtin";
    auto r = BuildPackage(o);
    const Manifest& m = r.manifest;
    EXPECT_EQ(m.assets.size(), 5u);  // the hidden folder is skipped
    auto bundleOf = [&](const std::string& a) { return m.FindBundle(m.FindAsset(a)->bundle); };
    EXPECT_EQ(bundleOf("Assets/Main/Config/a.json"), bundleOf("Assets/Main/Config/b.txt"));
    EXPECT_EQ(bundleOf("Assets/Main/Config/a.json")->name.rfind("config_", 0), 0u);
    EXPECT_EQ(bundleOf("Assets/Other/loose.txt")->name.rfind("default_", 0), 0u);
    const ManifestBundle* raw = bundleOf("Assets/Main/Dll/Code.dll.bytes");
    EXPECT_TRUE(raw->raw);
    EXPECT_EQ(raw->name.substr(raw->name.size() - 6), ".bytes");
    EXPECT_EQ(ReadFile(r.packageFolder / raw->name), "code bytes");
    EXPECT_EQ(bundleOf("Assets/Main/Scene/Game.scene")->dependencies,
              std::vector<std::string>{bundleOf("Assets/Main/Config/a.json")->name});
    EXPECT_EQ(m.FindAsset("Assets/Main/Scene/Game.scene")->kind, AssetKind::Scene);
    for (auto& folder : {r.packageFolder, out.path() / "builtin" / "Main"}) {
        EXPECT_EQ(ReadVersionFile(files::Disk(), folder / "Main.version"), "1.0.0");
        Manifest read = ReadVerifiedManifest(files::Disk(), folder, "Main", "1.0.0");
        for (auto& b : read.bundles) EXPECT_EQ(crypto::Sha256OfFile(folder / b.name), b.sha256) << b.name;
    }

    // A changed file renames only its own bundle; the others keep their names.
    src.dir.Write("Assets/Main/Config/b.txt", "bee 2");
    o.version = "1.0.1";
    auto r2 = BuildPackage(o);
    auto bundle2 = [&](const std::string& a) { return r2.manifest.FindAsset(a)->bundle; };
    EXPECT_NE(bundle2("Assets/Main/Config/a.json"), bundleOf("Assets/Main/Config/a.json")->name);
    EXPECT_EQ(bundle2("Assets/Main/Scene/Game.scene"), bundleOf("Assets/Main/Scene/Game.scene")->name);
    EXPECT_EQ(bundle2("Assets/Main/Dll/Code.dll.bytes"), raw->name);
    EXPECT_EQ(ReadVersionFile(files::Disk(), r2.packageFolder / "Main.version"), "1.0.1");
    EXPECT_TRUE(std::filesystem::exists(r2.packageFolder / ManifestFileName("Main", "1.0.0")));  // the server keeps old versions
}

TEST(PackageBuilderTest, MalformedRulesAndOptionsAreRefused) {
    // The rows cover missing operands, an unknown verb, and names that would step out of the
    // folder.
    const char* bad[] = {"bundle", "bundle x", "bundle ../x Assets", "raw", "depends a", "zip Assets", "depends a ../b"};
    for (auto* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(GroupingRules::Parse(text, "rules"), PackageFormatException);
    }
    Source src;
    TempDir out;
    BuildOptions o;
    o.sourceFolder = src.dir.path();
    o.package = "Main";
    o.version = "../1";
    o.outputRoot = out.path();
    EXPECT_THROW(BuildPackage(o), PackageFormatException);
    o.version = "1";
    // This parses, since a single line cannot show which bundles exist. The unknown name "nothing"
    // is found only when the package is built.
    o.rules = GroupingRules::Parse("depends default nothing", "rules");
    EXPECT_THROW(BuildPackage(o), PackageFormatException);
    // The bad rules are cleared so that the missing source folder is the only cause left; it
    // raises a different exception type from malformed input.
    o.rules = {};
    o.sourceFolder = out.path() / "none";
    EXPECT_THROW(BuildPackage(o), engine::ArgumentException);
}
