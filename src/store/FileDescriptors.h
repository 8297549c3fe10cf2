#pragma once

#include <QString>

#include <cstddef>

namespace tarnivelo::store {

// Writes all of the bytes, going on after interruptions and short writes.
[[nodiscard]] bool WriteAllBytes(int fd, const char* data, std::size_t size);
// A new or renamed directory entry survives a power cut only once its folder is synced.
[[nodiscard]] bool SyncFolderOf(const QString& path);

} // namespace tarnivelo::store
