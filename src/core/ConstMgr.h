#pragma once
// Folder, file-name and extension constants of the game module's files, and the shared empty arrays
// and wait object. Immutable; any thread.
#include <any>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Routine.h"

namespace Halcyra::Core {

class ConstMgr {
public:
    static constexpr const char* DLLSourceFolder = "HotCodeBuild/HotUpdateDlls/Android/";
    static constexpr const char* PdbSourceFolder = "Assets/HotUpdateResources/Main/Dll/Hidden~/";
    static constexpr const char* DLLBytesFolder = "Assets/HotUpdateResources/Main/Dll/";
    static constexpr const char* PdbBytesFolder = "Assets/HotUpdateResources/Main/Dll/";
    static constexpr const char* MainHotDLLName = "HotUpdate.dll";
    static constexpr const char* ExprFlag = "_expr";
    static constexpr const char* DLLExtension = ".dll";
    static constexpr const char* PdbExtension = ".pdb";
    static constexpr const char* BytesExtension = ".bytes";
    static constexpr float Bytes2Mb = 1.0f / 1048576.0f;
    // The one shared empty byte array / argument list.
    static const std::vector<uint8_t>& NullBytes();
    static const std::vector<std::any>& NullObjects();
    // One shared real-time wait of 0.001 s.
    static const std::shared_ptr<engine::WaitForSecondsRealtime>& WaitFor1Sec();
};

}  // namespace Halcyra::Core
