/*
 * Streams one HTTP body into a partial file, resuming where an earlier attempt stopped, and
 * decides at the end whether the file may be kept. Open builds the request; then OnResponse judges
 * the headers, OnData appends each chunk and OnEnd reports once through `done`. The callbacks
 * share `written_`, the file's length so far, `status_`, this side's reason for stopping, and
 * `drop_`, which makes OnEnd remove the file. A failure that leaves `drop_` unset keeps the bytes
 * for a later attempt.
 */
#include "platform/bundles/PartialFileFetch.h"

#include <charconv>
#include <exception>

#include "platform/base/Exception.h"

namespace bundles {
namespace {

std::string Bytes(uint64_t n) { return std::to_string(n) + " bytes"; }

// Takes a decimal number off the front of `s`. Signs, leading blanks and values too large for 64
// bits are refused, and `s` is then left as it was.
bool ReadNumber(std::string_view& s, uint64_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end == s.data()) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    return true;
}

}  // namespace

// "bytes 100-199/200" gives first 100, last 199 and total 200. The text must match to its last
// character.
std::optional<ContentRange> ParseContentRange(std::string_view s) {
    if (!s.starts_with("bytes ")) return std::nullopt;
    s.remove_prefix(6);
    ContentRange r;
    if (!ReadNumber(s, r.first) || !s.starts_with('-')) return std::nullopt;
    s.remove_prefix(1);
    if (!ReadNumber(s, r.last) || !s.starts_with('/') || r.last < r.first) return std::nullopt;
    s.remove_prefix(1);
    // An unknown total stays at -1.
    if (s == "*") return r;
    uint64_t total = 0;
    // `last` is the index of a byte, so the total must be greater: 199 needs at least 200. The
    // upper limit keeps the value within the signed field, where -1 means unknown.
    if (!ReadNumber(s, total) || !s.empty() || total <= r.last || total > uint64_t(INT64_MAX)) return std::nullopt;
    r.total = static_cast<int64_t>(total);
    return r;
}

std::shared_ptr<PartialFileFetch> PartialFileFetch::Open(files::FileSystem& fs, std::string url, std::filesystem::path partial,
                                                        uint64_t offset, uint64_t size, int inactivitySeconds, Hooks hooks) {
    http::TransferOptions o;
    o.url = std::move(url);
    o.receiveBufferBytes = kReceiveBuffer;
    // With 1000 bytes present the request asks for "bytes=1000-". At offset 0 no range is sent and
    // the whole file is expected.
    if (offset > 0) o.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    if (inactivitySeconds > 0) {
        o.connectTimeoutMs = static_cast<long>(inactivitySeconds) * 1000;
        o.lowSpeedLimit = 1;
        o.lowSpeedTime = inactivitySeconds;
    }
    return std::shared_ptr<PartialFileFetch>(
        new PartialFileFetch(fs, std::move(o), std::move(partial), offset, size, std::move(hooks)));
}

PartialFileFetch::PartialFileFetch(files::FileSystem& fs, http::TransferOptions options, std::filesystem::path partial, uint64_t offset,
                                   uint64_t size, Hooks hooks)
    : Transfer(std::move(options)), fs_(fs), partial_(std::move(partial)), offset_(offset), size_(size), hooks_(std::move(hooks)) {
    // Appending: the bytes already there stay, and the new digest reads them back as well.
    out_ = fs_.OpenForAppending(partial_, offset_ == 0);
    written_ = offset_;
    hasher_ = std::make_shared<PartialFileHasher>(fs_, partial_);
}

// Covers a fetch that is destroyed without reaching OnEnd; after OnEnd this does nothing.
PartialFileFetch::~PartialFileFetch() { Close(); }

void PartialFileFetch::Close() {
    if (!out_) return;
    // A failed close can mean lost bytes, so it counts as a failure, but it does not replace an
    // earlier reason.
    if (auto ec = out_->Close(); ec && status_.ok())
        status_ = engine::Status::Error(engine::Status::Kind::Io, "cannot write the partial file: " + ec.message());
    out_.reset();
}

engine::Status PartialFileFetch::Refuse(engine::Status::Kind kind, std::string why) {
    status_ = engine::Status::Error(kind, std::move(why));
    return status_;
}

engine::Status PartialFileFetch::OnResponse(long status, int64_t contentLength) {
    using Kind = engine::Status::Kind;
    if (status == 416) {
        drop_ = true;
        return Refuse(Kind::Http, "the server refused the range request from byte " + std::to_string(offset_) + " (416)");
    }
    if (status >= 400) {
        ignoreBody_ = true;  // the transfer ends with its HTTP error
        return {};
    }
    if (status != 200 && status != 206) return Refuse(Kind::Http, "unexpected answer " + std::to_string(status));
    if (status == 206) {
        auto text = ResponseHeader("Content-Range");
        auto range = text ? ParseContentRange(*text) : std::nullopt;
        // With 400 of 1000 bytes present, "bytes 400-999/1000" fits. A range ending earlier, such
        // as 400-699, passes too, and OnEnd then finds the body short. The sign is tested before
        // the cast, as -1 would turn into a huge number.
        bool fits = range && range->first == written_ && range->last < size_ &&
                    (range->total < 0 || static_cast<uint64_t>(range->total) == size_);
        if (!fits) {
            drop_ = true;
            return Refuse(Kind::InvalidData, "the server answered the range request from byte " + std::to_string(written_) +
                                                 " with \"" + (text ? *text : std::string()) + "\"");
        }
    } else if (written_ > 0) {
        // The server ignored the range: the whole body comes again, the partial file starts over.
        if (auto ec = out_->Truncate()) return Refuse(Kind::Io, "cannot restart the partial file: " + ec.message());
        written_ = 0;
        hasher_ = std::make_shared<PartialFileHasher>(fs_, partial_);
    }
    // A negative length means none was announced, and the check in OnData then has to catch the
    // excess. With 400 bytes present and a size of 1000, an announced 700 would make 1100 and is
    // refused before anything is written.
    if (contentLength >= 0 && written_ + static_cast<uint64_t>(contentLength) > size_) {
        drop_ = true;
        return Refuse(Kind::InvalidData, "the server announces " + Bytes(static_cast<uint64_t>(contentLength)) + " from byte " +
                                             std::to_string(written_) + ", more than the manifest's " + Bytes(size_));
    }
    return {};
}

engine::Status PartialFileFetch::OnData(std::span<const uint8_t> chunk) {
    using Kind = engine::Status::Kind;
    if (ignoreBody_) return {};
    // Tested before the write, so the file never grows past `size_`.
    if (written_ + chunk.size() > size_) {
        drop_ = true;
        return Refuse(Kind::InvalidData, "the body is longer than the manifest's " + Bytes(size_));
    }
    if (auto ec = out_->Append(chunk)) return Refuse(Kind::Io, "cannot write the partial file: " + ec.message());
    written_ += chunk.size();
    if (hooks_.progress) hooks_.progress(written_);
    // `queuedUpTo` starts at 0 even when resuming: a fetch that begins at 10 MiB queues hashing
    // with its first chunk, which also covers the old bytes.
    if (hooks_.hashAhead && !hasher_->queued && written_ >= hasher_->queuedUpTo + kHashStep) {
        // Set before the hook runs, because the worker may finish and clear the flag before the
        // hook returns.
        hasher_->queued = true;
        hasher_->queuedUpTo = written_;
        hooks_.hashAhead(hasher_, written_);
    }
    return {};
}

void PartialFileFetch::OnEnd(http::TransferResult result) {
    // Closed before `status_` is read, since closing can still fail, and before the file may be
    // removed.
    Close();
    Result r;
    r.aborted = result.aborted;
    using Kind = engine::Status::Kind;
    // This side's own reason comes first, then the transfer's error, and the length is compared
    // only when neither exists.
    r.status = status_;
    if (r.status.ok() && (result.networkError || result.httpError))
        r.status = engine::Status::Error(result.httpError ? Kind::Http : Kind::Network, result.error);
    // A refused range, also one answered without a body (OnResponse never saw it).
    if (result.httpError && result.response.status == 416 && offset_ > 0) drop_ = true;
    // A short body, say 600 of 1000 bytes, fails without dropping the file, so the next attempt
    // can ask for the rest.
    if (r.status.ok() && written_ != size_)
        r.status = engine::Status::Error(Kind::Network, "the body ended after " + Bytes(written_) + " of " + Bytes(size_));
    if (drop_) {
        files::RemoveQuietly(fs_, partial_);  // one that stays is checked before it counts
        written_ = 0;
        r.dropped = true;
    } else {
        r.hasher = hasher_;
    }
    r.written = written_;
    hasher_.reset();
    // Called last, when the file is closed or removed, so the receiver can start another attempt
    // on the same path.
    if (hooks_.done) hooks_.done(std::move(r));
}

}  // namespace bundles
