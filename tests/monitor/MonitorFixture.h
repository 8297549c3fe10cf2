#pragma once

#include "monitor/Tfprincipal.h"
#include "sources/InterfaceTable.h"
#include "store/IniFile.h"
#include "support/SmallDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarnivelo::monitor::testing {

// Rows the test sets; a read can be made to fail once.
class FakeTable : public sources::InterfaceTable {
public:
    std::optional<sources::InterfaceRows> ReadLinks() override
    {
        if (throwOnce) {
            throwOnce = false;
            throw std::runtime_error("table read failed");
        }
        return rows;
    }
    bool MarkIPv4Addresses(sources::InterfaceRows& r) override
    {
        for (auto& row : r) {
            row.hasIPv4Address = true;
        }
        return true;
    }

    // An Ethernet interface, up and running.
    void plug(const QString& name, quint64 rx, quint64 tx)
    {
        rows = {sources::InterfaceRow{2, name, 1, 0x1 | 0x40, false, rx, tx}};
    }
    void counters(quint64 rx, quint64 tx)
    {
        rows.at(0).rxBytes = rx;
        rows.at(0).txBytes = tx;
    }
    void unplug() { rows.clear(); }

    sources::InterfaceRows rows;
    bool throwOnce = false;
};

struct Question {
    QString caption;
    QString text;
};

// A data folder, a fake world and one or more program runs over it.
class MonitorTest : public ::testing::Test {
protected:
    static constexpr qint64 kBootMs = 5'000'000;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
    }

    // Another data folder, for the next case of a table.
    void freshFolder(const QString& name)
    {
        form.reset();
        folder = dir.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
    }

    // A settings file that is no longer a first run, with the interface eth0 chosen and no automatic reset.
    void prepare(const std::function<void(rules::Settings&, rules::MonthTotals&)>& change = {})
    {
        rules::Settings settings;
        rules::MonthTotals totals;
        rules::Calendar calendar(settings, totals);
        store::SettingsFile file(folder, store::SecretBox(keyPath()), 1);
        file.Load(settings, totals, calendar, now.date());
        settings.top.placa = QStringLiteral("eth0");
        settings.top.diareset = 0;
        if (change) {
            change(settings, totals);
        }
        ASSERT_TRUE(file.SaveSettings(settings, totals));
    }

    // The data folder on `disk`, prepared, with eth0 plugged in; the reason when the disk could not be made.
    QString prepareOnSmallDisk(const testsupport::SmallDisk& disk)
    {
        if (!disk.problem().isEmpty()) {
            return disk.problem();
        }
        folder = disk.folder();
        prepare();
        table.plug(QStringLiteral("eth0"), 0, 0);
        return {};
    }

    QString keyPath() const { return dir.filePath(QStringLiteral("key/secret.key")); }

    MonitorSeams seams()
    {
        MonitorSeams s;
        s.dataFolder = folder;
        s.secretKeyPath = keyPath();
        s.ask = [this](const QString& caption, const QString& question) {
            questions.push_back({caption, question});
            if (onAsk) {
                onAsk();
            }
            return answer;
        };
        s.clock = &fixtureClock;
        s.boot = boot;
        s.run = [this](const QString& command) {
            ran.append(command);
            return true;
        };
        s.table = &table;
        s.captureEnabled = false;
        s.startTimer = false;
        return s;
    }

    // A new program run: the form is created as at start.
    Tfprincipal& start()
    {
        form = std::make_unique<Tfprincipal>(seams());
        QObject::connect(form.get(), &Tfprincipal::closed, [this] { ++closedCount; });
        QObject::connect(form.get(), &Tfprincipal::dataLineReady, [this](const QString& line) { lines.append(line); });
        QObject::connect(form.get(), &Tfprincipal::informationDue, [this](const QString& caption, const QString& text) {
            owedInfos.push_back({caption, text});
            if (onOwedInfo) {
                onOwedInfo();
            }
        });
        QObject::connect(form.get(), &Tfprincipal::errorDue, [this](const QString& caption, const QString& text) {
            owedErrors.push_back({caption, text});
        });
        QObject::connect(form.get(), &Tfprincipal::writeRefused,
                         [this](const QString& text) { refusedWrites.append(text); });
        QObject::connect(form.get(), &Tfprincipal::resetPromptDue, [this] {
            ++prompts;
            resetCallback = [f = QPointer<Tfprincipal>(form.get())] {
                if (f) {
                    f->ResetTotals();
                }
            };
        });
        form->FormCreate();
        return *form;
    }

    // The process ends without closing the form, as in a crash.
    void crash() { form.reset(); }

    void advance(int seconds)
    {
        clock += qint64(seconds) * 1000;
        now = now.addSecs(seconds);
    }
    // One second passes and the timer fires.
    void tick(int seconds = 1)
    {
        advance(seconds);
        form->TimerTimer();
    }

    // The settings file as it is on disk.
    store::IniFile disk() const
    {
        store::IniFile ini(folder + QStringLiteral("/tarnivelo.ini"));
        EXPECT_TRUE(ini.load());
        return ini;
    }
    bool diskBool(const char* key) const { return disk().readBool(QStringLiteral("geral"), QLatin1String(key), false); }
    qint64 diskInt(const char* key, qint64 def = -1) const
    {
        return disk().readInt64(QStringLiteral("geral"), QLatin1String(key), def);
    }
    bool diskHas(const char* key) const
    {
        return disk().value(QStringLiteral("geral"), QLatin1String(key)).has_value();
    }

    QStringList logLines() const
    {
        QFile f(folder + QStringLiteral("/registo.dat"));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // The fixture's own clock: reads the test's `clock` and `now`, which tests move by hand.
    class FixtureClock : public rules::Clock {
    public:
        explicit FixtureClock(MonitorTest& test) : m_test(test) {}
        QDateTime now() const override { return m_test.now; }
        qint64 monitorMs() const override { return m_test.clock; }

    private:
        MonitorTest& m_test;
    };

    QTemporaryDir dir;
    QString folder;
    FakeTable table;
    // The close question: what it asked, and the answer it gets.
    bool answer = false;
    std::function<void()> onAsk;
    std::vector<Question> questions;
    qint64 clock = kBootMs + 300; // a little into a second, as a real timer would fire
    // A Wednesday morning: normal tariff period, traffic counted.
    QDateTime now{QDate(2024, 3, 13), QTime(10, 0, 0)};
    QString boot = QStringLiteral("0b5e7b1e-0000-4000-8000-000000000001");
    FixtureClock fixtureClock{*this};
    QStringList ran;
    int prompts = 0;
    std::function<void()> resetCallback;
    int closedCount = 0;
    QStringList lines;
    QStringList refusedWrites;       // the texts of writeRefused, for the box the desktop shows
    std::vector<Question> owedInfos; // the boxes the form asked for; the wiring shows them
    std::vector<Question> owedErrors;
    std::function<void()> onOwedInfo; // called while the form waits for the box
    std::unique_ptr<Tfprincipal> form;
};

} // namespace tarnivelo::monitor::testing
