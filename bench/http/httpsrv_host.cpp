// Runs the status server alone on live, ticking figures, for the HTTP benchmark script.
// Usage: httpsrv_host PORT DATA_FOLDER
#include "net/thttpsrv.h"
#include "rules/Calendar.h"

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace tarnivelo;

namespace {

// Draws a sine trace over a grid. Raising phase shifts the trace left: at phase 3, column x has
// the height that column x + 3 had at phase 0.
QImage graph(QColor trace, int phase)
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
        // The height stays within 38 plus or minus 30, so rows 8 to 68 of the 77.
        const auto y = [phase](int at) { return 38 + int(30 * std::sin((at + phase) / 17.0)); };
        painter.drawLine(x - 1, y(x - 1), x, y(x));
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: httpsrv_host PORT DATA_FOLDER\n");
        return 2;
    }
    int phase = 0;
    QImage down = graph(QColor(0, 255, 0), phase);
    QImage up = graph(QColor(255, 0, 0), phase);
    // The lambdas hold references and return the image current at the call, so reassigning down
    // and up in tick is enough to change what they give.
    net::GraphSources graphs{[&down] { return down; }, [&up] { return up; }};
    net::thttpsrv server(QString::fromLocal8Bit(argv[2]), graphs);

    rules::TickSnapshot s;
    s.conn.connected = true;
    s.conn.inicio = rules::Moment::fromDateTime(QDateTime::currentDateTime());
    s.conn.nomlig = QStringLiteral("Ligação de ensaio");
    s.totals.mur = rules::MonthIndex(QDate::currentDate());
    s.totals.tot.download = 123456789;
    s.totals.tot.upload = 23456789;
    s.periodName = QStringLiteral("Normal");
    s.version = QStringLiteral("3.0.0.0");
    // One second of traffic per call: the totals grow by the same 150000 and 20000 that are set as
    // speeds, which matches the 1000 ms timer.
    auto tick = [&] {
        ++s.conn.sduracao;
        s.conn.counted.download += 150000;
        s.conn.counted.upload += 20000;
        s.conn.c = s.conn.counted;
        s.conn.vdown = 150000;
        s.conn.vup = 20000;
        s.conn.custol += 0.0021;
        s.now = QDateTime::currentDateTime();
        server.setSnapshot(s);
        phase += 3;
        down = graph(QColor(0, 255, 0), phase);
        up = graph(QColor(255, 0, 0), phase);
    };
    // Gives the server a first snapshot before it starts listening; the timer cannot fire until
    // app.exec() runs.
    tick();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(1000);
    // toInt() yields 0 for text that is not a number.
    if (server.StartServer(QString::fromLocal8Bit(argv[1]).toInt()) != net::ListenFailure::None) {
        return 1;
    }
    std::printf("listening on %d\n", server.port());
    // Stdout is block-buffered when piped, and exec() keeps running, so without the flush a
    // waiting script would not see the line.
    std::fflush(stdout);
    return app.exec();
}
