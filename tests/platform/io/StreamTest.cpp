#include <gtest/gtest.h>
#include <algorithm>

#include "platform/io/Stream.h"
#include "platform/io/UnmanagedMemoryStream.h"

using io::MemoryStream;
using io::SeekOrigin;

namespace {

// Hands out its bytes in reads no larger than `limit`, to drive CopyTo's loop.
class TrickleStream : public io::MemoryStream {
public:
    TrickleStream(std::vector<uint8_t> bytes, int limit) : MemoryStream(std::move(bytes)), limit_(limit) {}
    bool CanSeek() const override { return false; }
    int Read(std::span<uint8_t> buffer, int offset, int count) override {
        if (++reads == failAtRead) throw engine::IOException("read failed");
        return MemoryStream::Read(buffer, offset, std::min(count, limit_));
    }
    int reads = 0;
    int failAtRead = 0;  // the read with this number (from 1) raises; 0: none does

private:
    int limit_;
};

std::vector<uint8_t> Seq(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7);
    return v;
}

}  // namespace

TEST(MemoryStreamTest, WriteReadSeek) {
    MemoryStream ms;
    auto data = Seq(100);
    ms.Write(data, 10, 50);
    EXPECT_EQ(ms.Length(), 50);
    EXPECT_EQ(ms.Position(), 50);
    EXPECT_EQ(ms.Seek(-10, SeekOrigin::End), 40);
    std::vector<uint8_t> buf(20, 0);
    EXPECT_EQ(ms.Read(buf, 0, 20), 10);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, data.begin() + 50));
    // Writing past the end leaves a zero gap.
    ms.SetPosition(60);
    ms.Write(data, 0, 2);
    auto all = ms.ToArray();
    ASSERT_EQ(all.size(), 62u);
    EXPECT_EQ(all[55], 0);
    EXPECT_EQ(all[60], data[0]);
    // Overwriting in the middle keeps the length.
    ms.SetPosition(0);
    ms.Write(data, 0, 5);
    EXPECT_EQ(ms.Length(), 62);
    EXPECT_EQ(ms.ToArray()[4], data[4]);
    // Growing through SetLength reads as zeros too, also over bytes written before a shrink.
    ms.SetLength(3);
    ms.SetLength(10);
    auto grown = ms.ToArray();
    EXPECT_EQ(grown, std::vector<uint8_t>({data[0], data[1], data[2], 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ms.Position(), 3);
    EXPECT_THROW(ms.Seek(-1, SeekOrigin::Begin), engine::IOException);
    EXPECT_THROW(ms.Write(data, 90, 20), engine::ArgumentException);
    EXPECT_THROW(ms.Read(buf, 15, 10), engine::ArgumentException);
    ms.Dispose();
    EXPECT_FALSE(ms.CanRead());
    EXPECT_THROW(ms.Read(buf, 0, 1), engine::ObjectDisposedException);
}

TEST(StreamTest, CopyToReadsUntilAReadReturnsZero) {
    for (int limit : {1, 7, 100, 5000}) {
        for (int bufferSize : {1, 16, 81920}) {
            TrickleStream src(Seq(3000), limit);
            MemoryStream dst;
            src.CopyTo(dst, bufferSize);
            EXPECT_EQ(dst.ToArray(), Seq(3000)) << limit << "/" << bufferSize;
            int per = std::min(limit, bufferSize);
            EXPECT_EQ(src.reads, (3000 + per - 1) / per + 1);
        }
    }
    MemoryStream src(Seq(10)), dst;
    EXPECT_THROW(src.CopyTo(dst, 0), engine::ArgumentOutOfRangeException);
}

TEST(StreamTest, CopyToAMemoryStreamWritesAtItsPosition) {
    // Wherever the destination stands, the copy ends as Write would leave it: appended at the end,
    // overwriting in the middle, after a zero gap past the end.
    struct Case {
        const char* name;
        size_t before;     // bytes already in the destination
        int64_t position;  // where the copy starts writing
    };
    const Case cases[] = {
        {"empty", 0, 0}, {"at the end", 50, 50}, {"in the middle", 5000, 100}, {"past the end", 50, 70},
    };
    for (const auto& c : cases) {
        for (int bufferSize : {1, 16, 1000, 81920}) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(bufferSize));
            std::vector<uint8_t> expect(c.before, 0xee);
            MemoryStream dst;
            if (c.before) dst.Write(expect, 0, static_cast<int>(c.before));
            dst.SetPosition(c.position);
            const auto data = Seq(3000);
            if (expect.size() < static_cast<size_t>(c.position) + data.size())
                expect.resize(static_cast<size_t>(c.position) + data.size(), 0);
            std::copy(data.begin(), data.end(), expect.begin() + c.position);

            TrickleStream src(data, 700);
            src.CopyTo(dst, bufferSize);
            EXPECT_EQ(dst.ToArray(), expect);
            EXPECT_EQ(dst.Position(), c.position + 3000);
            const int per = std::min(700, bufferSize);
            EXPECT_EQ(src.reads, (3000 + per - 1) / per + 1);
        }
    }
}

TEST(StreamTest, CopyToAMemoryStreamKeepsWhatWasCopiedBeforeAFailedRead) {
    for (int bufferSize : {16, 81920}) {
        SCOPED_TRACE(bufferSize);
        TrickleStream src(Seq(3000), 700);
        src.failAtRead = 3;
        MemoryStream dst;
        const std::vector<uint8_t> head = {9, 8, 7};
        dst.Write(head, 0, 3);
        EXPECT_THROW(src.CopyTo(dst, bufferSize), engine::IOException);
        // The head and the two reads before the failure, nothing of the failed one.
        const int per = std::min(700, bufferSize);
        auto expect = head;
        auto data = Seq(3000);
        expect.insert(expect.end(), data.begin(), data.begin() + 2 * per);
        EXPECT_EQ(dst.ToArray(), expect);
        EXPECT_EQ(dst.Position(), 3 + 2 * per);
    }
}

TEST(StreamTest, CopyToAClosedMemoryStreamRaisesAfterTheFirstRead) {
    TrickleStream src(Seq(3000), 700);
    MemoryStream dst;
    dst.Dispose();
    EXPECT_THROW(src.CopyTo(dst), engine::ObjectDisposedException);
    EXPECT_EQ(src.reads, 1);
}

TEST(StreamTest, CopyToAStreamMadeWithTheSourcesLengthKeepsItsCapacity) {
    // The loader's copy: the destination is made with room for the whole source, which then lands
    // in that storage without reallocating, whatever the chunk size.
    for (size_t length : {0u, 1u, 4095u, 81920u, 200003u}) {
        for (int bufferSize : {16, 1000, 81920}) {
            SCOPED_TRACE(std::to_string(length) + " / " + std::to_string(bufferSize));
            MemoryStream src(Seq(length));
            MemoryStream dst(static_cast<int>(length));
            src.CopyTo(dst, bufferSize);
            EXPECT_EQ(dst.ToArray(), Seq(length));
            EXPECT_EQ(dst.Capacity(), static_cast<int64_t>(length));
        }
    }
}

TEST(UnmanagedMemoryStreamTest, WritesReadsAndSeeksInsideItsBlock) {
    std::vector<uint8_t> block(32, 0xEE);
    io::UnmanagedMemoryStream s(block);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Capacity(), 32);
    const auto data = Seq(10);
    s.Write(data, 0, 10);
    EXPECT_EQ(s.Length(), 10);
    EXPECT_EQ(s.Position(), 10);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin()));  // the block is the storage

    EXPECT_EQ(s.Seek(2, SeekOrigin::Begin), 2);
    std::vector<uint8_t> got(5);
    EXPECT_EQ(s.Read(got, 0, 5), 5);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 2));
    EXPECT_EQ(s.Seek(-3, SeekOrigin::End), 7);
    EXPECT_EQ(s.Read(got, 0, 5), 3);
    EXPECT_EQ(s.Read(got, 0, 5), 0);

    // A write after a seek past the end leaves zeros in the gap, not the block's old bytes.
    s.SetPosition(20);
    s.Write(data, 0, 4);
    EXPECT_EQ(s.Length(), 24);
    EXPECT_TRUE(std::all_of(block.begin() + 10, block.begin() + 20, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(block[24], 0xEE);
    s.SetLength(5);
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.Position(), 5);
}

TEST(UnmanagedMemoryStreamTest, NeverGrowsPastItsBlock) {
    std::vector<uint8_t> block(32, 0xEE);
    io::UnmanagedMemoryStream s(block);
    const auto data = Seq(40);
    s.Write(data, 0, 30);
    EXPECT_THROW(s.Write(data, 0, 3), engine::NotSupportedException);
    EXPECT_EQ(s.Length(), 30);
    EXPECT_EQ(s.Position(), 30);
    EXPECT_EQ(block[30], 0xEE);
    s.SetPosition(40);
    EXPECT_THROW(s.Write(data, 0, 1), engine::NotSupportedException);
    EXPECT_THROW(s.SetLength(33), engine::IOException);
    EXPECT_THROW(s.SetLength(-1), engine::ArgumentOutOfRangeException);
    EXPECT_THROW(s.SetPosition(-1), engine::ArgumentOutOfRangeException);
    EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), engine::IOException);
    EXPECT_EQ(s.Length(), 30);

    s.Dispose();
    EXPECT_FALSE(s.CanWrite());
    std::vector<uint8_t> got(4);
    EXPECT_THROW(s.Length(), engine::ObjectDisposedException);
    EXPECT_THROW(s.Read(got, 0, 4), engine::ObjectDisposedException);
    EXPECT_THROW(s.Write(data, 0, 1), engine::ObjectDisposedException);
}

TEST(UnmanagedMemoryStreamTest, CopyToFillsTheBlockFromTheSource) {
    const auto data = Seq(100);
    {
        std::vector<uint8_t> block(100);
        io::UnmanagedMemoryStream s(block);
        MemoryStream source(data);
        source.CopyTo(s);
        EXPECT_EQ(s.Length(), 100);
        EXPECT_EQ(block, data);
    }
    {
        // A source that tells no length, in short reads.
        std::vector<uint8_t> block(128, 0xEE);
        io::UnmanagedMemoryStream s(block);
        TrickleStream source(data, 7);
        source.CopyTo(s, 64);
        EXPECT_EQ(s.Length(), 100);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin()));
    }
    {
        // More than fits: the block is filled, then the copy raises.
        std::vector<uint8_t> block(32);
        io::UnmanagedMemoryStream s(block);
        MemoryStream source(data);
        EXPECT_THROW(source.CopyTo(s), engine::NotSupportedException);
        EXPECT_EQ(s.Length(), 32);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin()));
    }
    {
        // A read that fails part-way: what the earlier reads brought stays, nothing after it.
        std::vector<uint8_t> block(100);
        io::UnmanagedMemoryStream s(block);
        TrickleStream source(data, 7);
        source.failAtRead = 3;
        EXPECT_THROW(source.CopyTo(s), engine::IOException);
        EXPECT_EQ(s.Length(), 14);
        EXPECT_EQ(s.Position(), 14);
    }
}
