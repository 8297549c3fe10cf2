#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnivelo::e2e {

// Collects the data lines the running instance sends on the session bus.
class LineCatcher : public QObject {
    Q_OBJECT
public:
    QStringList lines;
public Q_SLOTS:
    void onLine(const QString& line) { lines << line; }
};

// One run of the real program, started in the test's network namespace with the test's folders.
class Meter {
public:
    Meter() = default;
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    ~Meter();

    QProcess process;
    QString stderrPath;

    qint64 pid() const { return process.processId(); }
    bool running() const { return process.state() != QProcess::NotRunning; }
    // Everything the program wrote on standard error so far.
    QString errors() const;
    // Waits for the process to end; false when it did not within the time.
    bool waitForExit(int ms);
};

// The outcome of a process started with a verb.
struct VerbResult {
    bool finished = false;
    int exitCode = -1;
    QString errors;
    QByteArray output; // standard output
    qint64 elapsedMs = 0;
};

// A line of 13 fields of the connection log.
struct LogLine {
    QStringList fields;
};

// Every end-to-end test: a network namespace with a veth pair of the test's own (the watched end in namespace
// A, its peer in B, addresses 10.202.x.1 and .2/30), the program's data, home and runtime folders in a
// temporary folder, and a settings file that is no first run and watches the veth. Everything is torn down,
// processes included, however the test ends.
class MeterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program without a verb and waits until it owns the instance name (unless `expectOwner` is
    // false, for a start that is expected not to become the instance).
    Meter& startMeter(const QProcessEnvironment& extra = {}, const QStringList& arguments = {},
                      bool expectOwner = true);
    // Starts the program with arguments and waits for it to end.
    VerbResult runVerb(const QStringList& arguments, int timeoutMs = 25'000, const QProcessEnvironment& extra = {});

    // Process id of the instance name's owner; 0 when the name has none.
    static qint64 ownerPid();
    static bool waitForNoOwner(int ms);

    // Control messages straight to the instance, as a script would send them.
    static bool callDados(int param);

    // Data lines received from now on for `ms` milliseconds.
    QStringList collectLines(int ms);
    // Waits for a data line that satisfies `accept`; empty when none came within the time.
    QString waitForLine(const std::function<bool(const QStringList& fields)>& accept, int ms);
    // Subscribes and waits for the first line that shows the veth connection open.
    QStringList waitForConnection(int ms = 5000);

    // Sends `count` datagrams of `size` bytes from the watched end to its peer (upload), and the other way
    // (download) when `inbound` is true. The bytes of payload sent.
    qint64 sendTraffic(int count, int size, bool inbound = false);
    void deleteInterface();
    // Deletes the veth and waits for the connection's line in the log, which must be the log's only line; its
    // fields, or none after a failure.
    QStringList endAndReadTheOneLogLine(const Meter& meter);

    QString dataFile(const QString& name) const;
    // The program's data folder is `folder` from the next start on; the files so far are copied there.
    void moveDataFolder(const QString& folder);
    QByteArray readRaw(const QString& name) const;
    // The connection log as lines of fields; asserts the file's format (CR LF between lines, none at the end).
    std::vector<LogLine> readLog() const;
    // A key of section "geral" of the settings file; empty when missing.
    QString settingsValue(const QString& key) const;
    void setAnswer(const QString& answer);

    static qint64 seconds(const QString& duration);
    static bool waitFor(const std::function<bool()>& condition, int ms);

    QTemporaryDir m_root;
    QString m_dataFolder; // empty: "data" in m_root
    QString m_exe;
    testsupport::NamespacePair m_pair;
    QString m_nsA, m_nsB, m_veth, m_peer, m_addressA, m_addressB;
    QString m_meterNamespace; // where the program runs; empty for namespace A
    QString m_answers;
    QString m_noBusAddress;
    bool m_interfaceGone = false;
    std::vector<std::unique_ptr<Meter>> m_meters;
    LineCatcher m_catcher;
};

} // namespace tarnivelo::e2e
