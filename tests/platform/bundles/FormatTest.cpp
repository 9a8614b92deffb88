/*
 * Tests the bundle container format and the package manifest, with well-formed and with damaged
 * input. Helpers build a valid bundle or manifest text, a test changes something in a copy, and
 * the reader or parser must then refuse it with a fitting error. Bundle damage is split by time:
 * header and index faults show when the bundle is opened, faults in an entry's stored bytes only
 * when that entry is read. The later tests build manifests in code and walk their dependencies,
 * partly on a small thread stack. Files are written only to a TempDir owned by the test that uses
 * it.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "platform/bundles/BundleFile.h"
#include "platform/bundles/Manifest.h"
#include "platform/crypto/Sha256.h"
#include "support/TestEngine.h"

using namespace bundles;
using testing_support::TempDir;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> TwoEntryBundle() {
    BundleWriter w;
    w.Add("Assets/a.txt", Bytes("alpha alpha alpha"));
    w.Add("Assets/b.json", Bytes("{\"b\": 2}"));
    return w.Finish();
}

// Writes v with its lowest byte first, the order in which the bundle format holds its numbers.
// Put64(b, 72, 60) sets b[72] to 60 and b[73] to b[79] to 0. The buffer must already reach to at +
// 8, since nothing is resized.
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Rewrites the index hash after an index edit, so that the field checks behind it are reached.
void RehashIndex(std::vector<uint8_t>& b) {
    // The index size is read back from bytes 16 to 23, so call this only while that field still
    // holds the real size. The hash covers just the index, which starts at byte 56, and is stored
    // in bytes 24 to 55.
    uint64_t indexSize = 0;
    for (int i = 0; i < 8; ++i) indexSize |= uint64_t(b[16 + i]) << (8 * i);
    std::string hex = crypto::Sha256Hex(std::span<const uint8_t>(b.data() + 56, indexSize));
    // Turns the 64 hex digits into 32 bytes, two digits at a time: "0f" at the start gives b[24] =
    // 15.
    for (int i = 0; i < 32; ++i) b[24 + i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
}

// Takes the bytes by value, so a test can go on editing its own buffer while the reader keeps an
// unchanged copy. The name test.bundle is the one that error messages are expected to show.
std::shared_ptr<BundleReader> FromBytes(std::vector<uint8_t> b) {
    return BundleReader::OpenBytes(std::make_shared<const std::vector<uint8_t>>(std::move(b)), "test.bundle");
}

}  // namespace

TEST(BundleFileTest, EntriesRoundTripFromFileAndFromMemory) {
    TempDir dir;
    BundleWriter w;
    w.Add("Assets/a.txt", Bytes("alpha"));
    w.Add("Assets/empty.bytes", {});
    std::vector<uint8_t> big(3 << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 % 251);
    w.Add("Assets/big.bytes", big);
    w.WriteTo(dir.path() / "x.bundle");

    auto fromFile = BundleReader::OpenFile(files::Disk(), dir.path() / "x.bundle");
    // Finish runs after WriteTo on the same writer, so writing the file must not use up the
    // entries.
    auto fromBytes = FromBytes(w.Finish());
    for (auto& r : {fromFile, fromBytes}) {
        ASSERT_EQ(r->entries().size(), 3u);
        EXPECT_EQ(r->ReadEntry("Assets/a.txt"), Bytes("alpha"));
        EXPECT_TRUE(r->ReadEntry("Assets/empty.bytes").empty());
        EXPECT_EQ(r->ReadEntry("Assets/big.bytes"), big);
        EXPECT_FALSE(r->Contains("Assets/none"));
        EXPECT_THROW(r->ReadEntry("Assets/none"), engine::ArgumentException);
    }
}

TEST(BundleFileTest, BundleWithoutEntriesOpensFromFileAndFromMemory) {
    TempDir dir;
    BundleWriter w;
    w.WriteTo(dir.path() / "empty.bundle");
    const auto bytes = w.Finish();
    EXPECT_EQ(bytes.size(), BundleReader::kHeaderSize);
    for (auto& r : {BundleReader::OpenFile(files::Disk(), dir.path() / "empty.bundle"), FromBytes(bytes)}) {
        EXPECT_TRUE(r->entries().empty());
        EXPECT_FALSE(r->Contains("Assets/a.txt"));
    }
}

TEST(BundleFileTest, SameEntriesGiveSameBytesWhateverTheOrder) {
    BundleWriter a, b;
    a.Add("x", Bytes("1"));
    a.Add("y", Bytes("2"));
    b.Add("y", Bytes("2"));
    b.Add("x", Bytes("1"));
    EXPECT_EQ(a.Finish(), b.Finish());
    EXPECT_THROW(a.Add("x", Bytes("again")), engine::ArgumentException);
    EXPECT_THROW(a.Add("", Bytes("")), engine::ArgumentException);
}

TEST(BundleFileTest, MalformedFilesAreRejectedWhenOpened) {
    const auto good = TwoEntryBundle();
    struct Case {
        const char* name;
        // Edits a copy of the good bundle. Values near the top of uint64_t probe the bounds checks
        // for overflow: an index size of 2^64 - 11 plus the 56 header bytes would wrap round to
        // 45, which looks as if it fits in the file.
        std::function<void(std::vector<uint8_t>&)> damage;
        // Part of the message, which shows that the intended check fired and not another one.
        // Edits inside the index need RehashIndex for that, or the checksum would answer first;
        // the garbled index leaves it out to reach that very check. Header fields are not covered
        // by the hash.
        const char* expected;
    };
    // The positions follow the header: magic at 0, format at 4, entry count at 8, a reserved field
    // at 12, index size at 16, index hash at 24, and the index from 56. The first index entry
    // starts with 4 bytes of name length and the 12 characters of Assets/a.txt, so its offset sits
    // at 56 + 4 + 12 = 72, its stored size at 80 and its full size at 88.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "shorter than the header"},
        {"truncated header", [](auto& b) { b.resize(30); }, "shorter than the header"},
        {"truncated index", [](auto& b) { b.resize(70); }, "does not fit in the file"},
        {"truncated entries", [](auto& b) { b.resize(b.size() - 3); }, "runs past the end"},
        {"wrong magic", [](auto& b) { b[0] = 'X'; }, "wrong magic"},
        {"unknown format", [](auto& b) { b[4] = 9; }, "unknown format"},
        {"reserved field", [](auto& b) { b[12] = 1; }, "reserved"},
        {"absurd count", [](auto& b) { b[8] = 0xff; b[9] = 0xff; b[10] = 0xff; b[11] = 0x7f; }, "over the limit"},
        {"count larger than the index", [](auto& b) { b[8] = 200; }, "does not fit in the index"},
        {"absurd index size", [](auto& b) { Put64(b, 16, ~uint64_t(0) - 10); }, "does not fit in the file"},
        {"garbled index", [](auto& b) { b[60] ^= 0x40; }, "index checksum mismatch"},
        {"offset past the end", [](auto& b) { Put64(b, 56 + 4 + 12, ~uint64_t(0) - 4); RehashIndex(b); }, "past the end"},
        {"offset inside the index", [](auto& b) { Put64(b, 56 + 4 + 12, 60); RehashIndex(b); }, "overlaps"},
        {"absurd entry size", [](auto& b) { Put64(b, 56 + 4 + 12 + 16, uint64_t(1) << 40); RehashIndex(b); }, "over the limit"},
        {"absurd stored size", [](auto& b) { Put64(b, 56 + 4 + 12 + 8, uint64_t(1) << 50); RehashIndex(b); }, "does not fit"},
        {"zero name length", [](auto& b) { b[56] = 0; RehashIndex(b); }, "name of 0 bytes"},
        {"name holds NUL", [](auto& b) { b[56 + 4 + 3] = 0; RehashIndex(b); }, "NUL"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = good;
        c.damage(b);
        try {
            FromBytes(b);
            ADD_FAILURE() << "accepted";
        } catch (const PackageFormatException& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("test.bundle"), std::string::npos) << e.what();
        }
    }
}

TEST(BundleFileTest, DamagedEntryIsFoundWhenReadAndOthersStillRead) {
    auto b = TwoEntryBundle();
    auto r = FromBytes(b);
    const BundleEntryInfo* a = r->Find("Assets/a.txt");
    ASSERT_NE(a, nullptr);
    // Flip a byte in the middle of the first entry's frame (its data or checksum, not the index).
    b[a->offset + a->storedSize - 2] ^= 0x01;
    // Opening still succeeds, because the index and its hash are unchanged. The flipped byte is
    // noticed by the check of that one entry, so the other entry stays readable.
    auto damaged = FromBytes(b);
    EXPECT_THROW(damaged->ReadEntry("Assets/a.txt"), BundleEntryDamagedException);
    EXPECT_EQ(damaged->ReadEntry("Assets/b.json"), Bytes("{\"b\": 2}"));
}

TEST(BundleFileTest, EntryWithoutChecksumIsRefused) {
    // An entry whose stored bytes are not a frame with a checksum counts as damaged.
    auto b = TwoEntryBundle();
    auto r = FromBytes(b);
    const BundleEntryInfo* a = r->Find("Assets/a.txt");
    // Zeros over the whole stored range leave no frame to recognise, while the index stays valid,
    // so the error comes from ReadEntry and not from opening.
    std::memset(b.data() + a->offset, 0, a->storedSize);
    EXPECT_THROW(FromBytes(b)->ReadEntry("Assets/a.txt"), BundleEntryDamagedException);
}

namespace {

std::string GoodManifest(const std::string& bundleName = "ui_1.bundle", const std::string& address = "Assets/a.txt") {
    std::string sha(64, 'a');
    return R"({"format":1,"package":"Main","version":"1.0.3","bundles":[{"name":")" + bundleName +
           R"(","size":10,"sha256":")" + sha + R"(","dependencies":[]},{"name":"raw_2.bytes","size":3,"sha256":")" + sha +
           R"(","raw":true}],"assets":[{"address":")" + address + R"(","kind":"text","bundle":")" + bundleName +
           R"("},{"address":"Assets/Dll/x.bytes","kind":"text","bundle":"raw_2.bytes"}]})";
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    auto at = s.find(from);
    // Records a failure when the pattern is gone, since the unchanged text would make the calling
    // test check something else. Only the first match is replaced: "kind":"text" changes asset 0
    // and leaves asset 1 alone.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Parses `text` (named "bad.manifest") and expects it refused with an error that holds `part`.
void ExpectRefused(const std::string& text, const std::string& part) {
    try {
        Manifest::Parse(text, "bad.manifest");
        ADD_FAILURE() << "accepted";
    } catch (const PackageFormatException& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

}  // namespace

TEST(ManifestTest, ParsesAndWritesTheSameManifest) {
    Manifest m = Manifest::Parse(GoodManifest(), "m");
    EXPECT_EQ(m.package, "Main");
    EXPECT_EQ(m.version, "1.0.3");
    ASSERT_EQ(m.bundles.size(), 2u);
    EXPECT_TRUE(m.bundles[1].raw);
    ASSERT_NE(m.FindAsset("Assets/a.txt"), nullptr);
    EXPECT_EQ(m.FindAsset("Assets/a.txt")->kind, AssetKind::Text);
    Manifest again = Manifest::Parse(m.ToJson(), "again");
    EXPECT_EQ(again.ToJson(), m.ToJson());
}

TEST(ManifestTest, MalformedOrUnsafeManifestsAreRejected) {
    const std::string good = GoodManifest();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{\"format\":1,"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"array", "[]"},
        {"unknown format", Replace(good, "\"format\":1", "\"format\":2")},
        {"no bundles", Replace(good, "\"bundles\"", "\"bundlez\"")},
        {"bundle name with ..", GoodManifest("../../etc.bundle")},
        {"bundle name with a slash", GoodManifest("sub/x.bundle")},
        {"absolute bundle name", GoodManifest("/tmp/x.bundle")},
        {"bundle name with NUL", GoodManifest("x\\u0000y.bundle")},
        {"bundle name with backslash", GoodManifest("x\\\\y.bundle")},
        {"bundle name of dots", GoodManifest("..")},
        {"package name with ..", Replace(good, "\"package\":\"Main\"", "\"package\":\"..\"")},
        {"version with a slash", Replace(good, "\"version\":\"1.0.3\"", "\"version\":\"1/../../x\"")},
        {"negative size", Replace(good, "\"size\":10", "\"size\":-1")},
        {"absurd size", Replace(good, "\"size\":10", "\"size\":18446744073709551615")},
        {"fraction size", Replace(good, "\"size\":10", "\"size\":1.5")},
        {"short hash", Replace(good, std::string(64, 'a'), "abc")},
        {"unknown dependency", Replace(good, "\"dependencies\":[]", "\"dependencies\":[\"nope.bundle\"]")},
        {"self dependency", Replace(good, "\"dependencies\":[]", "\"dependencies\":[\"ui_1.bundle\"]")},
        {"unknown kind", Replace(good, "\"kind\":\"text\"", "\"kind\":\"virus\"")},
        {"asset in unknown bundle", Replace(good, "\"bundle\":\"ui_1.bundle\"", "\"bundle\":\"none.bundle\"")},
        {"address with NUL", GoodManifest("ui_1.bundle", "a\\u0000b")},
        {"empty address", GoodManifest("ui_1.bundle", "")},
        {"duplicate address", GoodManifest("ui_1.bundle", "Assets/Dll/x.bytes")},
        {"raw bundle with two assets", Replace(good, "\"bundle\":\"ui_1.bundle\"", "\"bundle\":\"raw_2.bytes\"")},
        // Names a package folder keeps for its own files: a bundle there would overwrite or be one.
        {"bundle named as the version file", GoodManifest("Main.version")},
        {"bundle named as its manifest", GoodManifest("Main_1.0.3.manifest")},
        {"bundle named as its hash file", GoodManifest("Main_1.0.3.hash")},
        {"bundle named as a partial file", GoodManifest("ui_1.bundle.part")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The part looked for is only the source name passed to Parse, so this table shows that
        // the input is refused, not for which reason.
        ExpectRefused(c.text, "bad.manifest");
    }
}

// Bundles and assets are read one element at a time while the text is parsed; the errors and their
// order are those of a check of the whole document: its top-level members first, then the first
// faulty bundle, then the first faulty asset. A repeated member counts with its last value.
TEST(ManifestTest, ElementErrorsComeInTheOrderOfTheWholeDocument) {
    const std::string good = GoodManifest();
    std::string many = R"({"format":1,"package":"Main","version":"1","assets":[],"bundles":[)";
    // The bound is inclusive, so this writes one bundle more than allowed: 0 to 100000 makes
    // 100001. The elements are empty objects and faulty themselves, but the count must be reported
    // first.
    for (size_t i = 0; i <= Manifest::kMaxBundles; ++i) many += i ? ",{}" : "{}";
    many += "]}";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The cut case keeps 80 characters. The faulty 3 lies before character 60, so the parser meets
    // it before the text breaks off, and still the syntax error has to win: an element error must
    // wait until the whole text has been parsed.
    const Case cases[] = {
        {"a number for a bundle", Replace(good, "\"bundles\":[", "\"bundles\":[3,"), "bundle 0 is not an object"},
        {"an array for a bundle", Replace(good, "\"bundles\":[", "\"bundles\":[[{}],"), "bundle 0 is not an object"},
        {"the second bundle", Replace(good, "\"size\":3", "\"size\":\"3\""), "bundle 1 \"size\" is not a non-negative"},
        {"an asset", Replace(good, "\"kind\":\"text\"", "\"kind\":7"), "asset 0 \"kind\" is not a string"},
        {"a bundle before an asset written first",
         R"({"format":1,"package":"Main","version":"1","assets":[{}],"bundles":[{"name":5}]})", "bundle 0 \"name\""},
        {"the format before a bundle", Replace(Replace(good, "\"format\":1", "\"format\":2"), "\"size\":10", "\"size\":-1"),
         "unknown format 2"},
        {"bundles that are no array", Replace(good, "\"bundles\":[", "\"bundles\":{},\"old\":["), "\"bundles\" is not an array"},
        {"too many bundles", many, "100001 bundles, over the limit"},
        {"JSON cut after a faulty bundle", Replace(good, "\"bundles\":[", "\"bundles\":[3,").substr(0, 80), "not JSON"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.text, c.error);
    }
    // The last "bundles" counts: a faulty first one is replaced, a good first one too.
    const std::string again = Replace(good, "\"bundles\":[", "\"bundles\":[3],\"bundles\":[");
    Manifest m = Manifest::Parse(again, "again");
    EXPECT_EQ(m.bundles.size(), 2u);
    // Drops the closing brace and appends a second list that holds just raw_2.bytes. Asset 0 then
    // refers to a bundle that was only in the first list, which shows that the lists are not
    // merged.
    const std::string replaced = good.substr(0, good.size() - 1) + ",\"bundles\":[{\"name\":\"raw_2.bytes\",\"size\":1,\"sha256\":\"" +
                                 std::string(64, 'b') + "\"}]}";
    ExpectRefused(replaced, "unknown bundle \"ui_1.bundle\"");
}

// A bundle may not take the name of the package's own files or of a file still being fetched; the
// error names the bundle. Names that merely look alike stay valid.
TEST(ManifestTest, BundleNamesOfThePackagesOwnFilesAreRefusedByName) {
    for (const char* name : {"Main.version", "Main_1.0.3.manifest", "Main_1.0.3.hash", "Main.unflushed", "raw.bytes.part"}) {
        SCOPED_TRACE(name);
        ExpectRefused(GoodManifest(name), std::string("bundle \"") + name + "\"");
    }
    for (const char* name : {"Other.version", "Main_2.0.manifest", "Main.version.bytes", "part", "x.parts"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(Manifest::Parse(GoodManifest(name), "m"));
    }
}

TEST(ManifestTest, VersionAndHashFiles) {
    EXPECT_EQ(ParseVersionText("1.0.3\r\n", "v"), "1.0.3");
    EXPECT_EQ(ParseVersionText(VersionFileText("b-7_x"), "v"), "b-7_x");
    // The literal is split as "1\0" "2" because \0 followed directly by 2 would be read as the
    // single octal escape \02. The length 3 keeps the NUL in the string.
    const std::vector<std::string> bads = {"", "\n", "../1", "1/2", std::string("1\0" "2", 3), std::string(300, '1'), "a b"};
    for (const auto& bad : bads) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseVersionText(bad, "v"), PackageFormatException);
    }
    std::string text = "manifest text";
    EXPECT_EQ(ParseHashText(HashFileText(text), "h"), crypto::Sha256Hex(text));
    EXPECT_THROW(ParseHashText("xyz", "h"), PackageFormatException);
    EXPECT_THROW(ParseHashText(std::string(64, 'G'), "h"), PackageFormatException);
    EXPECT_EQ(ManifestFileName("Main", "1.0.3"), "Main_1.0.3.manifest");
    EXPECT_EQ(ManifestHashFileName("Main", "1.0.3"), "Main_1.0.3.hash");
    EXPECT_EQ(VersionFileName("Main"), "Main.version");
    EXPECT_THROW(VersionFileName("../Main"), PackageFormatException);
}

TEST(ManifestTest, VerifiedReadChecksTheHashFileAndTheNames) {
    TempDir dir;
    std::string text = GoodManifest();
    dir.Write("Main_1.0.3.manifest", text);
    dir.Write("Main_1.0.3.hash", HashFileText(text));
    EXPECT_EQ(ReadVerifiedManifest(files::Disk(), dir.path(), "Main", "1.0.3").version, "1.0.3");
    EXPECT_THROW(ReadVerifiedManifest(files::Disk(), dir.path(), "Other", "1.0.3"), engine::IOException);  // no such files
    dir.Write("Main_1.0.3.manifest", text + " ");
    EXPECT_THROW(ReadVerifiedManifest(files::Disk(), dir.path(), "Main", "1.0.3"), PackageFormatException);
    // A manifest of another version under this version's name is refused.
    std::string other = Replace(text, "1.0.3", "1.0.4");
    dir.Write("Main_1.0.3.manifest", other);
    // The hash is renewed to match, so the version inside the text is the only thing left to
    // refuse.
    dir.Write("Main_1.0.3.hash", HashFileText(other));
    EXPECT_THROW(ReadVerifiedManifest(files::Disk(), dir.path(), "Main", "1.0.3"), PackageFormatException);
}

TEST(ManifestTest, OversizedFilesAreRefusedBeforeTheyAreRead) {
    TempDir dir;
    dir.Write("Main.version", std::string(1000, '1'));
    EXPECT_THROW(ReadVersionFile(files::Disk(), dir.path() / "Main.version"), PackageFormatException);
    EXPECT_THROW(ReadVersionFile(files::Disk(), dir.path() / "Missing.version"), engine::FileNotFoundException);
}

namespace {

// A manifest of bundles "b<i>" with the given dependencies, built in code and checked as Parse checks.
Manifest WithDependencies(size_t count, const std::function<std::vector<std::string>(size_t)>& dependenciesOf) {
    Manifest m;
    m.package = "Main";
    m.version = "1";
    for (size_t i = 0; i < count; ++i) {
        ManifestBundle b;
        b.name = "b" + std::to_string(i);
        b.size = 1;
        b.sha256 = std::string(64, 'a');
        b.dependencies = dependenciesOf(i);
        m.bundles.push_back(std::move(b));
    }
    m.Validate("in code");
    return m;
}

// Runs `fn` on a thread with a stack of 512 KiB (what secondary threads get on some mobile
// systems), so that a walk whose depth follows the data would overflow it.
void OnSmallStack(const std::function<void()>& fn) {
    pthread_attr_t attr;
    // A failed ASSERT leaves this helper, not the calling test. The caller has to check its
    // results, which keep their initial values if fn never ran.
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create takes, and fn travels through the void pointer. That pointer stays valid
    // because the join below waits for the thread before this function returns.
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&fn)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::vector<std::string> Names(const std::vector<const ManifestBundle*>& bundles) {
    std::vector<std::string> out;
    for (auto* b : bundles) out.push_back(b->name);
    return out;
}

}  // namespace

TEST(ManifestTest, BundleWithDependenciesListsDependenciesFirstEachOnce) {
    struct Case {
        const char* what;
        size_t count;
        std::function<std::vector<std::string>(size_t)> deps;
        std::vector<std::string> expected;  // for b0
    };
    // The expected lists follow a depth-first walk that skips bundles already met. In the cycle of
    // three, b0 leads to b1 and b1 to b2; b2 names b0 again, which is already under way, so the
    // walk turns back there and gives b2, b1, b0.
    const std::vector<Case> cases = {
        {"no dependencies", 2, [](size_t) { return std::vector<std::string>{}; }, {"b0"}},
        {"diamond", 4,
         [](size_t i) {
             // b1 is followed first and brings b3 with it; b2 then finds b3 already listed and
             // adds only itself, which gives b3, b1, b2, b0.
             if (i == 0) return std::vector<std::string>{"b1", "b2"};
             if (i == 1 || i == 2) return std::vector<std::string>{"b3"};
             return std::vector<std::string>{};
         },
         {"b3", "b1", "b2", "b0"}},
        {"cycle of three", 3, [](size_t i) { return std::vector<std::string>{"b" + std::to_string((i + 1) % 3)}; },
         {"b2", "b1", "b0"}},
        {"two bundles naming each other", 2, [](size_t i) { return std::vector<std::string>{"b" + std::to_string(1 - i)}; },
         {"b1", "b0"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Manifest m = WithDependencies(c.count, c.deps);
        EXPECT_EQ(Names(m.BundleWithDependencies(m.bundles[0])), c.expected);
    }
}

TEST(ManifestTest, BundleWithDependenciesFollowsAChainAsLongAsTheBundleLimit) {
    // Each bundle depends on the next one: as deep as a manifest may be, far more than a small
    // stack would take in nested calls.
    constexpr size_t n = Manifest::kMaxBundles;
    Manifest m = WithDependencies(n, [](size_t i) {
        return i + 1 < n ? std::vector<std::string>{"b" + std::to_string(i + 1)} : std::vector<std::string>{};
    });
    std::vector<const ManifestBundle*> chain;
    // With 100000 bundles, one nested call per bundle would have about 5 bytes of the 512 KiB
    // stack each, so the walk has to keep its pending bundles off the call stack.
    OnSmallStack([&] { chain = m.BundleWithDependencies(m.bundles[0]); });
    ASSERT_EQ(chain.size(), n);
    EXPECT_EQ(chain.front()->name, "b" + std::to_string(n - 1));
    EXPECT_EQ(chain.back()->name, "b0");
    // A cycle closed at the end of the chain changes nothing but where it is cut.
    m.bundles[n - 1].dependencies = {"b0"};
    // The edit above goes straight to the field, so Index follows it before the next walk.
    m.Index();
    size_t fromFirst = 0, fromMiddle = 0;
    OnSmallStack([&] {
        fromFirst = m.BundleWithDependencies(m.bundles[0]).size();
        // b50000 runs to b99999, then through the new link to b0 and on to b49999, so it also
        // reaches all n bundles. Without the link it would reach 50000.
        fromMiddle = m.BundleWithDependencies(m.bundles[n / 2]).size();
    });
    EXPECT_EQ(fromFirst, n);
    EXPECT_EQ(fromMiddle, n);
}
