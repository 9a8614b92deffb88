#pragma once
// File helpers of the Android build tooling.
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/Xml.h"

namespace Quorvex::Editor::Core::Android::Util {

class QXFileUtil {
public:
    QXFileUtil() = default;

    // Whether a regular file exists at `path`.
    static bool FileExist(const std::string& path);
    // Copies `sourcePath` to `targetPath`, creating the target's folder (and its parents) unless a file
    // of that name exists. Raises engine::ArgumentException for a target without a folder part,
    // engine::FileNotFoundException for a missing source and engine::IOException when the target
    // exists and `isOverwrite` is false, or the copy fails.
    static void CopyFile(const std::string& sourcePath, const std::string& targetPath, bool isOverwrite);
    // Creates the folder `path` with any missing parents, unless a file exists there.
    static void CreateDirIfNoExists(const std::string& path);
    // Files anywhere under `dirPath` whose file names contain `subStr` (ordinal), as "/"-separated
    // paths that start with `dirPath`, sorted. A missing folder gives an empty list.
    static std::vector<std::string> GetAllFilePath(const std::string& dirPath, const std::string& subStr);
    // Loads the XML file at `path`; on any error logs "XML Exception: " + the reason and returns null.
    static std::unique_ptr<xml::Document> GetXmlDocument(const std::string& path);
};

}  // namespace Quorvex::Editor::Core::Android::Util
