/*
 * Keeps one process-wide byte total, shared by every engine and adjusted atomically from any
 * thread.
 */
#include "platform/engine/Memory.h"

namespace engine {
namespace {
std::atomic<int64_t> g_pressure{0};
}

void MemoryAccounting::AddMemoryPressure(int64_t bytes) { g_pressure.fetch_add(bytes, std::memory_order_relaxed); }
// Signed and not clamped: adding 100, then removing 150 leaves -50.
void MemoryAccounting::RemoveMemoryPressure(int64_t bytes) { g_pressure.fetch_sub(bytes, std::memory_order_relaxed); }
int64_t MemoryAccounting::MemoryPressure() { return g_pressure.load(std::memory_order_relaxed); }

}  // namespace engine
