#include "hotload/DllMgr.h"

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
