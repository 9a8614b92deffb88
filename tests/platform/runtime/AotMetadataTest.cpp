/*
 * Covers the text format that names an AOT library, its interface version and its types, and the
 * table in which ModuleRuntime keeps what was registered. Parser cases feed raw text; registration
 * cases build a text with File, turn it into bytes, register it on a fresh engine and read the
 * table back through FindMetadata and MetadataCount. Both groups also check that a refusal changes
 * nothing. The last test registers the metadata files of the demo build itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuntimeTestUtil.h"
#include "hotload/AotLibraries.h"
#include "platform/runtime/AotMetadata.h"
#include "platform/runtime/ModuleAbi.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/TestEngine.h"

using runtime::AotMetadata;
using runtime::MetadataMode;
using runtime::MetadataResult;
using runtime::ModuleRuntime;

namespace {

// Copies by length rather than up to a terminator, so the zero byte of the NulByte case reaches
// the parser.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Registration tests rely on the default version being the runtime's own interface version; when
// kInterfaceVersion changes, this default has to follow.
std::string File(const std::string& library, const std::vector<std::string>& types, uint32_t version = 1) {
    return runtime::FormatAotMetadata(AotMetadata{library, version, types});
}

struct ParseCase {
    const char* name;
    std::string text;
    MetadataResult result;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsOnlyTheDocumentedFormat) {
    // Filled with recognisable values so that a parser which writes its output before it has seen
    // the whole text is caught: after a failure all three fields must still hold these.
    AotMetadata out{"unchanged", 7, {"Keep"}};
    EXPECT_EQ(runtime::ParseAotMetadata(Bytes(GetParam().text), out), GetParam().result);
    if (GetParam().result != MetadataResult::Ok) {
        EXPECT_EQ(out.library, "unchanged");
        EXPECT_EQ(out.interfaceVersion, 7u);
        EXPECT_EQ(out.types, std::vector<std::string>{"Keep"});
    }
}

// The shortest accepted text: three lines in fixed order and no types. Cases that append to it can
// fail only because of what they append.
const std::string kHead = "HALCYRA-AOT-METADATA 1\nlibrary Lib\ninterface 1\n";

// The version is a bare 32-bit decimal: a sign, a leading zero and 4294967296, one above the
// maximum, are all refused. NulByte passes the length 9 explicitly, since a string built from the
// literal alone would end at the zero byte and turn into valid text without its newline.
INSTANTIATE_TEST_SUITE_P(
    Files, ParseTest,
    ::testing::Values(ParseCase{"NoTypes", kHead, MetadataResult::Ok},
                      ParseCase{"Types", kHead + "type A.B\ntype Main\n", MetadataResult::Ok},
                      ParseCase{"NoFinalNewline", kHead + "type A", MetadataResult::Ok},
                      ParseCase{"Empty", "", MetadataResult::BadFormat},
                      ParseCase{"OtherMagic", "HALCYRA-AOT-METADATA 2\nlibrary Lib\ninterface 1\n", MetadataResult::BadFormat},
                      ParseCase{"MissingInterface", "HALCYRA-AOT-METADATA 1\nlibrary Lib\n", MetadataResult::BadFormat},
                      ParseCase{"SwappedLines", "HALCYRA-AOT-METADATA 1\ninterface 1\nlibrary Lib\n", MetadataResult::BadFormat},
                      ParseCase{"CarriageReturn", "HALCYRA-AOT-METADATA 1\r\nlibrary Lib\r\ninterface 1\r\n", MetadataResult::BadFormat},
                      ParseCase{"BlankLine", kHead + "\ntype A\n", MetadataResult::BadFormat},
                      ParseCase{"SpaceInName", kHead + "type A B\n", MetadataResult::BadFormat},
                      ParseCase{"EmptyLibrary", "HALCYRA-AOT-METADATA 1\nlibrary \ninterface 1\n", MetadataResult::BadFormat},
                      ParseCase{"DuplicateType", kHead + "type A\ntype A\n", MetadataResult::BadFormat},
                      ParseCase{"SignedVersion", "HALCYRA-AOT-METADATA 1\nlibrary Lib\ninterface -1\n", MetadataResult::BadFormat},
                      ParseCase{"LeadingZero", "HALCYRA-AOT-METADATA 1\nlibrary Lib\ninterface 01\n", MetadataResult::BadFormat},
                      ParseCase{"VersionTooBig", "HALCYRA-AOT-METADATA 1\nlibrary Lib\ninterface 4294967296\n", MetadataResult::BadFormat},
                      ParseCase{"UnknownLine", kHead + "kind A\n", MetadataResult::BadFormat},
                      ParseCase{"NulByte", kHead + std::string("type A\0B\n", 9), MetadataResult::BadFormat},
                      ParseCase{"NameTooLong", kHead + "type " + std::string(1025, 'x') + "\n", MetadataResult::BadFormat}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AotMetadataTest, FormatAndParseRoundTrip) {
    // Uses the largest version that fits in 32 bits, and names with dots and a backtick, which
    // must come back unchanged.
    AotMetadata in{"Async.Tasks", 4294967295u, {"Async.Tasks.Task", "Main", "A`1"}};
    AotMetadata out;
    ASSERT_EQ(runtime::ParseAotMetadata(Bytes(runtime::FormatAotMetadata(in)), out), MetadataResult::Ok);
    EXPECT_EQ(out.library, in.library);
    EXPECT_EQ(out.interfaceVersion, in.interfaceVersion);
    EXPECT_EQ(out.types, in.types);
}

class RegistrationTest : public ::testing::Test {
protected:
    testing_support::TestEngine t;
    // Declared after `t` because members are initialised in order and this one asks the engine for
    // its service. Each test gets a new fixture, so the table starts empty.
    ModuleRuntime& rt = t->GetService<ModuleRuntime>();
};

TEST_F(RegistrationTest, SupersetModeAddsTypesOfALibraryRegisteredBefore) {
    EXPECT_EQ(rt.RegisterAotMetadata(Bytes(File("Lib", {"A", "B"})), 1), MetadataResult::Ok);
    EXPECT_EQ(rt.RegisterAotMetadata(Bytes(File("Lib", {"B", "C"})), MetadataMode::Superset), MetadataResult::Ok);
    ASSERT_NE(rt.FindMetadata("Lib"), nullptr);
    // B is in both files but is listed once, and only C is added. The second file extends the
    // existing entry, which is why the count stays at one.
    EXPECT_EQ(rt.FindMetadata("Lib")->types, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(rt.MetadataCount(), 1u);
}

TEST_F(RegistrationTest, ConsistentModeRefusesOtherTypesForARegisteredLibrary) {
    ASSERT_EQ(rt.RegisterAotMetadata(Bytes(File("Lib", {"A", "B"})), MetadataMode::Consistent), MetadataResult::Ok);
    // The same types in another order count as equal, and the order stored first is kept. The next
    // call names only a part of them and is refused, so a subset is not enough in this mode.
    EXPECT_EQ(rt.RegisterAotMetadata(Bytes(File("Lib", {"B", "A"})), MetadataMode::Consistent), MetadataResult::Ok);
    EXPECT_EQ(rt.RegisterAotMetadata(Bytes(File("Lib", {"A"})), MetadataMode::Consistent),
              MetadataResult::AlreadyRegistered);
    EXPECT_EQ(rt.FindMetadata("Lib")->types, (std::vector<std::string>{"A", "B"}));
}

TEST_F(RegistrationTest, RefusedFilesLeaveTheTableAsItWas) {
    ASSERT_EQ(rt.RegisterAotMetadata(Bytes(File("Lib", {"A"})), 1), MetadataResult::Ok);
    // The refused files name the registered library with a type X it does not have, so a merge
    // done before the mode or version check would show up in the type list.
    struct Case {
        std::string text;
        int mode;
        MetadataResult result;
    };
    const std::vector<Case> cases = {
        {File("Lib", {"X"}), 2, MetadataResult::UnsupportedMode},
        {File("Lib", {"X"}), -1, MetadataResult::UnsupportedMode},
        {File("Lib", {"X"}, runtime::abi::kInterfaceVersion + 1), 1, MetadataResult::InterfaceMismatch},
        {"not metadata", 1, MetadataResult::BadFormat},
        {"", 1, MetadataResult::BadFormat},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt.RegisterAotMetadata(Bytes(c.text), c.mode), c.result) << c.text;
        EXPECT_EQ(rt.MetadataCount(), 1u);
        EXPECT_EQ(rt.FindMetadata("Lib")->types, std::vector<std::string>{"A"});
    }
}

TEST_F(RegistrationTest, TheDemoPackageHoldsRegistrableMetadataForEveryConfiguredLibrary) {
    // The interface version exists twice, as a CMake definition for the build and as a C++
    // constant for the runtime; this line fails when only one of them is changed.
    EXPECT_EQ(HALCYRA_MODULE_INTERFACE_VERSION_CMAKE, static_cast<int>(runtime::abi::kInterfaceVersion));
    const auto& libraries = Halcyra::Core::AotLibraries();
    // Without a fixed count an empty list would skip the loop and check nothing. Adding or
    // removing a library means changing the number here and at the end of the test.
    ASSERT_EQ(libraries.size(), 9u);
    for (const auto& name : libraries) {
        // The file is found by the library's name and then looked up under that name, so the
        // library line inside the file has to agree with the file name.
        auto bytes = runtime_test::ReadBytes(runtime_test::DemoModuleFile(name + ".dll.bytes"));
        EXPECT_EQ(rt.RegisterAotMetadata(bytes, 1), MetadataResult::Ok) << name;
        ASSERT_NE(rt.FindMetadata(name), nullptr) << name;
    }
    // Nine entries also prove that the nine names differ, since a repeated name would have been
    // merged into one entry.
    EXPECT_EQ(rt.MetadataCount(), 9u);
}

}  // namespace
