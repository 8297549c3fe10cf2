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
    static bool write(const QString& path, const QByteArray& content, const FaultHook& fault = {});
};

} // namespace tarnivelo::store
