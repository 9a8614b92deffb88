// libcrypto is initialised when the program starts, on the main thread, before any worker thread
// exists. Its exit handler (registered by that first initialisation) then runs after the thread
// pools have ended their threads, each of which frees its own libcrypto error state as it ends.
// Initialised first on a pool thread, libcrypto would register its handler after the pool: at exit it
// would drop its thread-local keys while pool threads still run, and their error states would be lost.
#include <openssl/crypto.h>

namespace crypto {
namespace {

[[maybe_unused]] const bool kLibraryStarted = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    return true;
}();

}  // namespace
}  // namespace crypto
