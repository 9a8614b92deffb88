/*
 * Computes SHA-256 digests as lower-case hex through OpenSSL's EVP interface. A Sha256 object owns
 * one digest context: Update may be called repeatedly with successive pieces, and FinishHex closes
 * the message. The free functions wrap that sequence for a byte range, a text or a whole file, and
 * IsSha256Hex checks text for the same form.
 */
#include "platform/crypto/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "platform/base/Exception.h"

namespace crypto {
namespace {

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

void Init(EVP_MD_CTX* ctx) {
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        throw engine::CryptographicException("SHA-256: digest initialisation failed");
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw engine::CryptographicException("SHA-256: out of memory");
    Init(Ctx(ctx_));
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(ctx_)); }

void Sha256::Update(std::span<const uint8_t> data) {
    if (data.empty()) return;
    if (EVP_DigestUpdate(Ctx(ctx_), data.data(), data.size()) != 1)
        throw engine::CryptographicException("SHA-256: digest update failed");
}

void Sha256::Update(std::string_view text) {
    Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string Sha256::FinishHex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(Ctx(ctx_), md, &len) != 1)
        throw engine::CryptographicException("SHA-256: digest finalisation failed");
    // Finalising uses up the context, so it is set up again here and the next Update begins a new
    // message.
    Init(Ctx(ctx_));
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0x3a becomes "3a".
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

std::string Sha256Hex(std::span<const uint8_t> data) {
    Sha256 h;
    h.Update(data);
    return h.FinishHex();
}

std::string Sha256Hex(std::string_view text) {
    Sha256 h;
    h.Update(text);
    return h.FinishHex();
}

// Reads in blocks of 1 MiB, so memory use does not grow with the file. An empty file yields the
// digest of no bytes.
std::string Sha256OfFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw engine::IOException("Cannot read '" + file.string() + "': " + std::strerror(errno));
    Sha256 h;
    std::vector<uint8_t> block(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno before the message is built.
            int err = errno;
            ::close(fd);
            throw engine::IOException("Cannot read '" + file.string() + "': " + std::strerror(err));
        }
        if (n == 0) break;
        h.Update(std::span<const uint8_t>(block.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
    return h.FinishHex();
}

// Upper-case digits are refused, so accepted text can be compared directly with what FinishHex
// returns.
bool IsSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace crypto
