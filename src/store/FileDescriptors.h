#pragma once

#include <QString>

#include <cstddef>

#include <sys/types.h>

namespace tarnivelo::store {

// Writes all of the bytes, going on after interruptions and short writes.
[[nodiscard]] bool WriteAllBytes(int fd, const char* data, std::size_t size);

// What a read into a buffer got: every byte asked for unless the file ended first or the system refused a read.
struct BytesRead {
    std::size_t bytes = 0; // the bytes at the start of the buffer that were read
    bool failed = false;   // a read was refused (not merely the end of the file)
};
// Reads `size` bytes from `offset` of a file, going on after interruptions and short reads; the file position is
// left where it was.
[[nodiscard]] BytesRead ReadBytesAt(int fd, char* data, std::size_t size, off_t offset);
// A new or renamed directory entry survives a power cut only once its folder is synced.
[[nodiscard]] bool SyncFolderOf(const QString& path);

} // namespace tarnivelo::store
