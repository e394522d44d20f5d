/*
 * Implements the operating-system helpers on POSIX. Environment and XDG lookups feed the config,
 * data and lock paths. ResolveGamePath splits a Shift-JIS game name with SplitGamePath and matches
 * it folder by folder through MatchEntry. InstanceLock and TempDirectory each hold one resource (a
 * locked descriptor, a made folder); Acquire or Create releases the old one first, and the
 * destructor frees it. Reads and writes retry on EINTR, WriteFileAtomic replaces files through a
 * temporary file and rename, and StampFilesUnder walks a tree recursively through StampFolder.
 */
#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/sjis.h"

namespace kove {

namespace {

// An unset variable and one set to the empty string both come back empty, so callers treat them
// alike.
std::string EnvOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Falls back from $HOME to the password entry of the real user, then to /tmp, so the path builders
// always get a non-empty base.
std::string HomeDirectory() {
    std::string home = EnvOr("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path (the
// rules say relative values are ignored), else the fallback under $HOME.
std::string XdgBase(const char* var, const char* fallbackUnderHome) {
    std::string v = EnvOr(var);
    if (!v.empty() && v[0] == '/') return v;
    return HomeDirectory() + "/" + fallbackUnderHome;
}

// Examples: "a/b/c" gives "a/b", "/x" gives "/", "name" gives ".".
std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Loops because write may store fewer bytes than asked. EINTR retries; any other error gives
// false, and part of the data may already be written.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Only a–z are folded, so bytes of 0x80 and above (UTF-8 or Shift-JIS) must match exactly.
bool AsciiCaseEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Splits a game path into components at '\' and '/', walking by
// character so that a trail byte 0x5C ('\') never splits a double-byte
// character.
std::vector<std::string> SplitGamePath(std::string_view name) {
    // Starts with one empty component, so "" gives {""}. "\a" gives {"", "a"}, and "a\\b" gives
    // {"a", "", "b"}; callers drop the empty parts.
    std::vector<std::string> parts(1);
    for (size_t pos = 0; pos < name.size();) {
        size_t n = SjisCharLength(name, pos);
        if (n == 1 && (name[pos] == '\\' || name[pos] == '/')) parts.emplace_back();
        else parts.back().append(name.substr(pos, n));
        pos += n;
    }
    return parts;
}

namespace {

// The entry of dir that matches one component (Shift-JIS), or empty.
std::string MatchEntry(const std::string& dir, const std::string& componentSjis) {
    // The exact name is tried first with lstat, so an exact match wins without reading the folder,
    // even when it is a dangling link.
    std::string utf8 = SjisToUtf8(componentSjis);
    struct stat st;
    if (::lstat((dir + "/" + utf8).c_str(), &st) == 0) return utf8;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return {};
    std::string upperSjis = SjisUpperAscii(componentSjis);
    std::vector<std::string> found;
    while (dirent* e = ::readdir(d.get())) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        // Names on disk are UTF-8, or (copied from a Windows disc) the
        // game's own Shift-JIS bytes.
        if (AsciiCaseEqual(entry, utf8) || SjisUpperAscii(entry) == upperSjis) found.emplace_back(entry);
    }
    // Among several entries that differ only in case, the byte-wise smallest is taken, so the
    // choice does not depend on readdir order.
    if (found.empty()) return {};
    return *std::min_element(found.begin(), found.end());
}

}  // namespace

// ---------------------------------------------------------------------------

InstanceLock::~InstanceLock() { Release(); }

LockResult InstanceLock::Acquire(const std::string& lockPath) {
    // Releases first: a lock still held through this object's old descriptor would make flock on
    // the new one fail with EWOULDBLOCK.
    Release();
    // The result is ignored; a folder that could not be made shows up as open failing.
    MakeDirectories(ParentOf(lockPath));
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return LockResult::Error;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which maps to
    // HeldElsewhere; an interrupted call is retried.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Error;
    }
    // The descriptor stays open, because the lock lasts only as long as it does.
    fd_ = fd;
    return LockResult::Acquired;
}

void InstanceLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

std::string DefaultInstanceLockPath() {
    std::string runtime = EnvOr("XDG_RUNTIME_DIR");
    // The runtime folder must be absolute and exist; otherwise the data folder is used, which
    // Acquire creates.
    if (!runtime.empty() && runtime[0] == '/' && DirectoryExists(runtime)) return runtime + "/kove-exec.lock";
    return DataBaseDirectory() + "/kove-exec.lock";
}

// ---------------------------------------------------------------------------

TempDirectory::~TempDirectory() { Remove(); }

bool TempDirectory::Create(const std::string& parent) {
    Remove();
    std::string base = parent;
    if (base.empty()) base = EnvOr("TMPDIR");
    // A parent or $TMPDIR that is not an existing folder falls back to /tmp.
    if (base.empty() || !DirectoryExists(base)) base = "/tmp";
    std::string tmpl = base + "/kove-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return false;  // mkdtemp makes it 0700
    path_ = buf.data();
    return true;
}

void TempDirectory::Remove() {
    if (path_.empty()) return;
    std::error_code ec;
    // Errors go into ec and are dropped. path_ is cleared either way, so the destructor does not
    // try again.
    std::filesystem::remove_all(path_, ec);  // does not follow links inside
    path_.clear();
}

// ---------------------------------------------------------------------------

std::optional<std::string> ResolveGamePath(const std::string& gameDir, std::string_view name, bool mustExist) {
    if (name.empty() || name[0] == '\\' || name[0] == '/') return std::nullopt;
    if (name.find('\0') != std::string_view::npos) return std::nullopt;  // would cut the path short
    // name[0] | 0x20 folds an upper-case ASCII letter to lower case, so "C:" and "c:" are both
    // caught.
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
        return std::nullopt;
    std::vector<std::string> parts;
    for (std::string& p : SplitGamePath(name)) {
        // Empty and "." components come from doubled, leading or trailing separators: "a\.\b\"
        // keeps {"a", "b"}. A ".." is refused, not resolved.
        if (p.empty() || p == ".") continue;
        if (p == "..") return std::nullopt;
        parts.push_back(std::move(p));
    }
    if (parts.empty()) return std::nullopt;
    // An empty gameDir means the current folder.
    std::string path = gameDir.empty() ? "." : gameDir;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string entry = MatchEntry(path, parts[i]);
        if (entry.empty()) {
            // Only the last component may be missing, and only when mustExist is false; a missing
            // folder before it always fails.
            if (mustExist || i + 1 != parts.size()) return std::nullopt;
            entry = SjisToUtf8(parts[i]);
        }
        path += "/" + entry;
    }
    return path;
}

std::string SafeFileName(std::string_view utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        uint8_t c = uint8_t(utf8[i]);
        // A dot is escaped when it starts the name or touches another dot: "a..b" becomes
        // "a%2E%2Eb", while "a.b" stays as it is.
        bool dotRun = c == '.' && (i == 0 || utf8[i - 1] == '.' || (i + 1 < utf8.size() && utf8[i + 1] == '.'));
        // Escaping '%' as well means that every "%XX" in the output came from an escape.
        bool unsafe = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || c == ':' || c == '*' ||
                      c == '?' || c == '"' || c == '<' || c == '>' || c == '|' || dotRun;
        if (unsafe) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (out.empty()) return "_";
    constexpr size_t kMax = 160;  // leaves room for suffixes within 255 bytes
    if (out.size() > kMax) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a of the whole text
        for (char c : utf8) h = (h ^ uint8_t(c)) * 1099511628211ull;
        // Keeps 143 bytes, so that '-' and 16 hex digits bring the name to exactly kMax (160).
        size_t cut = kMax - 17;
        while (cut > 0 && (uint8_t(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 character
        while (cut > 0 && out[cut - 1] == '%') --cut;
        if (cut >= 2 && out[cut - 2] == '%') cut -= 2;  // not inside an escape
        out.resize(cut);
        out += '-';
        // The 64-bit hash as 16 hex digits, most significant first.
        for (int s = 60; s >= 0; s -= 4) out += hex[(h >> s) & 15];
    }
    return out;
}

std::string ConfigBaseDirectory() { return XdgBase("XDG_CONFIG_HOME", ".config") + "/kove"; }
std::string DataBaseDirectory() { return XdgBase("XDG_DATA_HOME", ".local/share") + "/kove"; }

std::string ResolveDataDirectory(const std::string& overrideDir, const std::string& gameNameUtf8) {
    return !overrideDir.empty() ? overrideDir : DataBaseDirectory() + "/" + SafeFileName(gameNameUtf8);
}

// ---------------------------------------------------------------------------

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string FileExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // There is no extension when there is no dot, the last dot lies in a folder name, or the name
    // starts with the dot: ".bashrc" and "a.d/f" give "", and "Dir/Pic.PNG" gives ".png". When
    // slash is npos, slash + 1 wraps to 0.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return "";
    return AsciiLower(path.substr(dot));
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a regular file counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
    // access checks the real user's rights; X_OK (search) is needed to reach entries inside.
    return DirectoryExists(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<uint64_t> FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return uint64_t(st.st_size);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes fd on every return below; the pointer is to the local variable and owns no memory.
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::vector<uint8_t> data;
    data.reserve(size_t(st.st_size));
    // Reads to the end rather than trusting the size: the file may change.
    uint8_t buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (r == 0) break;
        data.insert(data.end(), buf, buf + r);
    }
    return data;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    auto data = ReadWholeFile(path);
    if (!data) return false;
    out->assign(data->begin(), data->end());
    return true;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size) {
    std::string dir = ParentOf(path);
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return false;
    // The hidden temporary file sits in the target's folder, so rename stays on one file system
    // and replaces the target in one step.
    std::string tmpl = dir + "/." + base + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // A file that is replaced keeps its permissions; a new one gets the
    // usual ones (mkostemp makes it private).
    struct stat old;
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put straight back.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    // fsync comes before rename, so the new name never points at data that is held only in memory.
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    // close runs even after a failed write, and a failing close also counts as failure.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data) {
    return WriteFileAtomic(path, data.data(), data.size());
}

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (DirectoryExists(path)) return true;
    std::string partial;
    size_t pos = 0;
    // Makes each prefix up to a '/', then the whole path: "/a/b" tries "/a", then "/a/b". An
    // existing prefix (EEXIST) is passed over.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        partial = path.substr(0, slash);
        pos = slash + 1;
        if (partial.empty()) continue;  // the root
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // Checked again because EEXIST is also returned for a plain file of that name.
    return DirectoryExists(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

void StampFolder(const std::string& dir, const std::string& relative, const std::vector<std::string>* skip,
                 FileStamps* out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        // Names starting with '.' are skipped, which also leaves out the "." and ".." entries.
        if (name.empty() || name[0] == '.') continue;
        // The skip list is used at the top level only; recursive calls pass nullptr.
        if (skip && std::find(skip->begin(), skip->end(), name) != skip->end()) continue;
        const std::string path = JoinPath(dir, name);
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A link is followed with stat, so the stamp and the kind are those of its target; a
        // dangling link is skipped.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) continue;  // a dangling link
        if (S_ISDIR(st.st_mode)) {
            struct stat own;
            // Checked again with lstat, so that a link to a folder is never walked and link loops
            // cannot recurse.
            if (::lstat(path.c_str(), &own) == 0 && !S_ISLNK(own.st_mode)) StampFolder(path, rel, nullptr, out);
        } else if (S_ISREG(st.st_mode)) {
            (*out)[rel] = FileStamp{int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, uint64_t(st.st_size)};
        }
    }
}

}  // namespace

FileStamps StampFilesUnder(const std::string& dir, const std::vector<std::string>& skipTopLevel) {
    FileStamps stamps;
    StampFolder(dir, "", &skipTopLevel, &stamps);
    return stamps;
}

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    // readlink adds no NUL, and a result that fills the whole buffer may be cut short, so it is
    // refused.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size()) return {};
    return std::string(buf.data(), size_t(n));
}

std::string ExecutableDirectory() {
    std::string exe = ExecutablePath();
    return exe.empty() ? std::string() : ParentOf(exe);
}

}  // namespace kove
