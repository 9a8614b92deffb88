// Bundle files read from bytes: BundleReader::OpenBytes and ReadEntry, and BundleWriter.
//
// Each input is tried three ways:
// - as it is;
// - with the index checksum in its header made to match its index, so that the index records
//   themselves are reached;
// - as entries: the harness cuts the input into slices, writes them into a bundle, reads every slice
//   back and then damages one byte of the written bundle.
// Besides "no crash" it checks:
// - a refused bundle is refused with PackageFormatException;
// - an opened bundle's index lies inside the data: every entry after the header and the index, in
//   ascending offset order without overlap, within the size limits, with a unique name Find finds;
// - reading an entry gives exactly its size in bytes or raises BundleEntryDamagedException;
// - the writer's output is the same each time, opens, and gives back each slice under its name;
// - after one damaged byte, entries that do not hold it still read back as they were written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/bundles/BundleFile.h"
#include "platform/crypto/Sha256.h"
#include "support/FuzzSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kHeader = bundles::BundleReader::kHeaderSize;

uint64_t U64At(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::shared_ptr<bundles::BundleReader> Open(const Bytes& bytes) {
    std::shared_ptr<bundles::BundleReader> reader;
    bool refusedProperly = true;
    bool done = fuzz_support::Accepts([&] {
        try {
            reader = bundles::BundleReader::OpenBytes(std::make_shared<const Bytes>(bytes), "fuzz.bundle");
        } catch (const bundles::PackageFormatException&) {
            reader = nullptr;
        } catch (...) {
            refusedProperly = false;
            throw;
        }
    });
    FUZZ_CHECK(done && refusedProperly, "a bundle was refused with another exception than PackageFormatException");
    return reader;
}

// Checks the index of an opened bundle against its bytes.
void CheckIndex(const bundles::BundleReader& r, const Bytes& bytes) {
    FUZZ_CHECK(bytes.size() >= kHeader, "a bundle shorter than its header opened");
    const uint64_t indexSize = U64At(bytes.data() + 16);
    FUZZ_CHECK(indexSize <= bytes.size() - kHeader, "the index runs past the data");
    uint64_t lastEnd = kHeader + indexSize;
    std::set<std::string> names;
    for (const auto& e : r.entries()) {
        FUZZ_CHECK(!e.name.empty() && e.name.size() <= bundles::BundleReader::kMaxNameLength &&
                       e.name.find('\0') == std::string::npos,
                   "bad entry name " + bundles::Printable(e.name));
        FUZZ_CHECK(names.insert(e.name).second, "entry name twice: " + bundles::Printable(e.name));
        FUZZ_CHECK(r.Find(e.name) == &e, "Find misses " + bundles::Printable(e.name));
        FUZZ_CHECK(e.offset >= lastEnd, "entry overlaps the index or the entry before it");
        FUZZ_CHECK(e.storedSize > 0 && e.offset <= bytes.size() && e.storedSize <= bytes.size() - e.offset,
                   "entry runs past the data");
        FUZZ_CHECK(e.size <= bundles::BundleReader::kMaxEntrySize, "entry over the size limit");
        lastEnd = e.offset + e.storedSize;
    }
}

// Reads one entry: its bytes, or nothing when the entry is reported damaged.
std::optional<Bytes> ReadOne(const bundles::BundleReader& r, const bundles::BundleEntryInfo& e) {
    std::optional<Bytes> out;
    bool damaged = false;
    bool project = fuzz_support::Accepts([&] {
        try {
            out = r.ReadEntry(e.name);
        } catch (const bundles::BundleEntryDamagedException&) {
            damaged = true;
        }
    });
    FUZZ_CHECK(project, "reading entry " + bundles::Printable(e.name) + " raised another error than a damaged entry");
    if (!damaged) FUZZ_CHECK(out && out->size() == e.size, "entry read with another size than its index gives");
    return out;
}

void CheckBundle(const Bytes& bytes) {
    auto reader = Open(bytes);
    if (!reader) return;
    CheckIndex(*reader, bytes);
    for (const auto& e : reader->entries()) {
        auto first = ReadOne(*reader, e);
        auto again = ReadOne(*reader, e);
        FUZZ_CHECK(first == again, "two reads of one entry differ");
    }
}

// The input with the header's index checksum set to the SHA-256 of the index it describes.
std::optional<Bytes> Rehashed(const uint8_t* data, size_t size) {
    if (size < kHeader) return std::nullopt;
    const uint64_t indexSize = U64At(data + 16);
    if (indexSize > size - kHeader) return std::nullopt;
    Bytes out(data, data + size);
    const std::string hex = crypto::Sha256Hex(std::span<const uint8_t>(data + kHeader, indexSize));
    for (size_t i = 0; i < 32; ++i) out[24 + i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Writes slices of the input as entries and reads them back, then damages the written bundle.
void RoundTrip(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const size_t count = 1 + data[0] % 8;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    std::vector<std::pair<std::string, Bytes>> slices;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = restSize * i / count, to = restSize * (i + 1) / count;
        // Names in an order other than the name order, so that the writer's sorting is exercised.
        slices.emplace_back("Assets/e" + std::to_string((i * 5) % 8) + "_" + std::to_string(i) + ".bin",
                            Bytes(rest + from, rest + to));
    }
    bundles::BundleWriter writer(1);
    for (const auto& slice : slices)
        FUZZ_CHECK(fuzz_support::Accepts([&] { writer.Add(slice.first, slice.second); }),
                   "the writer refused entry " + slice.first);
    Bytes written;
    FUZZ_CHECK(fuzz_support::Accepts([&] { written = writer.Finish(); }), "the writer refused to finish");
    FUZZ_CHECK(written == writer.Finish(), "two writes of the same entries differ");

    auto reader = Open(written);
    FUZZ_CHECK(reader != nullptr, "the written bundle does not open");
    CheckIndex(*reader, written);
    FUZZ_CHECK(reader->entries().size() == slices.size(), "the written bundle holds another number of entries");
    for (const auto& [name, content] : slices) {
        const auto* e = reader->Find(name);
        FUZZ_CHECK(e != nullptr, "entry " + name + " is missing");
        auto got = ReadOne(*reader, *e);
        FUZZ_CHECK(got && *got == content, "entry " + name + " reads back different");
    }

    // One byte changed at a place and to a value taken from the input.
    const size_t at = (size_t(data[0]) * 131 + size * 7) % written.size();
    Bytes damaged = written;
    damaged[at] ^= static_cast<uint8_t>(size > 1 ? (data[size - 1] | 1) : 0x5a);
    auto hurt = Open(damaged);
    if (!hurt) return;
    CheckIndex(*hurt, damaged);
    for (const auto& [name, content] : slices) {
        const auto* e = hurt->Find(name);
        FUZZ_CHECK(e != nullptr, "entry " + name + " vanished after damage outside the index");
        auto got = ReadOne(*hurt, *e);
        const bool holdsDamage = at >= e->offset && at < e->offset + e->storedSize;
        if (!holdsDamage) FUZZ_CHECK(got && *got == content, "undamaged entry " + name + " reads back different");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckBundle(Bytes(data, data + size));
    if (auto fixed = Rehashed(data, size)) CheckBundle(*fixed);
    RoundTrip(data, size);
    return 0;
}
