/*
 * Copies decrypted module streams into sealed image files and compares the bytes with the plain
 * data plus its padding. A copy starts at the stream's current position and runs to its end, and a
 * failed one must raise without leaving a descriptor open.
 */
#include <gtest/gtest.h>

#include "hotload/DllMgr.h"
#include "hotload/HStream.h"
#include "hotload/HotloadTestUtil.h"
#include "hotload/ModuleImage.h"
#include "platform/runtime/ModuleRuntime.h"
#include "platform/runtime/RuntimeTestUtil.h"

using namespace Halcyra::Core;
using testing_support::TestEngine;

namespace {

const std::string kKey = "0123456789abcdef";

}  // namespace

TEST(ModuleImageTest, TheImageIsTheRestOfTheDecryptedStreamSealed) {
    TestEngine t;
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    // Covers an empty module, where the padding alone makes the image, as well as small, round and
    // multi-megabyte sizes.
    for (size_t len : {size_t{0}, size_t{100}, size_t{81920}, size_t{9 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(len);
        const auto plain = hotload_test::RandomBytes(len, static_cast<unsigned>(len));
        auto module = plain;
        DllMgr::SimulateEncryption(module, kKey);
        const auto expected = hotload_test::PlainWithPadding(plain);

        HStream whole(module, kKey);
        const runtime::ImageFile image = CopyToImage(whole, rt);
        ASSERT_TRUE(image.IsSealed());
        EXPECT_TRUE(std::equal(image.Sealed().begin(), image.Sealed().end(), expected.begin(), expected.end()));
        EXPECT_EQ(whole.Position(), whole.Length());

        HStream rest(module, kKey);
        // A start inside a cipher block: for 100 bytes it is 33, one byte past the second 16-byte
        // block.
        rest.SetPosition(static_cast<int64_t>(len / 3));
        const runtime::ImageFile tail = CopyToImage(rest, rt);
        EXPECT_TRUE(std::equal(tail.Sealed().begin(), tail.Sealed().end(), expected.begin() + static_cast<long>(len / 3),
                               expected.end()));
    }
    EXPECT_EQ(hotload_test::ErrorLines(t), 0u);
}

TEST(ModuleImageTest, AFailedCopyRaisesAndLeavesNoFile) {
    TestEngine t;
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    auto module = hotload_test::Pattern(1000);
    DllMgr::SimulateEncryption(module, kKey);
    // Counted before the failures, so an image file left open by either one shows up as a higher
    // number.
    const size_t before = runtime_test::OpenDescriptors();

    HStream unusableKey(module, "0123456789abcdefghij");  // 20 characters: no AES key size
    // The stream accepts the unusable key when it is built; the error comes with the copy.
    EXPECT_THROW(CopyToImage(unusableKey, rt), engine::Exception);
    EXPECT_EQ(runtime_test::OpenDescriptors(), before);

    HStream disposed(module, kKey);
    disposed.Dispose();
    EXPECT_THROW(CopyToImage(disposed, rt), engine::ObjectDisposedException);
    EXPECT_EQ(runtime_test::OpenDescriptors(), before);
    EXPECT_TRUE(rt.Assemblies().empty());
}
