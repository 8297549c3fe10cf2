#include <QApplication>
#include <QTest>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int status = 0;
    // Each window's test class is run here.
    return status;
}
