#pragma once
// The device's persistent key-value settings: ints, floats and strings in one SQLite file.
//
// The file is opened on first use (so a run that stops early writes nothing), every write goes to
// disk at once, and a file that exists but cannot be used as a store raises an IOException naming
// it; such a file is never truncated or replaced.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace engine {

// The store's file name in the data folder.
inline constexpr const char* kSettingsFileName = "settings.sqlite";

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& file() const { return file_; }

    bool HasKey(const std::string& key);
    int GetInt(const std::string& key, int defaultValue = 0);
    float GetFloat(const std::string& key, float defaultValue = 0.0f);
    std::string GetString(const std::string& key, const std::string& defaultValue = "");
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    void SetString(const std::string& key, const std::string& value);
    void DeleteKey(const std::string& key);
    void DeleteAll();
    void Save() {}  // writes are already on disk
    // Opens the file now instead of on first use (making it, and its folder, when missing); raises
    // IOException as the first use would.
    void Open();

private:
    enum class Kind { Int = 1, Float = 2, String = 3 };
    struct Value {
        Kind kind;
        long long i = 0;
        double f = 0;
        std::string s;
    };
    void OpenLocked();
    std::optional<Value> Read(const std::string& key);
    void Write(const std::string& key, const Value& v);
    [[noreturn]] void Fail(const std::string& what);

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace engine
