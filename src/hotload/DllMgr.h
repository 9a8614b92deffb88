#pragma once
// Where the game module's code files and debug-symbol files live, and how a code file is encrypted.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tasks/Task.h"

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

    // The code file's bytes. editor: the file at GetDllInEditorPath(name) (absent when it cannot be
    // read; the read error is logged); player: the raw bytes of the text asset GetDllInRuntimePath(name)
    // of the main package, loaded through AssetMgr's loading queue. A missing file or asset fails the
    // task with engine::FileNotFoundException "DLL not found in: <path>". Main thread; resumes there.
    static tasks::Task<std::optional<std::vector<uint8_t>>> GetDllBytes(std::string name, bool editor);
    // The same bytes without a copy for the caller: shared, and never to be changed (player: the
    // cached text asset's own bytes, kept alive by the result; editor: the file's, null when it cannot
    // be read). GetDllBytes is a copy of these. Same errors, threads and queue.
    static tasks::Task<std::shared_ptr<const std::vector<uint8_t>>> GetDllBuffer(std::string name, bool editor);
    // The debug-symbol file's bytes. editor: the file at GetPdbInEditorPath(name), valid when it exists
    // and the seconds component of (code file's last write time - symbol file's) is at most 29
    // (PdbIsValid), else the task fails with engine::InvalidOperationException "Pdb is invalid";
    // player: the text asset GetPdbInRuntimePath(name) as in GetDllBytes, missing: FileNotFoundException
    // "Pdb not found in: <path>".
    static tasks::Task<std::optional<std::vector<uint8_t>>> GetPdbBytes(std::string name, bool editor);
    // The symbol-file rule on two last write times: the whole-seconds part of their difference within
    // its minute (-59 to 59, negative when the symbol file is newer), not the total, is at most 29.
    static bool PdbIsValid(std::chrono::nanoseconds dllMinusPdb);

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
