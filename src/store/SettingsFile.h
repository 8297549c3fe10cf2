#pragma once

#include "rules/Calendar.h"
#include "rules/MonthTotals.h"
#include "rules/Settings.h"
#include "store/IniFile.h"
#include "store/MinivisSettings.h"
#include "store/SecretBox.h"
#include "store/SettingsKeys.h"
#include "store/VerregSettings.h"

#include <QDate>

#include <initializer_list>

namespace tarnivelo::store {

struct LoadResult {
    bool firstrun = false;  // the file had no month index
    double uactcheck = 0.0; // last automatic update check, days since 30-12-1899; 0 = never
    quint32 versao = 0;     // version that last saved the file
};

// "tarnivelo.ini" in the data folder: every option, the month totals and the state keys of other parts.
class SettingsFile {
public:
    SettingsFile(const QString& dataFolder, SecretBox secrets, quint32 versionNumber);

    static QString fileName() { return QStringLiteral("tarnivelo.ini"); }
    IniFile& ini() { return m_ini; }
    // The windows' own sections, for the windows that keep their place and columns in the same file.
    MinivisSettings minivis() { return MinivisSettings(m_ini); }
    VerregSettings verreg() { return VerregSettings(m_ini); }

    // Reads the file in the fixed order, migrating old values; a missing file gives every default and a first run,
    // and so does a month index of 0; a damaged month index is re-anchored on today for the stored reset day.
    // The calendar works on the same settings and totals (it re-anchors them on a first run). An integer that
    // does not fit its field reads as the default. A file that exists but cannot be read also gives the
    // defaults, and every later flush fails rather than replace it.
    LoadResult Load(rules::Settings& settings, rules::MonthTotals& totals, rules::Calendar& calendar,
                    const QDate& today);
    // Writes every setting and the month totals, then one durable flush. The passwords are written sealed
    // (SecretBox); when they cannot be sealed, their keys keep whatever the file held: never the clear text.
    [[nodiscard]] bool SaveSettings(const rules::Settings& settings, const rules::MonthTotals& totals);
    // The writes of SaveSettings without the flush, for callers that add keys to the same durable write.
    void WriteAll(const rules::Settings& settings, const rules::MonthTotals& totals);
    // Load without touching the disk: reads what the file object holds (after ini().load() or ini().parse()).
    LoadResult Read(rules::Settings& settings, rules::MonthTotals& totals, rules::Calendar& calendar,
                    const QDate& today);
    // Writes the keys of the given fields alone (maxvdown and maxvup when raised, the options a window applies),
    // then one durable flush.
    [[nodiscard]] bool WriteKeys(std::initializer_list<SettingsField> fields, const rules::Settings& settings,
                                 const rules::MonthTotals& totals);
    // The moment of the last automatic update check (days since 30-12-1899), then one durable flush.
    [[nodiscard]] bool WriteUpdateCheck(double days);

private:
    void readKey(const SettingsKey& row, rules::Settings& settings, rules::MonthTotals& totals);
    void writeKey(const SettingsKey& row, const rules::Settings& settings, const rules::MonthTotals& totals);
    // Writes the sealed form; when sealing is impossible the stored value is left as it was.
    void writePassword(const QString& key, const QString& clear);

    IniFile m_ini;
    SecretBox m_secrets;
    quint32 m_versionNumber;
};

} // namespace tarnivelo::store
