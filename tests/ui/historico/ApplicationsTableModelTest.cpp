#include "ui/ApplicationsTableModel.h"
#include "HistoricoFixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace tarnivelo;
using ui::ApplicationsTableModel;
using ui::testing::HistoryFixture;
using ui::testing::secsAt;
using ui::testing::usage;

namespace {

const QDate kToday(2026, 12, 16);

// Each row's cells joined by '|', the bar's column left out; or the header row for `row` -1.
QStringList rows(const ApplicationsTableModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c) {
            if (c != model.barColumn()) {
                cells << model.index(r, c).data().toString();
            }
        }
        out << cells.join('|');
    }
    return out;
}

QStringList headers(const ApplicationsTableModel& model)
{
    QStringList out;
    for (int c = 0; c < model.columnCount(); ++c) {
        out << model.headerData(c, Qt::Horizontal).toString();
    }
    return out;
}

struct AppUse {
    QString key;
    QString name;
    rules::UsageAmount amount;
};

// Today's applications in a real history where the link moved `link` on "Casa" and each application its part.
QList<store::ApplicationUsage> today(HistoryFixture& history, const rules::UsageAmount& link, const QList<AppUse>& uses)
{
    store::HistoryBatch batch;
    batch.add(secsAt(kToday, 9), kToday, link, QStringLiteral("Casa"));
    for (const AppUse& use : uses) {
        batch.labels.insert(use.key, store::ApplicationLabel{use.name, {}});
        batch.addApplication(secsAt(kToday, 9), kToday, use.amount, QStringLiteral("Casa"), use.key);
    }
    return history.write(batch) ? history.db().applications(kToday, kToday) : QList<store::ApplicationUsage>();
}

QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The link moved 2000 bytes down and 200 up, the applications 900 of them: the other 1300 are "Outro tráfego",
// last though the largest; the shares are of all 2200 bytes, both ways.
TEST(ApplicationsTableModel, TheBusiestFirstTheRestLastWithTheirShares)
{
    HistoryFixture history(kToday);
    ApplicationsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setApplications(today(history, usage(2000, 200),
                                {{"org.gnome.Terminal", "Terminal", usage(100, 0)},
                                 {"firefox", "Firefox", usage(500, 100)},
                                 {"steam", "Steam", usage(200, 0)}}));
    EXPECT_EQ(headers(model), (QStringList{"Aplicação", "Download", "Upload", "Parte", ""}));
    EXPECT_EQ(rows(model), (QStringList{"Firefox|500 B|100 B|27.3%", "Steam|200 B|0 B|9.1%", "Terminal|100 B|0 B|4.5%",
                                        "Outro tráfego|1.17 KB|100 B|59.1%"}));
    // The bar's share, for its delegate: in tenths of a percent.
    QList<int> bars;
    for (int r = 0; r < model.rowCount(); ++r) {
        bars << model.index(r, model.barColumn()).data(ApplicationsTableModel::ShareRole).toInt();
    }
    EXPECT_EQ(bars, (QList<int>{273, 91, 45, 591}));
    EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
}

// A period with no traffic, or a history that could not be read, is still a period: the rest alone, at nothing.
TEST(ApplicationsTableModel, AnEmptyPeriodShowsOnlyTheRestAtNothing)
{
    HistoryFixture history(kToday);
    ApplicationsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows(model), (QStringList{"Outro tráfego|0 B|0 B|0.0%"}));
    model.setApplications(history.db().applications(kToday, kToday));
    EXPECT_EQ(rows(model), (QStringList{"Outro tráfego|0 B|0 B|0.0%"}));
    model.setApplications({});
    EXPECT_EQ(rows(model), (QStringList{"Outro tráfego|0 B|0 B|0.0%"}));
    // No application's icon: an empty one, its name in line with theirs.
    const QImage icon = pictureOf(model.index(0, 0).data(Qt::DecorationRole).value<QIcon>());
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(qAlpha(icon.pixel(8, 8)), 0);
}

// Whatever order they come in, the applications are put busiest first and the rest last.
TEST(ApplicationsTableModel, OrderHeldWhateverTheSource)
{
    store::ApplicationUsage rest;
    rest.rest = true;
    rest.all.download = 5000;
    rest.counted = rest.all;
    store::ApplicationUsage small;
    small.application = QStringLiteral("ssh-agent.service");
    small.all.upload = 10;
    small.counted = small.all;
    store::ApplicationUsage big;
    big.application = QStringLiteral("steam");
    big.label.name = QStringLiteral("Steam");
    big.all.download = 990;
    big.counted = big.all;
    ApplicationsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setApplications({rest, small, big});
    EXPECT_EQ(rows(model), (QStringList{"Steam|990 B|0 B|16.5%", "ssh-agent.service|0 B|10 B|0.2%",
                                        "Outro tráfego|4.88 KB|0 B|83.3%"}));
}

// Where a period set not to count left traffic out, counted and all traffic both, each named.
TEST(ApplicationsTableModel, CountedTrafficBesideAllOfItWhereTheyDiffer)
{
    HistoryFixture history(kToday);
    rules::UsageAmount link = usage(1000, 0);
    link.counted.download = 400;
    rules::UsageAmount firefox = usage(800, 0);
    firefox.counted.download = 200;
    ApplicationsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setApplications(today(history, link, {{"firefox", "Firefox", firefox}}));
    EXPECT_EQ(headers(model), (QStringList{"Aplicação", "Download (contado)", "Upload (contado)", "Download (total)",
                                           "Upload (total)", "Parte", ""}));
    EXPECT_EQ(rows(model),
              (QStringList{"Firefox|200 B|0 B|800 B|0 B|80.0%", "Outro tráfego|200 B|0 B|200 B|0 B|20.0%"}));
    EXPECT_EQ(model.barColumn(), 6);
}

// A theme's icon by its name, a file's picture by its path, the generic application icon for anything else.
TEST(ApplicationsTableModel, IconsFromTheThemeAFileOrTheGenericOne)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("editor.png"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(png));

    const QImage generic = pictureOf(ApplicationsTableModel::iconOf({}));
    ASSERT_FALSE(generic.isNull());
    EXPECT_EQ(pictureOf(ApplicationsTableModel::iconOf(png)).pixel(8, 8), QColor(Qt::red).rgba());
    const QString notThere[] = {QStringLiteral("no-such-icon-of-any-theme"), dir.filePath(QStringLiteral("gone.png")),
                                dir.path()};
    for (const QString& icon : notThere) {
        EXPECT_EQ(pictureOf(ApplicationsTableModel::iconOf(icon)), generic) << icon.toStdString();
    }

    // A theme of the test's own, as a desktop's theme is found: by name, in a folder of themes.
    const QString themes = dir.filePath(QStringLiteral("icons"));
    ASSERT_TRUE(QDir().mkpath(themes + QStringLiteral("/Teste/16x16/apps")));
    QFile index(themes + QStringLiteral("/Teste/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Teste\nDirectories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n");
    index.close();
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(themes + QStringLiteral("/Teste/16x16/apps/editor-de-teste.png")));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes});
    QIcon::setThemeName(QStringLiteral("Teste"));
    const QIcon editor = ApplicationsTableModel::iconOf(QStringLiteral("editor-de-teste"));
    EXPECT_EQ(editor.name(), "editor-de-teste");
    EXPECT_EQ(pictureOf(editor).pixel(8, 8), QColor(Qt::blue).rgba());
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}
