#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "hotload/CryptoMgr.h"
#include "hotload/DllMgr.h"
#include "hotload/HStream.h"
#include "hotload/HotloadTestUtil.h"
#include "hotload/InitHalcyra.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/ThreadPool.h"

using namespace Halcyra::Core;
using namespace hotload_test;
using io::SeekOrigin;
using testing_support::TestEngine;

namespace {

const std::string kKey = "0123456789abcdef";

// The module as stored: AES-ECB with PKCS7 padding.
std::vector<uint8_t> Module(const std::vector<uint8_t>& plain, const std::string& key = kKey) {
    // SimulateEncryption overwrites its argument, so it works on a copy and the caller keeps the
    // plain bytes for comparison.
    auto bytes = plain;
    DllMgr::SimulateEncryption(bytes, key);
    return bytes;
}

// Reads from the current position until Read returns 0, so a caller that wants the whole stream a
// second time has to rewind first. Only the first n bytes of the buffer are taken, as the last
// read may be short.
std::vector<uint8_t> ReadAll(HStream& s, int chunk) {
    std::vector<uint8_t> out, buf(static_cast<size_t>(chunk));
    for (;;) {
        int n = s.Read(buf, 0, chunk);
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// The stream is never handed this loader; its constructor finds the component by itself. The
// loader must therefore exist, with its key set, before the stream is built.
InitHalcyra* AddLoader(const std::string& key) {
    auto obj = engine::SceneObject::Create("loader");
    auto* loader = obj->AddComponent<InitHalcyra>();
    loader->key = key;
    return loader;
}

}  // namespace

TEST(HStreamTest, HundredByteModuleReadsInEverySize) {
    TestEngine t;
    const auto plain = Pattern(100, 1);
    const auto module = Module(plain);
    ASSERT_EQ(module.size(), 112u);
    const auto expected = PlainWithPadding(plain);
    // 100 is 4 past a multiple of 16, so the padding is twelve bytes of value 12, and the stream
    // has 112 bytes to read, not 100.
    ASSERT_EQ(std::count(expected.end() - 12, expected.end(), 12), 12);
    // The sizes lie below, on and above a block of 16 and the full length of 112, where an error
    // of one byte in the window would show.
    for (int chunk : {1, 3, 7, 15, 16, 17, 31, 50, 111, 112, 113, 500}) {
        SCOPED_TRACE(chunk);
        HStream s(module, kKey);
        EXPECT_EQ(s.Length(), 112);
        std::vector<uint8_t> out, buf(static_cast<size_t>(chunk));
        int64_t remaining = 112;
        while (remaining > 0) {
            int n = s.Read(buf, 0, chunk);
            // A read is short only at the end of the stream: a chunk of 50 gives 50, 50 and then
            // 12.
            ASSERT_EQ(n, std::min<int64_t>(remaining, chunk));
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            remaining -= n;
            EXPECT_EQ(s.Position(), 112 - remaining);
        }
        EXPECT_EQ(out, expected);
        // At the end a read returns 0 and does not move the position, which is what lets ReadAll
        // stop.
        EXPECT_EQ(s.Read(buf, 0, chunk), 0);
        EXPECT_EQ(s.Position(), 112);
    }
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(HStreamTest, ReadsAtEveryPositionAndOffset) {
    TestEngine t;
    const auto plain = Pattern(100, 9);
    const auto expected = PlainWithPadding(plain);
    HStream s(Module(plain), kKey);
    // Position 112 is included on purpose: it is the end of the stream, where every count has to
    // give 0 bytes.
    for (int pos = 0; pos <= 112; ++pos)
        for (int count : {0, 1, 5, 16, 20, 33, 120}) {
            s.SetPosition(pos);
            // Four filler bytes in front of the target area show whether the read respects its
            // offset.
            std::vector<uint8_t> buf(static_cast<size_t>(count) + 4, 0xAA);
            int n = s.Read(buf, 4, count);
            int want = std::min(count, 112 - pos);
            ASSERT_EQ(n, want) << pos << "/" << count;
            EXPECT_TRUE(std::equal(buf.begin() + 4, buf.begin() + 4 + n, expected.begin() + pos)) << pos << "/" << count;
            EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 4, [](uint8_t b) { return b == 0xAA; }));
            // Bytes beyond the returned count must stay untouched too. At position 100 a read of
            // 20 returns 12, so the last 8 bytes of the buffer keep the filler.
            EXPECT_TRUE(std::all_of(buf.begin() + 4 + n, buf.end(), [](uint8_t b) { return b == 0xAA; }));
            EXPECT_EQ(s.Position(), pos + want);
        }
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(HStreamTest, WindowCoversTheReadAndIsClampedToTheEnd) {
    // A 40-byte stream is not a whole number of blocks: a read succeeds only while its window
    // (from the block start below the position, (count + 32) rounded down to 16) stays within whole blocks.
    auto whole = ReferenceEcb(Pattern(48), Bytes(kKey), true, false);
    // Cutting 48 encrypted bytes to 40 leaves two whole blocks and half of a third, which cannot
    // be decrypted.
    std::vector<uint8_t> forty(whole.begin(), whole.begin() + 40);
    struct Case {
        int position, count;
        bool ok;
    };
    // For 0+15 the window is 47 rounded down to 32 bytes, two whole blocks, so it works. For 0+16
    // it is 48, clamped to the 40 available, which is no multiple of 16. For 16+1 the window
    // starts at 16 and is clamped to 24 bytes, so even a single byte from the intact second block
    // fails.
    const Case cases[] = {
        {0, 10, true},  {0, 15, true},  {0, 16, false}, {0, 20, false}, {5, 11, true}, {5, 20, false},
        {15, 1, true},  {15, 8, true},  {16, 1, false}, {30, 2, false}, {32, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "+" + std::to_string(c.count));
        // A fresh engine for each row starts the error count at zero.
        TestEngine t;
        HStream s(forty, kKey);
        s.SetPosition(c.position);
        std::vector<uint8_t> buf(static_cast<size_t>(c.count));
        if (c.ok) {
            EXPECT_EQ(s.Read(buf, 0, c.count), c.count);
            auto p = Pattern(48);
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), p.begin() + c.position));
            EXPECT_EQ(ErrorLines(t), 0u);
        } else {
            EXPECT_THROW(s.Read(buf, 0, c.count), engine::Exception);
            // One line from the AES helper, one from the read.
            EXPECT_EQ(ErrorLines(t), 2u);
            // The position advances only after a successful read, so a failed one can be repeated
            // from the same place.
            EXPECT_EQ(s.Position(), c.position);
        }
    }
}

TEST(HStreamTest, KeyChoice) {
    const std::string given16 = "GIVENkey16chars!", loader16 = "LOADERkey16char!", short15 = "short15chars...";
    ASSERT_EQ(given16.size(), 16u);
    ASSERT_EQ(loader16.size(), 16u);
    ASSERT_EQ(short15.size(), 15u);
    struct Case {
        const char* name;
        std::string given;
        std::string loaderKey;
        std::string used;
    };
    // The order of choice is the given key, then the loader's key, then the default key. A
    // candidate with fewer than sixteen characters is passed over, and the length is counted in
    // characters, not bytes.
    const Case cases[] = {
        {"given key of 16", given16, loader16, given16},
        {"given key of 16, short loader key", given16, short15, given16},
        {"short given key, loader key of 16", short15, loader16, loader16},
        {"empty given key, loader key of 16", "", loader16, loader16},
        {"both short", short15, short15, HStream::DefaultKey()},
        // Sixteen characters of three UTF-8 bytes each count as sixteen, not 48.
        {"short given key, multi-byte loader key", short15, "一二三四五六七八九十一二三四五六", "一二三四五六七八九十一二三四五六"},
        // Six characters of 18 bytes are still too short, given or from the loader.
        {"multi-byte short given key", "一二三四五六", loader16, loader16},
        {"multi-byte short loader key", short15, "一二三四五六", HStream::DefaultKey()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine t;
        AddLoader(c.loaderKey);
        // Nothing is read here, so the content does not matter; sixteen zero bytes merely form one
        // block.
        HStream s(std::vector<uint8_t>(16, 0), c.given);
        // The stored key is the chosen key, scrambled.
        std::vector<uint8_t> stored = s.StoredKey();
        // Sizes are compared in bytes: the loader key of sixteen three-byte characters is stored
        // as 48 bytes.
        ASSERT_EQ(stored.size(), c.used.size());
        // Byte i of the key is stored XORed with i, and the same XOR restores it. For a key
        // starting with "GI", 'G' (0x47) at index 0 stays as it is and 'I' (0x49) at index 1 is
        // stored as 0x48.
        for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i] ^ static_cast<uint8_t>(i), static_cast<uint8_t>(c.used[i]));
    }
    // The default key is a 16-character build setting.
    EXPECT_EQ(std::string(HStream::DefaultKey()).size(), 16u);
}

TEST(HStreamTest, KeyChoiceDecryptsWithTheChosenKey) {
    TestEngine t;
    AddLoader("LOADERkey16char!");
    auto plain = Pattern(64, 5);
    // The given key has eight characters, so the stream has to fall back on the loader's key to
    // decrypt this module.
    HStream fromLoader(Module(plain, "LOADERkey16char!"), "tooShort");
    EXPECT_EQ(ReadAll(fromLoader, 64), PlainWithPadding(plain));
    // The loader is still alive, so correct plain bytes prove that a usable given key goes before
    // the loader's.
    HStream given(Module(plain, kKey), kKey);
    EXPECT_EQ(ReadAll(given, 64), PlainWithPadding(plain));
}

TEST(HStreamTest, MissingKeysFailConstruction) {
    TestEngine t;
    // No loader exists in this test, and the default key does not step in: it is reached through a
    // loader whose own key is too short, as KeyChoice shows.
    EXPECT_THROW(HStream(Pattern(16), std::nullopt), engine::NullReferenceException);
    // A short key with no loader alive.
    EXPECT_THROW(HStream(Pattern(16), "short"), engine::NullReferenceException);
}

TEST(HStreamTest, KeyIsScrambledAgainAfterEveryRead) {
    TestEngine t;
    auto plain = Pattern(100);
    HStream s(Module(plain), kKey);
    const auto scrambled = s.StoredKey();
    // If the stored form equalled the plain key, the comparisons below could not tell a scrambled
    // key from one left open.
    EXPECT_NE(scrambled, Bytes(kKey));
    std::vector<uint8_t> buf(10);
    EXPECT_EQ(s.Read(buf, 0, 10), 10);
    EXPECT_EQ(s.StoredKey(), scrambled);
    // A failing read (no room in the buffer) leaves the key scrambled too, so later reads still decrypt.
    EXPECT_THROW(s.Read(buf, 5, 10), engine::ArgumentException);
    EXPECT_EQ(s.StoredKey(), scrambled);
    EXPECT_EQ(s.Position(), 10);
    // Bytes 10 to 19 span two blocks. They come out right only if the failed read above left both
    // key and position intact.
    EXPECT_EQ(s.Read(buf, 0, 10), 10);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), plain.begin() + 10));
}

TEST(HStreamTest, KeyOfUnusableLengthFailsEveryDecryptingRead) {
    TestEngine t;
    const auto module = Module(Pattern(32));
    // Twenty characters are enough for the key to be chosen, so construction succeeds. AES takes
    // 16, 24 or 32 bytes, so the error appears only when a read decrypts.
    HStream s(module, "0123456789abcdefghij");  // 20 characters
    std::vector<uint8_t> buf(8);
    for (int i = 0; i < 2; ++i) EXPECT_THROW(s.Read(buf, 0, 8), engine::Exception);
    // Each failed read logs two lines, one from the AES helper and one from the read, so two reads
    // make four.
    EXPECT_EQ(ErrorLines(t), 4u);
    EXPECT_EQ(s.Position(), 0);
    // Without decryption the stored bytes come back unchanged.
    s.SetEncrypted(false);
    EXPECT_EQ(s.Read(buf, 0, 8), 8);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), module.begin()));
}

TEST(HStreamTest, UnencryptedReadsReturnTheStoredBytes) {
    TestEngine t;
    auto module = Module(Pattern(70));
    HStream s(module, kKey);
    EXPECT_TRUE(s.Encrypted());
    s.SetEncrypted(false);
    // Leaves the position at the end, so the rewind below is needed; without it the second ReadAll
    // would return nothing.
    EXPECT_EQ(ReadAll(s, 13), module);
    s.SetPosition(0);
    s.SetEncrypted(true);
    EXPECT_EQ(ReadAll(s, 13), PlainWithPadding(Pattern(70)));
}

TEST(HStreamTest, SeekTable) {
    struct Case {
        int64_t start;
        int64_t offset;
        // Kept as an int so that the table can also hold 3, which is no valid origin.
        int origin;
        int64_t expected;  // -1: an error
        const char* message;
    };
    // Origins 0, 1 and 2 count from the beginning, the current position and the end at 112.
    // Landing past the end is allowed, as in 112 + 10 = 122; the upper limit is the largest 32-bit
    // value, not the stream's length.
    const Case cases[] = {
        {0, -1, 2, 111, nullptr},
        {0, 0, 2, 112, nullptr},
        {0, 10, 2, 122, nullptr},
        {0, 50, 0, 50, nullptr},
        {0, 500, 0, 500, nullptr},
        {20, 5, 1, 25, nullptr},
        {20, -20, 1, 0, nullptr},
        {0, -200, 2, -1, "offset is before the stream which is invalid"},
        {20, -21, 1, -1, "offset is before the stream which is invalid"},
        {0, -1, 0, -1, "offset < 0 from the beginning of stream is invalid"},
        {0, 1, 3, -1, "invalid seek origin"},
        {0, 2147483648LL, 0, -1, "offset > stream length is invalid"},
        {0, 2147483647LL, 0, 2147483647LL, nullptr},
        // The sum passes the largest 32-bit position.
        {2147483647LL, 1, 1, -1, "offset is before the stream which is invalid"},
        {0, 2147483647LL, 2, -1, "offset is before the stream which is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.offset) + " " + std::to_string(c.origin));
        TestEngine t;
        HStream s(Module(Pattern(100)), kKey);
        s.SetPosition(c.start);
        // Valid positions are never negative, so -1 can mark the rows that must fail.
        if (c.expected >= 0) {
            EXPECT_EQ(s.Seek(c.offset, static_cast<SeekOrigin>(c.origin)), c.expected);
            EXPECT_EQ(s.Position(), c.expected);
        } else {
            try {
                s.Seek(c.offset, static_cast<SeekOrigin>(c.origin));
                ADD_FAILURE() << "no error";
            } catch (const engine::Exception& e) {
                // Range errors add the parameter's name after the text.
                EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
            }
            // A refused seek must not move the position.
            EXPECT_EQ(s.Position(), c.start);
        }
    }
}

TEST(HStreamTest, SeekErrorKinds) {
    TestEngine t;
    HStream s(Module(Pattern(100)), kKey);
    EXPECT_THROW(s.Seek(-200, SeekOrigin::End), engine::IOException);
    EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), engine::IOException);
    // Unlike a target before the start, an unknown origin is an argument error and not an I/O
    // error, so callers can tell the two apart.
    EXPECT_THROW(s.Seek(0, static_cast<SeekOrigin>(3)), engine::ArgumentException);
    try {
        s.Seek(2147483648LL, SeekOrigin::Begin);
        ADD_FAILURE();
    } catch (const engine::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "offset");
    }
}

TEST(HStreamTest, PositionSetter) {
    TestEngine t;
    HStream s(Module(Pattern(100)), kKey);
    // These are the values just outside the accepted range, 0 to 2147483647.
    for (auto [value, message] : {std::pair<int64_t, const char*>{-1, "value < 0 is invalid"},
                                  {2147483648LL, "value > stream length is invalid"}}) {
        try {
            s.SetPosition(value);
            ADD_FAILURE();
        } catch (const engine::ArgumentOutOfRangeException& e) {
            // Searching backwards from index 0 matches only at the start, so this is a prefix
            // test; the parameter's name may follow the text.
            EXPECT_EQ(e.Message().rfind(message, 0), 0u) << e.Message();
            EXPECT_EQ(e.ParamName(), "value");
        }
    }
    // 500 lies past the 112 bytes but is accepted. Reading there is treated as the end of the
    // stream: it returns 0, keeps the position and logs nothing.
    s.SetPosition(500);
    EXPECT_EQ(s.Position(), 500);
    std::vector<uint8_t> buf(16);
    EXPECT_EQ(s.Read(buf, 0, 16), 0);
    EXPECT_EQ(s.Position(), 500);
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(HStreamTest, BadBuffersFailBeforeAnythingIsCopied) {
    struct Case {
        const char* name;
        size_t bufferSize;
        int offset, count;
    };
    const Case cases[] = {
        {"count beyond the room", 10, 0, 11},
        {"offset plus count beyond the room", 10, 5, 6},
        {"offset at the end", 10, 10, 1},
        {"offset past the end", 10, 11, 1},
        {"negative offset", 10, -1, 4},
        {"empty buffer", 0, 0, 1},
    };
    // Both paths must refuse the same buffers, although only the decrypting one logs.
    for (bool encrypted : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (encrypted ? " encrypted" : " plain"));
            TestEngine t;
            HStream s(Module(Pattern(100)), kKey);
            s.SetEncrypted(encrypted);
            std::vector<uint8_t> buf(c.bufferSize, 0x55);
            EXPECT_THROW(s.Read(buf, c.offset, c.count), engine::ArgumentException);
            // For the empty buffer this holds trivially, so the exception and the unchanged
            // position carry that row.
            EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0x55; }));
            EXPECT_EQ(s.Position(), 0);
            // The decrypting path logs the error it passes on.
            EXPECT_EQ(ErrorLines(t), encrypted ? 1u : 0u);
        }
}

TEST(HStreamTest, DisposeClosesAndLaterAccessIsReported) {
    TestEngine t;
    HStream s(Module(Pattern(100)), kKey);
    EXPECT_TRUE(s.CanRead());
    EXPECT_TRUE(s.CanSeek());
    EXPECT_FALSE(s.CanWrite());
    EXPECT_EQ(s.Capacity(), 112);
    s.Dispose();
    EXPECT_FALSE(s.CanRead());
    EXPECT_FALSE(s.CanSeek());
    EXPECT_EQ(ErrorLines(t), 0u);
    // After Dispose the length, position, capacity and Seek still answer, but each reports the
    // closed stream. The first call logs one line and the next three bring the count to four,
    // while CanRead and CanSeek stay silent.
    EXPECT_EQ(s.Length(), 112);
    EXPECT_EQ(ErrorLines(t), 1u);
    EXPECT_TRUE(t.log().ContainsSubstring("stream is closed"));
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Capacity(), 112);
    EXPECT_EQ(s.Seek(4, SeekOrigin::Begin), 4);
    EXPECT_EQ(ErrorLines(t), 4u);
    // The copy is gone: a read fails instead of touching freed memory, for either path.
    std::vector<uint8_t> buf(8);
    // Unlike the properties, a read needs the bytes themselves, so it throws instead of only
    // logging.
    EXPECT_THROW(s.Read(buf, 0, 8), engine::ObjectDisposedException);
    s.SetEncrypted(false);
    EXPECT_THROW(s.Read(buf, 0, 8), engine::ObjectDisposedException);
    s.Dispose();  // harmless a second time
}

TEST(HStreamTest, WriteAndSetLengthAreRefused) {
    TestEngine t;
    HStream s(Module(Pattern(10)), kKey);
    std::vector<uint8_t> buf(4);
    try {
        s.Write(buf, 0, 4);
        ADD_FAILURE();
    } catch (const engine::NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "HStream does not support write method!");
    }
    EXPECT_THROW(s.SetLength(4), engine::NotImplementedException);
    s.Flush();
    // Ten bytes are padded to 16, and the refused SetLength(4) must not have changed that.
    EXPECT_EQ(s.Length(), 16);
}

TEST(HStreamTest, CopyToAMemoryStreamYieldsTheModuleWithItsPadding) {
    TestEngine t;
    // Lengths 0, 81920 and 200000 are multiples of 16 and so end in a full block of padding; for
    // length 0 the stream consists of nothing else.
    for (size_t len : {0u, 1u, 100u, 81920u, 200000u}) {
        SCOPED_TRACE(len);
        auto plain = Pattern(len, 11);
        HStream s(Module(plain), kKey);
        io::MemoryStream ms;
        s.CopyTo(ms);
        EXPECT_EQ(ms.ToArray(), PlainWithPadding(plain));
        // From the middle: the rest only.
        s.SetPosition(static_cast<int64_t>(len / 2));
        io::MemoryStream rest;
        s.CopyTo(rest, 1000);
        auto all = PlainWithPadding(plain);
        // A copy starts at the current position. For length 100 that is 50, in the middle of a
        // block, and the copy holds the 62 bytes from 50 to 111.
        EXPECT_EQ(rest.ToArray(), std::vector<uint8_t>(all.begin() + static_cast<long>(len / 2), all.end()));
    }
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(HStreamTest, SingleByteReads) {
    TestEngine t;
    auto plain = Pattern(20, 2);
    HStream s(Module(plain), kKey);
    auto expected = PlainWithPadding(plain);
    // The loop covers 32 values, the 20 plain bytes and twelve of padding. The end is reported as
    // -1, which no byte value can equal.
    for (uint8_t b : expected) EXPECT_EQ(s.ReadByte(), b);
    EXPECT_EQ(s.ReadByte(), -1);
}

TEST(HStreamTest, LongerKeysDecryptReadsAtAnyAlignment) {
    // Keys of 24 and 32 bytes pick AES-192 and AES-256; reads cut blocks at either end or lie inside one.
    TestEngine t;
    const auto plain = Pattern(300, 5);
    const auto expected = PlainWithPadding(plain);
    for (const std::string key : {"0123456789abcdefghijklmn", "0123456789abcdefghijklmnopqrstuv"}) {
        SCOPED_TRACE(key.size());
        // SimulateEncryption would refuse these keys, as they have 24 and 32 characters and not
        // sixteen, so the module is encrypted through CryptoMgr directly.
        HStream s(CryptoMgr::AesEncrypt(plain, key, CipherMode::ECB, PaddingMode::PKCS7), key);
        struct Read {
            int position, count;
        };
        // The 300 bytes are padded to 304. Bytes 17 to 30 lie inside one block, 31 and 32 touch
        // two neighbouring blocks, and the read from 250 runs exactly to the end.
        for (const Read r : {Read{0, 304}, Read{3, 200}, Read{16, 32}, Read{17, 14}, Read{31, 2}, Read{250, 54}}) {
            s.SetPosition(r.position);
            std::vector<uint8_t> buf(static_cast<size_t>(r.count));
            ASSERT_EQ(s.Read(buf, 0, r.count), r.count) << r.position;
            EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + r.position)) << r.position;
        }
    }
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(HStreamTest, ModulesOfManyMiBReadTheSameInOneReadAsInWindows) {
    // Large copies and reads run in parts on several threads; the bytes must come out as one
    // decryption would give them, wherever a read starts and ends.
    TestEngine t;
    const std::vector<uint8_t> plain = RandomBytes(9 * 1024 * 1024 + 5);
    const auto expected = PlainWithPadding(plain);
    const auto module = Module(plain);
    // The parts run on the workers the stream is given.
    struct CountingWorkers final : engine::IWorkers {
        void Queue(std::function<void()> job) override {
            ++queued;
            pool.Queue(std::move(job));
        }
        std::atomic<int> queued{0};
        tasks::ThreadPool pool{2};
    };
    auto workers = std::make_shared<CountingWorkers>();
    HStream s(module, kKey, workers);
    EXPECT_GT(workers->queued.load(), 0);
    const auto scrambled = s.StoredKey();

    struct Read {
        int position, count;
    };
    const int all = static_cast<int>(expected.size());
    for (const Read r : {Read{0, all}, Read{7, 5 * 1024 * 1024 + 3}, Read{4 * 1024 * 1024 - 1, 4 * 1024 * 1024 + 2},
                         Read{16, all - 32}, Read{all - 4 * 1024 * 1024 - 9, 4 * 1024 * 1024 + 9}}) {
        SCOPED_TRACE(r.position);
        s.SetPosition(r.position);
        std::vector<uint8_t> buf(static_cast<size_t>(r.count) + 3, 0xCC);
        ASSERT_EQ(s.Read(buf, 3, r.count), r.count);
        EXPECT_EQ(buf[0], 0xCC);
        EXPECT_TRUE(std::equal(buf.begin() + 3, buf.end(), expected.begin() + r.position));
        EXPECT_EQ(s.StoredKey(), scrambled);
    }
    // The stream's copy is the whole module: without decryption the stored bytes come back.
    s.SetEncrypted(false);
    s.SetPosition(0);
    std::vector<uint8_t> stored(module.size());
    ASSERT_EQ(s.Read(stored, 0, static_cast<int>(stored.size())), static_cast<int>(stored.size()));
    EXPECT_EQ(stored, module);
    EXPECT_EQ(ErrorLines(t), 0u);
    const int copyParts = 4;  // 9 MiB: four parts of at least 2 MiB, three of them queued
    EXPECT_GT(workers->queued.load(), copyParts - 1);
}

TEST(HStreamTest, ALentBufferIsCopiedAndItsLaterChangesAreNotRead) {
    TestEngine t;
    const auto plain = RandomBytes(5 * 1024 * 1024 + 3);  // copied in parts on several threads
    const auto stored = Module(plain);
    auto lent = std::make_unique<std::vector<uint8_t>>(stored);
    HStream s(*lent, kKey);
    std::fill(lent->begin(), lent->end(), uint8_t{0});
    lent.reset();  // and then freed
    EXPECT_EQ(ReadAll(s, 1 << 20), PlainWithPadding(plain));
    s.SetEncrypted(false);
    s.SetPosition(0);
    EXPECT_EQ(ReadAll(s, 4096), stored);
    EXPECT_EQ(ErrorLines(t), 0u);
}

TEST(HStreamTest, ASharedBufferIsReadInPlaceNeverWrittenAndHeldUntilDisposal) {
    TestEngine t;
    const auto plain = RandomBytes(5 * 1024 * 1024 + 3);
    const auto stored = Module(plain);
    auto shared = std::make_shared<const std::vector<uint8_t>>(stored);
    const std::weak_ptr<const std::vector<uint8_t>> watch = shared;
    {
        HStream s(std::move(shared), kKey);
        EXPECT_FALSE(watch.expired());  // the stream alone keeps the bytes
        EXPECT_EQ(s.Length(), static_cast<int64_t>(stored.size()));
        // Whole reads (decrypted in parts on several threads), reads in windows and single bytes.
        EXPECT_EQ(ReadAll(s, static_cast<int>(stored.size())), PlainWithPadding(plain));
        s.SetPosition(0);
        EXPECT_EQ(ReadAll(s, 1000), PlainWithPadding(plain));
        s.SetPosition(17);
        EXPECT_EQ(s.ReadByte(), PlainWithPadding(plain)[17]);
        // Nothing was decrypted where it lies: the shared bytes are the stored ones still.
        EXPECT_EQ(*watch.lock(), stored);
        s.SetEncrypted(false);
        s.SetPosition(0);
        EXPECT_EQ(ReadAll(s, 4096), stored);
        s.Dispose();
        EXPECT_TRUE(watch.expired());  // disposal lets the bytes go
        EXPECT_EQ(ErrorLines(t), 0u);
        s.SetPosition(0);  // logs "stream is closed"
        std::vector<uint8_t> buf(8);
        EXPECT_THROW(s.Read(buf, 0, 8), engine::ObjectDisposedException);
    }
    {
        auto held = std::make_shared<const std::vector<uint8_t>>(stored);
        const std::weak_ptr<const std::vector<uint8_t>> w = held;
        { HStream s(held, kKey); }
        held.reset();
        EXPECT_TRUE(w.expired());  // a stream that goes undisposed lets them go too
    }
    EXPECT_THROW(HStream(std::shared_ptr<const std::vector<uint8_t>>(), kKey), engine::NullReferenceException);
    EXPECT_THROW(HStream(std::make_shared<const std::vector<uint8_t>>(stored), std::nullopt),
                 engine::NullReferenceException);
    EXPECT_EQ(ErrorLines(t), 1u);
}
