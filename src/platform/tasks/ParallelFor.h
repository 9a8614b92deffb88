#pragma once
// Runs a body over the indices 0 .. count-1 on the calling thread and on idle workers of the workers
// it is given (an engine's, tasks::WorkersOf), and returns when every index has run.
//
// The caller claims indices like a worker does, so the call finishes also when every worker is busy
// (or when it is itself made from a worker): no index waits for a worker that is not coming. A worker
// that starts after the last index was claimed does nothing. Each index runs exactly once.
//
// Raises the first exception a body raised, after every claimed index has finished; indices not yet
// claimed when a body raised are skipped.
//
// Threads: any thread. The body runs on several threads at once, so it may only touch what its index
// owns (or what is read-only for the call).
#include <cstddef>
#include <functional>

#include "platform/engine/Workers.h"

namespace tasks {

// Runs body(i) for each i in [0, count), on the caller and at most `helpers` jobs queued on `workers`.
void ParallelFor(engine::IWorkers& workers, size_t count, unsigned helpers, const std::function<void(size_t)>& body);

// Splits the byte range [0, bytes) into consecutive parts and runs body(offset, length) for each,
// through ParallelFor. A range shorter than two parts of kMinRangePart bytes is one part, run on the
// caller; longer ones get up to kMaxRangeParts parts. Every part but the last starts and ends on a
// multiple of `align` (a power of two).
inline constexpr size_t kMinRangePart = size_t{2} << 20;
inline constexpr unsigned kMaxRangeParts = 8;
void ParallelRanges(engine::IWorkers& workers, size_t bytes, size_t align,
                    const std::function<void(size_t offset, size_t length)>& body);

}  // namespace tasks
