/*
 * Takes a memory file from writing through a mutable view to sealing at a chosen length, after
 * which just a read-only view is left. The first test walks one file through a refused seal, a
 * seal that cuts it short, and attempts to change it through the object and through raw system
 * calls. The second compares the process's descriptor count at several points to show who owns the
 * descriptor after a move, an assignment, a scope exit and a release.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "RuntimeTestUtil.h"
#include "platform/base/Exception.h"
#include "platform/runtime/ImageFile.h"

using runtime::ImageFile;
using runtime_test::OpenDescriptors;

TEST(ImageFileTest, SealingKeepsTheWrittenBytesAndRefusesEveryChange) {
    ImageFile file(4096 * 3, "image-file-test");
    EXPECT_FALSE(file.IsSealed());
    EXPECT_THROW(file.Sealed(), engine::InvalidOperationException);
    std::span<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 4096u * 3);
    // The cast wraps at 256, so byte 20 holds 260 - 256 = 4 and can be recomputed from its index
    // after sealing.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);

    EXPECT_THROW(file.Seal(4096 * 3 + 1), engine::ArgumentOutOfRangeException);
    EXPECT_FALSE(file.IsSealed());
    file.Bytes()[0] = 0x7F;  // still writable after the refused seal

    file.Seal(5000);  // cut: the rest was never part of the image
    ASSERT_TRUE(file.IsSealed());
    EXPECT_EQ(file.Size(), 5000u);
    std::span<const uint8_t> sealed = file.Sealed();
    ASSERT_EQ(sealed.size(), 5000u);
    EXPECT_EQ(sealed[0], 0x7F);
    // Starts at 1 because byte 0 was overwritten with 0x7F after the refused seal.
    for (size_t i = 1; i < sealed.size(); ++i) ASSERT_EQ(sealed[i], static_cast<uint8_t>(i * 13)) << i;

    EXPECT_THROW(file.Bytes(), engine::InvalidOperationException);
    EXPECT_THROW(file.Seal(10), engine::InvalidOperationException);
    // The memory file itself refuses writes, writable mappings and size changes.
    const int fd = file.Descriptor();
    const uint8_t one = 1;
    EXPECT_EQ(pwrite(fd, &one, 1, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    // 100 lies below the sealed 5000 bytes and 10000 above, so both shrinking and growing are
    // tried.
    EXPECT_NE(ftruncate(fd, 100), 0);
    EXPECT_NE(ftruncate(fd, 10000), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 5000);
    EXPECT_EQ(sealed[0], 0x7F);
}

TEST(ImageFileTest, EmptyFilesMovesAndDescriptors) {
    // A baseline, since the process already has other descriptors open.
    const size_t before = OpenDescriptors();
    {
        ImageFile empty(0, "image-file-test");
        EXPECT_TRUE(empty.Bytes().empty());
        empty.Seal(0);
        EXPECT_TRUE(empty.Sealed().empty());

        ImageFile a(100, "image-file-test");
        a.Bytes()[99] = 9;
        ImageFile b(std::move(a));
        EXPECT_EQ(a.Descriptor(), -1);
        EXPECT_THROW(a.Bytes(), engine::InvalidOperationException);
        EXPECT_EQ(b.Bytes()[99], 9);
        b = ImageFile(10, "image-file-test");
        EXPECT_EQ(b.Size(), 10u);
        // One for empty and one for b: a gave its descriptor away, and the assignment closed the
        // one b held before.
        EXPECT_EQ(OpenDescriptors(), before + 2);
    }
    EXPECT_EQ(OpenDescriptors(), before);

    // A released descriptor is the caller's.
    ImageFile c(10, "image-file-test");
    c.Seal(10);
    const int fd = c.ReleaseDescriptor();
    EXPECT_EQ(c.Descriptor(), -1);
    // The sealed bytes stay readable through c even though it no longer holds the descriptor.
    EXPECT_EQ(c.Sealed().size(), 10u);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    close(fd);
}
