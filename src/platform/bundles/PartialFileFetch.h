#pragma once
// One attempt at fetching a bundle file into its partial file in the cache ("<name>.part"): a
// transfer of the HTTP layer (http/Transfer.h) whose body goes into the file as it arrives, on the
// network thread. The downloader (UpdateOperations.h) makes one per attempt.
//
// The partial file holds `offset` bytes when the attempt starts (0: it is emptied); with offset > 0
// the request asks for the rest ("Range: bytes=<offset>-"). The answer must fit the file:
//   - 206: its Content-Range must read "bytes <first>-<last>/<total>" with first = offset,
//     first <= last < the manifest's size, and total = that size or "*"; the body is appended.
//     Anything else is refused: the attempt fails and the partial file is dropped (removed), so that
//     the next attempt fetches the whole file.
//   - 200: the whole body comes; the partial file starts over (emptied, a new digest).
//   - 416 (the server refuses the range): the attempt fails and the partial file is dropped.
//   - Another status of 400 or more: the attempt fails with the HTTP error; the body is not written.
//     Any other status: the attempt fails ("unexpected answer <status>").
//   - A body announced or growing past the manifest's size is cut off at once, and the partial file
//     dropped.
// Writes go to the file as they come (files::AppendableFile, no buffer of its own), so the bytes
// written can be read back at once through another handle: the digest (PartialFileHasher.h) reads them back on pool threads while
// the file grows; `hashAhead` is asked to queue that whenever kHashStep more bytes were written since
// the last time and the last one is done.
//
// The attempt succeeds when the body ended with the partial file holding exactly the manifest's size;
// it then still has to be verified (PackageCache::EnterVerified) before it enters the cache.
//
// Raises: engine::IOException from Open when the partial file cannot be opened (or emptied).
//
// Threads: made on the network thread (or any one thread, for tests); its hooks run on the network
// thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bundles/PartialFileHasher.h"
#include "platform/files/FileSystem.h"
#include "platform/http/Transfer.h"

namespace bundles {

// A Content-Range value "bytes <first>-<last>/<total>" (total -1 for "*"); none when it reads otherwise.
struct ContentRange {
    uint64_t first = 0;
    uint64_t last = 0;
    int64_t total = -1;
};
std::optional<ContentRange> ParseContentRange(std::string_view text);

class PartialFileFetch final : public http::Transfer {
public:
    static constexpr uint64_t kHashStep = uint64_t{4} << 20;
    // libcurl's receive buffer per transfer: bundles are large, and a larger buffer means fewer
    // reads, writes and calls for the same bytes.
    static constexpr long kReceiveBuffer = 512 * 1024;

    struct Result {
        engine::Status status;     // ok: the body arrived whole
        bool aborted = false;      // cancelled, or the HTTP driver went away
        bool dropped = false;      // the partial file was removed (the next attempt starts afresh)
        uint64_t written = 0;      // bytes in the partial file at the end
        // The digest of the partial file as written (none when the file was dropped).
        std::shared_ptr<PartialFileHasher> hasher;
    };
    struct Hooks {
        std::function<void(uint64_t written)> progress;  // after each chunk written
        std::function<void(const std::shared_ptr<PartialFileHasher>&, uint64_t bound)> hashAhead;
        std::function<void(Result)> done;                // once, at the end
    };

    // `inactivitySeconds` > 0: the connection must be made, and a byte arrive, within that time.
    // The partial file is in `fs`, which must outlive the fetch.
    static std::shared_ptr<PartialFileFetch> Open(files::FileSystem& fs, std::string url, std::filesystem::path partial, uint64_t offset,
                                                  uint64_t size, int inactivitySeconds, Hooks hooks);
    ~PartialFileFetch() override;

    uint64_t written() const { return written_; }

private:
    PartialFileFetch(files::FileSystem& fs, http::TransferOptions options, std::filesystem::path partial, uint64_t offset, uint64_t size,
                     Hooks hooks);
    engine::Status OnResponse(long status, int64_t contentLength) override;
    engine::Status OnData(std::span<const uint8_t> chunk) override;
    void OnEnd(http::TransferResult result) override;
    // Notes why the transfer stops (the result's status) and answers it as the callback's status.
    engine::Status Refuse(engine::Status::Kind kind, std::string why);
    void Close();

    files::FileSystem& fs_;
    std::filesystem::path partial_;
    uint64_t offset_;
    uint64_t size_;
    Hooks hooks_;
    std::unique_ptr<files::AppendableFile> out_;
    uint64_t written_ = 0;
    std::shared_ptr<PartialFileHasher> hasher_;
    engine::Status status_;  // why this side stopped the transfer
    bool drop_ = false;
    bool ignoreBody_ = false;
};

}  // namespace bundles
