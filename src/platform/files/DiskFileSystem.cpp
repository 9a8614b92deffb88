/*
 * Carries out file operations on the real disk with std::filesystem and POSIX calls. Calls that
 * act on a path raise engine exceptions, apart from EntryAt and FlushAll, which hand back an error
 * code. The objects made by OpenForReading and OpenForAppending also return error codes, while the
 * piece writer raises. Each of these objects, like the folder lock, owns one descriptor and closes
 * it in its destructor, so its lifetime decides how long the file or lock is held.
 */
#include "platform/files/DiskFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <iterator>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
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

}  // namespace

std::vector<uint8_t> DiskFileSystem::ReadAll(const Path& file) {
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) throw engine::FileNotFoundException("file not found: " + file.string());
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // refused here with a clear reason.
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
    // The stream buffers what it is given; flushing first lets the check below see errors of the
    // actual write.
    out.flush();
    if (!out) throw engine::IOException("cannot write " + file.string() + ": write error");
}

void DiskFileSystem::Append(const Path& file, std::string_view bytes) {
    // With O_APPEND the system places each write at the file's current end, even if another writer
    // has made it longer meanwhile.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw engine::IOException("cannot append to " + file.string() + ": " + std::strerror(errno));
    if (const int error = WriteAll(fd, bytes.data(), bytes.size())) {
        ::close(fd);
        throw engine::IOException("cannot append to " + file.string() + ": " + std::strerror(error));
    }
    // Some file systems report a failed write only at close, so its result counts too.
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
    // A writer dropped without Commit leaves no temporary file behind. After a successful Commit
    // there is nothing left to discard.
    ~DiskPieceWriter() override { Discard(); }

    // The first failure gives the whole file up: Fail closes and removes it, and later calls to
    // Write or Commit raise EIO.
    void Write(std::string_view bytes) override {
        if (fd_ < 0) Fail("Cannot write " + temp_.string() + ": the file was given up", EIO);
        if (const int error = WriteAll(fd_, bytes.data(), bytes.size())) Fail("Cannot write " + temp_.string(), error);
    }

    void Commit() override {
        if (fd_ < 0) Fail("Cannot write " + temp_.string() + ": the file was given up", EIO);
        // The data must be on disk before the rename, or a crash could leave the target's name on
        // incomplete content.
        if (::fsync(fd_) != 0) Fail("Cannot write " + temp_.string(), errno);
        const int closed = ::close(fd_);
        // Cleared before the result is checked, so that Discard does not close the same descriptor
        // number again.
        fd_ = -1;
        if (closed != 0) Fail("Cannot write " + temp_.string(), errno);
        if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("Cannot rename " + temp_.string() + " to " + target_.string(), errno);
        // The temporary name is gone after the rename; clearing it keeps Discard from unlinking
        // that path.
        temp_.clear();
    }

private:
    void Open() {
        const Path folder = target_.has_parent_path() ? target_.parent_path() : Path(".");
        // The temporary file becomes the target, so it is made as any new file is (0666 less the
        // umask, which open() applies) rather than private as mkstemp() makes it; a target that is
        // there already keeps its permission bits.
        static std::atomic<unsigned> counter{0};
        // Staying in the target's folder keeps the rename within one file system. For "data/a.bin"
        // in process 42 with the counter at 0, the name is "data/.a.bin.part-42-0".
        const std::string stem =
            (folder / ("." + target_.filename().string() + ".part-" + std::to_string(::getpid()) + "-")).string();
        std::string name;
        // O_EXCL refuses a name that exists, such as one left by an earlier process with the same
        // id. Only that case tries the next number, up to 100 times; other errors end the loop at
        // once.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            name = stem + std::to_string(counter.fetch_add(1));
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw engine::IOException("Cannot create a file beside " + target_.string() + ": " + std::strerror(errno));
        // Set only once the file is ours, so Discard cannot remove a file that someone else made.
        temp_ = name;
        struct stat existing {};
        // fchmod sets the bits exactly, whereas open() would reduce them by the umask. A failure
        // here leaves the constructor, whose destructor then does not run, so Fail does the
        // cleaning up.
        if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && ::fchmod(fd_, existing.st_mode & 07777) != 0)
            Fail("Cannot set the permissions of " + name, errno);
    }

    // Gives the file up (closed and removed) and raises.
    [[noreturn]] void Fail(const std::string& what, int error) {
        // The caller passes the error number by value because the close and unlink in Discard may
        // overwrite errno.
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

}  // namespace

std::unique_ptr<PieceWriter> DiskFileSystem::WriteInPieces(const Path& file) { return std::make_unique<DiskPieceWriter>(file); }

// True for regular files only, after following links; a folder, or a path that cannot be
// inspected, gives false.
bool DiskFileSystem::Exists(const Path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

std::vector<Path> DiskFileSystem::List(const Path& folder) {
    std::vector<Path> out;
    for (auto& name : ListNames(folder)) out.push_back(folder / name);
    return out;  // in the names' order, which is the paths' order in one folder
}

std::vector<std::string> DiskFileSystem::ListNames(const Path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing folder, or a path that is not a folder, gives an empty list rather than an error.
    if (!std::filesystem::is_directory(folder, ec)) return out;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) Fail("cannot list", folder, ec);
    for (const auto& entry : it) {
        std::error_code fec;
        // Entries whose type cannot be read are left out, as subfolders are; a link to a regular
        // file counts as one.
        if (entry.is_regular_file(fec)) out.push_back(entry.path().filename().string());
    }
    // The system lists entries in no particular order. Sorting by character value makes the result
    // repeatable: "b", "B", "a" become "B", "a", "b".
    std::sort(out.begin(), out.end());
    return out;
}

// Returns false when nothing was there. An empty folder is removed too, but one with content
// raises.
bool DiskFileSystem::Remove(const Path& file) {
    std::error_code ec;
    bool removed = std::filesystem::remove(file, ec);
    if (ec) Fail("cannot remove", file, ec);
    return removed;
}

bool DiskFileSystem::RemoveFolder(const Path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    // Removes the whole tree; links inside it are removed themselves, not what they point to.
    std::filesystem::remove_all(folder, ec);
    if (ec) Fail("cannot remove", folder, ec);
    return true;
}

// An existing file at the new name is replaced. The two paths must be on one file system, since a
// rename does not copy.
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
    // A relative path with no existing part shrinks to nothing: "a/b", then "a", then empty. The
    // current folder stands for its disk.
    if (probe.empty()) probe = ".";
    auto info = std::filesystem::space(probe, ec);
    if (ec) Fail("cannot read the free space of", path, ec);
    // The space open to ordinary processes, which can be less than all free blocks because some
    // may be reserved.
    return info.available;
}

void DiskFileSystem::CreateFolders(const Path& folder) {
    std::error_code ec;
    // Makes missing parents as well; a folder that already exists is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec) Fail("cannot create the folder", folder, ec);
}

namespace {

std::error_code Errno(int error) { return std::error_code(error, std::system_category()); }

class DiskReadable final : public ReadableFile {
public:
    DiskReadable(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~DiskReadable() override { ::close(fd_); }
    uint64_t size() const override { return size_; }
    // Reads until the buffer is full or the file ends. Fewer bytes without an error mean the end:
    // offset 8 of a 10-byte file with a 4-byte buffer gives got = 2. After an error, got counts
    // the bytes read before it. pread leaves the descriptor's position alone, so reads at
    // different offsets do not disturb each other.
    std::error_code ReadAt(uint64_t offset, std::span<uint8_t> out, size_t& got) const override {
        got = 0;
        while (got < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                return Errno(errno);
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        return {};
    }

private:
    int fd_;
    uint64_t size_;
};

class DiskAppendable final : public AppendableFile {
public:
    explicit DiskAppendable(int fd) : fd_(fd) {}
    ~DiskAppendable() override { Close(); }
    std::error_code Append(std::span<const uint8_t> bytes) override {
        if (fd_ < 0) return Errno(EBADF);
        if (const int error = WriteAll(fd_, bytes.data(), bytes.size())) return Errno(error);
        return {};
    }
    std::error_code Truncate() override {
        if (fd_ < 0) return Errno(EBADF);
        // No seek is needed afterwards: OpenForAppending opens with O_APPEND, so the next append
        // starts at the new end, 0.
        return ::ftruncate(fd_, 0) == 0 ? std::error_code() : Errno(errno);
    }
    std::error_code Close() override {
        if (fd_ < 0) return Errno(EBADF);
        const int closed = ::close(fd_);
        // The descriptor is given up even when close reports an error, because its number may
        // already belong to another file. A second Close returns EBADF, which the destructor
        // ignores.
        fd_ = -1;
        return closed == 0 ? std::error_code() : Errno(errno);
    }

private:
    int fd_;
};

class DiskFolderLock final : public FolderLock {
public:
    explicit DiskFolderLock(int fd) : fd_(fd) {}
    // Closing the only descriptor of this open file description releases the lock.
    ~DiskFolderLock() override { ::close(fd_); }

private:
    int fd_;
};

}  // namespace

Entry DiskFileSystem::EntryAt(const Path& path) {
    Entry e;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is reported as Other and not as what it
    // points to.
    if (::lstat(path.c_str(), &st) != 0) {
        e.error = Errno(errno);
        return e;
    }
    if (S_ISREG(st.st_mode)) {
        e.type = Entry::Type::File;
        e.size = static_cast<uint64_t>(st.st_size);
    } else {
        e.type = S_ISDIR(st.st_mode) ? Entry::Type::Folder : Entry::Type::Other;
    }
    return e;
}

std::unique_ptr<ReadableFile> DiskFileSystem::OpenForReading(const Path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) throw engine::FileNotFoundException("file not found: " + file.string());
        throw engine::IOException("cannot read " + file.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    // Inspecting the open descriptor instead of the path ensures that the file checked is the file
    // that will be read, even if the name is replaced in between.
    const bool inspected = ::fstat(fd, &st) == 0;
    if (!inspected || !S_ISREG(st.st_mode)) {
        // The reason is worked out before close, which could change errno.
        const std::string why = !inspected ? std::strerror(errno) : S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file";
        ::close(fd);
        throw engine::IOException("cannot read " + file.string() + ": " + why);
    }
    return std::make_unique<DiskReadable>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<AppendableFile> DiskFileSystem::OpenForAppending(const Path& file, bool emptyIt) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (emptyIt ? O_TRUNC : 0), 0666);
    if (fd < 0) throw engine::IOException("cannot open " + file.string() + ": " + std::strerror(errno));
    return std::make_unique<DiskAppendable>(fd);
}

std::error_code DiskFileSystem::FlushAll(const Path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Errno(errno);
    // syncfs writes out everything pending on the file system that holds the folder, not just the
    // folder's own files.
    std::error_code ec = ::syncfs(fd) == 0 ? std::error_code() : Errno(errno);
    ::close(fd);
    return ec;
}

// Returns null when the lock is held elsewhere, and raises for other errors. flock ties the lock
// to this opening of the folder, so a second call in the same process also gets null while the
// first lock lives. It is advisory: it stops only those who ask for it too.
std::unique_ptr<FolderLock> DiskFileSystem::TryLockFolder(const Path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw engine::IOException("cannot open the folder " + folder.string() + " to lock it: " + std::strerror(errno));
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return nullptr;
        throw engine::IOException("cannot lock the folder " + folder.string() + ": " + std::strerror(error));
    }
    return std::make_unique<DiskFolderLock>(fd);
}

FileSystem& Disk() {
    // Made on the first call and shared by all callers; the language makes that first construction
    // safe between threads.
    static DiskFileSystem disk;
    return disk;
}

}  // namespace files
