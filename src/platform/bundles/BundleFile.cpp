/*
 * Turns named blobs into one bundle file and back. Opening runs a single checking pass, Parse,
 * which fills the entry table and the name map before the reader is handed out; look-ups and entry
 * reads then rely on those offsets and sizes without checking them again. An open file and a byte
 * buffer meet in ReadAt, so the rest of the reader does not care which one it has. The writer
 * collects entries in memory, compresses them first and lays out the index afterwards, because the
 * index records each frame's compressed size. Parse and ReadEntry check what Finish writes, so a
 * change of layout has to be made on both sides.
 */
#include "platform/bundles/BundleFile.h"

#include <algorithm>
#include <cstring>

// The frame-header reader is part of zstd's advanced API.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "platform/crypto/Sha256.h"
#include "platform/files/AtomicFile.h"

namespace bundles {
namespace {

constexpr char kMagic[4] = {'H', 'B', 'U', 'N'};

// Puts the value together byte by byte, so the result does not depend on the host's byte order and
// `p` needs no alignment: the bytes 38 00 00 00 give 56.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }
// The mirror of U32, low byte first: 56 is appended as 38 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::string HexOf(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

// Expects lower-case digits, two per byte ("4f" gives 0x4F); an upper-case 'A' would come out as
// -22 instead of 10. A single digit left at the end is dropped.
std::vector<uint8_t> Unhex(const std::string& hex) {
    std::vector<uint8_t> out;
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(v(hex[i]) << 4 | v(hex[i + 1])));
    return out;
}

// Owns a zstd context so that it is freed when its thread ends (see the thread_local in
// ReadEntry).
struct DCtx {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    ~DCtx() { ZSTD_freeDCtx(ctx); }
};

}  // namespace

std::shared_ptr<BundleReader> BundleReader::OpenFile(files::FileSystem& fs, const std::filesystem::path& file) {
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<BundleReader> r(new BundleReader());
    r->origin_ = file.string();
    try {
        r->file_ = fs.OpenForReading(file);
    } catch (const std::exception& e) {
        throw engine::IOException("Cannot open bundle '" + r->origin_ + "': " + e.what());
    }
    // The size comes from the opened file, not from the path, so the limits checked are those of
    // the file that the entries are later read from.
    r->Parse(r->file_->size());
    return r;
}

std::shared_ptr<BundleReader> BundleReader::OpenBytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                      std::string origin) {
    if (!bytes) throw engine::ArgumentNullException("bytes");
    std::shared_ptr<BundleReader> r(new BundleReader());
    r->origin_ = std::move(origin);
    r->bytes_ = std::move(bytes);
    r->Parse(r->bytes_->size());
    return r;
}

// The caller must pass a range inside the source: the memory branch copies without a check, and
// Parse has compared the header, index and entry ranges with the size beforehand. A file can still
// shrink after that, which shows as a short read.
void BundleReader::ReadAt(uint64_t offset, std::span<uint8_t> out) const {
    // An empty range (the index of a bundle without entries) has no buffer to copy into.
    if (out.empty()) return;
    if (bytes_) {
        std::memcpy(out.data(), bytes_->data() + offset, out.size());
        return;
    }
    size_t got = 0;
    if (auto ec = file_->ReadAt(offset, out, got)) throw engine::IOException("Cannot read bundle '" + origin_ + "': " + ec.message());
    if (got < out.size()) throw engine::IOException("Bundle '" + origin_ + "' became shorter while it was read");
}

// The order of the checks matters: a count or size from the file is compared with a limit before
// it is used to allocate, to subtract or to move `pos`.
void BundleReader::Parse(uint64_t fileSize) {
    auto bad = [&](const std::string& what) -> PackageFormatException {
        return PackageFormatException("Malformed bundle '" + origin_ + "': " + what);
    };
    if (fileSize < kHeaderSize)
        throw bad("file of " + std::to_string(fileSize) + " bytes is shorter than the header");
    uint8_t h[kHeaderSize];
    ReadAt(0, h);
    if (std::memcmp(h, kMagic, 4) != 0) throw bad("not a bundle file (wrong magic)");
    if (U32(h + 4) != kFormat) throw bad("unknown format " + std::to_string(U32(h + 4)));
    uint32_t count = U32(h + 8);
    if (U32(h + 12) != 0) throw bad("reserved header field is not 0");
    uint64_t indexSize = U64(h + 16);
    if (count > kMaxEntries) throw bad("entry count " + std::to_string(count) + " is over the limit");
    // Compared by subtraction because kHeaderSize + indexSize could wrap for a huge index size;
    // the file is known to have at least 56 bytes here, so the right side cannot.
    if (indexSize > fileSize - kHeaderSize)
        throw bad("index of " + std::to_string(indexSize) + " bytes does not fit in the file");
    // The smallest record is 29 bytes: the name length, one name byte and three u64. Ten entries
    // in an index of 200 bytes are refused, since they need 290; this keeps the reserve below in
    // proportion to the file.
    constexpr uint64_t kMinRecord = 4 + 1 + 24;
    if (uint64_t(count) * kMinRecord > indexSize)
        throw bad("entry count " + std::to_string(count) + " does not fit in the index");
    std::vector<uint8_t> index(static_cast<size_t>(indexSize));
    ReadAt(kHeaderSize, index);
    // The hash covers the index only. The entries' content is checked by zstd's own checksum when
    // ReadEntry decompresses it.
    if (crypto::Sha256Hex(index) != HexOf(h + 24, 32)) throw bad("index checksum mismatch");

    const uint64_t dataStart = kHeaderSize + indexSize;
    uint64_t pos = 0;
    // End of the space already taken. Because it starts behind the index and each offset must be
    // at or after it, one comparison rules out overlaps and enforces ascending order.
    uint64_t lastEnd = dataStart;
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // `pos` never passes indexSize, so this unsigned difference cannot wrap; each check here
        // and below must come before `pos` moves on.
        if (indexSize - pos < 4) throw bad("index ends inside entry " + std::to_string(i));
        uint32_t nameLen = U32(index.data() + pos);
        pos += 4;
        if (nameLen == 0 || nameLen > kMaxNameLength)
            throw bad("entry " + std::to_string(i) + " has a name of " + std::to_string(nameLen) + " bytes");
        if (indexSize - pos < uint64_t(nameLen) + 24) throw bad("index ends inside entry " + std::to_string(i));
        BundleEntryInfo e;
        e.name.assign(reinterpret_cast<const char*>(index.data() + pos), nameLen);
        pos += nameLen;
        if (e.name.find('\0') != std::string::npos) throw bad("entry " + std::to_string(i) + " name holds NUL");
        e.offset = U64(index.data() + pos);
        e.storedSize = U64(index.data() + pos + 8);
        e.size = U64(index.data() + pos + 16);
        pos += 24;
        const std::string which = "entry \"" + Printable(e.name) + "\"";
        if (e.size > kMaxEntrySize) throw bad(which + " size " + std::to_string(e.size) + " is over the limit");
        // An empty asset still has a zstd frame with a header, so a stored size of 0 is malformed
        // even when the size is 0.
        if (e.storedSize == 0 || e.storedSize > fileSize) throw bad(which + " stored size does not fit the file");
        if (e.offset < lastEnd) throw bad(which + " overlaps the index or the entry before it");
        // The offset is tested first so that the subtraction cannot wrap: in a file of 1000 bytes,
        // an entry at 900 may store up to 100.
        if (e.offset > fileSize || e.storedSize > fileSize - e.offset)
            throw bad(which + " runs past the end of the file");
        lastEnd = e.offset + e.storedSize;
        entries_.push_back(std::move(e));
    }
    if (pos != indexSize) throw bad("index has " + std::to_string(indexSize - pos) + " bytes after its last entry");
    // The map's keys are views into the names held by entries_, so it is filled only when that
    // vector has its final content. Moving or changing the entries later would leave the keys
    // dangling.
    byName_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!byName_.emplace(entries_[i].name, i).second)
            throw bad("entry \"" + Printable(entries_[i].name) + "\" appears twice");
}

// The pointer leads into entries_ and is valid as long as the reader; null for an unknown name.
const BundleEntryInfo* BundleReader::Find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

// The frame's own header is compared with the index before the output is allocated and anything is
// decompressed. The buffers are local and the context belongs to the thread, so concurrent calls
// share only the read source.
std::vector<uint8_t> BundleReader::ReadEntry(std::string_view name) const {
    const BundleEntryInfo* e = Find(name);
    if (!e) throw engine::ArgumentException("Bundle '" + origin_ + "' has no entry \"" + Printable(name) + "\"");
    auto damaged = [&](const std::string& what) {
        return BundleEntryDamagedException("Damaged entry \"" + Printable(e->name) + "\" in bundle '" + origin_ +
                                           "': " + what);
    };
    std::vector<uint8_t> stored(static_cast<size_t>(e->storedSize));
    ReadAt(e->offset, stored);
    // zstd answers 0 only for a complete header; a positive answer means that it needs more bytes,
    // so a cut-off frame fails here too. Skippable frames are refused by their type.
    ZSTD_frameHeader fh{};
    if (ZSTD_getFrameHeader(&fh, stored.data(), stored.size()) != 0 || fh.frameType != ZSTD_frame)
        throw damaged("not a zstd frame");
    // Without this flag zstd has no checksum to compare, and altered content could decompress
    // without an error.
    if (!fh.checksumFlag) throw damaged("frame carries no content checksum");
    // A frame that does not state its size reports the largest 64-bit value, which no entry within
    // the 1 GiB limit can equal, so it is refused as well.
    if (fh.frameContentSize != e->size) throw damaged("frame content size differs from the index");
    // The entry must be exactly one frame: ZSTD_decompressDCtx would go on to decode further
    // frames placed behind the first.
    size_t frameSize = ZSTD_findFrameCompressedSize(stored.data(), stored.size());
    if (ZSTD_isError(frameSize) || frameSize != stored.size()) throw damaged("frame does not fill the entry");
    std::vector<uint8_t> out(static_cast<size_t>(e->size));
    thread_local DCtx dctx;
    size_t got = ZSTD_decompressDCtx(dctx.ctx, out.data(), out.size(), stored.data(), stored.size());
    if (ZSTD_isError(got)) throw damaged(std::string(ZSTD_getErrorName(got)));
    if (got != out.size()) throw damaged("decompressed size differs from the index");
    return out;
}

// The limits on name and size are the reader's constants, so an entry accepted here passes the
// same limits in Parse.
void BundleWriter::Add(std::string name, std::vector<uint8_t> content) {
    if (name.empty() || name.size() > BundleReader::kMaxNameLength || name.find('\0') != std::string::npos)
        throw engine::ArgumentException("Bundle entry name \"" + Printable(name) + "\" is empty, too long or holds NUL");
    if (content.size() > BundleReader::kMaxEntrySize)
        throw engine::ArgumentException("Bundle entry \"" + name + "\" is over 1 GiB");
    for (auto& [n, c] : pending_)
        if (n == name) throw engine::ArgumentException("Bundle entry \"" + name + "\" added twice");
    pending_.emplace_back(std::move(name), std::move(content));
}

// Leaves the pending entries as they are, so a second call gives the same bytes.
std::vector<uint8_t> BundleWriter::Finish() const {
    std::vector<const std::pair<std::string, std::vector<uint8_t>>*> order;
    for (auto& p : pending_) order.push_back(&p);
    // Sorts pointers, which spares copying the contents. Names are unique, so the order is fully
    // determined and does not depend on the order of the Add calls.
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });

    // One context serves all entries: each ZSTD_compress2 call writes a complete frame and keeps
    // the parameters set here. The checksum and content size flags are what ReadEntry insists on.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (!cctx) throw engine::SystemException("zstd: out of memory");
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level_);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
    std::vector<std::vector<uint8_t>> frames;
    for (auto* p : order) {
        // The bound is zstd's worst case, so content that does not compress fits too; the buffer
        // is cut to the real length afterwards.
        std::vector<uint8_t> frame(ZSTD_compressBound(p->second.size()));
        size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), p->second.data(), p->second.size());
        if (ZSTD_isError(n)) {
            ZSTD_freeCCtx(cctx);
            throw engine::SystemException(std::string("zstd: ") + ZSTD_getErrorName(n));
        }
        frame.resize(n);
        frames.push_back(std::move(frame));
    }
    ZSTD_freeCCtx(cctx);

    // The index size is needed before the first record is written, since offsets count from the
    // start of the file. A single entry "a.txt" makes an index of 4 + 5 + 24 = 33 bytes, and its
    // frame starts at 56 + 33 = 89.
    uint64_t indexSize = 0;
    for (auto* p : order) indexSize += 4 + p->first.size() + 24;
    std::vector<uint8_t> index;
    index.reserve(static_cast<size_t>(indexSize));
    uint64_t offset = BundleReader::kHeaderSize + indexSize;
    for (size_t i = 0; i < order.size(); ++i) {
        Put32(index, static_cast<uint32_t>(order[i]->first.size()));
        index.insert(index.end(), order[i]->first.begin(), order[i]->first.end());
        Put64(index, offset);
        Put64(index, frames[i].size());
        Put64(index, order[i]->second.size());
        offset += frames[i].size();
    }
    std::vector<uint8_t> out;
    // After the loop `offset` is the end of the last frame, which is the size of the whole file.
    out.reserve(static_cast<size_t>(offset));
    for (char c : kMagic) out.push_back(static_cast<uint8_t>(c));
    Put32(out, BundleReader::kFormat);
    Put32(out, static_cast<uint32_t>(order.size()));
    Put32(out, 0);
    Put64(out, indexSize);
    // Must follow the last write to the index. The header written up to here has 24 bytes and the
    // digest adds 32, which makes kHeaderSize.
    auto digest = Unhex(crypto::Sha256Hex(index));
    out.insert(out.end(), digest.begin(), digest.end());
    out.insert(out.end(), index.begin(), index.end());
    for (auto& f : frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// The bundle is complete in memory before the file is touched, so a failure in Finish leaves an
// existing file as it was.
void BundleWriter::WriteTo(const std::filesystem::path& file) const {
    auto bytes = Finish();
    files::WriteFileAtomically(file.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace bundles
