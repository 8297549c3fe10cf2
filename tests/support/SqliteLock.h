#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

namespace tarnivelo::testsupport {

// Another program holding an SQLite file locked, as a backup tool or the sqlite3 shell may, until release.
class SqliteLock {
public:
    enum class Kind {
        WholeFile, // nobody else reads or writes it; taken before anyone else has it open
        Writes,    // a write transaction left open: others read, but cannot write
    };

    SqliteLock(const QString& file, Kind kind)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        if (kind == Kind::WholeFile) {
            EXPECT_TRUE(query.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
            EXPECT_TRUE(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        } else {
            EXPECT_TRUE(query.exec(QStringLiteral("BEGIN IMMEDIATE")));
        }
    }
    ~SqliteLock() { release(); }
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;

    void release()
    {
        if (!QSqlDatabase::contains(kName)) {
            return;
        }
        {
            QSqlDatabase db = QSqlDatabase::database(kName, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }

private:
    inline static const QString kName = QStringLiteral("other-program");
};

} // namespace tarnivelo::testsupport
