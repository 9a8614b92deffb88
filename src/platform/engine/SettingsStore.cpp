/*
 * Keeps typed settings as rows of one SQLite table, each row holding a key, the kind of its value
 * and the value. The public calls that reach the database take the mutex first and then work
 * through OpenLocked, Read and Write, which expect it to be held. The mutex is not recursive, so
 * those helpers must not call a public method that locks. The connection is made by whichever call
 * comes first and stays until the destructor; a failed opening leaves none, so the next call tries
 * again.
 */
#include "platform/engine/SettingsStore.h"

#include <sqlite3.h>

#include "platform/base/Exception.h"

namespace engine {
namespace {

// Finalizes the statement on every way out, including a throw from Fail. The database handle
// cannot be closed properly while statements are still alive.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

SettingsStore::~SettingsStore() {
    if (db_) sqlite3_close(db_);
}

// SQLite's message is copied into the exception text before the throw unwinds the caller's Stmt,
// whose finalizing could change it.
void SettingsStore::Fail(const std::string& what) {
    std::string msg = "settings store " + file_.string() + ": " + what;
    if (db_) msg += ": " + std::string(sqlite3_errmsg(db_));
    throw IOException(msg);
}

void SettingsStore::Open() {
    std::lock_guard lock(mutex_);
    OpenLocked();
}

void SettingsStore::OpenLocked() {
    if (db_) return;
    std::error_code ec;
    // A bare file name has an empty parent path, which create_directories would report as an
    // error.
    if (!file_.parent_path().empty()) std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec) throw IOException("settings store " + file_.string() + ": cannot create folder: " + ec.message());
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file_.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. It carries the error text, so
        // the text is copied before the handle is closed.
        std::string err = db ? sqlite3_errmsg(db) : "out of memory";
        if (db) sqlite3_close(db);
        throw IOException("settings store " + file_.string() + ": cannot open: " + err);
    }
    db_ = db;
    // When another connection holds the file's lock, a statement waits up to 2 seconds before it
    // fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    // A file that is not a database fails here, before anything is written to it.
    char* errmsg = nullptr;
    rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &errmsg);
    if (rc != SQLITE_OK) {
        std::string err = errmsg ? errmsg : "unknown error";
        sqlite3_free(errmsg);
        sqlite3_close(db_);
        // A null handle marks the store as not open, so a later call opens it afresh and the
        // destructor does not close it twice.
        db_ = nullptr;
        throw IOException("settings store " + file_.string() + " is not a usable settings database: " + err);
    }
    // The value column has no declared type, so SQLite keeps each value as it was bound instead of
    // converting it.
    rc = sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value)",
                      nullptr, nullptr, &errmsg);
    if (rc != SQLITE_OK) {
        std::string err = errmsg ? errmsg : "unknown error";
        sqlite3_free(errmsg);
        sqlite3_close(db_);
        db_ = nullptr;
        throw IOException("settings store " + file_.string() + ": cannot prepare table: " + err);
    }
}

std::optional<SettingsStore::Value> SettingsStore::Read(const std::string& key) {
    OpenLocked();
    Stmt st;
    if (sqlite3_prepare_v2(db_, "SELECT kind, value FROM settings WHERE key = ?1", -1, &st.s, nullptr) != SQLITE_OK)
        Fail("read failed");
    sqlite3_bind_text(st.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.s);
    // No row means the key is absent, which is no error; the getters then give their default.
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) Fail("read failed");
    Value v;
    v.kind = static_cast<Kind>(sqlite3_column_int(st.s, 0));
    // The value is fetched in all three forms and SQLite converts as needed; only the one that
    // matches kind means anything. Text comes last because asking for it may convert the column in
    // place.
    v.i = sqlite3_column_int64(st.s, 1);
    v.f = sqlite3_column_double(st.s, 1);
    if (auto* t = sqlite3_column_text(st.s, 1)) v.s = reinterpret_cast<const char*>(t);
    return v;
}

// Replaces the whole row, so a key has one kind at a time: after SetInt("a", 1) and SetString("a",
// "x"), GetInt("a", 5) finds kind String and returns 5.
void SettingsStore::Write(const std::string& key, const Value& v) {
    OpenLocked();
    Stmt st;
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (key, kind, value) VALUES (?1, ?2, ?3)", -1, &st.s,
                           nullptr) != SQLITE_OK)
        Fail("write failed");
    sqlite3_bind_text(st.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st.s, 2, static_cast<int>(v.kind));
    switch (v.kind) {
        case Kind::Int: sqlite3_bind_int64(st.s, 3, v.i); break;
        case Kind::Float: sqlite3_bind_double(st.s, 3, v.f); break;
        case Kind::String: sqlite3_bind_text(st.s, 3, v.s.c_str(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    }
    if (sqlite3_step(st.s) != SQLITE_DONE) Fail("write failed");
}

bool SettingsStore::HasKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    return Read(key).has_value();
}

int SettingsStore::GetInt(const std::string& key, int defaultValue) {
    std::lock_guard lock(mutex_);
    auto v = Read(key);
    if (!v || v->kind != Kind::Int) return defaultValue;
    return static_cast<int>(v->i);
}

float SettingsStore::GetFloat(const std::string& key, float defaultValue) {
    std::lock_guard lock(mutex_);
    auto v = Read(key);
    if (!v || v->kind != Kind::Float) return defaultValue;
    // SetFloat widened the value to double, which is exact, so narrowing it here gives back the
    // same float.
    return static_cast<float>(v->f);
}

std::string SettingsStore::GetString(const std::string& key, const std::string& defaultValue) {
    std::lock_guard lock(mutex_);
    auto v = Read(key);
    if (!v || v->kind != Kind::String) return defaultValue;
    return v->s;
}

void SettingsStore::SetInt(const std::string& key, int value) {
    std::lock_guard lock(mutex_);
    Write(key, Value{Kind::Int, value, 0, {}});
}

void SettingsStore::SetFloat(const std::string& key, float value) {
    std::lock_guard lock(mutex_);
    Write(key, Value{Kind::Float, 0, value, {}});
}

void SettingsStore::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    Write(key, Value{Kind::String, 0, 0, value});
}

// Deleting a key that is not there succeeds, since the statement then simply matches no row.
void SettingsStore::DeleteKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    OpenLocked();
    Stmt st;
    if (sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &st.s, nullptr) != SQLITE_OK) Fail("delete failed");
    sqlite3_bind_text(st.s, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_DONE) Fail("delete failed");
}

void SettingsStore::DeleteAll() {
    std::lock_guard lock(mutex_);
    OpenLocked();
    if (sqlite3_exec(db_, "DELETE FROM settings", nullptr, nullptr, nullptr) != SQLITE_OK) Fail("delete failed");
}

}  // namespace engine
