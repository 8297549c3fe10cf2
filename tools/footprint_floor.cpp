// The toolkit's floor for scripts/footprint: an empty Qt Widgets program that wakes once a second and does
// nothing. The script runs it beside the meter, so the meter's CPU time is read against what merely waking Qt
// costs on the same machine at the same moment.
#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTimer timer;
    // The meter's tick is a precise timer; a coarse one would wake at other moments and cost otherwise.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start();
    return QApplication::exec();
}
