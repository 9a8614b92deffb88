// The decrypting module stream (HStream): random seeks, position changes and reads against a reference
// decryption of the whole module.
//
// The input picks a key (AES-128/192/256, or a 20-byte key AES refuses), a plain module, whether the
// ciphertext loses its last bytes, and then a sequence of operations. Every accepted read returns
// exactly the bytes the reference holds at the position, writes nothing else of the buffer and moves
// the position by their count; a refused operation changes neither the position nor the buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hotload/HStream.h"
#include "platform/crypto/Aes.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"

using Halcyra::Core::HStream;

namespace {

// The lengths are 16, 24, 32 and 20 bytes. The key AES refuses must stay last: the code below
// takes indices under 3 as usable and maps index 3 back to key 0 with a remainder.
const char* kKeys[] = {"0123456789abcdef", "0123456789abcdefghijklmn", "0123456789abcdefghijklmnopqrstuv",
                       "0123456789abcdefghij"};

// Decrypts without stripping the padding, so the result is as long as the ciphertext and can be
// indexed directly by stream position. PKCS7 adds 1 to 16 bytes: a 20-byte module becomes 32
// bytes, an empty one 16. Decryption needs whole blocks, which the caller cuts out first.
std::vector<uint8_t> Transform(const std::vector<uint8_t>& data, const std::string& key, bool encrypt) {
    crypto::Aes aes;
    aes.SetKey(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    aes.SetMode(crypto::CipherMode::ECB);
    aes.SetPadding(encrypt ? crypto::PaddingMode::PKCS7 : crypto::PaddingMode::None);
    return encrypt ? aes.Encrypt(data, 0, static_cast<int>(data.size())) : aes.Decrypt(data, 0, static_cast<int>(data.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testing_support::TestEngine t;  // the stream logs its errors through the engine
    // The engine outlives the single input, so log lines from earlier inputs are dropped here.
    t.log().Clear();
    // The order and ranges of the Consume calls define what an input means; changing them gives
    // saved inputs another meaning.
    FuzzedDataProvider in(data, size);
    const size_t keyIndex = in.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1);
    const std::string key = kKeys[keyIndex];
    const bool keyUsable = keyIndex < 3;
    const std::string module = in.ConsumeRandomLengthString(4096);
    const std::vector<uint8_t> plain(module.begin(), module.end());
    // The module is always encrypted with a usable key; a refused key only fails the stream's reads.
    std::vector<uint8_t> cipher = Transform(plain, kKeys[keyIndex % 3], true);
    // A cut is shorter than one block, so only the last block is damaged, and since padding makes
    // the ciphertext at least 16 bytes long, something always remains.
    const size_t cut = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(1, 15) : 0;
    cipher.resize(cipher.size() - std::min(cut, cipher.size()));
    // Only complete blocks can be decrypted for the reference. With a 20-byte module and a cut of
    // 5, the ciphertext has 27 bytes, of which 16 are kept here.
    const std::vector<uint8_t> whole(cipher.begin(), cipher.end() - static_cast<std::ptrdiff_t>(cipher.size() % 16));
    // A cut in a one-block ciphertext leaves no whole block, and then the reference is simply
    // empty.
    const std::vector<uint8_t> reference = whole.empty() ? whole : Transform(whole, kKeys[keyIndex % 3], false);
    // Only the common prefix is compared: uncut, the reference is longer than the module by the
    // padding; cut, it can be shorter.
    FUZZ_CHECK(std::equal(plain.begin(), plain.begin() + std::min(plain.size(), reference.size()), reference.begin()),
               "the reference decryption gives the module back");

    HStream stream(cipher, key);
    const int64_t length = static_cast<int64_t>(cipher.size());
    // The model of the stream: position, encrypted and open are updated beside each operation and
    // predict its outcome.
    int64_t position = 0;
    bool encrypted = true;
    bool open = true;
    FUZZ_CHECK(stream.Length() == length, "the stream's length is the ciphertext's");
    // Decryption may fail only for a key AES refuses or a window that reaches the cut-off end.
    auto mayFailDecrypting = [&] { return encrypted && (!keyUsable || cut > 0); };

    // Picking an operation uses up input, so the loop ends. Once the input runs out within an
    // operation, the remaining picks yield the low end of their range.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: {  // Seek
                // Values 0 to 2 count from the start, the current position and the end; 3 is no
                // valid origin and has to be refused.
                const int origin = in.ConsumeIntegralInRange<int>(0, 3);
                // Half of the seeks take any 64-bit offset, the others stay near the stream: for
                // length 32, from -96 to 96. Landing past the end is allowed, so position can
                // exceed length from here on.
                const int64_t offset = in.ConsumeBool() ? in.ConsumeIntegral<int64_t>()
                                                        : in.ConsumeIntegralInRange<int64_t>(-2 * length - 32, 2 * length + 32);
                int64_t result = -1;
                const int64_t base = origin == 0 ? 0 : origin == 1 ? position : length;
                if (fuzz_support::Accepts([&] { result = stream.Seek(offset, static_cast<io::SeekOrigin>(origin)); })) {
                    FUZZ_CHECK(origin <= 2, "a seek with an unknown origin was accepted");
                    FUZZ_CHECK(result == base + offset && result >= 0, "a seek went to " + std::to_string(result));
                    position = result;
                }
                // Checked after a refusal too, when the model has not moved.
                FUZZ_CHECK(stream.Position() == position, "the stream's position is " + std::to_string(stream.Position()) +
                                                              ", the model's " + std::to_string(position));
                break;
            }
            case 1: {  // Position
                const int64_t value = in.ConsumeIntegralInRange<int64_t>(-8, 2 * length + 32);
                if (fuzz_support::Accepts([&] { stream.SetPosition(value); })) {
                    FUZZ_CHECK(value >= 0, "a negative position was accepted");
                    position = value;
                }
                FUZZ_CHECK(stream.Position() == position, "setting the position went elsewhere");
                break;
            }
            case 2: {  // Read
                const int bufferSize = in.ConsumeIntegralInRange<int>(0, static_cast<int>(length) + 64);
                const int offset = in.ConsumeIntegralInRange<int>(-4, bufferSize + 4);
                const int count = in.ConsumeIntegralInRange<int>(-4, static_cast<int>(length) + 64);
                // The filler makes stray writes show up when compared with the untouched copy.
                std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize), 0xA5);
                const std::vector<uint8_t> untouched = buffer;
                int got = -1;
                // At length 32 and position 30, a count of 8 should give 2 bytes; at position 40,
                // or with a negative count, it should give 0.
                const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, length - position));
                // Room is needed for the requested count, not just for the bytes left. A buffer of
                // 10 with offset 4 fits a count of 6 but not 7.
                const bool argsFit = offset >= 0 && count >= 0 && bufferSize > 0 && offset <= bufferSize - count;
                if (!fuzz_support::Accepts([&] { got = stream.Read(buffer, offset, count); })) {
                    // When nothing is due, the read has to succeed with 0, even with unfit
                    // arguments or after disposal.
                    FUZZ_CHECK(expected > 0, "a read of nothing was refused");
                    FUZZ_CHECK(!argsFit || !open || mayFailDecrypting(), "a sound read was refused");
                    FUZZ_CHECK(buffer == untouched, "a refused read wrote into the buffer");
                    FUZZ_CHECK(stream.Position() == position, "a refused read moved the position");
                    break;
                }
                FUZZ_CHECK(got == expected, "a read gave " + std::to_string(got) + " bytes, not " + std::to_string(expected));
                if (got > 0) {
                    FUZZ_CHECK(argsFit && open, "a read outside its buffer or after disposal was accepted");
                    const auto& source = encrypted ? reference : cipher;
                    // After a cut the reference is shorter than the stream, for example 16 bytes
                    // against 27. This check comes first because the comparison below would
                    // otherwise run past the source.
                    FUZZ_CHECK(position + got <= static_cast<int64_t>(source.size()), "a read reached past the reference");
                    FUZZ_CHECK(std::equal(source.begin() + position, source.begin() + position + got, buffer.begin() + offset),
                               "a read gave other bytes than the reference at " + std::to_string(position));
                    FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + offset, untouched.begin()) &&
                                   std::equal(buffer.begin() + offset + got, buffer.end(), untouched.begin() + offset + got),
                               "a read wrote outside the bytes it returned");
                }
                position += got;
                FUZZ_CHECK(stream.Position() == position, "a read moved the position elsewhere");
                break;
            }
            case 3: {  // ReadByte
                // Starts at -2 because -1 means the end of the stream and 0 to 255 are bytes.
                int got = -2;
                if (fuzz_support::Accepts([&] { got = stream.ReadByte(); })) {
                    if (position >= length) {
                        FUZZ_CHECK(got == -1, "a byte read at the end gave " + std::to_string(got));
                    } else {
                        const auto& source = encrypted ? reference : cipher;
                        FUZZ_CHECK(open && position < static_cast<int64_t>(source.size()) && got == source[position],
                                   "a byte read gave another byte at " + std::to_string(position));
                        ++position;
                    }
                } else {
                    // At or past the end no refusal is accepted, not even after disposal; the
                    // answer there is -1.
                    FUZZ_CHECK(position < length && (!open || mayFailDecrypting()), "a sound byte read was refused");
                }
                FUZZ_CHECK(stream.Position() == position, "a byte read moved the position elsewhere");
                break;
            }
            case 4:
                // Switching keeps the position. While off, reads must return the raw ciphertext,
                // including a cut last block, and neither the key nor the cut excuses a refusal.
                encrypted = !encrypted;
                stream.SetEncrypted(encrypted);
                break;
            case 5: {  // CopyTo, the module loader's way of reading the whole rest
                io::MemoryStream copy;
                const int chunk = in.ConsumeIntegralInRange<int>(1, 4096);
                if (fuzz_support::Accepts([&] { stream.CopyTo(copy, chunk); })) {
                    const auto bytes = copy.ToArray();
                    const auto& source = encrypted ? reference : cipher;
                    const int64_t rest = std::max<int64_t>(0, length - position);
                    FUZZ_CHECK(static_cast<int64_t>(bytes.size()) == rest, "a copy gave " + std::to_string(bytes.size()) + " bytes");
                    // With nothing left, position may lie past the source, so the test for 0 must
                    // come before the iterator is formed.
                    FUZZ_CHECK(rest == 0 || std::equal(bytes.begin(), bytes.end(), source.begin() + position),
                               "a copy gave other bytes than the reference");
                    position += rest;
                }
                position = stream.Position();  // a refused copy may have read some chunks
                break;
            }
            case 6:
                // Disposal is made rarer than the other operations and is never undone. The loop
                // carries on afterwards, so later operations also run on the disposed stream, a
                // second disposal included.
                if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
                    stream.Dispose();
                    open = false;
                }
                break;
        }
    }
    return 0;
}
