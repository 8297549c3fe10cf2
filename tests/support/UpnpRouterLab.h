#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace tarnivelo::testsupport {

// The house of the test's own, with a router that answers UPnP: tests/support/upnp-router-lab.
inline const QString kUpnpRouterLab = QStringLiteral(TARNIVELO_TEST_DATA "/../support/upnp-router-lab");

// Runs the lab with `arguments` and gives the key=value lines it prints.
inline QMap<QString, QString> RunUpnpRouterLab(const QStringList& arguments)
{
    QProcess lab;
    lab.start(kUpnpRouterLab, arguments);
    EXPECT_TRUE(lab.waitForFinished(60'000)) << arguments.join(u' ').toStdString();
    EXPECT_EQ(lab.exitCode(), 0) << lab.readAllStandardError().toStdString();
    QMap<QString, QString> values;
    for (const QString& line : QString::fromUtf8(lab.readAllStandardOutput()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) {
            values.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return values;
}

} // namespace tarnivelo::testsupport
