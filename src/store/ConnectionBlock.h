#pragma once

#include "rules/CurrentConnection.h"
#include "store/IniFile.h"

#include <QString>

namespace tarnivelo::store {

// The two places an open connection is kept in the settings file: the crash backup ("BKP_" keys, written every
// minute and closed at the next start) and the hand-over to the next instance ("ACT_" keys, continued by it).
enum class BlockKind { Backup, HandOver };

// What a block holds. The backup keeps what is needed to close the connection; the hand-over also keeps the
// monitor-clock figures needed to continue it, and everything the backup has, so that a hand-over whose
// connection is gone can be closed the same way.
struct ConnectionBlock {
    rules::CurrentConnection conn;
    qint64 envdados = 1; // hand-over only: the data-line subscribers
    QString boot;        // the boot the block was written in; its monitor-clock figures mean nothing in another
};

void WriteConnectionBlock(IniFile& ini, BlockKind kind, const ConnectionBlock& block);
ConnectionBlock ReadConnectionBlock(const IniFile& ini, BlockKind kind);
// Removes the block's keys (not its flag, "BKP" or "ACT").
void EraseConnectionBlock(IniFile& ini, BlockKind kind);

} // namespace tarnivelo::store
