#include "monitor/MonitorFixture.h"

#include "rules/Aviso.h"
#include "rules/MonthSoFar.h"

#include <functional>

using namespace tarnivelo;
using namespace tarnivelo::monitor;
using namespace tarnivelo::monitor::testing;

namespace {

// 10 000 bytes of total traffic included: 80% is 8 000 bytes.
void tenThousandIncluded(rules::Settings& settings, rules::MonthTotals&)
{
    settings.top.trafinctot = 10'000;
}

class AvisoTest : public MonitorTest {
protected:
    // A program run whose warnings the test hears.
    Tfprincipal& run()
    {
        Tfprincipal& f = start();
        QObject::connect(&f, &Tfprincipal::avisoDue, [this](const rules::Aviso& aviso) { heard.push_back(aviso); });
        return f;
    }

    // A run on settings changed by `change`, with eth0 connected from its first tick.
    void connected(const std::function<void(rules::Settings&, rules::MonthTotals&)>& change)
    {
        prepare(change);
        table.plug(QStringLiteral("eth0"), 0, 0);
        run();
        tick();
    }

    // The interface has received `bytes` in all, and a second passes.
    void downloaded(qint64 bytes)
    {
        table.counters(static_cast<quint64>(bytes), 0);
        tick();
    }

    QStringList heardIds() const
    {
        QStringList ids;
        for (const rules::Aviso& aviso : heard) {
            ids.append(aviso.id);
        }
        return ids;
    }

    QString diskAvisados() const { return disk().readString(QStringLiteral("geral"), QStringLiteral("avisados")); }

    std::vector<rules::Aviso> heard;
};

} // namespace

TEST_F(AvisoTest, EachThresholdIsGivenOnceAsTheMonthCrossesIt)
{
    connected(tenThousandIncluded);
    downloaded(7'999);
    EXPECT_TRUE(heard.empty());

    downloaded(8'000);
    ASSERT_EQ(heardIds(), QStringList{QStringLiteral("tot80")});
    EXPECT_EQ(heard[0].text, QStringLiteral("Já usou 80% do tráfego total incluído: 7.81 KB de 9.77 KB."));
    // On disk at once, not at the next minute's backup.
    EXPECT_EQ(diskAvisados(), QStringLiteral("tot80"));

    tick(3);
    downloaded(9'999);
    EXPECT_EQ(heard.size(), 1u);

    downloaded(10'000);
    ASSERT_EQ(heardIds(), (QStringList{QStringLiteral("tot80"), QStringLiteral("tot100")}));
    EXPECT_EQ(heard[1].text, QStringLiteral("Já usou 100% do tráfego total incluído: 9.77 KB de 9.77 KB."));
    EXPECT_EQ(diskAvisados(), QStringLiteral("tot80,tot100"));

    // The connection ends and is folded into the month: the month's figure is the same, and so is what was said.
    table.unplug();
    tick();
    tick();
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(form->totals().tot.download, 10'000);
}

// However the run ends, the next one finds the month's 8 500 bytes again (from the backup, the hand-over or the
// totals) and does not repeat the warning.
TEST_F(AvisoTest, TheNextRunDoesNotRepeatAWarning)
{
    const struct {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"crash with the connection open", [this] { crash(); }},
        {"hand-over to a new version", [this] { form->tarnivelo_act(); }},
        {"close after the connection ended",
         [this] {
             table.unplug();
             tick();
             form->tarnivelo_ffechar();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshFolder(QString::fromLatin1(c.name));
        heard.clear();
        connected(tenThousandIncluded);
        table.counters(8'500, 0);
        tick(60); // the minute's backup holds the bytes
        ASSERT_EQ(heardIds(), QStringList{QStringLiteral("tot80")});

        c.end();
        heard.clear();
        run();
        tick();
        tick();
        EXPECT_TRUE(heard.empty()) << heard[0].text.toStdString();
        EXPECT_EQ(rules::MonthSoFarOf(form->totals(), form->connection()).tot.download, 8'500);
        EXPECT_EQ(form->totals().avisados, QStringLiteral("tot80"));
        form.reset();
        table.unplug();
    }
}

TEST_F(AvisoTest, TheMonthResetArmsThemAgain)
{
    connected(tenThousandIncluded);
    downloaded(8'000);
    ASSERT_EQ(heardIds(), QStringList{QStringLiteral("tot80")});

    // As the prompt's "Sim" or the options' "Reinicializar agora" do.
    form->ResetTotals();
    EXPECT_TRUE(form->totals().avisados.isEmpty());
    EXPECT_TRUE(diskAvisados().isEmpty());

    tick(); // a new connection, from the reading of the reset
    downloaded(15'999);
    EXPECT_EQ(heard.size(), 1u);
    downloaded(16'000);
    EXPECT_EQ(heardIds(), (QStringList{QStringLiteral("tot80"), QStringLiteral("tot80")}));
    EXPECT_EQ(diskAvisados(), QStringLiteral("tot80"));
}

// Blocks of 1 000 bytes at 0.10 each: 5 000 bytes cost 0.50, a byte more starts a sixth block.
TEST_F(AvisoTest, TheBudgetIsJudgedOnThisSecondsCost)
{
    connected([](rules::Settings& s, rules::MonthTotals&) {
        s.top.trafbloco = 1'000;
        s.top.trafadtot = 0.10;
        s.avisos.orcamento = QStringLiteral("0.50");
    });
    downloaded(5'000);
    EXPECT_TRUE(heard.empty());

    downloaded(5'001);
    ASSERT_EQ(heardIds(), QStringList{QStringLiteral("orcamento")});
    EXPECT_EQ(heard[0].text, QStringLiteral("O custo do mês (0.60 €) passou o orçamento de 0.50 €."));
    downloaded(9'000);
    EXPECT_EQ(heard.size(), 1u);
}

// March 2024 from the 1st: 100 000 bytes of 1 000 000 in the first two days would estimate 1.55 MB, but the
// first two days are left alone. From the third day, the rate of 50 000 bytes a day reaches the amount after 20
// days: on the 21st.
TEST_F(AvisoTest, TheEstimateWaitsForTheThirdDayOfTheMonth)
{
    now = QDateTime(QDate(2024, 3, 2), QTime(23, 59, 50));
    connected([](rules::Settings& s, rules::MonthTotals& t) {
        s.top.diareset = 1;
        t.mur = 2024 * 12 + 3;
        s.top.trafinctot = 1'000'000;
    });
    downloaded(100'000);
    tick(5);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(prompts, 0);

    tick(5); // 00:00:02 on the 3rd
    ASSERT_EQ(heardIds(), QStringList{QStringLiteral("esttot")});
    EXPECT_EQ(heard[0].text, QStringLiteral("Ao ritmo actual, o tráfego total incluído acaba a 21-03-2024."));
    tick();
    EXPECT_EQ(heard.size(), 1u);
}

// A disk that refuses the write: the warning is given once all the same, and remembered on disk when the disk
// takes writes again.
TEST_F(AvisoTest, ARefusedWriteNeitherRepeatsNorLosesAWarning)
{
    testsupport::SmallDisk smallDisk;
    if (!smallDisk.problem().isEmpty()) {
        GTEST_SKIP() << smallDisk.problem().toStdString();
    }
    folder = smallDisk.folder();
    connected(tenThousandIncluded);

    ASSERT_TRUE(smallDisk.setReadOnly(true));
    downloaded(8'000);
    tick();
    tick();
    EXPECT_EQ(heardIds(), QStringList{QStringLiteral("tot80")});
    EXPECT_EQ(refusedWrites.size(), 1);
    EXPECT_TRUE(diskAvisados().isEmpty());

    ASSERT_TRUE(smallDisk.setReadOnly(false));
    tick();
    EXPECT_EQ(diskAvisados(), QStringLiteral("tot80"));
    EXPECT_EQ(heard.size(), 1u);
}
