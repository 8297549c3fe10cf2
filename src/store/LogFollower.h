#pragma once

#include "store/ConnectionLog.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace tarnivelo::store {

// Follows the connection log as it grows. The first read takes the whole file; later reads take only what was
// appended since, so that a refresh after each connection costs the new line and not years of log. The result
// is always the one a whole read would give: a file that was replaced, shrank, or no longer holds the bytes
// seen before the known end is read whole again.
class LogFollower {
public:
    explicit LogFollower(QString path);

    // What changed since the last read.
    struct Update {
        bool whole = true;        // `rows` are every row of the log, replacing all earlier ones
        std::size_t dropped = 0;  // otherwise: rows to take off the end before appending `rows`
        std::vector<LogRow> rows; // rows to append
    };

    Update Read();
    // The next read takes the whole file.
    void Forget();

    const QString& path() const { return m_path; }

private:
    Update readWhole(int fd);
    // Remembers what the next read compares against: the file's first bytes and its last, unfinished line.
    void remember(const QByteArray& content, qint64 offset, qint64 size);

    QString m_path;
    bool m_known = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = -1;
    qint64 m_mtimeNs = 0;
    QByteArray m_head;              // the first bytes of the file
    qint64 m_lastLineStart = 0;     // where the last line begins
    QByteArray m_lastLine;          // the bytes from there to the known end
    std::size_t m_lastLineRows = 0; // rows that line gave (0 for an empty line or a comment)
};

} // namespace tarnivelo::store
