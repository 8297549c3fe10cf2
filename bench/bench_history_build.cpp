// The first start's history, built from a log of 50 MB: the resident memory before, the peak while building and
// what stays resident after. The meter keeps what it holds after the first start for its whole run.
#include "SampleLog.h"
#include "rules/Calendar.h"
#include "rules/Cp1252.h"
#include "store/ConnectionLog.h"
#include "store/History.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace tarnivelo;

namespace {

constexpr qint64 kLogBytes = 50LL * 1000 * 1000;

// A field of /proc/self/status, in MB.
double statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1.0;
    }
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1.0;
}

// Written in slices, so that making the log raises no peak of its own; a totals line at each calendar month.
qint64 writeLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return -1;
    }
    quint32 seed = 7;
    QByteArray slice;
    qint64 written = 0;
    qint64 lines = 0;
    int month = 1;
    for (int i = 0; written + slice.size() < kLogBytes; ++i) {
        const int thisMonth = QDate(2024, 1, 1).addDays(i / 200).month();
        if (thisMonth != month) {
            month = thisMonth;
            slice.append(rules::Cp1252::encode(store::ConnectionLog::TotalsLine(rules::MonthTotals{})) + "\r\n");
            ++lines;
        }
        slice.append(rules::Cp1252::encode(benchsupport::SampleConnectionLine(i, seed)) + "\r\n");
        ++lines;
        if (slice.size() > 1000 * 1000) {
            written += file.write(slice);
            slice.clear();
        }
    }
    written += file.write(slice);
    return file.error() == QFile::NoError ? lines : -1;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(store::ConnectionLog::fileName());
    const qint64 lines = writeLog(logPath);
    if (lines < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(logPath));
        return 1;
    }
    const store::ConnectionLog log(logPath);
    store::History history(dir.filePath(store::HistoryDatabase::fileName()));
    const QDate today = QDate::currentDate();
    if (history.open(today) == store::HistoryDatabase::Opened::Failed) {
        std::fprintf(stderr, "cannot open the history: %s\n", qPrintable(history.database().error()));
        return 1;
    }
    const double before = statusMb("VmRSS");
    // The peak from here on: the kernel starts VmHWM again from what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::fprintf(stderr, "cannot reset the peak; it covers the making of the log too\n");
    }
    clear.close();
    QElapsedTimer timer;
    timer.start();
    const bool built = history.rebuild(log, rules::CurrentConnection{}, QDateTime::currentMSecsSinceEpoch(), 1,
                                       rules::AccountingMonthOf(today, 1));
    const qint64 ms = timer.elapsed();
    if (!built) {
        std::fprintf(stderr, "the build failed: %s\n", qPrintable(history.database().error()));
        return 1;
    }
    std::printf("log %.1f MB, %lld lines: built in %.1f s; resident %.1f MB before, peak %.1f MB, %.1f MB after\n",
                double(log.size()) / 1e6, static_cast<long long>(lines), double(ms) / 1000.0, before, statusMb("VmHWM"),
                statusMb("VmRSS"));
    return 0;
}
