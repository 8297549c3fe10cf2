#pragma once

#include "store/HistoryDatabase.h"
#include "ui/MessageBoxes.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tarnivelo::ui::testing {

// Keeps every error shown; answers no question.
class RecordingBoxes : public ui::MessageBoxes {
public:
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void ShowInformation(const QString&, const QString&) override {}
    void ShowError(const QString& caption, const QString& text) override
    {
        errors << caption + QLatin1Char('|') + text;
    }

    QStringList errors;
};

// What one stretch of usage adds: `down` and `up` bytes split half national, half international.
inline rules::UsageAmount usage(qint64 down, qint64 up, qint64 seconds = 60, double cost = 0.0)
{
    rules::UsageAmount a;
    a.seconds = seconds;
    a.cost = cost;
    a.all.download = down;
    a.all.upload = up;
    a.all.downnac = down / 2;
    a.all.upnac = up / 2;
    a.all.downint = down - down / 2;
    a.all.upint = up - up / 2;
    a.counted = a.all;
    return a;
}

inline qint64 secsAt(const QDate& day, int hour)
{
    return QDateTime(day, QTime(hour, 0)).toSecsSinceEpoch();
}

// A real history in a temporary folder, written by the store's own writer, one batch per call.
class HistoryFixture {
public:
    explicit HistoryFixture(const QDate& created) : m_db(m_dir.filePath(store::HistoryDatabase::fileName()))
    {
        m_db.open(created);
    }

    // Adds the batch as the meter would; true when the history took it.
    bool write(store::HistoryBatch batch)
    {
        batch.sequence = ++m_sequence;
        return m_db.apply(batch);
    }

    const store::HistoryDatabase& db() const { return m_db; }
    const QTemporaryDir& dir() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    store::HistoryDatabase m_db;
    qint64 m_sequence = 0;
};

} // namespace tarnivelo::ui::testing
