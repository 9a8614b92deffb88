#include "platform/files/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Exception.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/WriteAll.h"

namespace files {
namespace {

[[noreturn]] void Fail(const std::string& what, const Path& path, const std::error_code& ec) {
    throw engine::IOException(what + " " + path.string() + ": " + ec.message());
}

Path Normal(const Path& p) { return p.lexically_normal(); }

}  // namespace

std::string FileSystem::ReadText(const Path& file) {
    auto bytes = ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

// ------------------------------------------------------------------ disk

std::vector<uint8_t> DiskFileSystem::ReadAll(const Path& file) {
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) throw engine::FileNotFoundException("file not found: " + file.string());
    if (std::filesystem::is_directory(status)) throw engine::IOException("cannot read " + file.string() + ": it is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw engine::IOException("cannot read " + file.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw engine::IOException("cannot read " + file.string() + ": read error");
    return bytes;
}

void DiskFileSystem::Write(const Path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw engine::IOException("cannot write " + file.string() + ": " + std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw engine::IOException("cannot write " + file.string() + ": write error");
}

void DiskFileSystem::Append(const Path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw engine::IOException("cannot append to " + file.string() + ": " + std::strerror(errno));
    if (const int error = WriteAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        throw engine::IOException("cannot append to " + file.string() + ": " + std::strerror(error));
    }
    if (::close(fd) != 0) throw engine::IOException("cannot append to " + file.string() + ": " + std::strerror(errno));
}

void DiskFileSystem::WriteAtomically(const Path& file, std::string_view bytes) {
    WriteFileAtomically(file.string(), bytes);
}

namespace {

// The pieces go to ".<name>.part-<pid>-<n>" beside the target.
class DiskPieceWriter final : public PieceWriter {
public:
    explicit DiskPieceWriter(Path target) : target_(std::move(target)) { Open(); }
    ~DiskPieceWriter() override { Discard(); }

    void Write(std::string_view bytes) override {
        if (fd_ < 0) Fail("Cannot write " + temp_.string() + ": the file was given up", EIO);
        if (const int error = WriteAll(fd_, bytes.data(), bytes.size())) Fail("Cannot write " + temp_.string(), error);
    }

    void Commit() override {
        if (fd_ < 0) Fail("Cannot write " + temp_.string() + ": the file was given up", EIO);
        if (::fsync(fd_) != 0) Fail("Cannot write " + temp_.string(), errno);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) Fail("Cannot write " + temp_.string(), errno);
        if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("Cannot rename " + temp_.string() + " to " + target_.string(), errno);
        temp_.clear();
    }

private:
    void Open() {
        const Path folder = target_.has_parent_path() ? target_.parent_path() : Path(".");
        // The temporary file becomes the target, so it is made as any new file is (0666 less the
        // umask, which open() applies) rather than private as mkstemp() makes it; a target that is
        // there already keeps its permission bits.
        static std::atomic<unsigned> counter{0};
        const std::string stem =
            (folder / ("." + target_.filename().string() + ".part-" + std::to_string(::getpid()) + "-")).string();
        std::string name;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            name = stem + std::to_string(counter.fetch_add(1));
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw engine::IOException("Cannot create a file beside " + target_.string() + ": " + std::strerror(errno));
        temp_ = name;
        struct stat existing {};
        if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fchmod(fd_, existing.st_mode & 07777) != 0)
            Fail("Cannot set the permissions of " + name, errno);
    }

    // Gives the file up (closed and removed) and raises.
    [[noreturn]] void Fail(const std::string& what, int error) {
        Discard();
        throw engine::IOException(what + ": " + std::strerror(error));
    }

    void Discard() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!temp_.empty()) {
            ::unlink(temp_.c_str());
            temp_.clear();
        }
    }

    Path target_;
    Path temp_;
    int fd_ = -1;
};

// The pieces are kept until Commit writes them as one file.
class MemoryPieceWriter final : public PieceWriter {
public:
    MemoryPieceWriter(MemoryFileSystem& files, Path target) : files_(files), target_(std::move(target)) {}
    void Write(std::string_view bytes) override {
        if (spent_) throw engine::IOException("Cannot write " + target_.string() + ": the file was given up");
        content_.append(bytes);
    }
    void Commit() override {
        if (spent_) throw engine::IOException("Cannot write " + target_.string() + ": the file was given up");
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

std::unique_ptr<PieceWriter> DiskFileSystem::WriteInPieces(const Path& file) { return std::make_unique<DiskPieceWriter>(file); }

bool DiskFileSystem::Exists(const Path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

std::vector<Path> DiskFileSystem::List(const Path& folder) {
    std::vector<Path> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return out;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) Fail("cannot list", folder, ec);
    for (const auto& entry : it) {
        std::error_code fec;
        if (entry.is_regular_file(fec)) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool DiskFileSystem::Remove(const Path& file) {
    std::error_code ec;
    bool removed = std::filesystem::remove(file, ec);
    if (ec) Fail("cannot remove", file, ec);
    return removed;
}

bool DiskFileSystem::RemoveFolder(const Path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    std::filesystem::remove_all(folder, ec);
    if (ec) Fail("cannot remove", folder, ec);
    return true;
}

void DiskFileSystem::Rename(const Path& from, const Path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) throw engine::IOException("cannot rename " + from.string() + " to " + to.string() + ": " + ec.message());
}

uint64_t DiskFileSystem::FreeSpace(const Path& path) {
    std::error_code ec;
    // The nearest existing folder of the path tells the disk.
    Path probe = path;
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) probe = probe.parent_path();
    if (probe.empty()) probe = ".";
    auto info = std::filesystem::space(probe, ec);
    if (ec) Fail("cannot read the free space of", path, ec);
    return info.available;
}

void DiskFileSystem::CreateFolders(const Path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) Fail("cannot create the folder", folder, ec);
}

FileSystem& Disk() {
    static DiskFileSystem disk;
    return disk;
}

// ------------------------------------------------------------------ memory

std::vector<uint8_t> MemoryFileSystem::ReadAll(const Path& file) {
    std::lock_guard lock(mutex_);
    Path p = Normal(file);
    if (failReads_.count(p)) throw engine::IOException("cannot read " + file.string() + ": injected read failure");
    auto it = files_.find(p);
    if (it == files_.end()) throw engine::FileNotFoundException("file not found: " + file.string());
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
}

void MemoryFileSystem::CheckWritable(const Path& p, size_t size) const {
    if (failWrites_.count(p)) throw engine::IOException("cannot write " + p.string() + ": injected write failure");
    Path parent = p.parent_path();
    if (!parent.empty() && !folders_.count(parent)) {
        bool implicit = false;
        for (auto& [f, _] : files_)
            if (f.parent_path() == parent) implicit = true;
        if (!implicit) throw engine::IOException("cannot write " + p.string() + ": No such file or directory");
    }
    auto it = files_.find(p);
    uint64_t replaced = it == files_.end() ? 0 : it->second.size();
    if (size > freeSpace_ + replaced) throw engine::IOException("cannot write " + p.string() + ": No space left on device");
}

void MemoryFileSystem::Write(const Path& file, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    Path p = Normal(file);
    CheckWritable(p, bytes.size());
    auto it = files_.find(p);
    size_t old = it == files_.end() ? 0 : it->second.size();
    files_[p] = std::string(bytes);
    freeSpace_ = freeSpace_ + old - bytes.size();
}

void MemoryFileSystem::Append(const Path& file, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    Path p = Normal(file);
    auto it = files_.find(p);
    // Appending replaces nothing: the whole file must fit with what is already there.
    CheckWritable(p, (it == files_.end() ? 0 : it->second.size()) + bytes.size());
    files_[p].append(bytes);
    freeSpace_ -= bytes.size();
}

void MemoryFileSystem::WriteAtomically(const Path& file, std::string_view bytes) { Write(file, bytes); }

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

bool MemoryFileSystem::Remove(const Path& file) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(Normal(file));
    if (it == files_.end()) return false;
    freeSpace_ += it->second.size();
    files_.erase(it);
    return true;
}

bool MemoryFileSystem::RemoveFolder(const Path& folder) {
    std::lock_guard lock(mutex_);
    const Path dir = Normal(folder);
    auto under = [&](const Path& p) {
        auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
        return d == dir.end() && q != p.end();
    };
    bool found = folders_.count(dir) != 0;
    for (auto it = files_.begin(); it != files_.end();) {
        if (!under(it->first)) {
            ++it;
            continue;
        }
        if (failWrites_.count(it->first))
            throw engine::IOException("cannot remove " + folder.string() + ": injected write failure on " + it->first.string());
        found = true;
        freeSpace_ += it->second.size();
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
    if (failWrites_.count(b)) throw engine::IOException("cannot rename " + from.string() + " to " + to.string() + ": injected write failure");
    std::string content = std::move(it->second);
    files_.erase(it);
    if (auto old = files_.find(b); old != files_.end()) freeSpace_ += old->second.size();
    files_[b] = std::move(content);
}

uint64_t MemoryFileSystem::FreeSpace(const Path&) {
    std::lock_guard lock(mutex_);
    return freeSpace_;
}

void MemoryFileSystem::CreateFolders(const Path& folder) {
    std::lock_guard lock(mutex_);
    for (Path p = Normal(folder); !p.empty() && p != p.root_path(); p = p.parent_path()) folders_.insert(p);
}

void MemoryFileSystem::SetFreeSpace(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    freeSpace_ = bytes;
}

void MemoryFileSystem::FailReads(const Path& file) {
    std::lock_guard lock(mutex_);
    failReads_.insert(Normal(file));
}

void MemoryFileSystem::FailWrites(const Path& file) {
    std::lock_guard lock(mutex_);
    failWrites_.insert(Normal(file));
}

size_t MemoryFileSystem::fileCount() const {
    std::lock_guard lock(mutex_);
    return files_.size();
}

}  // namespace files
