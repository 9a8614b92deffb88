/*
 * Keeps a file system in memory: a sorted map from normalized path to a shared content string, a
 * set of folders, the paths whose reads or writes must fail, and a count of free bytes. Public
 * calls take the one mutex, directly or through the call they forward to, while CheckWritable and
 * IsFolder expect it to be held already. Open files share the content string with the map and use
 * the same mutex, so the file system must outlive the handles, writers and locks it gives out.
 * Changes to stored content also adjust the free byte count.
 */
#include "platform/files/MemoryFileSystem.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/base/Exception.h"

namespace files {
namespace {

// Gives different spellings one key: "/a/./b" and "/a/x/../b" both become "/a/b". It works on the
// text alone, so a relative path is not made absolute.
Path Normal(const Path& p) { return p.lexically_normal(); }

// The pieces are kept until Commit writes them as one file.
class MemoryPieceWriter final : public PieceWriter {
public:
    MemoryPieceWriter(MemoryFileSystem& files, Path target) : files_(files), target_(std::move(target)) {}
    void Write(std::string_view bytes) override {
        if (spent_) throw engine::IOException("Cannot write " + target_.string() + ": the file was given up");
        // Pieces held here do not count against the free space; that is checked when Commit writes
        // them.
        content_.append(bytes);
    }
    void Commit() override {
        if (spent_) throw engine::IOException("Cannot write " + target_.string() + ": the file was given up");
        // Set before the write, so a Commit that throws also spends the writer and a second try
        // raises instead of writing again.
        spent_ = true;
        files_.Write(target_, content_);
    }

private:
    MemoryFileSystem& files_;
    Path target_;
    std::string content_;
    bool spent_ = false;
};

}  // namespace

std::vector<uint8_t> MemoryFileSystem::ReadAll(const Path& file) {
    std::lock_guard lock(mutex_);
    Path p = Normal(file);
    // Checked before the look-up, so a path marked to fail raises this even when no file is there.
    if (failReads_.count(p)) throw engine::IOException("cannot read " + file.string() + ": injected read failure");
    auto it = files_.find(p);
    if (it == files_.end()) throw engine::FileNotFoundException("file not found: " + file.string());
    return std::vector<uint8_t>(it->second->begin(), it->second->end());
}

// Raises unless a file of `size` bytes in total could stand at p. The caller holds the mutex and
// passes a normalized path. Nothing is changed here, so a refused write leaves the old content and
// the free byte count as they were.
void MemoryFileSystem::CheckWritable(const Path& p, size_t size) const {
    if (failWrites_.count(p)) throw engine::IOException("cannot write " + p.string() + ": injected write failure");
    Path parent = p.parent_path();
    // A bare relative name such as "log" has an empty parent, so there is no folder to ask for.
    if (!parent.empty() && !IsFolder(parent)) throw engine::IOException("cannot write " + p.string() + ": No such file or directory");
    auto it = files_.find(p);
    // The bytes of the file being replaced count as free, since they are given back by the same
    // write.
    uint64_t replaced = it == files_.end() ? 0 : it->second->size();
    if (size > freeSpace_ + replaced) throw engine::IOException("cannot write " + p.string() + ": No space left on device");
}

void MemoryFileSystem::Write(const Path& file, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    Path p = Normal(file);
    CheckWritable(p, bytes.size());
    auto it = files_.find(p);
    size_t old = it == files_.end() ? 0 : it->second->size();
    // A new string rather than a change to the old one: handles opened earlier keep the old
    // content.
    files_[p] = std::make_shared<std::string>(bytes);
    // With 10 bytes free and 4 in the old file, 12 new bytes pass the check (12 is not above 14)
    // and leave 2 free.
    freeSpace_ = freeSpace_ + old - bytes.size();
}

// The old size stands on both sides of the space check and cancels out: with 10 free and 4 stored,
// appending 8 compares 12 with 14 and passes, leaving 2.
void MemoryFileSystem::Append(const Path& file, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    Path p = Normal(file);
    auto it = files_.find(p);
    // Appending replaces nothing: the whole file must fit with what is already there.
    CheckWritable(p, (it == files_.end() ? 0 : it->second->size()) + bytes.size());
    if (it == files_.end()) it = files_.emplace(p, std::make_shared<std::string>()).first;
    // Grows the shared string in place, so readers already open on this file can read the new
    // bytes.
    it->second->append(bytes);
    freeSpace_ -= bytes.size();
}

void MemoryFileSystem::WriteAtomically(const Path& file, std::string_view bytes) { Write(file, bytes); }

// Reserves nothing: Commit goes through Write, which checks again, so a fault set or space used up
// in between makes Commit raise.
std::unique_ptr<PieceWriter> MemoryFileSystem::WriteInPieces(const Path& file) {
    std::lock_guard lock(mutex_);
    const Path p = Normal(file);
    CheckWritable(p, 0);  // a missing folder or an injected failure fails at once, as on the disk
    return std::make_unique<MemoryPieceWriter>(*this, p);
}

bool MemoryFileSystem::Exists(const Path& file) {
    std::lock_guard lock(mutex_);
    return files_.count(Normal(file)) != 0;
}

std::vector<Path> MemoryFileSystem::List(const Path& folder) {
    std::lock_guard lock(mutex_);
    Path dir = Normal(folder);
    std::vector<Path> out;
    for (auto& [f, _] : files_)
        if (f.parent_path() == dir) out.push_back(f);
    return out;  // the map keeps them sorted
}

std::vector<std::string> MemoryFileSystem::ListNames(const Path& folder) {
    std::vector<std::string> out;
    // No lock is taken here because List takes it; the names are cut from its copy of the paths.
    for (const Path& p : List(folder)) out.push_back(p.filename().string());
    return out;
}

bool MemoryFileSystem::Remove(const Path& file) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(Normal(file));
    if (it == files_.end()) return false;
    freeSpace_ += it->second->size();
    files_.erase(it);
    return true;
}

bool MemoryFileSystem::RemoveFolder(const Path& folder) {
    std::lock_guard lock(mutex_);
    const Path dir = Normal(folder);
    auto under = [&](const Path& p) {
        // Compares whole components, not characters. For dir "/a/b", "/a/b/c" is under it, while
        // "/a/bc" is not, and neither is "/a/b" itself, which has no component left over.
        auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
        return d == dir.end() && q != p.end();
    };
    bool found = folders_.count(dir) != 0;
    for (auto it = files_.begin(); it != files_.end();) {
        if (!under(it->first)) {
            ++it;
            continue;
        }
        // Files erased before this one stay erased and the folder entries are still there, so a
        // failed call can leave the tree partly emptied.
        if (failWrites_.count(it->first))
            throw engine::IOException("cannot remove " + folder.string() + ": injected write failure on " + it->first.string());
        found = true;
        freeSpace_ += it->second->size();
        it = files_.erase(it);
    }
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (*it == dir || under(*it)) {
            found = true;
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
    return found;
}

void MemoryFileSystem::Rename(const Path& from, const Path& to) {
    std::lock_guard lock(mutex_);
    Path a = Normal(from), b = Normal(to);
    auto it = files_.find(a);
    if (it == files_.end())
        throw engine::IOException("cannot rename " + from.string() + " to " + to.string() + ": No such file or directory");
    // The last check before anything changes, so a failed rename leaves both files as they were.
    // Only a write fault on the target counts, not one on the source.
    if (failWrites_.count(b)) throw engine::IOException("cannot rename " + from.string() + " to " + to.string() + ": injected write failure");
    // Taken out before the erase destroys the map entry. The string itself is the same one, so
    // handles open on the source stay attached to the moved file.
    std::shared_ptr<std::string> content = std::move(it->second);
    files_.erase(it);
    // Only the replaced file gives bytes back: with 10 free, moving 3 bytes over a file of 4
    // leaves 14. Renaming a file to itself finds nothing here, since its entry was just erased,
    // and so credits nothing.
    if (auto old = files_.find(b); old != files_.end()) freeSpace_ += old->second->size();
    files_[b] = std::move(content);
}

uint64_t MemoryFileSystem::FreeSpace(const Path&) {
    std::lock_guard lock(mutex_);
    return freeSpace_;
}

void MemoryFileSystem::CreateFolders(const Path& folder) {
    std::lock_guard lock(mutex_);
    // Adds the folder and each parent: "/a/b/c" records "/a/b/c", "/a/b" and "/a". The root must
    // end the loop because its parent is itself; a relative path ends on the empty one.
    for (Path p = Normal(folder); !p.empty() && p != p.root_path(); p = p.parent_path()) folders_.insert(p);
}

// Sets what is left from now on, not a total capacity: bytes already stored are not subtracted.
void MemoryFileSystem::SetFreeSpace(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    freeSpace_ = bytes;
}

// The fault lasts until ClearFaults and also reaches files already open, since ReadAt looks it up
// on each call. The path need not exist yet.
void MemoryFileSystem::FailReads(const Path& file) {
    std::lock_guard lock(mutex_);
    failReads_.insert(Normal(file));
}

void MemoryFileSystem::FailWrites(const Path& file) {
    std::lock_guard lock(mutex_);
    failWrites_.insert(Normal(file));
}

void MemoryFileSystem::ClearFaults() {
    std::lock_guard lock(mutex_);
    failReads_.clear();
    failWrites_.clear();
}

size_t MemoryFileSystem::fileCount() const {
    std::lock_guard lock(mutex_);
    return files_.size();
}

// Expects the mutex held and a normalized path. A folder counts as present when it was recorded or
// when something lies under it, so files alone can imply their folders.
bool MemoryFileSystem::IsFolder(const Path& p) const {
    if (folders_.count(p)) return true;
    // A folder holding a file or a folder: paths order component by component, so what is under a
    // folder comes right after it, before any other name.
    const std::string& name = p.native();
    // The closing slash keeps "/ab/x" from passing as something under "/a"; the root already ends
    // in one.
    const std::string under = name.ends_with('/') ? name : name + "/";
    // One look-up is enough: after "/a" comes "/a/x" and only then "/a-b", although plain text
    // order would put "/a-b" first.
    auto file = files_.upper_bound(p);
    auto folder = folders_.upper_bound(p);
    return (file != files_.end() && file->first.native().starts_with(under)) ||
           (folder != folders_.end() && folder->native().starts_with(under));
}

class MemoryFileSystem::OpenRead final : public ReadableFile {
public:
    // size_ reads node_, not the parameter, which has been moved from by then. This relies on
    // node_ being declared before size_, as members are initialized in that order.
    OpenRead(MemoryFileSystem& fs, Path path, std::shared_ptr<std::string> node)
        : fs_(fs), path_(std::move(path)), node_(std::move(node)), size_(node_->size()) {}
    // The size at opening, which does not follow later appends, while ReadAt goes by the current
    // content.
    uint64_t size() const override { return size_; }
    std::error_code ReadAt(uint64_t offset, std::span<uint8_t> out, size_t& got) const override {
        std::lock_guard lock(fs_.mutex_);
        got = 0;
        if (fs_.failReads_.count(path_)) return std::make_error_code(std::errc::io_error);
        // Reading at or past the end is no error: it answers success with got at 0. It also keeps
        // the subtraction below from wrapping.
        if (offset >= node_->size()) return {};
        // A short read near the end: with 10 bytes stored, offset 8 and room for 5, got is 2.
        got = static_cast<size_t>(std::min<uint64_t>(out.size(), node_->size() - offset));
        std::memcpy(out.data(), node_->data() + offset, got);
        return {};
    }

private:
    MemoryFileSystem& fs_;
    Path path_;
    std::shared_ptr<std::string> node_;
    uint64_t size_;
};

// Writes to the string shared with the map. A null node_ means closed: after Close, each call, a
// second Close included, answers bad_file_descriptor.
class MemoryFileSystem::OpenAppend final : public AppendableFile {
public:
    OpenAppend(MemoryFileSystem& fs, Path path, std::shared_ptr<std::string> node)
        : fs_(fs), path_(std::move(path)), node_(std::move(node)) {}
    std::error_code Append(std::span<const uint8_t> bytes) override {
        std::lock_guard lock(fs_.mutex_);
        if (!node_) return std::make_error_code(std::errc::bad_file_descriptor);
        if (fs_.failWrites_.count(path_)) return std::make_error_code(std::errc::io_error);
        // All or nothing: when the bytes do not fit, none are added.
        if (bytes.size() > fs_.freeSpace_) return std::make_error_code(std::errc::no_space_on_device);
        node_->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        fs_.freeSpace_ -= bytes.size();
        return {};
    }
    std::error_code Truncate() override {
        std::lock_guard lock(fs_.mutex_);
        if (!node_) return std::make_error_code(std::errc::bad_file_descriptor);
        fs_.freeSpace_ += node_->size();
        node_->clear();
        return {};
    }
    std::error_code Close() override {
        std::lock_guard lock(fs_.mutex_);
        if (!node_) return std::make_error_code(std::errc::bad_file_descriptor);
        node_.reset();
        return {};
    }

private:
    MemoryFileSystem& fs_;
    // The name at opening, used to look up write faults; a later Rename does not change it.
    Path path_;
    std::shared_ptr<std::string> node_;
};

class MemoryFileSystem::Lock final : public FolderLock {
public:
    Lock(MemoryFileSystem& fs, Path folder) : fs_(fs), folder_(std::move(folder)) {}
    // Gives the folder free again by dropping its entry. It takes the mutex, so a lock must not be
    // destroyed by code that already holds it.
    ~Lock() override {
        std::lock_guard lock(fs_.mutex_);
        fs_.locked_.erase(folder_);
    }

private:
    MemoryFileSystem& fs_;
    Path folder_;
};

Entry MemoryFileSystem::EntryAt(const Path& path) {
    std::lock_guard lock(mutex_);
    const Path p = Normal(path);
    Entry e;
    if (auto it = files_.find(p); it != files_.end()) {
        e.type = Entry::Type::File;
        e.size = it->second->size();
    } else if (IsFolder(p)) {
        e.type = Entry::Type::Folder;
    } else {
        e.error = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return e;
}

std::unique_ptr<ReadableFile> MemoryFileSystem::OpenForReading(const Path& file) {
    std::lock_guard lock(mutex_);
    const Path p = Normal(file);
    if (failReads_.count(p)) throw engine::IOException("cannot read " + file.string() + ": injected read failure");
    auto it = files_.find(p);
    if (it == files_.end()) {
        if (IsFolder(p)) throw engine::IOException("cannot read " + file.string() + ": it is a folder");
        throw engine::FileNotFoundException("file not found: " + file.string());
    }
    // Shares the string instead of copying it, so the reader keeps its content even when the file
    // is removed from the map.
    return std::make_unique<OpenRead>(*this, p, it->second);
}

std::unique_ptr<AppendableFile> MemoryFileSystem::OpenForAppending(const Path& file, bool emptyIt) {
    std::lock_guard lock(mutex_);
    const Path p = Normal(file);
    if (IsFolder(p)) throw engine::IOException("cannot open " + file.string() + ": Is a directory");
    // Size 0 can't fail for lack of space, so a full disk still lets a file be opened; the space
    // is checked on each Append.
    CheckWritable(p, 0);
    // For a new file this inserts a null pointer, which the next line must fill, as other calls
    // use the map's pointers without a null check.
    auto& node = files_[p];
    if (!node) node = std::make_shared<std::string>();
    if (emptyIt) {
        freeSpace_ += node->size();
        // Empties the shared string in place, so other handles open on this file see it empty too.
        node->clear();
    }
    return std::make_unique<OpenAppend>(*this, p, node);
}

// Memory has nothing to flush, so this only gives the outcome. To make it fail, FailWrites must
// name the folder itself; a fault on a file inside has no effect here.
std::error_code MemoryFileSystem::FlushAll(const Path& folder) {
    std::lock_guard lock(mutex_);
    const Path p = Normal(folder);
    if (!IsFolder(p)) return std::make_error_code(std::errc::no_such_file_or_directory);
    if (failWrites_.count(p)) return std::make_error_code(std::errc::io_error);
    return {};
}

std::unique_ptr<FolderLock> MemoryFileSystem::TryLockFolder(const Path& folder) {
    std::lock_guard lock(mutex_);
    const Path p = Normal(folder);
    if (!IsFolder(p)) throw engine::IOException("cannot open the folder " + folder.string() + " to lock it: No such file or directory");
    // The insert is both test and claim: it reports false when the folder is already in the set,
    // and the caller then gets null instead of an exception.
    if (!locked_.insert(p).second) return nullptr;
    return std::make_unique<Lock>(*this, p);
}

}  // namespace files
