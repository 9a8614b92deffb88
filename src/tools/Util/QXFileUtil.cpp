#include "tools/Util/QXFileUtil.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"

namespace fs = std::filesystem;

namespace Quorvex::Editor::Core::Android::Util {

// A folder at the path, or a path that cannot be queried, also gives false.
bool QXFileUtil::FileExist(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void QXFileUtil::CopyFile(const std::string& sourcePath, const std::string& targetPath, bool isOverwrite) {
    fs::path folder = fs::path(targetPath).parent_path();
    // "a.gradle" has an empty parent and is refused; "out/a.gradle" gives "out".
    if (folder.empty()) throw engine::ArgumentException("The target path '" + targetPath + "' has no folder part.");
    if (!FileExist(folder.string())) CreateDirIfNoExists(folder.string());
    if (!FileExist(sourcePath)) throw engine::FileNotFoundException("Could not find file '" + sourcePath + "'.");
    std::error_code ec;
    // Tested ahead of the copy so that an existing target gets its own clear message.
    if (!isOverwrite && fs::exists(targetPath, ec)) {
        throw engine::IOException("The file '" + targetPath + "' already exists.");
    }
    auto options = isOverwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    if (!fs::copy_file(sourcePath, targetPath, options, ec) || ec) {
        throw engine::IOException("Could not copy '" + sourcePath + "' to '" + targetPath + "': " + ec.message());
    }
}

void QXFileUtil::CreateDirIfNoExists(const std::string& path) {
    if (FileExist(path)) return;
    std::error_code ec;
    // Returns false without an error when the folder already exists, so only the error code tells
    // a failure.
    fs::create_directories(path, ec);
    if (ec) throw engine::IOException("Could not create the folder '" + path + "': " + ec.message());
}

std::vector<std::string> QXFileUtil::GetAllFilePath(const std::string& dirPath, const std::string& subStr) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(dirPath, ec)) return out;
    // An error while walking ends the loop, and the files found up to then are still returned.
    for (auto it = fs::recursive_directory_iterator(dirPath, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        // Only the last path part is tested, so "gradle/a.txt" does not match "gradle"; an empty
        // subStr matches every file.
        if (it->path().filename().string().find(subStr) == std::string::npos) continue;
        out.push_back(it->path().generic_string());
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::unique_ptr<xml::Document> QXFileUtil::GetXmlDocument(const std::string& path) {
    try {
        return xml::Document::LoadFile(path, engine::CurrentFiles());
    } catch (const std::exception& e) {
        engine::Debug::Log(std::string("XML Exception: ") + e.what());
        return nullptr;
    }
}

}  // namespace Quorvex::Editor::Core::Android::Util
