#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tarnivelo::store {

// The steps of a durable replacement, in the order they run.
enum class WriteStep { Create, Write, SyncFile, Rename, SyncFolder };

// Tests make a step fail by returning false for it; production code passes no hook.
using FaultHook = std::function<bool(WriteStep)>;

class AtomicFile {
public:
    // Replaces the file's whole content: the new content is written beside the file, synced, renamed over the
    // old file and the folder synced, so a crash at any moment leaves either the old or the new file whole.
    // A symbolic link stays a link: the file it points to is the one replaced. On failure `error` (when given)
    // receives the system's error number; a step refused by the fault hook reports EIO.
    [[nodiscard]] static bool write(const QString& path, const QByteArray& content, const FaultHook& fault = {},
                                    int* error = nullptr);
    // Removes the temporary files that a crash in the middle of a write left beside the file. Only for start-up,
    // when no write of the file can be under way.
    static void removeLeftovers(const QString& path);
};

} // namespace tarnivelo::store
