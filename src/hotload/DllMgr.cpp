#include "hotload/DllMgr.h"

#include <filesystem>
#include <system_error>

#include "assets/AssetMgr.h"
#include "core/ConstMgr.h"
#include "core/FileMgr.h"
#include "core/Tools.h"
#include "hotload/CryptoMgr.h"
#include "platform/text/Utf8.h"

namespace Halcyra::Core {

std::string DllMgr::Join(const char* folder, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return std::string(folder) + name;
}

std::string DllMgr::GetDllInRuntimePath(std::string name) {
    Tools::EnsureEndWith(name, ConstMgr::BytesExtension);
    return Join(ConstMgr::DLLBytesFolder, name);
}

std::string DllMgr::GetDllInEditorPath(std::string name) {
    Tools::EnsureEndWith(name, ConstMgr::DLLExtension);
    return Join(ConstMgr::DLLSourceFolder, name);
}

std::string DllMgr::GetPdbInRuntimePath(std::string name) {
    Tools::EnsureEndWith(name, ConstMgr::PdbExtension);
    Tools::EnsureEndWith(name, ConstMgr::BytesExtension);
    return Join(ConstMgr::PdbBytesFolder, name);
}

std::string DllMgr::GetPdbInEditorPath(std::string name) {
    Tools::EnsureEndWith(name, ConstMgr::PdbExtension);
    return Join(ConstMgr::PdbSourceFolder, name);
}

namespace {

// The bytes of a text asset of the main package, through the loading queue, as the asset holds them
// (a text asset never changes its bytes; the result keeps the asset alive); null when missing.
tasks::Task<std::shared_ptr<const std::vector<uint8_t>>> TextAssetBuffer(std::string path) {
    std::shared_ptr<engine::TextAsset> asset = co_await AssetMgr::LoadAsync<engine::TextAsset>(path);
    if (!asset) co_return nullptr;
    const std::vector<uint8_t>* bytes = &asset->bytes();
    co_return std::shared_ptr<const std::vector<uint8_t>>(std::move(asset), bytes);
}

// A copy of shared bytes for a caller that owns its array (the shared ones must not change); none
// for none.
std::optional<std::vector<uint8_t>> CopyOf(const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    return *bytes;
}

tasks::Task<std::optional<std::vector<uint8_t>>> TextAssetBytes(std::string path) {
    co_return CopyOf(co_await TextAssetBuffer(std::move(path)));
}

}  // namespace

tasks::Task<std::shared_ptr<const std::vector<uint8_t>>> DllMgr::GetDllBuffer(std::string name, bool editor) {
    if (editor) {
        const std::string path = GetDllInEditorPath(std::move(name));
        if (!FileMgr::HasFile(path)) throw engine::FileNotFoundException("DLL not found in: " + path);
        std::optional<std::vector<uint8_t>> bytes = FileMgr::FileToBytes(path);
        if (!bytes) co_return nullptr;
        co_return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    }
    const std::string path = GetDllInRuntimePath(std::move(name));
    auto bytes = co_await TextAssetBuffer(path);
    if (!bytes) throw engine::FileNotFoundException("DLL not found in: " + path);
    co_return bytes;
}

tasks::Task<std::optional<std::vector<uint8_t>>> DllMgr::GetDllBytes(std::string name, bool editor) {
    co_return CopyOf(co_await GetDllBuffer(std::move(name), editor));
}

bool DllMgr::PdbIsValid(std::chrono::nanoseconds dllMinusPdb) {
    // Whole seconds truncated towards zero, then their remainder within the minute (sign kept).
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(dllMinusPdb).count() % 60;
    return seconds <= 29;
}

tasks::Task<std::optional<std::vector<uint8_t>>> DllMgr::GetPdbBytes(std::string name, bool editor) {
    if (editor) {
        const std::string dllPath = GetDllInEditorPath(name);
        const std::string pdbPath = GetPdbInEditorPath(name);
        bool valid = false;
        if (FileMgr::HasFile(pdbPath)) {
            // The time rule compares the two files; a code file that is not there has no time to
            // compare, so only a symbol file beside a code file can fail it.
            if (!FileMgr::HasFile(dllPath)) {
                valid = true;
            } else {
                std::error_code dllError, pdbError;
                auto dllTime = std::filesystem::last_write_time(dllPath, dllError);
                auto pdbTime = std::filesystem::last_write_time(pdbPath, pdbError);
                if (!dllError && !pdbError)
                    valid = PdbIsValid(std::chrono::duration_cast<std::chrono::nanoseconds>(dllTime - pdbTime));
            }
        }
        if (!valid) throw engine::InvalidOperationException("Pdb is invalid");
        co_return FileMgr::FileToBytes(pdbPath);
    }
    const std::string path = GetPdbInRuntimePath(std::move(name));
    auto bytes = co_await TextAssetBytes(path);
    if (!bytes) throw engine::FileNotFoundException("Pdb not found in: " + path);
    co_return bytes;
}

void DllMgr::SimulateEncryption(std::vector<uint8_t>& source, const std::string& key) {
    if (text::Utf16Length(key) != 16) throw engine::InvalidOperationException("key to encrypt has to be length of 16");
    // Sixteen characters are 16 to 64 bytes in UTF-8; AES takes only 16, 24 or 32 and would answer
    // any other length with an empty array, which must not replace the caller's bytes.
    const size_t keyBytes = key.size();
    if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)
        throw engine::InvalidOperationException("key to encrypt has to be 16, 24 or 32 bytes in UTF-8, not " +
                                                std::to_string(keyBytes));
    source = CryptoMgr::AesEncrypt(source, key, CipherMode::ECB, PaddingMode::PKCS7);
}

}  // namespace Halcyra::Core
