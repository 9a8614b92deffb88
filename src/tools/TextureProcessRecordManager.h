#pragma once
// Records of which textures have been processed for which platform, kept in
// "TextureProcessRecords.json" in the application's data folder and cached in memory after the first
// load (the cache belongs to the engine whose data folder it read: an engine service). Every change is written back at once, atomically (a temporary file renamed over the old one).
//
// A record file that cannot be read or parsed gives an empty list and an error line; before the next
// save replaces it, the unreadable file is copied beside it with a ".bak" suffix.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

class TextureProcessRecord {
public:
    std::string texturePath;
    std::string platform;
    bool isProcessed = false;
    std::string lastProcessTime;  // local time, "yyyy-MM-dd HH:mm:ss"

    TextureProcessRecord() = default;
    // Marks the record with the current local time.
    TextureProcessRecord(std::string path, std::string platform, bool processed);

    JSON_FIELDS(texturePath, platform, isProcessed, lastProcessTime)
};

// The file's root. Records are shared objects so that the lists handed out name the cached ones.
class TextureProcessRecordData {
public:
    std::vector<std::shared_ptr<TextureProcessRecord>> records;

    // Pretty-printed JSON text {"records": [...]}; and back (nothing for blank or "null" text).
    // FromJson raises json::JsonException for malformed text.
    std::string ToJson() const;
    static std::optional<TextureProcessRecordData> FromJson(const std::string& text);
};

class TextureProcessRecordManager {
public:
    static void LoadRecords();
    // Writes the cached records; before any load there is nothing to write and the file is left as is.
    static void SaveRecords();
    static bool IsTextureProcessed(const std::string& texturePath, const std::string& platform);
    static void MarkTextureAsProcessed(const std::string& texturePath, const std::string& platform);
    static void RemoveRecord(const std::string& texturePath, const std::string& platform);
    static void ClearAllRecords();
    static int GetRecordCount();
    // The cached record objects themselves, in a new list.
    static std::vector<std::shared_ptr<TextureProcessRecord>> GetAllRecords();

    // Local time in the records' format.
    static std::string Now();

private:
    static std::string RecordFilePath();
    static void EnsureLoaded();

    struct State;
    static State& state();
};
