/*
 * Reads files at chosen offsets and writes new files with POSIX calls. RandomAccessFile opens a
 * regular file read-only, keeps the size it had at open, and reads exact byte ranges with pread.
 * OutputFile either creates the named path exclusively, or writes a hidden temporary in the same
 * folder that Commit syncs and renames over the final path, so the final path holds either the old
 * or the new contents. A file is used in this order: CreateExclusive or CreateReplacing, then
 * Write or WriteAt, then Commit or Abandon.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace kove {

namespace {

// Always returns false, so callers can return its result directly.
bool SetError(std::string* error, const std::string& path, const std::string& what) {
    if (error) *error = path + ": " + what;
    return false;
}

bool SetErrno(std::string* error, const std::string& path, int err) {
    return SetError(error, path, std::strerror(err));
}

// "saves/a.dat" gives "saves", "a.dat" gives "." and "/a.dat" gives "/". The temporary therefore
// sits beside the final file, and the rename stays within one folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------

RandomAccessFile::~RandomAccessFile() { Close(); }

// The moved-from object is left closed, so its destructor closes nothing.
RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool RandomAccessFile::Open(const std::string& path, std::string* error) {
    // A failed Open leaves the object closed, not holding the previous file.
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SetErrno(error, path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // errno is saved because close may overwrite it.
        int err = errno;
        ::close(fd);
        return SetErrno(error, path, err);
    }
    // Directories, devices and pipes are refused.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return SetError(error, path, "not a regular file");
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

bool RandomAccessFile::ReadAt(uint64_t offset, void* dst, size_t size) const {
    if (fd_ < 0) return false;
    // Written so that offset + size is never computed. With size_ 8, offset 10 fails the first
    // test, and offset 6 with size 3 fails the second.
    if (offset > size_ || size > size_ - offset) return false;
    auto* p = static_cast<uint8_t*>(dst);
    while (size > 0) {
        ssize_t r = ::pread(fd_, p, size, off_t(offset));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;  // the file shrank under us
        p += r;
        offset += uint64_t(r);
        size -= size_t(r);
    }
    return true;
}

void RandomAccessFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

// ---------------------------------------------------------------------------

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    // Only a replacing file's temporary is removed; an uncommitted exclusive file stays on disk.
    if (replacing_) ::unlink(path_.c_str());
}

bool OutputFile::CreateExclusive(const std::string& path, std::string* error) {
    Abandon();
    // Fails when the path already exists, and refuses a final symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return SetErrno(error, path, errno);
    fd_ = fd;
    replacing_ = false;
    path_ = path;
    finalPath_ = path;
    return true;
}

bool OutputFile::CreateReplacing(const std::string& finalPath, std::string* error) {
    Abandon();
    size_t slash = finalPath.find_last_of('/');
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (base.empty()) return SetError(error, finalPath, "not a file name");
    // "saves/a.dat" gives "saves/.a.dat.tmp-XXXXXX", and mkostemp replaces the X's in place. base
    // is empty when the path ends in '/'.
    std::string tmpl = FolderOf(finalPath) + "/." + base + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return SetErrno(error, finalPath, errno);
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat old;
    if (::stat(finalPath.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        // umask can only be read by setting it, so it is restored at once.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    fd_ = fd;
    replacing_ = true;
    // The generated name, needed to rename or remove the temporary.
    path_ = name.data();
    finalPath_ = finalPath;
    return true;
}

bool OutputFile::Write(const void* data, size_t size, std::string* error) {
    if (fd_ < 0) return SetError(error, finalPath_, "file not open");
    auto* p = static_cast<const uint8_t*>(data);
    // Loops over short writes and retries calls interrupted by a signal.
    while (size > 0) {
        ssize_t w = ::write(fd_, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return SetErrno(error, finalPath_, errno);
        }
        p += w;
        size -= size_t(w);
    }
    return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size, std::string* error) {
    if (fd_ < 0) return SetError(error, finalPath_, "file not open");
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // pwrite leaves the descriptor's offset alone, so WriteAt and Write can be mixed.
        ssize_t w = ::pwrite(fd_, p, size, off_t(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return SetErrno(error, finalPath_, errno);
        }
        p += w;
        offset += uint64_t(w);
        size -= size_t(w);
    }
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (fd_ < 0) return SetError(error, finalPath_, "file not open");
    int err = 0;
    // Only a file that replaces another must reach the disk before the
    // rename; exclusive files are scratch copies.
    if (replacing_ && ::fsync(fd_) != 0) err = errno;
    // A close error is kept only when fsync had none, and the descriptor is closed either way.
    if (::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    // The rename runs only after a clean sync and close.
    if (err == 0 && replacing_ && ::rename(path_.c_str(), finalPath_.c_str()) != 0) err = errno;
    if (err != 0) {
        // On failure the temporary is removed and the final path keeps its old contents; an
        // exclusive file stays.
        if (replacing_) ::unlink(path_.c_str());
        return SetErrno(error, finalPath_, err);
    }
    return true;
}

// Does nothing when no file is open; otherwise removes the file in either mode.
void OutputFile::Abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

}  // namespace kove
