#pragma once
// Where the game module's code files and debug-symbol files live, and how a code file is encrypted.
#include <cstdint>
#include <string>
#include <vector>

namespace Halcyra::Core {

class DllMgr {
public:
    // name + ".bytes" (unless already there) in the resource package's code folder.
    static std::string GetDllInRuntimePath(std::string name);
    // name + ".dll" (unless already there) in the editor's build output.
    static std::string GetDllInEditorPath(std::string name);
    // name + ".pdb" + ".bytes" (each unless already there) in the resource package's code folder.
    static std::string GetPdbInRuntimePath(std::string name);
    // name + ".pdb" (unless already there) in the editor's hidden symbol folder.
    static std::string GetPdbInEditorPath(std::string name);

    // Replaces `source` by its AES-ECB/PKCS7 encryption with the UTF-8 bytes of `key`, the form in which
    // the module is stored (16 bytes longer when the length is already a multiple of 16). A key that is
    // not 16 characters long, or whose UTF-8 form is not 16, 24 or 32 bytes, raises
    // engine::InvalidOperationException and leaves `source` unchanged.
    static void SimulateEncryption(std::vector<uint8_t>& source, const std::string& key);

private:
    // The folder followed by the name; an absolute name stands for itself.
    static std::string Join(const char* folder, const std::string& name);
};

}  // namespace Halcyra::Core
