#include "tools/TextureProcessRecordManager.h"

#include <ctime>

#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "platform/files/FileSystem.h"

namespace {

// The file's layout: records by value, in field order.
struct RecordFile {
    std::vector<TextureProcessRecord> records;
    JSON_FIELDS(records)
};

// Path and platform together are the key, compared exactly and with case: the same path under two
// platforms has two separate records.
bool Matches(const TextureProcessRecord& r, const std::string& path, const std::string& platform) {
    return r.texturePath == path && r.platform == platform;
}

std::string ReadWholeFile(files::FileSystem& files, const std::string& path) {
    try {
        return files.ReadText(path);
    } catch (engine::FileNotFoundException&) {
        throw engine::IOException("Could not open '" + path + "' for reading.");
    } catch (engine::IOException&) {
        throw engine::IOException("Could not read '" + path + "'.");
    }
}

}  // namespace

TextureProcessRecord::TextureProcessRecord(std::string path, std::string platform_, bool processed)
    : texturePath(std::move(path)),
      platform(std::move(platform_)),
      isProcessed(processed),
      lastProcessTime(TextureProcessRecordManager::Now()) {}

std::string TextureProcessRecordData::ToJson() const {
    RecordFile file;
    file.records.reserve(records.size());
    for (const auto& r : records) {
        // The file holds records by value, so a null pointer has no form there and is dropped:
        // three entries with one null are written as two.
        if (r) file.records.push_back(*r);
    }
    return json::FieldUtility::ToJson(file, true);
}

std::optional<TextureProcessRecordData> TextureProcessRecordData::FromJson(const std::string& text) {
    auto file = json::FieldUtility::FromJson<RecordFile>(text);
    // Blank or "null" text counts as an empty list in LoadRecords, not as a failure, so it causes
    // no backup.
    if (!file) return std::nullopt;
    TextureProcessRecordData data;
    data.records.reserve(file->records.size());
    for (auto& r : file->records) data.records.push_back(std::make_shared<TextureProcessRecord>(std::move(r)));
    return data;
}

std::string TextureProcessRecordManager::Now() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The format gives 19 characters for a four-digit year, 20 with the terminator, so 32 bytes
    // leave room.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

// The cached records of the current engine's data folder.
struct TextureProcessRecordManager::State : engine::Service {
    std::optional<TextureProcessRecordData> data;
    // The file on disk could not be read or parsed; it is kept as ".bak" before being replaced.
    bool keepUnreadableFile = false;
};

TextureProcessRecordManager::State& TextureProcessRecordManager::state() {
    return engine::Current().GetService<State>();
}

std::string TextureProcessRecordManager::RecordFilePath() {
    return (engine::Current().persistentDataPath() / "TextureProcessRecords.json").string();
}

void TextureProcessRecordManager::EnsureLoaded() {
    if (!state().data) LoadRecords();
}

void TextureProcessRecordManager::LoadRecords() {
    const std::string path = RecordFilePath();
    state().keepUnreadableFile = false;
    files::FileSystem& files = engine::CurrentFiles();
    if (!files.Exists(path)) {
        state().data = TextureProcessRecordData();
        return;
    }
    try {
        auto parsed = TextureProcessRecordData::FromJson(ReadWholeFile(files, path));
        state().data = parsed ? std::move(*parsed) : TextureProcessRecordData();
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("加载纹理处理记录失败: ") + e.what());
        state().data = TextureProcessRecordData();
        state().keepUnreadableFile = true;
    }
}

void TextureProcessRecordManager::SaveRecords() {
    if (!state().data) return;
    const std::string path = RecordFilePath();
    try {
        const std::string text = state().data->ToJson();
        files::FileSystem& files = engine::CurrentFiles();
        if (state().keepUnreadableFile && files.Exists(path)) {
            try {
                files.WriteAtomically(path + ".bak", files.ReadText(path));
            } catch (const std::exception& e) {
                throw engine::IOException("Could not keep the unreadable record file as '" + path + ".bak': " + e.what());
            }
        }
        files.WriteAtomically(path, text);
        state().keepUnreadableFile = false;
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("保存纹理处理记录失败: ") + e.what());
    }
}

bool TextureProcessRecordManager::IsTextureProcessed(const std::string& texturePath, const std::string& platform) {
    EnsureLoaded();
    for (const auto& r : state().data->records) {
        if (r && Matches(*r, texturePath, platform)) return r->isProcessed;
    }
    return false;
}

void TextureProcessRecordManager::MarkTextureAsProcessed(const std::string& texturePath, const std::string& platform) {
    EnsureLoaded();
    bool found = false;
    for (const auto& r : state().data->records) {
        if (r && Matches(*r, texturePath, platform)) {
            r->isProcessed = true;
            r->lastProcessTime = Now();
            found = true;
            break;
        }
    }
    if (!found) state().data->records.push_back(std::make_shared<TextureProcessRecord>(texturePath, platform, true));
    SaveRecords();
}

void TextureProcessRecordManager::RemoveRecord(const std::string& texturePath, const std::string& platform) {
    EnsureLoaded();
    auto& records = state().data->records;
    for (size_t i = records.size(); i-- > 0;) {
        if (records[i] && Matches(*records[i], texturePath, platform)) records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
    }
    SaveRecords();
}

void TextureProcessRecordManager::ClearAllRecords() {
    state().data = TextureProcessRecordData();
    SaveRecords();
}

int TextureProcessRecordManager::GetRecordCount() {
    EnsureLoaded();
    return static_cast<int>(state().data->records.size());
}

std::vector<std::shared_ptr<TextureProcessRecord>> TextureProcessRecordManager::GetAllRecords() {
    EnsureLoaded();
    return state().data->records;
}
