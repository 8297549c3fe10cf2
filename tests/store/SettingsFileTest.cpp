/*
 * Saves settings and month totals to a real ini file, loads them back and compares both the values
 * and the raw bytes. The fixture gives each test a temporary folder with the ini file in one place
 * and the password key in another. Tests write a file image or call SaveSettings, then load
 * through a new SettingsFile, so that what comes back has passed through the disk and not through
 * memory. Many images hold a month index and a version, because without them loading applies its
 * first-run and old-version rules, which change the reset day and the time port.
 */
#include "store/SettingsFile.h"

#include "StoreFiles.h"

#include "rules/Calendar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <type_traits>
#include <variant>

using namespace tarnivelo;
using store::IniFile;
using store::LoadResult;
using store::SecretBox;
using store::SettingsFile;
using store::WriteStep;

using tarnivelo::storetest::readBytes;
using tarnivelo::storetest::writeBytes;

namespace {

const QDate kToday(2025, 3, 10);
// The month index is year * 12 + month, with January as 1: 2025 * 12 + 3 = 24303. By the same rule
// the 24300 found in many images is December 2024, since 2024 * 12 + 12 = 24300.
constexpr quint16 kTodayIndex = 2025 * 12 + 3;
constexpr quint32 kVersion = 300000;

class SettingsFileTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. Only the data folder is made; the
    // key's folder is left for SecretBox to create when it first needs a key.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
    }

    QString dataFolder() const { return m_dir.filePath("data"); }
    QString iniPath() const { return dataFolder() + "/tarnivelo.ini"; }
    // Lies beside the data folder, not inside it, so that a copy of the data folder does not carry
    // the key along.
    QString keyPath() const { return m_dir.filePath("home/.local/share/tarnivelo/secret.key"); }
    QByteArray fileBytes() const { return readBytes(iniPath()); }

    // An empty argument selects the usual key path. Objects from separate calls have only the
    // files on disk in common, which is how the tests imitate separate runs.
    SettingsFile makeFile(const QString& key = {}) const
    {
        return SettingsFile(dataFolder(), SecretBox(key.isEmpty() ? keyPath() : key), kVersion);
    }

    // Loads a fresh copy of everything, as a new run of the program would.
    LoadResult loadInto(SettingsFile& file, rules::Settings& settings, rules::MonthTotals& totals) const
    {
        // The calendar is built from the same two objects that Load fills, because finding the
        // current month depends on the reset day being loaded.
        rules::Calendar calendar(settings, totals);
        return file.Load(settings, totals, calendar, kToday);
    }

    // The SettingsFile used here is gone on return. A test that wants to save afterwards makes
    // another one, which then works on the image left on disk.
    LoadResult loadImage(const QByteArray& image, rules::Settings& settings, rules::MonthTotals& totals) const
    {
        writeBytes(iniPath(), image);
        SettingsFile file = makeFile();
        return loadInto(file, settings, totals);
    }

    // GoogleTest builds a new fixture for each test, so no files pass from one test to the next.
    // The folder is deleted with the fixture.
    QTemporaryDir m_dir;
};

// Every option away from its default, texts with characters of the code page.
rules::Settings unusualSettings()
{
    rules::Settings s;
    s.tarifario = {0.0123, 0.0045, 20, 8, 60, 0.07};
    rules::Options& o = s.top;
    o.diareset = 15;
    o.rserv = "ntp.example.pt";
    o.rport = 1123;
    o.tempactmv = 5;
    o.maxvdown = 10240;
    o.maxvup = 4096;
    o.mvtray = false;
    o.mvauto = false;
    o.nctp = true;
    // The decimals are minutes, not a fraction of an hour: 22.3 stands for 22:30, and the 6.45
    // below for 06:45.
    o.hinct = 22.3;
    o.hfnct = 6.45;
    o.nctfds = true;
    o.nctconsini = true;
    o.exceptfdsfer = true;
    o.trafincnac = 104857600;
    o.trafincint = 52428800;
    // Five times 2^30, which is above the 32-bit limit of 4294967296, so a count cut to 32 bits on
    // the way would come back wrong.
    o.trafinctot = 5368709120LL;
    o.trafbloco = 2097152;
    o.trafadnac = 1.25;
    o.trafadint = 2.5;
    o.trafadtot = 0.75;
    o.trafconsidup = true;
    o.aeacertrelog = true;
    // The empty entry in the middle must keep its place, and the last entry holds an equals sign,
    // so a line has to be split at its first one.
    o.AutoExec = {"once?/usr/bin/notify-send ligado", "", "hh?/usr/bin/x --flag=1"};
    o.placa = "Placa de rede Intel(R)";
    o.adapter = "wlan0";
    o.activhttp = true;
    o.httpport = 8080;
    o.httppwd = "segredo";
    o.dyndns = "DynDNS";
    o.dyndnsuser = "utilizador";
    o.dyndnspass = QStringLiteral("pässwörd€");
    o.dyndnshost = "casa.example.org";
    o.aedyndns = true;
    o.verifactauto = false;
    // The double backslash puts a backslash and the letter n into the text, not a line break, so
    // the value still fits on one line of the file. The dash and the accented letters test the
    // code page.
    o.hintfmt = QStringLiteral("D: %totdownload%\\nU: %totupload% — ação");
    o.detrecon = true;
    o.limitadas = true;
    s.avisos.activos = false;
    s.avisos.limiares = QStringLiteral("50, 90");
    // The comma is part of a text value. It is not parsed as a number on loading, so it comes back
    // as typed.
    s.avisos.orcamento = QStringLiteral("25,50");
    return s;
}

rules::MonthTotals unusualTotals()
{
    rules::MonthTotals t;
    // February 2025, the month before kToday. Loading must return it unchanged and not move it on
    // to the current month.
    t.mur = 24302;
    t.totdur = 123456;
    t.totcusto = 12.34;
    // The last count is close to the largest signed 64-bit value, about 9.22e18, and its twin on
    // the next line is negative, so both width and sign must survive.
    t.tot = {1, 2, 3, 4, 5, 9000000000000000000LL};
    t.totc = {11, 12, 13, 14, 15, -16};
    t.avisados = QStringLiteral("tot80,estnac");
    return t;
}

} // namespace

TEST_F(SettingsFileTest, EveryOptionAndTotalSurvivesSaveAndLoad)
{
    SettingsFile file = makeFile();
    const rules::Settings saved = unusualSettings();
    const rules::MonthTotals totals = unusualTotals();
    ASSERT_TRUE(file.SaveSettings(saved, totals));

    // A second object with default-built targets: a key that was not saved or not read leaves a
    // default behind and fails the comparison.
    SettingsFile again = makeFile();
    rules::Settings loaded;
    rules::MonthTotals loadedTotals;
    const LoadResult r = loadInto(again, loaded, loadedTotals);
    EXPECT_FALSE(r.firstrun);
    EXPECT_EQ(r.versao, kVersion);
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(loadedTotals.mur, totals.mur);
    EXPECT_EQ(loadedTotals.totdur, totals.totdur);
    // Compared exactly, so the text in the file must carry enough digits to give back the same
    // double.
    EXPECT_EQ(loadedTotals.totcusto, totals.totcusto);
    EXPECT_EQ(loadedTotals.tot, totals.tot);
    EXPECT_EQ(loadedTotals.totc, totals.totc);
    EXPECT_EQ(loadedTotals.avisados, totals.avisados);
}

TEST_F(SettingsFileTest, NewFileGivesDefaultsAndFirstRun)
{
    const struct {
        const char* name;
        // No value means that the file does not exist, while an empty array means a file of zero
        // bytes. The garbage image passes its length of 22 because it begins with a zero byte, at
        // which a plain C string would end.
        std::optional<QByteArray> image;
    } cases[] = {
        {"missing", std::nullopt},
        {"empty", QByteArray()},
        {"garbage", QByteArray("\x00\xff\x80[\x01=\x02\r\r\n\xe7\xe7\n=\n[geral\n", 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended by saving a file, so it has to go before the next one, above all
        // for a case that needs no file.
        QFile::remove(iniPath());
        if (c.image) {
            writeBytes(iniPath(), *c.image);
        }
        SettingsFile file = makeFile();
        rules::Settings s = unusualSettings(); // whatever was in memory does not leak through
        rules::MonthTotals t = unusualTotals();
        const LoadResult r = loadInto(file, s, t);
        // Without a month index the load counts as a first run. That sets the reset day to 0
        // instead of its usual default of 1, and the month index to that of today.
        EXPECT_TRUE(r.firstrun);
        EXPECT_EQ(r.versao, 0u);
        EXPECT_EQ(r.uactcheck, 0.0);
        EXPECT_EQ(s.top.diareset, 0);
        EXPECT_EQ(t.mur, kTodayIndex);
        EXPECT_EQ(s.top.tempactmv, 3);
        EXPECT_EQ(s.top.maxvdown, 5120u);
        EXPECT_EQ(s.top.maxvup, 5120u);
        EXPECT_TRUE(s.top.mvtray);
        EXPECT_TRUE(s.top.mvauto);
        EXPECT_TRUE(s.top.verifactauto);
        EXPECT_EQ(s.tarifario.hipeco, 21);
        EXPECT_EQ(s.tarifario.hfpeco, 9);
        EXPECT_EQ(s.tarifario.tempini, 2);
        EXPECT_EQ(s.top.trafbloco, 1048576);
        EXPECT_EQ(s.top.httpport, 888);
        EXPECT_EQ(s.top.rport, 123);
        EXPECT_EQ(s.top.rserv, "pool.ntp.org");
        EXPECT_EQ(s.top.hinct, 2.0);
        EXPECT_EQ(s.top.hfnct, 7.0);
        EXPECT_EQ(s.top.hintfmt, "D: %totdownload%, U: %totupload%");
        EXPECT_TRUE(s.top.AutoExec.isEmpty());
        EXPECT_TRUE(s.top.httppwd.isEmpty());
        EXPECT_EQ(t.tot, rules::TrafficCounters{});
        EXPECT_EQ(t.totc, rules::TrafficCounters{});
        EXPECT_EQ(t.totdur, 0u);
        EXPECT_EQ(t.totcusto, 0.0);
        EXPECT_EQ(s.avisos, rules::Avisos{});
        EXPECT_TRUE(s.avisos.activos);
        EXPECT_EQ(s.avisos.limiares, "80, 100");
        EXPECT_TRUE(t.avisados.isEmpty());

        // After the first save the file holds the month index: the next start is not a first run.
        ASSERT_TRUE(file.SaveSettings(s, t));
        // The stored 0 for the reset day must now be read as a value of its own and not be
        // replaced by the default of 1.
        SettingsFile next = makeFile();
        rules::Settings s2;
        rules::MonthTotals t2;
        EXPECT_FALSE(loadInto(next, s2, t2).firstrun);
        EXPECT_EQ(t2.mur, kTodayIndex);
        EXPECT_EQ(s2.top.diareset, 0);
    }
}

TEST_F(SettingsFileTest, MissingCountsTakeTheirTwins)
{
    rules::Settings s;
    rules::MonthTotals t;
    // A totc count that is missing or empty takes the value read for its tot twin: 5000 for
    // download and 70 for upint. A count that is present stays, as 900 does beside 300. For
    // downnac the text abc reads as 0, and the missing twin takes that 0.
    loadImage("[geral]\r\nmur=24300\r\ntotdownload=5000\r\ntotupload=300\r\ntotcupload=900\r\n"
              "totdownnac=abc\r\ntotupint=70\r\ntotcupint=\r\n",
              s, t);
    EXPECT_EQ(t.tot.download, 5000);
    EXPECT_EQ(t.totc.download, 5000);
    EXPECT_EQ(t.tot.upload, 300);
    EXPECT_EQ(t.totc.upload, 900);
    EXPECT_EQ(t.tot.downnac, 0);
    EXPECT_EQ(t.totc.downnac, 0);
    EXPECT_EQ(t.tot.upint, 70);
    EXPECT_EQ(t.totc.upint, 70);
}

// A file saved before the warnings existed: they are on with their default thresholds, no budget, none given
// this month. A list the user emptied stays empty: no threshold warnings, which is not the default.
TEST_F(SettingsFileTest, FileWithoutTheWarningsKeysLoadsTheirDefaults)
{
    // Empty braces stand for the defaults. In the second case limiares is present but empty, which
    // must differ from a missing key. In the third, the section and key in capitals are still
    // found, but talvez is not a number, so the flag falls back to on while the stored avisados
    // list is kept.
    const struct {
        const char* name;
        QByteArray image;
        rules::Avisos avisos;
        QString avisados;
    } cases[] = {
        {"older file", "[geral]\r\nversao=202043\r\nmur=24300\r\ntotdownload=5000\r\ntrafinctot=1048576\r\n", {}, {}},
        {"emptied by the user",
         "[geral]\r\nmur=24300\r\navisados=\r\n[avisos]\r\nactivos=1\r\nlimiares=\r\norcamento=\r\n",
         {true, QString(), QString()},
         {}},
        {"damaged flag",
         "[geral]\r\nmur=24300\r\navisados=nac80,orcamento\r\n[AVISOS]\r\nACTIVOS=talvez\r\n",
         {},
         "nac80,orcamento"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from unusual values shows that loading resets what the file does not mention; a
        // field left alone would keep its old value and fail.
        rules::Settings s = unusualSettings();
        rules::MonthTotals t = unusualTotals();
        const LoadResult r = loadImage(c.image, s, t);
        EXPECT_FALSE(r.firstrun);
        EXPECT_EQ(s.avisos, c.avisos);
        EXPECT_EQ(t.avisados, c.avisados);
    }
}

TEST_F(SettingsFileTest, OldVersionsGetTheStandardTimePort)
{
    // Below version 202043 the stored port 37 is replaced by 123; from 202043 on it is kept. A
    // version that is missing, negative or not a number counts as old.
    const struct {
        const char* versao;
        qint32 rport;
    } cases[] = {
        {nullptr, 123}, {"202042", 123}, {"202043", 37}, {"300000", 37}, {"-5", 123}, {"abc", 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.versao ? c.versao : "none");
        QByteArray image = "[geral]\r\nmur=24300\r\nrport=37\r\n";
        if (c.versao) {
            image += QByteArray("versao=") + c.versao + "\r\n";
        }
        rules::Settings s;
        rules::MonthTotals t;
        loadImage(image, s, t);
        EXPECT_EQ(s.top.rport, c.rport);
    }
}

TEST_F(SettingsFileTest, LoadReturnsTheStateKeys)
{
    rules::Settings s;
    rules::MonthTotals t;
    // These two keys come back in the LoadResult, not in the settings or totals. The .5 has an
    // exact binary form, so the comparison can be exact.
    const LoadResult r = loadImage("[geral]\r\nmur=24300\r\nuactcheck=45726.5\r\nversao=202043\r\n", s, t);
    EXPECT_FALSE(r.firstrun);
    EXPECT_EQ(r.uactcheck, 45726.5);
    EXPECT_EQ(r.versao, 202043u);
}

TEST_F(SettingsFileTest, ValuesThatDoNotFitOrConvertGiveTheDefault)
{
    using Check = std::function<void(const rules::Settings&, const rules::MonthTotals&)>;
    // Each line is loaded alone and checked by its own function. Numbers that do not convert or
    // fit give the key's default, so 7,5 with a comma becomes 7.0. An empty number also gives the
    // default, while an empty text stays empty. Flags take any non-zero number as true, so -3 is
    // true, and yes falls back to the default. The port 70000 is kept because its field is wider
    // than 16 bits.
    const struct {
        const char* line;
        Check check;
    } cases[] = {
        {"diareset=70000", [](auto& s, auto&) { EXPECT_EQ(s.top.diareset, 1); }},
        {"diareset=-1", [](auto& s, auto&) { EXPECT_EQ(s.top.diareset, 1); }},
        {"diareset=40", [](auto& s, auto&) { EXPECT_EQ(s.top.diareset, 40); }}, // no range check
        {"maxvdown=-1", [](auto& s, auto&) { EXPECT_EQ(s.top.maxvdown, 5120u); }},
        {"maxvdown=0", [](auto& s, auto&) { EXPECT_EQ(s.top.maxvdown, 0u); }},
        {"maxvup=4294967295", [](auto& s, auto&) { EXPECT_EQ(s.top.maxvup, 4294967295u); }},
        {"tempactmv=abc", [](auto& s, auto&) { EXPECT_EQ(s.top.tempactmv, 3); }},
        {"rport=99999999999", [](auto& s, auto&) { EXPECT_EQ(s.top.rport, 123); }},
        {"httpport=70000", [](auto& s, auto&) { EXPECT_EQ(s.top.httpport, 70000); }},
        {"hinct=", [](auto& s, auto&) { EXPECT_EQ(s.top.hinct, 2.0); }},
        {"hfnct=7,5", [](auto& s, auto&) { EXPECT_EQ(s.top.hfnct, 7.0); }},
        {"totcusto=nan", [](auto&, auto& t) { EXPECT_EQ(t.totcusto, 0.0); }},
        {"hintfmt=", [](auto& s, auto&) { EXPECT_EQ(s.top.hintfmt, QString()); }},
        {"mvtray=0", [](auto& s, auto&) { EXPECT_FALSE(s.top.mvtray); }},
        {"mvtray=yes", [](auto& s, auto&) { EXPECT_TRUE(s.top.mvtray); }},
        {"nctp=-3", [](auto& s, auto&) { EXPECT_TRUE(s.top.nctp); }},
        {"totdur=-1", [](auto&, auto& t) { EXPECT_EQ(t.totdur, 0u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        rules::Settings s;
        rules::MonthTotals t;
        // Both added keys matter. Without the month index the first run would set the reset day to
        // 0, and without a recent version the time port would become 123 whatever the rport line
        // held.
        const LoadResult r = loadImage(QByteArray("[geral]\r\nversao=202043\r\nmur=24300\r\n") + c.line + "\r\n", s, t);
        EXPECT_FALSE(r.firstrun);
        c.check(s, t);
    }
}

// Only a file that never held a month index starts a first run, which switches the automatic reset off. A
// damaged index must not cost the user the reset day that the file holds soundly.
TEST_F(SettingsFileTest, OnlyAMissingOrZeroMonthIndexIsAFirstRun)
{
    // A missing, zero or empty index means that none was ever stored. The others are damaged:
    // 70000 is above the 16-bit limit of 65535, and 24324abc has trailing letters. They are
    // replaced by today's index without a first run.
    const struct {
        const char* mur; // nullptr: no key
        bool firstrun;
    } cases[] = {
        {nullptr, true},     {"0", true}, {"", true}, {"70000", false}, {"-1", false}, {"99999999999999999999", false},
        {"24324abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mur ? c.mur : "none");
        QByteArray image = "[geral]\r\nversao=202043\r\ndiareset=5\r\n";
        if (c.mur) {
            image += QByteArray("mur=") + c.mur + "\r\n";
        }
        rules::Settings s;
        rules::MonthTotals t;
        EXPECT_EQ(loadImage(image, s, t).firstrun, c.firstrun);
        EXPECT_EQ(s.top.diareset, c.firstrun ? 0 : 5);
        EXPECT_EQ(t.mur, kTodayIndex); // today, the 10th, is in the month that began on the 5th

        // This object saves without having loaded. The file then holds a valid index, so the next
        // start is an ordinary one and keeps the reset day, whether 0 or 5.
        SettingsFile file = makeFile();
        ASSERT_TRUE(file.SaveSettings(s, t));
        SettingsFile next = makeFile();
        rules::Settings s2;
        rules::MonthTotals t2;
        EXPECT_FALSE(loadInto(next, s2, t2).firstrun);
        EXPECT_EQ(s2.top.diareset, s.top.diareset);
    }
}

TEST_F(SettingsFileTest, ByteOrderMarkIsReadAsIfAbsent)
{
    writeBytes(iniPath(), "\xEF\xBB\xBF[geral]\r\nmur=24300\r\ndiareset=5\r\nhintfmt=%totdownload%\r\n"
                          "totdownload=777\r\n");
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    EXPECT_FALSE(loadInto(file, s, t).firstrun);
    EXPECT_EQ(s.top.diareset, 5);
    EXPECT_EQ(s.top.hintfmt, "%totdownload%");
    EXPECT_EQ(t.tot.download, 777);
    ASSERT_TRUE(file.SaveSettings(s, t));
    const QByteArray bytes = fileBytes();
    // The mark is gone after saving. Had it been taken as part of the first line, the section
    // would not have been recognised and a second [geral] would have been added, which the count
    // below rules out.
    EXPECT_TRUE(bytes.startsWith("[geral]\r\n"));
    EXPECT_EQ(bytes.count("[geral]"), 1);
}

TEST_F(SettingsFileTest, LinkedSettingsFileStaysALink)
{
    const QString real = m_dir.filePath("sync/tarnivelo.ini");
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("sync")));
    writeBytes(real, "[geral]\r\nmur=24300\r\ndiareset=7\r\n");
    // A relative target is resolved from the folder of the link, here the data folder, and not
    // from the working directory.
    ASSERT_TRUE(QFile::link("../sync/tarnivelo.ini", iniPath()));

    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    loadInto(file, s, t);
    EXPECT_EQ(s.top.diareset, 7);
    s.top.diareset = 9;
    ASSERT_TRUE(file.SaveSettings(s, t));
    // Replacing the file by a rename onto the link's own path would turn the link into a plain
    // file and leave the real one with the old value of 7. The two listings check that no
    // temporary file stays in either folder.
    EXPECT_TRUE(QFileInfo(iniPath()).isSymLink());
    EXPECT_TRUE(readBytes(real).contains("\r\ndiareset=9\r\n"));
    EXPECT_EQ(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"tarnivelo.ini"});
    EXPECT_EQ(QDir(m_dir.filePath("sync")).entryList(QDir::Files | QDir::Hidden), QStringList{"tarnivelo.ini"});

    // A link whose file is not there yet: the file is made where the link points.
    QFile::remove(iniPath());
    // Removing iniPath() took away the link alone, so the real file has to be removed separately
    // before the new link can point to nothing.
    QFile::remove(real);
    ASSERT_TRUE(QFile::link(real, iniPath()));
    SettingsFile fresh = makeFile();
    ASSERT_TRUE(fresh.SaveSettings(s, t));
    EXPECT_TRUE(QFileInfo(iniPath()).isSymLink());
    EXPECT_TRUE(readBytes(real).contains("\r\ndiareset=9\r\n"));
}

TEST_F(SettingsFileTest, StartRemovesWhatACrashLeftBesideTheFile)
{
    writeBytes(iniPath(), "[geral]\r\nmur=24300\r\n");
    // The pattern is a dot, the file name, .tmp. and six characters. The files below each differ
    // in one point: another suffix, seven characters, or no leading dot. They must be left alone.
    const QString leftover = dataFolder() + "/.tarnivelo.ini.tmp.a1B2c3";
    const QString foreign[] = {dataFolder() + "/.tarnivelo.ini.backup", dataFolder() + "/.tarnivelo.ini.tmp.a1B2c3d",
                               dataFolder() + "/tarnivelo.ini.tmp.a1B2c3"};
    writeBytes(leftover, "[geral]\r\nmur=1");
    for (const QString& path : foreign) {
        writeBytes(path, "mine");
    }
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    loadInto(file, s, t);
    EXPECT_FALSE(QFile::exists(leftover));
    for (const QString& path : foreign) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

TEST_F(SettingsFileTest, NoCountStartOfTwentyTwoPointThreeIsHalfPastTen)
{
    rules::Settings s;
    rules::MonthTotals t;
    loadImage("[geral]\r\nmur=24300\r\nhinct=22.3\r\n", s, t);
    EXPECT_EQ(s.top.hinct, 22.3);
    const int hour = static_cast<int>(s.top.hinct);
    EXPECT_EQ(hour, 22);
    // Taking 22 from the double 22.3 leaves about 0.3000000000000007, so the product is rounded to
    // whole minutes and not compared directly.
    EXPECT_EQ(qRound((s.top.hinct - hour) * 100), 30);

    SettingsFile file = makeFile();
    ASSERT_TRUE(file.SaveSettings(s, t));
    // The number is written in its short form. Printing the nearest double at full precision would
    // put 22.300000000000001 in the file.
    EXPECT_TRUE(fileBytes().contains("\r\nhinct=22.3\r\n"));
}

TEST_F(SettingsFileTest, AutoExecReadsMissingEntriesAsEmpty)
{
    // Key 0 holds the count and keys 1 to n the entries. Keys above the count are ignored, and a
    // negative or unreadable count gives an empty list. Keys are matched as text, so 01 is not 1.
    // The first of two equal keys wins, and two blocks whose names differ only in case are read as
    // one section.
    const struct {
        const char* name;
        QByteArray section;
        QStringList expected;
    } cases[] = {
        {"count 2, only 1", "0=2\r\n1=a\r\n", {"a", ""}},
        {"gap", "0=3\r\n1=a\r\n3=c\r\n", {"a", "", "c"}},
        {"beyond the count", "0=1\r\n1=a\r\n2=b\r\n", {"a"}},
        {"no count", "1=a\r\n", {}},
        {"negative", "0=-3\r\n1=a\r\n", {}},
        {"not a number", "0=abc\r\n1=a\r\n", {}},
        {"huge count", "0=2000000000\r\n1=a\r\n3=c\r\n", {"a", "", "c"}},
        {"spelled otherwise", "0=2\r\n01=x\r\n+2=y\r\n", {"", ""}},
        {"duplicate", "0=1\r\n1=a\r\n1=b\r\n", {"a"}},
        {"second block", "0=2\r\n1=a\r\n[geral]\r\nx=1\r\n[autoexec]\r\n2=b\r\n", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rules::Settings s;
        rules::MonthTotals t;
        loadImage("[geral]\r\nmur=24300\r\n[AutoExec]\r\n" + c.section, s, t);
        EXPECT_EQ(s.top.AutoExec, c.expected);
    }

    // A corrupt count on its own yields at most as many entries as the section has lines, all empty.
    rules::Settings s;
    rules::MonthTotals t;
    // The count is the largest signed 64-bit number: adding one to it would overflow, and
    // reserving that many entries would exhaust memory.
    loadImage("[geral]\r\nmur=24300\r\n[AutoExec]\r\n0=9223372036854775807\r\n", s, t);
    EXPECT_LE(s.top.AutoExec.size(), 1);
    EXPECT_TRUE(s.top.AutoExec.join(QString()).isEmpty());

    // Nor does a damaged key number far beyond the others: the list stays small, its first entries in place.
    loadImage("[geral]\r\nmur=24300\r\n[AutoExec]\r\n0=2000000000\r\n1=a\r\n1000000000=b\r\n", s, t);
    // Must be an ASSERT, because first() may not be called on an empty list.
    ASSERT_FALSE(s.top.AutoExec.isEmpty());
    EXPECT_LE(s.top.AutoExec.size(), 1000);
    EXPECT_EQ(s.top.AutoExec.first(), QStringLiteral("a"));
    // Joining to just a shows that the other entries are empty and that the value stored under the
    // far key did not get in.
    EXPECT_EQ(s.top.AutoExec.join(QString()), QStringLiteral("a"));
}

TEST_F(SettingsFileTest, SaveRewritesAutoExecWithExactlyTheEntries)
{
    // The image has what a rewrite must clear away: a key beyond the count, a line without an
    // equals sign, and a second block of the section under another spelling.
    writeBytes(iniPath(), "[AutoExec]\r\n0=5\r\n1=a\r\n2=b\r\n3=c\r\n7=g\r\nsolto\r\n[geral]\r\nmur=24300\r\n"
                          "[autoexec]\r\n9=i\r\n");
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    loadInto(file, s, t);
    // The count of 5 rules: entries 4 and 5 have no key and read as empty, while keys 7 and 9 lie
    // beyond it and are dropped.
    EXPECT_EQ(s.top.AutoExec, QStringList({"a", "b", "c", "", ""}));
    s.top.AutoExec = {"x", "y"};
    ASSERT_TRUE(file.SaveSettings(s, t));

    SettingsFile back = makeFile();
    // Loads the raw ini layer alone, so that the keys actually stored can be seen without the
    // rules for building the list.
    ASSERT_TRUE(back.ini().load());
    EXPECT_EQ(back.ini().keys("AutoExec"), QStringList({"0", "1", "2"}));
    EXPECT_EQ(back.ini().readString("AutoExec", "2"), "y");
    EXPECT_EQ(fileBytes().count("[AutoExec]"), 1);
    EXPECT_FALSE(fileBytes().contains("[autoexec]"));
}

TEST_F(SettingsFileTest, SaveWritesEveryKeyInOrderAndLeavesOtherKeysAlone)
{
    // Keys, sections, a comment and a line without an equals sign that SaveSettings does not own.
    // The accented bytes must come back as they were, so untouched lines may not be re-encoded.
    const QByteArray others[] = {
        "uactcheck=45726.5", "BKP=1",   "BKP_download=777", "ACT=0",   "ACT_nomlig=Ligação", "[minivis]",
        "visivel=1",         "left=10", "[verreg]",         "col0=50", "; um comentário",    "linha sem igual",
    };
    QByteArray image = "[geral]\r\nversao=202043\r\nmur=24300\r\n";
    for (const QByteArray& line : others) {
        image += line + "\r\n";
    }
    writeBytes(iniPath(), image);
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    loadInto(file, s, t);
    ASSERT_TRUE(file.SaveSettings(s, t));
    const QByteArray saved = fileBytes();
    for (const QByteArray& line : others) {
        // The line ends on both sides make this match a whole line, not part of a longer one. It
        // works for each of them because none is the first line of the file.
        EXPECT_TRUE(saved.contains(QByteArray("\r\n" + line + "\r\n"))) << line.constData();
    }
    // Saving stamps the current version over the 202043 that was loaded.
    EXPECT_TRUE(saved.contains("\r\nversao=300000\r\n"));

    // A new file: the keys in the order they are saved, sections in the order first written.
    QFile::remove(iniPath());
    SettingsFile fresh = makeFile();
    ASSERT_TRUE(fresh.SaveSettings(unusualSettings(), unusualTotals()));
    IniFile& ini = fresh.ini();
    // This is the exact order in the file. A key added to this section when saving must be added
    // here at the same position.
    const QStringList geral{
        "versao",      "mur",          "totdur",       "totcusto",     "totdownload", "totupload",   "totdownnac",
        "totupnac",    "totdownint",   "totupint",     "totcdownload", "totcupload",  "totcdownnac", "totcupnac",
        "totcdownint", "totcupint",    "avisados",     "trafincnac",   "trafincint",  "trafinctot",  "trafbloco",
        "trafadnac",   "trafadint",    "trafadtot",    "trafconsidup", "diareset",    "tempactmv",   "rserv",
        "rport",       "aeacertrelog", "placa",        "adapter",      "router",      "nctp",        "hinct",
        "hfnct",       "nctfds",       "nctconsini",   "exceptfdsfer", "httpport",    "httppwd",     "activhttp",
        "maxvdown",    "maxvup",       "mvtray",       "mvauto",       "dyndns",      "dyndnsuser",  "dyndnspass",
        "dyndnshost",  "aedyndns",     "verifactauto", "hintfmt",      "detrecon",    "limitadas",
    };
    EXPECT_EQ(ini.keys("geral"), geral);
    EXPECT_EQ(ini.keys("tarifario"), QStringList({"ppmn", "ppme", "hipeco", "hfpeco", "tempini", "custini"}));
    EXPECT_EQ(ini.keys("avisos"), QStringList({"activos", "limiares", "orcamento"}));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.startsWith("[geral]\r\nversao=300000\r\nmur=24302\r\n"));
    EXPECT_LT(bytes.indexOf("[AutoExec]"), bytes.indexOf("[tarifario]"));
    EXPECT_LT(bytes.indexOf("[tarifario]"), bytes.indexOf("[avisos]"));
    // Checking two neighbouring lines in one string proves their order as well as their values.
    EXPECT_TRUE(bytes.contains("\r\ntotcupint=-16\r\navisados=tot80,estnac\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n[avisos]\r\nactivos=0\r\nlimiares=50, 90\r\norcamento=25,50\r\n"));
    EXPECT_TRUE(bytes.contains("\r\ntrafinctot=5368709120\r\n"));
    EXPECT_TRUE(bytes.contains("\r\ntotupint=9000000000000000000\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nmvtray=0\r\nmvauto=0\r\n"));
    // In Windows-1252 the dash is the single byte 97 and the two accented letters are E7 and E3.
    // In UTF-8 each of them would take more than one byte.
    EXPECT_TRUE(bytes.contains("\r\nhintfmt=D: %totdownload%\\nU: %totupload% \x97 a\xE7\xE3o\r\n"));
}

TEST_F(SettingsFileTest, PasswordsAreStoredProtectedOutsideTheDataFolder)
{
    SettingsFile file = makeFile();
    rules::Settings s = unusualSettings();
    ASSERT_TRUE(file.SaveSettings(s, unusualTotals()));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("\r\nhttppwd={secretbox}"));
    EXPECT_TRUE(bytes.contains("\r\ndyndnspass={secretbox}"));
    EXPECT_FALSE(bytes.contains("segredo"));
    // The search uses E4, the code page byte for the accented letter, because that is the form a
    // clear password would take in the file.
    EXPECT_FALSE(bytes.contains("p\xE4ssw"));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(QFileInfo(keyPath()).absoluteFilePath().startsWith(QFileInfo(dataFolder()).absoluteFilePath()));
    // The listing includes hidden files, so neither the key nor a temporary file may lie beside
    // the settings.
    EXPECT_EQ(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"tarnivelo.ini"});

    // Unchanged passwords keep their sealed text from one save to the next.
    const QString sealedHttp = file.ini().readString("geral", "httppwd");
    const QString sealedDns = file.ini().readString("geral", "dyndnspass");
    // Sealing the same text again gives another result because of the fresh nonce, so equal texts
    // below mean that the stored form was reused. The ini is loaded again first, to compare with
    // the disk and not with memory.
    ASSERT_TRUE(file.SaveSettings(s, unusualTotals()));
    ASSERT_TRUE(file.ini().load());
    EXPECT_EQ(file.ini().readString("geral", "httppwd"), sealedHttp);
    EXPECT_EQ(file.ini().readString("geral", "dyndnspass"), sealedDns);

    // A copied settings file without the key gives nothing away.
    rules::Settings other;
    rules::MonthTotals t;
    // The other path has no key file, so the sealed values cannot be opened, while the plain user
    // name beside them still loads.
    SettingsFile stranger = makeFile(m_dir.filePath("elsewhere/secret.key"));
    loadInto(stranger, other, t);
    EXPECT_EQ(other.top.httppwd, QString());
    EXPECT_EQ(other.top.dyndnspass, QString());
    EXPECT_EQ(other.top.dyndnsuser, "utilizador");
}

TEST_F(SettingsFileTest, ClearPasswordIsAcceptedAndProtectedAtTheNextSave)
{
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    // One password is clear text from before sealing, which is accepted as it is. The other
    // carries the marker but cannot be opened, so it reads as empty and its raw text is not taken
    // for a password.
    writeBytes(iniPath(), "[geral]\r\nmur=24300\r\nhttppwd=antiga\r\ndyndnspass={secretbox}AAAAbroken\r\n");
    loadInto(file, s, t);
    EXPECT_EQ(s.top.httppwd, "antiga");
    EXPECT_EQ(s.top.dyndnspass, QString());

    ASSERT_TRUE(file.SaveSettings(s, t));
    EXPECT_FALSE(fileBytes().contains("antiga"));
    SettingsFile back = makeFile();
    rules::Settings s2;
    loadInto(back, s2, t);
    EXPECT_EQ(s2.top.httppwd, "antiga");
}

// A sealed password whose key is missing or was replaced reads as empty, but is never thrown away: when the
// key comes back, so does the password.
TEST_F(SettingsFileTest, SealedPasswordThatCannotBeOpenedStaysInTheFile)
{
    {
        // The block ends the object's life before the key is moved, so no copy of the key in
        // memory can help later loads.
        SettingsFile file = makeFile();
        ASSERT_TRUE(file.SaveSettings(unusualSettings(), unusualTotals()));
    }
    const QString sealedHttp = [&] {
        SettingsFile f = makeFile();
        // An ASSERT cannot be used here: it returns without a value, and this lambda returns a
        // string.
        EXPECT_TRUE(f.ini().load());
        return f.ini().readString("geral", "httppwd");
    }();
    const QString movedKey = keyPath() + ".away";
    ASSERT_TRUE(QFile::rename(keyPath(), movedKey));
    {
        SettingsFile file = makeFile();
        rules::Settings s;
        rules::MonthTotals t;
        loadInto(file, s, t);
        EXPECT_EQ(s.top.httppwd, QString());
        EXPECT_EQ(s.top.dyndnspass, QString());
        s.top.diareset = 20; // something else changes and is saved, twice
        // The password in memory is empty because it could not be opened, which must not be taken
        // as the user clearing it. The second save shows that the first one did not lose track of
        // this.
        ASSERT_TRUE(file.SaveSettings(s, t));
        ASSERT_TRUE(file.SaveSettings(s, t));
        EXPECT_TRUE(fileBytes().contains(QByteArray("\r\nhttppwd=" + sealedHttp.toLatin1() + "\r\n")));
    }
    // QFile::rename does not overwrite, so a key at that path would make the move back fail. The
    // result is not checked, since there may be nothing to remove.
    QFile::remove(keyPath()); // a key made meanwhile gives way to the old one coming back
    ASSERT_TRUE(QFile::rename(movedKey, keyPath()));
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t;
    loadInto(file, s, t);
    EXPECT_EQ(s.top.httppwd, "segredo");
    EXPECT_EQ(s.top.dyndnspass, QStringLiteral("pässwörd€"));
    EXPECT_EQ(s.top.diareset, 20);
}

TEST_F(SettingsFileTest, PasswordThatCannotBeProtectedLeavesTheStoredValue)
{
    QFile blocker(m_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString impossibleKey = m_dir.filePath("blocker/tarnivelo/secret.key");

    writeBytes(iniPath(), "[geral]\r\nmur=24300\r\nhttppwd={secretbox}OLDSEALED\r\ndyndnspass=limpa\r\n");
    SettingsFile file = makeFile(impossibleKey);
    rules::Settings s;
    rules::MonthTotals t;
    loadInto(file, s, t);
    s.top.httppwd = "novo-segredo";
    s.top.dyndnspass = "outra";
    // The save as a whole still succeeds. Since neither new password can be sealed, both keys keep
    // their old text, even the clear one, and the new passwords are not written in clear.
    ASSERT_TRUE(file.SaveSettings(s, t));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("\r\nhttppwd={secretbox}OLDSEALED\r\n"));
    EXPECT_TRUE(bytes.contains("\r\ndyndnspass=limpa\r\n"));
    EXPECT_FALSE(bytes.contains("novo-segredo"));
    EXPECT_FALSE(bytes.contains("outra"));
}

TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileAndSucceedsLater)
{
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t = unusualTotals();
    ASSERT_TRUE(file.SaveSettings(s, t));
    const QByteArray before = fileBytes();

    // The hook returns false for the step that is to fail and true for the others. Failing at the
    // sync must leave the old file in place, byte for byte.
    file.ini().setFaultHook([](WriteStep step) { return step != WriteStep::SyncFile; });
    t.tot.download += 1000;
    EXPECT_FALSE(file.SaveSettings(s, t));
    EXPECT_EQ(fileBytes(), before);

    file.ini().setFaultHook({});
    // The failed save left its changes pending in the ini object, so a flush alone writes them,
    // with no second SaveSettings.
    ASSERT_TRUE(file.ini().flush());
    SettingsFile back = makeFile();
    rules::Settings s2;
    rules::MonthTotals t2;
    loadInto(back, s2, t2);
    EXPECT_EQ(t2.tot.download, t.tot.download);
}

// Every key of the table, each in turn away from its default, comes back from the file as it went in, and
// changes only its own field.
TEST_F(SettingsFileTest, EveryKeyOfTheTableRoundTrips)
{
    rules::MonthTotals baseTotals;
    baseTotals.mur = 24302; // no first run, which would change the reset day
    // Walks the table itself, so a key added there is covered without a change here, as long as
    // its type fits one of the branches below.
    for (const store::SettingsKey& row : store::settingsKeys()) {
        SCOPED_TRACE(row.key);
        rules::Settings s;
        rules::MonthTotals t = baseTotals;
        // The field is a variant of member pointers of different types, so this generic lambda is
        // compiled once for each type and the branches are chosen at compile time.
        std::visit(
            [&](const auto& member) {
                // Returns a reference, so the change below lands in s or t and not in a copy. A
                // CounterField needs two steps, first the group of counters and then the counter
                // in it. For the others, the requires tests find the struct to which the member
                // pointer belongs, with the month totals as the last choice.
                auto& value = [&]() -> auto&
                {
                    using M = std::remove_cvref_t<decltype(member)>;
                    if constexpr (std::is_same_v<M, store::CounterField>) {
                        return t.*member.group.*member.counter;
                    } else if constexpr (requires { s.top.*member; }) {
                        return s.top.*member;
                    } else if constexpr (requires { s.tarifario.*member; }) {
                        return s.tarifario.*member;
                    } else if constexpr (requires { s.avisos.*member; }) {
                        return s.avisos.*member;
                    } else {
                        return t.*member;
                    }
                }
                ();
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>) {
                    value = !value;
                } else if constexpr (std::is_same_v<T, QString>) {
                    value += QStringLiteral("ção €"); // no leading blank: values are read trimmed
                } else if constexpr (std::is_same_v<T, double>) {
                    value += 12.25;
                } else if constexpr (std::is_same_v<T, qint64>) {
                    // Five thousand million is above 32 bits, so a narrowing on the way to the
                    // file or back would show.
                    value += 5000000000LL;
                } else {
                    value += 7;
                }
            },
            row.field);
        // Starting without a file means that the key found below was written by this save. Its
        // twin count is written too, as 0, so the rule that copies a missing twin does not come
        // into play.
        QFile::remove(iniPath());
        SettingsFile file = makeFile();
        ASSERT_TRUE(file.SaveSettings(s, t));
        EXPECT_TRUE(file.ini().value(QLatin1String(row.section), QLatin1String(row.key)).has_value());

        SettingsFile again = makeFile();
        rules::Settings loaded;
        rules::MonthTotals loadedTotals;
        EXPECT_FALSE(loadInto(again, loaded, loadedTotals).firstrun);
        // Comparing the whole structures shows both that the changed field came back and that no
        // other field moved with it.
        EXPECT_EQ(loaded, s);
        EXPECT_EQ(loadedTotals, t);
    }
}

TEST_F(SettingsFileTest, SingleKeysAreWrittenAloneWithOneFlush)
{
    SettingsFile file = makeFile();
    rules::Settings s;
    rules::MonthTotals t = unusualTotals();
    ASSERT_TRUE(file.SaveSettings(s, t));

    s.top.maxvdown = 20480;
    s.top.maxvup = 8192;
    s.top.diareset = 12; // not asked for: stays as saved
    // The keys are named by their member pointers, and the values come from the objects passed
    // along. The reset day of 12 was changed in memory but not named, so the file keeps the 1 from
    // the full save.
    ASSERT_TRUE(file.WriteKeys({&rules::Options::maxvdown, &rules::Options::maxvup}, s, t));
    const QByteArray bytes = fileBytes();
    EXPECT_TRUE(bytes.contains("\r\nmaxvdown=20480\r\nmaxvup=8192\r\n"));
    EXPECT_TRUE(bytes.contains("\r\ndiareset=1\r\n"));
}
