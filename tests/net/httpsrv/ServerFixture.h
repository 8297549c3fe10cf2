#pragma once

#include "HttpClient.h"
#include "net/thttpsrv.h"
#include "rules/Calendar.h"
#include "rules/MonitorSnapshot.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace tarnivelo::nettest {

// A graph as the statistics window would hand it over: 250 × 77, black, a grid, and a trace in one colour.
inline QImage testGraph(QColor trace, int phase)
{
    QImage image(250, 77, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(QColor(0, 96, 0));
    for (int x = 0; x < 250; x += 12) {
        painter.drawLine(x, 0, x, 76);
    }
    for (int y = 0; y < 77; y += 12) {
        painter.drawLine(0, y, 249, y);
    }
    painter.setPen(QPen(trace, 2));
    for (int x = 1; x < 250; ++x) {
        const auto y = [phase](int at) { return 38 + int(30 * std::sin((at + phase) / 17.0)); };
        painter.drawLine(x - 1, y(x - 1), x, y(x));
    }
    return image;
}

inline const QColor kDownloadTrace(0, 255, 0);
inline const QColor kUploadTrace(255, 0, 0);

// The figures of one tick: a connection of 3725 s open since 15-12-2026 20:01:02, with 512 bytes downloaded in it
// and 1536 in the month before it.
inline rules::TickSnapshot sampleSnapshot()
{
    rules::TickSnapshot s;
    s.conn.connected = true;
    s.conn.inicio = rules::Moment::fromDate(QDate(2026, 12, 15), QTime(20, 1, 2));
    s.conn.sduracao = 3725;
    s.conn.custol = 1234.5;
    s.conn.nomlig = QStringLiteral("Ligação Casa");
    s.conn.counted.download = 512;
    s.conn.counted.upload = 1023;
    s.conn.counted.downnac = 1024;
    s.conn.counted.upnac = 0;
    s.conn.counted.downint = 1572864;
    s.conn.c = s.conn.counted;
    s.conn.c.download = 2048;
    s.conn.vdown = 512;
    s.conn.vup = 1048576;
    s.totals.mur = rules::MonthIndex(QDate(2026, 12, 15));
    s.totals.totdur = 100;
    s.totals.totcusto = 10.0;
    s.totals.custotraf = 0.25;
    s.totals.tot.download = 1536;
    s.totals.tot.upload = 1;
    s.totals.totc = s.totals.tot;
    // National traffic half used, international half as much again as included, no total amount; a budget the
    // month has passed.
    s.settings.top.trafincnac = 2048;
    s.settings.top.trafincint = 1048576;
    s.settings.avisos.orcamento = QStringLiteral("1200");
    s.now = QDateTime(QDate(2026, 12, 15), QTime(21, 3, 7));
    s.periodName = QStringLiteral("Normal");
    s.version = QStringLiteral("3.0.0.0");
    return s;
}

// What the real promtool ("promtool check metrics", TARNIVELO_PROMTOOL or on the PATH) says of `metrics`; none when
// it is not installed.
inline std::optional<ProcessResult> promtoolCheck(const QByteArray& metrics)
{
    QString promtool = qEnvironmentVariable("TARNIVELO_PROMTOOL");
    if (promtool.isEmpty()) {
        promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    }
    if (promtool.isEmpty()) {
        return std::nullopt;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("metrics.txt"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(metrics) != metrics.size() || !out.flush()) {
        return ProcessResult{};
    }
    out.close();
    return runWithEvents(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("\"$0\" check metrics < \"$1\""), promtool, file});
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        m_downloadPhase = 0;
        net::GraphSources graphs;
        graphs.download = [this] { return testGraph(kDownloadTrace, m_downloadPhase); };
        graphs.upload = [] { return testGraph(kUploadTrace, 40); };
        m_server = std::make_unique<net::thttpsrv>(m_data.path(), graphs);
        m_server->setSnapshot(sampleSnapshot());
        ASSERT_EQ(m_server->StartServer(0), net::ListenFailure::None);
        m_port = m_server->port();
    }

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    HttpReply get(const QString& path, const QStringList& extra = {}) const { return curl(url(path), extra); }

    QTemporaryDir m_data;
    std::unique_ptr<net::thttpsrv> m_server;
    int m_port = 0;
    int m_downloadPhase = 0;
};

} // namespace tarnivelo::nettest
