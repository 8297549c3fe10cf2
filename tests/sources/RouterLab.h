#pragma once

#include "support/NetworkNamespace.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarnivelo::sourcestest {

inline const QString kLab = QStringLiteral(TARNIVELO_TEST_DATA "/../support/upnp-router-lab");

// A house of the test's own: a router running miniupnpd between the meter's namespace and a provider's.
class RouterLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString unavailable = tarnivelo::testsupport::namespaceTestsUnavailable();
        if (!unavailable.isEmpty()) {
            GTEST_SKIP() << unavailable.toStdString();
        }
        if (QStandardPaths::findExecutable(QStringLiteral("miniupnpd"), {QStringLiteral("/usr/sbin")}).isEmpty()) {
            GTEST_SKIP() << "miniupnpd is missing (scripts/setup test installs it)";
        }
        m_prefix = QStringLiteral("tnrc%1").arg(::getpid());
        m_lab = run({QStringLiteral("up"), m_prefix});
        ASSERT_FALSE(m_lab.value(QStringLiteral("desc_url")).isEmpty()) << "the router lab did not come up";
    }

    void TearDown() override
    {
        if (!m_prefix.isEmpty()) {
            run({QStringLiteral("down"), m_prefix});
        }
    }

    // The lab's key=value lines.
    QMap<QString, QString> run(QStringList arguments) const
    {
        QProcess lab;
        lab.start(kLab, arguments);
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

    // Runs `work` in the meter's namespace, where the client finds the router as a computer of the house does.
    template <typename Work> auto fromTheMeter(Work work) const
    {
        return tarnivelo::testsupport::inNamespace(m_lab.value(QStringLiteral("ns_meter")), work);
    }

    QString m_prefix;
    QMap<QString, QString> m_lab;
};

} // namespace tarnivelo::sourcestest
