#include "store/HistoryDatabase.h"

#include "rules/Logging.h"

#include <QAtomicInteger>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>

namespace tarnivelo::store {

using rules::TrafficCounters;
using rules::UsageAmount;

namespace {

// "Tnvh": tells our history from any other SQLite file.
constexpr qint64 kApplicationId = 0x546E7668;
constexpr int kSchemaVersion = 3;
constexpr int kSchemaBeforeApplications = 2;
constexpr int kSchemaBeforeNetworks = 1;
const QString kSequence = QStringLiteral("sequencia");
const QString kMonth = QStringLiteral("mes");
// The day accounting month N began, as a Julian day: "inicioN". Older files, and months built from the log (whose
// totals lines carry no date), have none, and such a month is then known by its first day with usage.
const QString kMonthStart = QStringLiteral("inicio");
// Month N's cost under the traffic tariff, as the totals last had it: "custotrafN". A month without one (built
// from the log, or of an older file) costs what its time cost.
const QString kTrafficCost = QStringLiteral("custotraf");
// Each commit on disk before the settings file moves on: the staged batch is dropped from there once the
// database has taken it.
const QString kDurable = QStringLiteral("PRAGMA synchronous = FULL");

// The figures of a row, in the order they are stored and bound.
QStringList amountColumns()
{
    QStringList columns{QStringLiteral("duracao"), QStringLiteral("custo")};
    for (const char* name : TrafficCounters::Names) {
        columns << QString::fromLatin1(name);
    }
    for (const char* name : TrafficCounters::Names) {
        columns << QLatin1Char('c') + QString::fromLatin1(name);
    }
    return columns;
}

QString amountTable(const QString& name, const QString& key)
{
    QString sql =
        QStringLiteral("CREATE TABLE %1 (%2 NOT NULL, mes INTEGER NOT NULL, rede TEXT NOT NULL, ").arg(name, key);
    for (const QString& column : amountColumns()) {
        sql += column + (column == QStringLiteral("custo") ? QStringLiteral(" REAL NOT NULL, ")
                                                           : QStringLiteral(" INTEGER NOT NULL, "));
    }
    sql += QStringLiteral("estimado INTEGER NOT NULL, PRIMARY KEY (%1, mes, rede)) WITHOUT ROWID")
               .arg(key.section(QLatin1Char(' '), 0, 0));
    return sql;
}

// A month's rows are found by it: the month in progress at each write, and the months' list.
const QString kMonthIndex = QStringLiteral("CREATE INDEX dias_mes ON dias (mes)");
// Every network seen, with all its traffic (download and upload, every byte) so far: the list of networks is read
// at each refresh of the window and each page of the status, and would otherwise go through every day of years.
const QString kNetworksTable =
    QStringLiteral("CREATE TABLE redes (rede TEXT PRIMARY KEY, trafego INTEGER NOT NULL) WITHOUT ROWID");

// The applications' part of the link's usage, by hour (or day), month, network and application: bytes only, the
// counted ones and all of them. What no application is known to have used is the link's row less these.
QString applicationTable(const QString& name, const QString& key)
{
    return QStringLiteral("CREATE TABLE %1 (%2 NOT NULL, mes INTEGER NOT NULL, rede TEXT NOT NULL, aplicacao TEXT NOT "
                          "NULL, download INTEGER NOT NULL, upload INTEGER NOT NULL, cdownload INTEGER NOT NULL, "
                          "cupload INTEGER NOT NULL, PRIMARY KEY (%3, mes, rede, aplicacao)) WITHOUT ROWID")
        .arg(name, key, key.section(QLatin1Char(' '), 0, 0));
}

QStringList applicationTables()
{
    return {applicationTable(QStringLiteral("aplicacoes_horas"), QStringLiteral("inicio INTEGER")),
            applicationTable(QStringLiteral("aplicacoes_dias"), QStringLiteral("dia TEXT")),
            QStringLiteral("CREATE INDEX aplicacoes_dias_mes ON aplicacoes_dias (mes)"),
            QStringLiteral("CREATE TABLE aplicacoes (aplicacao TEXT PRIMARY KEY, nome TEXT NOT NULL, icone TEXT NOT "
                           "NULL) WITHOUT ROWID")};
}

QString applicationUpsert(const QString& table, const QString& key)
{
    return QStringLiteral("INSERT INTO %1 (%2, mes, rede, aplicacao, download, upload, cdownload, cupload) VALUES (?, "
                          "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (%2, mes, rede, aplicacao) DO UPDATE SET download = "
                          "download + excluded.download, upload = upload + excluded.upload, cdownload = cdownload + "
                          "excluded.cdownload, cupload = cupload + excluded.cupload")
        .arg(table, key);
}

// Adds to the row of the same hour (or day), month and network, or makes it.
QString upsert(const QString& table, const QString& key)
{
    const QStringList columns = amountColumns();
    QStringList sets;
    for (const QString& column : columns) {
        sets << QStringLiteral("%1 = %1 + excluded.%1").arg(column);
    }
    sets << QStringLiteral("estimado = max(estimado, excluded.estimado)");
    return QStringLiteral(
               "INSERT INTO %1 (%2, mes, rede, %3, estimado) VALUES (?, ?, ?%4, ?) ON CONFLICT (%2, mes, rede) DO "
               "UPDATE SET %5")
        .arg(table, key, columns.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(columns.size()),
             sets.join(QStringLiteral(", ")));
}

void bindAmount(QSqlQuery& query, const UsageAmount& amount)
{
    query.addBindValue(amount.seconds);
    query.addBindValue(amount.cost);
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        query.addBindValue(amount.counted[i]);
    }
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        query.addBindValue(amount.all[i]);
    }
}

// Reads the figures from column `first` on.
UsageAmount readAmount(const QSqlQuery& query, int first)
{
    UsageAmount amount;
    amount.seconds = query.value(first).toLongLong();
    amount.cost = query.value(first + 1).toDouble();
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        amount.counted[i] = query.value(first + 2 + i).toLongLong();
        amount.all[i] = query.value(first + 2 + TrafficCounters::Count + i).toLongLong();
    }
    return amount;
}

// `cost`, when given, is the cost's sum in its place.
QString sumColumns(const QString& cost = {})
{
    QStringList sums;
    for (const QString& column : amountColumns()) {
        sums << (column == QStringLiteral("custo") && !cost.isEmpty() ? cost : QStringLiteral("SUM(%1)").arg(column));
    }
    return sums.join(QStringLiteral(", ")) + QStringLiteral(", MAX(estimado)");
}

// SQLite's primary result codes, as the nearest system errors the write reports know how to word.
int systemError(const QSqlError& error)
{
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case 13: return ENOSPC; // SQLITE_FULL
    case 8: return EROFS;   // SQLITE_READONLY
    case 14: return EACCES; // SQLITE_CANTOPEN
    case 5: return EBUSY;   // SQLITE_BUSY
    default: return EIO;
    }
}

QString connectionName()
{
    static QAtomicInteger<quint64> next;
    return QStringLiteral("tarnivelo-historico-%1").arg(next.fetchAndAddRelaxed(1));
}

} // namespace

bool HistoryDatabase::ready() const
{
    QSqlDatabase connection = QSqlDatabase::database(m_connection, false);
    if (connection.isOpen()) {
        return true;
    }
    if (!connection.isValid() || !connection.open()) {
        return fail(connection.lastError());
    }
    // The setting lasts as long as the connection: each opening asks for it again.
    return QSqlQuery(connection).exec(kDurable);
}

// A write that failed part-way (a full disk, an I/O error) leaves the next one a connection opened afresh, as
// if the meter had started again.
void HistoryDatabase::closeAfterFailure()
{
    m_prepared.clear();
    QSqlDatabase::database(m_connection, false).close();
}

HistoryDatabase::HistoryDatabase(QString path) : m_path(std::move(path)), m_connection(connectionName()) {}

HistoryDatabase::~HistoryDatabase()
{
    disconnect();
}

bool HistoryDatabase::connect(bool readOnly)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    // Another process holding the file for a moment is waited for, not reported. The meter writes from inside its
    // tick and retries a refused write at the next one, so it waits briefly: a program that keeps the file locked
    // must not hold the count up for seconds at a time.
    db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=3000")
                                  : QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
    if (!db.open()) {
        return fail(db.lastError());
    }
    return true;
}

void HistoryDatabase::disconnect()
{
    m_prepared.clear();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool HistoryDatabase::fail(const QSqlError& error) const
{
    m_error = error.text();
    m_errorNumber = systemError(error);
    return false;
}

// Only SQLite's own verdict on the content puts a file aside: a lock held by another program, a refused or
// failing read, or a missing journal in a read-only folder are reasons to try again later, not damage.
HistoryDatabase::Check HistoryDatabase::unread(const QSqlError& error)
{
    fail(error);
    const int primary = error.nativeErrorCode().toInt() & 0xff;
    constexpr int kCorrupt = 11; // SQLITE_CORRUPT
    constexpr int kNotADb = 26;  // SQLITE_NOTADB
    return primary == kCorrupt || primary == kNotADb ? Check::Unsound : Check::Unreachable;
}

HistoryDatabase::Check HistoryDatabase::check()
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Garbage is found here: SQLite reads the header only when asked something.
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next()) {
        return unread(query.lastError());
    }
    const qint64 id = query.value(0).toLongLong();
    if (id == 0) {
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next()) {
            return unread(query.lastError());
        }
        return query.value(0).toLongLong() == 0 ? Check::Empty : Check::Unsound;
    }
    if (id != kApplicationId || !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return Check::Unsound;
    }
    const int version = query.value(0).toInt();
    if (version != kSchemaVersion && version != kSchemaBeforeApplications && version != kSchemaBeforeNetworks) {
        return Check::Unsound;
    }
    m_foundVersion = version;
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
        return unread(query.lastError());
    }
    if (query.value(0).toString() != QStringLiteral("ok")) {
        return Check::Unsound;
    }
    return version == kSchemaVersion ? Check::Sound : Check::Older;
}

bool HistoryDatabase::createSchema()
{
    QStringList statements{
        amountTable(QStringLiteral("horas"), QStringLiteral("inicio INTEGER")),
        amountTable(QStringLiteral("dias"), QStringLiteral("dia TEXT")),
        kMonthIndex,
        kNetworksTable,
    };
    statements << applicationTables();
    statements << QStringList{
        QStringLiteral("CREATE TABLE estado (chave TEXT PRIMARY KEY, valor INTEGER NOT NULL) WITHOUT ROWID"),
        QStringLiteral("INSERT INTO estado VALUES ('sequencia', 0), ('mes', 0)"),
        QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId),
        QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion),
    };
    return runAll(statements);
}

bool HistoryDatabase::upgrade(int version)
{
    QStringList statements;
    if (version == kSchemaBeforeNetworks) {
        const QString columns = amountColumns().join(QStringLiteral(", "));
        for (const auto& [table, key] : {std::pair{QStringLiteral("horas"), QStringLiteral("inicio")},
                                         std::pair{QStringLiteral("dias"), QStringLiteral("dia")}}) {
            const QString type =
                table == QStringLiteral("horas") ? QStringLiteral(" INTEGER") : QStringLiteral(" TEXT");
            statements << amountTable(table + QStringLiteral("_redes"), key + type)
                       << QStringLiteral("INSERT INTO %1_redes (%2, mes, rede, %3, estimado) SELECT %2, mes, '', %3, "
                                         "estimado FROM %1")
                              .arg(table, key, columns)
                       << QStringLiteral("DROP TABLE %1").arg(table)
                       << QStringLiteral("ALTER TABLE %1_redes RENAME TO %1").arg(table);
        }
        statements << kMonthIndex << kNetworksTable
                   << QStringLiteral("INSERT INTO redes SELECT rede, SUM(cdownload + cupload) FROM dias GROUP BY rede");
    }
    // The usage of before has no application's part: all of it is what no application is known to have used.
    statements << applicationTables() << QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion);
    // One transaction: a crash or a full disk leaves the history as the version before left it, and the next
    // start changes it again.
    return runAll(statements);
}

bool HistoryDatabase::runAll(const QStringList& statements)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    if (!db.transaction()) {
        return fail(db.lastError());
    }
    for (const QString& sql : statements) {
        if (!query.exec(sql)) {
            fail(query.lastError());
            db.rollback();
            return false;
        }
    }
    return db.commit() || fail(db.lastError());
}

bool HistoryDatabase::putAside(const QDate& today)
{
    disconnect();
    QString aside = m_path + QStringLiteral(".damaged-") + today.toString(Qt::ISODate);
    for (int n = 2; QFile::exists(aside); ++n) {
        aside = m_path + QStringLiteral(".damaged-%1-%2").arg(today.toString(Qt::ISODate)).arg(n);
    }
    if (!QFile::rename(m_path, aside)) {
        m_error = QStringLiteral("cannot rename %1 to %2").arg(m_path, aside);
        m_errorNumber = EACCES;
        return false;
    }
    // A journal left beside the old file would be played into the new one.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(m_path + suffix)) {
            QFile::rename(m_path + suffix, aside + suffix);
        }
    }
    m_asidePath = aside;
    return true;
}

HistoryDatabase::Opened HistoryDatabase::open(const QDate& today)
{
    // Opened again after a failure: the last attempt's connection goes first.
    disconnect();
    Opened opened = QFile::exists(m_path) ? Opened::Existing : Opened::Created;
    if (!connect(false)) {
        return Opened::Failed;
    }
    Check found = check();
    if (found == Check::Unreachable) {
        disconnect();
        return Opened::Failed;
    }
    if (found == Check::Unsound) {
        qCWarning(rules::lcStore).noquote() << "the history" << m_path << "is damaged or not ours:" << m_error;
        if (!putAside(today) || !connect(false)) {
            return Opened::Failed;
        }
        opened = Opened::Replaced;
        found = Check::Empty;
    }
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // WAL lets readers in while a write goes on. Its file, which stays while the meter runs, is copied into the
    // database each 256 pages (1 MB), a quarter of SQLite's default, so that the two stay within a few MB.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.exec(kDurable) ||
        !query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 256"))) {
        fail(query.lastError());
        return Opened::Failed;
    }
    if (found == Check::Older && !upgrade(m_foundVersion)) {
        qCWarning(rules::lcStore).noquote()
            << "the history" << m_path << "could not be changed to the new version:" << m_error;
        disconnect();
        return Opened::Failed;
    }
    if (found == Check::Empty) {
        if (!createSchema()) {
            return Opened::Failed;
        }
        if (opened == Opened::Existing) {
            opened = Opened::Created;
        }
    }
    return opened;
}

bool HistoryDatabase::openReadOnly()
{
    if (!QFile::exists(m_path)) {
        m_error = QStringLiteral("no history yet: %1").arg(m_path);
        return false;
    }
    if (!connect(true)) {
        return false;
    }
    const Check found = check();
    m_olderVersion = found == Check::Older;
    if (found == Check::Older) {
        m_error = QStringLiteral("%1 is of the version before; the meter changes it at its next start").arg(m_path);
        return false;
    }
    if (found != Check::Sound) {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("%1 is not a sound history").arg(m_path);
        }
        return false;
    }
    return true;
}

QSqlQuery* HistoryDatabase::prepared(const QString& sql) const
{
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end()) {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        if (!query.prepare(sql)) {
            fail(query.lastError());
            return nullptr;
        }
        found = m_prepared.emplace(sql, std::move(query)).first;
    }
    return &found->second;
}

qint64 HistoryDatabase::state(const QString& key) const
{
    QSqlQuery* query = ready() ? prepared(QStringLiteral("SELECT valor FROM estado WHERE chave = ?")) : nullptr;
    if (!query) {
        return 0;
    }
    query->addBindValue(key);
    const qint64 value = query->exec() && query->next() ? query->value(0).toLongLong() : 0;
    // Done with the row, so the statement holds no read of the file between uses.
    query->finish();
    return value;
}

bool HistoryDatabase::setState(const QString& key, qint64 value)
{
    QSqlQuery* query = prepared(QStringLiteral("UPDATE estado SET valor = ? WHERE chave = ?"));
    if (!query) {
        return false;
    }
    query->addBindValue(value);
    query->addBindValue(key);
    return query->exec() || fail(query->lastError());
}

qint64 HistoryDatabase::sequence() const
{
    return state(kSequence);
}

int HistoryDatabase::month() const
{
    return static_cast<int>(state(kMonth));
}

bool HistoryDatabase::addEntries(const HistoryBatch& batch, int month)
{
    // The texts never change: put together once, not at every minute's write.
    static const QString hourSql = upsert(QStringLiteral("horas"), QStringLiteral("inicio"));
    static const QString daySql = upsert(QStringLiteral("dias"), QStringLiteral("dia"));
    QSqlQuery* hour = prepared(hourSql);
    QSqlQuery* day = prepared(daySql);
    QSqlQuery* trim = prepared(QStringLiteral("DELETE FROM horas WHERE inicio < ?"));
    QSqlQuery* seen = prepared(QStringLiteral("INSERT INTO redes VALUES (?, ?) ON CONFLICT (rede) DO UPDATE SET "
                                              "trafego = trafego + excluded.trafego"));
    static const QString applicationHourSql =
        applicationUpsert(QStringLiteral("aplicacoes_horas"), QStringLiteral("inicio"));
    static const QString applicationDaySql =
        applicationUpsert(QStringLiteral("aplicacoes_dias"), QStringLiteral("dia"));
    QSqlQuery* applicationHour = prepared(applicationHourSql);
    QSqlQuery* applicationDay = prepared(applicationDaySql);
    QSqlQuery* applicationTrim = prepared(QStringLiteral("DELETE FROM aplicacoes_horas WHERE inicio < ?"));
    QSqlQuery* label = prepared(QStringLiteral("INSERT OR REPLACE INTO aplicacoes VALUES (?, ?, ?)"));
    if (!hour || !day || !trim || !seen || !applicationHour || !applicationDay || !applicationTrim || !label) {
        return false;
    }
    for (auto it = batch.labels.cbegin(); it != batch.labels.cend(); ++it) {
        label->addBindValue(it.key());
        label->addBindValue(it->name.isNull() ? QStringLiteral("") : it->name);
        label->addBindValue(it->icon.isNull() ? QStringLiteral("") : it->icon);
        if (!label->exec()) {
            return fail(label->lastError());
        }
    }
    qint64 newestHour = std::numeric_limits<qint64>::min();
    for (auto it = batch.entries.cbegin(); it != batch.entries.cend(); ++it) {
        const int rowMonth = month + it.key().month;
        if (!it.key().application.isEmpty()) {
            if (!addApplicationEntry(*applicationHour, it.key().hour, rowMonth, it.key(), it->amount) ||
                !addApplicationEntry(*applicationDay, it->day.toString(Qt::ISODate), rowMonth, it.key(), it->amount)) {
                return false;
            }
            continue;
        }
        hour->addBindValue(it.key().hour);
        hour->addBindValue(rowMonth);
        // A null text would go in as NULL: usage of no known network is the empty name.
        const QString network = it.key().network.isNull() ? QStringLiteral("") : it.key().network;
        hour->addBindValue(network);
        bindAmount(*hour, it->amount);
        hour->addBindValue(it->estimated ? 1 : 0);
        day->addBindValue(it->day.toString(Qt::ISODate));
        day->addBindValue(rowMonth);
        day->addBindValue(network);
        seen->addBindValue(network);
        seen->addBindValue(it->amount.all.download + it->amount.all.upload);
        bindAmount(*day, it->amount);
        day->addBindValue(it->estimated ? 1 : 0);
        if (!hour->exec()) {
            return fail(hour->lastError());
        }
        if (!day->exec()) {
            return fail(day->lastError());
        }
        if (!seen->exec()) {
            return fail(seen->lastError());
        }
        newestHour = std::max(newestHour, it.key().hour);
    }
    if (newestHour == std::numeric_limits<qint64>::min()) {
        return true;
    }
    trim->addBindValue(newestHour - kHourKeepSeconds);
    applicationTrim->addBindValue(newestHour - kHourKeepSeconds);
    return (trim->exec() || fail(trim->lastError())) && (applicationTrim->exec() || fail(applicationTrim->lastError()));
}

bool HistoryDatabase::addApplicationEntry(QSqlQuery& query, const QVariant& start, int month,
                                          const HistoryBatch::Key& key, const UsageAmount& amount) const
{
    query.addBindValue(start);
    query.addBindValue(month);
    query.addBindValue(key.network.isNull() ? QStringLiteral("") : key.network);
    query.addBindValue(key.application);
    query.addBindValue(amount.counted.download);
    query.addBindValue(amount.counted.upload);
    query.addBindValue(amount.all.download);
    query.addBindValue(amount.all.upload);
    return query.exec() || fail(query.lastError());
}

bool HistoryDatabase::apply(const HistoryBatch& batch)
{
    if (!ready()) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        fail(db.lastError());
        closeAfterFailure();
        return false;
    }
    if (sequence() == batch.sequence) {
        db.rollback();
        return true;
    }
    const int current = month();
    return finish(addEntries(batch, current) && addMonthFacts(batch, current) &&
                  setState(kMonth, current + batch.closes) && setState(kSequence, batch.sequence));
}

bool HistoryDatabase::addMonthFacts(const HistoryBatch& batch, int month)
{
    QSqlQuery* query = prepared(QStringLiteral("INSERT OR REPLACE INTO estado VALUES (?, ?)"));
    if (!query) {
        return false;
    }
    const auto put = [&](const QString& key, const QVariant& value) {
        query->addBindValue(key);
        query->addBindValue(value);
        return query->exec() || fail(query->lastError());
    };
    for (qsizetype i = 0; i < batch.resetDays.size() && i < batch.closes; ++i) {
        const QDate& day = batch.resetDays[i];
        if (day.isValid() && !put(kMonthStart + QString::number(month + i + 1), day.toJulianDay())) {
            return false;
        }
    }
    for (auto it = batch.trafficCosts.cbegin(); it != batch.trafficCosts.cend(); ++it) {
        if (!put(kTrafficCost + QString::number(month + it.key()), *it)) {
            return false;
        }
    }
    return true;
}

bool HistoryDatabase::finish(bool added)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (added && db.commit()) {
        return true;
    }
    if (added) {
        fail(db.lastError());
    }
    db.rollback();
    closeAfterFailure();
    return false;
}

bool HistoryDatabase::beginReplace()
{
    if (!ready()) {
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        fail(db.lastError());
        closeAfterFailure();
        return false;
    }
    m_replacingMonth = 0;
    QSqlQuery query(db);
    const bool emptied =
        (query.exec(QStringLiteral("DELETE FROM horas")) && query.exec(QStringLiteral("DELETE FROM dias")) &&
         query.exec(QStringLiteral("DELETE FROM redes")) &&
         query.exec(QStringLiteral("DELETE FROM aplicacoes_horas")) &&
         query.exec(QStringLiteral("DELETE FROM aplicacoes_dias")) &&
         query.exec(QStringLiteral("DELETE FROM aplicacoes")) &&
         query.exec(QStringLiteral("DELETE FROM estado WHERE chave NOT IN ('sequencia', 'mes')"))) ||
        fail(query.lastError());
    return emptied || finish(false);
}

bool HistoryDatabase::addReplacing(const HistoryBatch& piece)
{
    if (!addEntries(piece, m_replacingMonth) || !addMonthFacts(piece, m_replacingMonth)) {
        return finish(false);
    }
    m_replacingMonth += piece.closes;
    return true;
}

bool HistoryDatabase::endReplace(const HistoryBatch& last)
{
    if (!addEntries(last, m_replacingMonth) || !addMonthFacts(last, m_replacingMonth)) {
        return finish(false);
    }
    // Each piece trimmed the hours by its own newest one; a clock set back can leave a later piece's newest
    // behind an earlier one's, so the hours are trimmed once more by the newest of all, as one batch would be.
    QSqlQuery* trim = prepared(QStringLiteral("DELETE FROM horas WHERE inicio < (SELECT max(inicio) FROM horas) - ?"));
    bool trimmed = trim != nullptr;
    if (trimmed) {
        trim->addBindValue(kHourKeepSeconds);
        trimmed = trim->exec() || fail(trim->lastError());
    }
    return finish(trimmed && setState(kMonth, m_replacingMonth + last.closes) && setState(kSequence, last.sequence));
}

QList<HistoryRow> HistoryDatabase::sums(const QString& table, const QString& key, const QString& start,
                                        const QString& condition, QVariantList values, const NetworkScope& scope,
                                        bool hourly, const QString& cost) const
{
    QList<HistoryRow> rows;
    if (!ready()) {
        return rows;
    }
    QString where = condition;
    QString group = key;
    switch (scope.kind) {
    case NetworkScope::Kind::All: break;
    case NetworkScope::Kind::One:
        where += QStringLiteral(" AND rede = ?");
        values << (scope.network.isNull() ? QStringLiteral("") : scope.network);
        break;
    case NetworkScope::Kind::Each: group += QStringLiteral(", rede"); break;
    }
    const QString network = scope.kind == NetworkScope::Kind::All ? QStringLiteral("''") : QStringLiteral("rede");
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 GROUP BY %6 ORDER BY %6")
                      .arg(start, network, sumColumns(cost), table, where, group));
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        qCWarning(rules::lcStore).noquote() << "reading the history failed:" << query.lastError().text();
        return rows;
    }
    const int columns = static_cast<int>(amountColumns().size());
    while (query.next()) {
        HistoryRow row;
        row.hourly = hourly;
        row.start = hourly ? QDateTime::fromSecsSinceEpoch(query.value(0).toLongLong())
                           : QDateTime(QDate::fromString(query.value(0).toString(), Qt::ISODate), QTime(0, 0));
        row.network = query.value(1).toString();
        row.amount = readAmount(query, 2);
        row.estimated = query.value(2 + columns).toInt() != 0;
        rows.append(row);
    }
    return rows;
}

QList<HistoryRow> HistoryDatabase::hours(qint64 from, const NetworkScope& scope) const
{
    return sums(QStringLiteral("horas"), QStringLiteral("inicio"), QStringLiteral("inicio"),
                QStringLiteral("inicio >= ?"), {from}, scope, true);
}

QList<HistoryRow> HistoryDatabase::days(const QDate& first, const NetworkScope& scope) const
{
    return sums(QStringLiteral("dias"), QStringLiteral("dia"), QStringLiteral("dia"), QStringLiteral("dia >= ?"),
                {first.toString(Qt::ISODate)}, scope, false);
}

QList<HistoryRow> HistoryDatabase::months(int count, const NetworkScope& scope) const
{
    // date() reads a number as a Julian day. A month without a known start is known by its first day with usage,
    // whichever network it was on, so that every network's row of a month has the same label.
    const QString start = QStringLiteral("COALESCE((SELECT date(valor) FROM estado WHERE chave = '%1' || mes), "
                                         "(SELECT MIN(dia) FROM dias AS todos WHERE todos.mes = dias.mes))")
                              .arg(kMonthStart);
    // The whole month costs what the log's totals line says it cost: its time cost and its traffic cost.
    const QString cost =
        scope.kind == NetworkScope::Kind::All
            ? QStringLiteral("SUM(custo) + COALESCE((SELECT valor FROM estado WHERE chave = '%1' || mes), 0)")
                  .arg(kTrafficCost)
            : QString();
    if (scope.kind == NetworkScope::Kind::One) {
        return sums(QStringLiteral("dias"), QStringLiteral("mes"), start,
                    QStringLiteral("mes IN (SELECT DISTINCT mes FROM dias WHERE rede = ? ORDER BY mes DESC LIMIT ?)"),
                    {scope.network.isNull() ? QStringLiteral("") : scope.network, count}, scope, false, cost);
    }
    return sums(QStringLiteral("dias"), QStringLiteral("mes"), start,
                QStringLiteral("mes IN (SELECT DISTINCT mes FROM dias ORDER BY mes DESC LIMIT ?)"), {count}, scope,
                false, cost);
}

UsageAmount HistoryDatabase::monthSoFar() const
{
    const QList<HistoryRow> rows = sums(QStringLiteral("dias"), QStringLiteral("mes"), QStringLiteral("MIN(dia)"),
                                        QStringLiteral("mes = ?"), {month()}, {}, false);
    return rows.isEmpty() ? UsageAmount{} : rows.first().amount;
}

QList<NetworkUsage> HistoryDatabase::networks() const
{
    QList<NetworkUsage> list;
    std::map<QString, qint64> allBytes;
    if (!ready()) {
        return list;
    }
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT rede, trafego FROM redes"))) {
        qCWarning(rules::lcStore).noquote() << "reading the history failed:" << query.lastError().text();
        return list;
    }
    while (query.next()) {
        allBytes[query.value(0).toString()] = query.value(1).toLongLong();
        list.append({query.value(0).toString(), {}});
    }
    query.finish();
    const QList<HistoryRow> month = sums(QStringLiteral("dias"), QStringLiteral("mes"), QStringLiteral("MIN(dia)"),
                                         QStringLiteral("mes = ?"), {this->month()}, NetworkScope::Each(), false);
    for (NetworkUsage& usage : list) {
        const auto found = std::find_if(month.cbegin(), month.cend(),
                                        [&](const HistoryRow& row) { return row.network == usage.network; });
        if (found != month.cend()) {
            usage.month = found->amount;
        }
    }
    const auto monthBytes = [](const NetworkUsage& usage) { return usage.month.all.download + usage.month.all.upload; };
    std::stable_sort(list.begin(), list.end(), [&](const NetworkUsage& a, const NetworkUsage& b) {
        if (monthBytes(a) != monthBytes(b)) {
            return monthBytes(a) > monthBytes(b);
        }
        return allBytes[a.network] > allBytes[b.network];
    });
    return list;
}

QList<ApplicationUsage> HistoryDatabase::applications(const QDate& first, const QDate& last,
                                                      const NetworkScope& scope) const
{
    return applicationSums(QStringLiteral("dia >= ? AND dia <= ?"),
                           {first.toString(Qt::ISODate), last.toString(Qt::ISODate)}, scope);
}

QList<ApplicationUsage> HistoryDatabase::monthApplications(int back, const NetworkScope& scope) const
{
    return applicationSums(QStringLiteral("mes = ?"), {month() - back}, scope);
}

QList<ApplicationUsage> HistoryDatabase::applicationSums(const QString& condition, QVariantList values,
                                                         const NetworkScope& scope) const
{
    QList<ApplicationUsage> list;
    if (!ready()) {
        return list;
    }
    QString where = condition;
    if (scope.kind == NetworkScope::Kind::One) {
        where += QStringLiteral(" AND rede = ?");
        values << (scope.network.isNull() ? QStringLiteral("") : scope.network);
    }
    const auto read = [&](const QString& sql, const std::function<void(const QSqlQuery&)>& row) {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.setForwardOnly(true);
        query.prepare(sql);
        for (const QVariant& value : values) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            qCWarning(rules::lcStore).noquote() << "reading the history failed:" << query.lastError().text();
            return false;
        }
        while (query.next()) {
            row(query);
        }
        return true;
    };
    const auto figures = [](const QSqlQuery& query, int first, ApplicationUsage& usage) {
        usage.counted.download = query.value(first).toLongLong();
        usage.counted.upload = query.value(first + 1).toLongLong();
        usage.all.download = query.value(first + 2).toLongLong();
        usage.all.upload = query.value(first + 3).toLongLong();
    };
    const bool applicationsRead =
        read(QStringLiteral("SELECT a.aplicacao, COALESCE(n.nome, ''), COALESCE(n.icone, ''), SUM(download), "
                            "SUM(upload), SUM(cdownload), SUM(cupload) FROM aplicacoes_dias AS a LEFT JOIN aplicacoes "
                            "AS n USING (aplicacao) WHERE %1 GROUP BY a.aplicacao")
                 .arg(where),
             [&](const QSqlQuery& query) {
                 ApplicationUsage usage;
                 usage.application = query.value(0).toString();
                 usage.label = {query.value(1).toString(), query.value(2).toString()};
                 figures(query, 3, usage);
                 list.append(usage);
             });
    ApplicationUsage rest;
    rest.rest = true;
    const bool linkRead = read(
        QStringLiteral("SELECT SUM(download), SUM(upload), SUM(cdownload), SUM(cupload) FROM dias WHERE %1").arg(where),
        [&](const QSqlQuery& query) { figures(query, 0, rest); });
    if (!applicationsRead || !linkRead) {
        return {};
    }
    const auto bytes = [](const ApplicationUsage& usage) { return usage.all.download + usage.all.upload; };
    std::stable_sort(list.begin(), list.end(), [&](const ApplicationUsage& a, const ApplicationUsage& b) {
        return bytes(a) != bytes(b) ? bytes(a) > bytes(b) : ApplicationName(a) < ApplicationName(b);
    });
    for (const ApplicationUsage& usage : list) {
        rest.counted.download -= usage.counted.download;
        rest.counted.upload -= usage.counted.upload;
        rest.all.download -= usage.all.download;
        rest.all.upload -= usage.all.upload;
    }
    for (qint64* figure : {&rest.counted.download, &rest.counted.upload, &rest.all.download, &rest.all.upload}) {
        *figure = std::max<qint64>(0, *figure);
    }
    list.append(rest);
    return list;
}

} // namespace tarnivelo::store
