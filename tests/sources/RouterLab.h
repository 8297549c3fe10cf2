#pragma once

#include "support/NetworkNamespace.h"
#include "support/UpnpRouterLab.h"

#include <QMap>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarnivelo::sourcestest {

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

    QMap<QString, QString> run(const QStringList& arguments) const
    {
        return tarnivelo::testsupport::RunUpnpRouterLab(arguments);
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
