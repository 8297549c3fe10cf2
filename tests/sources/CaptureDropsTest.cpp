#include "sources/CaptureDrops.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <vector>

namespace tarnivelo::sources {
namespace {

// What the capture wrote on standard error through its logging category.
class Warnings {
public:
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::record)) { lines().clear(); }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    static std::vector<QString>& lines()
    {
        static std::vector<QString> recorded;
        return recorded;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && QByteArray(context.category) == "tarnivelo.sources") {
            lines().push_back(text);
        }
    }
    QtMessageHandler m_previous;
};

TEST(CaptureDrops, OneWarningPerConnectionAtItsFirstDrop)
{
    Warnings warnings;
    CaptureDrops drops(QStringLiteral("enp3s0"));
    drops.Opened();

    // Drops while no connection is counted belong to none.
    EXPECT_FALSE(drops.Seen(4, false));
    EXPECT_EQ(drops.Total(), 4u);

    EXPECT_FALSE(drops.Seen(4, true));
    EXPECT_TRUE(drops.Seen(30, true));
    ASSERT_EQ(Warnings::lines().size(), 1u);
    EXPECT_TRUE(Warnings::lines()[0].contains(QStringLiteral("enp3s0")));
    EXPECT_TRUE(Warnings::lines()[0].contains(QStringLiteral(" 26 packets")));
    // Later drops of the same connection are counted without another line.
    EXPECT_FALSE(drops.Seen(90, true));
    EXPECT_EQ(Warnings::lines().size(), 1u);
    EXPECT_EQ(drops.Total(), 90u);

    // The capture closed and opened again: another connection, the library's figure from 0 again.
    drops.Closed();
    drops.Opened();
    EXPECT_FALSE(drops.Seen(0, true));
    EXPECT_TRUE(drops.Seen(5, true));
    ASSERT_EQ(Warnings::lines().size(), 2u);
    EXPECT_TRUE(Warnings::lines()[1].contains(QStringLiteral(" 5 packets")));
    EXPECT_EQ(drops.Total(), 95u);

    // The address went for good, then came back: a connection again.
    EXPECT_FALSE(drops.Seen(5, false));
    EXPECT_FALSE(drops.Seen(5, true));
    EXPECT_TRUE(drops.Seen(6, true));
    EXPECT_EQ(Warnings::lines().size(), 3u);
}

TEST(CaptureDrops, TheLibrarysCountWraps)
{
    Warnings warnings;
    CaptureDrops drops(QStringLiteral("eth0"));
    drops.Opened();
    EXPECT_FALSE(drops.Seen(0xFFFFFFF0u, false));
    EXPECT_FALSE(drops.Seen(0xFFFFFFF0u, true));
    EXPECT_TRUE(drops.Seen(0x10u, true));
    EXPECT_EQ(drops.Total(), 0xFFFFFFF0ull + 0x20u);
    ASSERT_EQ(Warnings::lines().size(), 1u);
    EXPECT_TRUE(Warnings::lines()[0].contains(QStringLiteral(" 32 packets")));
}

} // namespace
} // namespace tarnivelo::sources
