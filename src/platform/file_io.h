// Files read at any position and files written safely.
//
// RandomAccessFile keeps one descriptor open and reads with positioned
// reads, so several readers can share it without a seek position to fight
// over. OutputFile writes either a new file that must not exist yet
// (created exclusively, never through a symbolic link) or a temporary file
// beside its final name that replaces that name only once it is complete.
//
// This header uses standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kove {

class RandomAccessFile {
public:
    RandomAccessFile() = default;
    ~RandomAccessFile();
    RandomAccessFile(RandomAccessFile&& other) noexcept;
    RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;

    // Opens a regular file for reading; its size is taken now. False (with
    // "<path>: <reason>" in *error when given) when it cannot be opened or
    // is not a regular file.
    bool Open(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    uint64_t Size() const { return size_; }
    // Reads exactly `size` bytes at `offset`; false when the range passes
    // the end of the file or the read fails.
    bool ReadAt(uint64_t offset, void* dst, size_t size) const;
    void Close();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

class OutputFile {
public:
    OutputFile() = default;
    // An uncommitted temporary file is removed; an exclusive file is kept
    // as written (call Abandon to remove it).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path`, which must not exist (not even as a link), mode 0600.
    bool CreateExclusive(const std::string& path, std::string* error = nullptr);
    // Creates a temporary file in the folder of `finalPath`; Commit renames
    // it over finalPath.
    bool CreateReplacing(const std::string& finalPath, std::string* error = nullptr);

    bool Write(const void* data, size_t size, std::string* error = nullptr);
    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string* error = nullptr);
    // Closes the file; a replacing file is first flushed to disk and then
    // renamed into place. False on any failure (the temporary file is then removed).
    bool Commit(std::string* error = nullptr);
    // Closes and removes whatever was written.
    void Abandon();

private:
    int fd_ = -1;
    bool replacing_ = false;
    std::string path_;       // the file being written
    std::string finalPath_;  // where a replacing file goes on Commit
};

}  // namespace kove
