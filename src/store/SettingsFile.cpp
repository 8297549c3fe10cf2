#include "store/SettingsFile.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

namespace tarnivelo::store {

namespace {

const QString kAutoExec = QStringLiteral("AutoExec");
const QString kUpdateCheckKey = QStringLiteral("uactcheck");

// The version that moved the default time-server port; older files may hold a port that no longer works.
constexpr quint32 kPortMigrationVersion = 202043;

// Far more programs than anyone starts with a connection; a list longer than this can only come from a damaged
// file, and building it in full (a key "1000000000" fills in a billion empty entries) would exhaust memory.
constexpr qint64 kMostAutoExecEntries = 1000;

template <typename> [[maybe_unused]] inline constexpr bool kAlwaysFalse = false;

// An integer that does not fit its field (a corrupt 70000 in a 16-bit day) reads as the default instead of
// wrapping round to some unrelated value.
template <typename T> T readRanged(const IniFile& ini, const QString& section, const QString& key, T def)
{
    // A missing text, or one that is no number, reads as `def`, which fits.
    const qint64 n = ini.readInt64(section, key, def);
    if (n < static_cast<qint64>(std::numeric_limits<T>::min()) ||
        n > static_cast<qint64>(std::numeric_limits<T>::max())) {
        return def;
    }
    return static_cast<T>(n);
}

// Only a missing month index (or an empty one, which reads as missing) or the 0 of "never set" is a first run.
bool neverHadMonth(const IniFile& ini)
{
    const auto text = ini.value(kGeral, QStringLiteral("mur"));
    if (!text || text->isEmpty()) {
        return true;
    }
    bool ok = false;
    return text->toLongLong(&ok, 10) == 0 && ok;
}

// The records a key's field lives in.
struct Records {
    rules::Settings& settings;
    rules::MonthTotals& totals;
};
struct ConstRecords {
    const rules::Settings& settings;
    const rules::MonthTotals& totals;
};

template <typename R, typename T> auto& fieldOf(R& r, T rules::Tariff::*m)
{
    return r.settings.tarifario.*m;
}
template <typename R, typename T> auto& fieldOf(R& r, T rules::Options::*m)
{
    return r.settings.top.*m;
}
template <typename R, typename T> auto& fieldOf(R& r, T rules::Avisos::*m)
{
    return r.settings.avisos.*m;
}
template <typename R, typename T> auto& fieldOf(R& r, T rules::MonthTotals::*m)
{
    return r.totals.*m;
}
template <typename R> auto& fieldOf(R& r, const CounterField& c)
{
    return r.totals.*c.group.*c.counter;
}

struct KeyNames {
    QString section;
    QString key;
};

// The names of a row of the key table, made into strings once: every load and save looks up each of them.
const KeyNames& namesOf(const SettingsKey& row)
{
    static const std::vector<KeyNames> names = [] {
        std::vector<KeyNames> made;
        for (const SettingsKey& k : settingsKeys()) {
            made.push_back(KeyNames{QLatin1String(k.section), QLatin1String(k.key)});
        }
        return made;
    }();
    const auto index = &row - settingsKeys().data();
    Q_ASSERT(index >= 0 && static_cast<std::size_t>(index) < names.size());
    return names[static_cast<std::size_t>(index)];
}

} // namespace

SettingsFile::SettingsFile(const QString& dataFolder, SecretBox secrets, quint32 versionNumber)
    : m_ini(dataFolder + u'/' + fileName()), m_secrets(std::move(secrets)), m_versionNumber(versionNumber)
{
}

LoadResult SettingsFile::Load(rules::Settings& settings, rules::MonthTotals& totals, rules::Calendar& calendar,
                              const QDate& today)
{
    // Whatever a crash in the middle of an earlier save left beside the file: only start-up may clear it.
    AtomicFile::removeLeftovers(m_ini.path());
    // A file that cannot be read gives the defaults, and no later flush replaces it (see IniFile).
    (void)m_ini.load();
    return Read(settings, totals, calendar, today);
}

void SettingsFile::readKey(const SettingsKey& row, rules::Settings& settings, rules::MonthTotals& totals)
{
    static const rules::Settings defSettings;
    static const rules::MonthTotals defTotals;
    const ConstRecords defaults{defSettings, defTotals};
    Records records{settings, totals};
    const QString& section = namesOf(row).section;
    const QString& key = namesOf(row).key;
    std::visit(
        [&](const auto& member) {
            auto& value = fieldOf(records, member);
            const auto& def = fieldOf(defaults, member);
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                value = m_ini.readBool(section, key, def);
            } else if constexpr (std::is_same_v<T, double>) {
                value = m_ini.readFloat(section, key, def);
            } else if constexpr (std::is_same_v<T, QString>) {
                value = m_ini.readString(section, key, def);
                if (row.kind == KeyKind::Secret) {
                    value = m_secrets.reveal(value);
                }
            } else if constexpr (std::is_same_v<T, qint64>) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, CounterField>) {
                    // A file written before the c-totals existed starts with equal twins.
                    const qint64 twin = totals.tot.*member.counter;
                    value = m_ini.readInt64(section, key, row.kind == KeyKind::Twin ? twin : def);
                } else {
                    value = m_ini.readInt64(section, key, def);
                }
            } else if constexpr (std::is_integral_v<T>) {
                value = readRanged<T>(m_ini, section, key, def);
            } else {
                static_assert(kAlwaysFalse<T>, "a field type without a text form");
            }
        },
        row.field);
}

void SettingsFile::writeKey(const SettingsKey& row, const rules::Settings& settings, const rules::MonthTotals& totals)
{
    const ConstRecords records{settings, totals};
    const QString& section = namesOf(row).section;
    const QString& key = namesOf(row).key;
    std::visit(
        [&](const auto& member) {
            const auto& value = fieldOf(records, member);
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                m_ini.writeBool(section, key, value);
            } else if constexpr (std::is_same_v<T, double>) {
                m_ini.writeFloat(section, key, value);
            } else if constexpr (std::is_same_v<T, QString>) {
                if (row.kind == KeyKind::Secret) {
                    writePassword(key, value);
                } else {
                    m_ini.writeString(section, key, value);
                }
            } else {
                m_ini.writeInt64(section, key, static_cast<qint64>(value));
            }
        },
        row.field);
}

LoadResult SettingsFile::Read(rules::Settings& settings, rules::MonthTotals& totals, rules::Calendar& calendar,
                              const QDate& today)
{
    const IniFile& ini = m_ini;
    rules::Options& top = settings.top;
    LoadResult result;

    for (const SettingsKey& row : settingsKeys()) {
        readKey(row, settings, totals);
    }
    result.uactcheck = ini.readFloat(kGeral, kUpdateCheckKey, 0.0);

    result.versao = readRanged<quint32>(ini, kGeral, QStringLiteral("versao"), 0);
    if (result.versao < kPortMigrationVersion) {
        top.rport = 123;
    }

    // A corrupt count must not make us build a list of millions of empty entries: no more entries than the
    // section could hold, yet every entry present up to the count, and an entry missing in between reads as
    // empty. A damaged key number far beyond the others is bounded the same way.
    top.AutoExec.clear();
    const qint64 count = ini.readInt64(kAutoExec, QStringLiteral("0"), 0);
    if (count > 0) {
        const QStringList names = ini.keys(kAutoExec);
        qint64 highest = 0;
        for (const QString& name : names) {
            bool ok = false;
            const qint64 n = name.toLongLong(&ok, 10);
            if (ok && n <= count) {
                highest = std::max(highest, n);
            }
        }
        const qint64 entries =
            std::min({count, std::max(highest, static_cast<qint64>(names.size())), kMostAutoExecEntries});
        // Entry i is the key spelled as the program writes it ("7", never "07" or "+7").
        top.AutoExec.reserve(entries);
        for (qint64 i = 1; i <= entries; ++i) {
            top.AutoExec.append(ini.readString(kAutoExec, QString::number(i)));
        }
    }

    // A file that never held a month index: no automatic reset until the user picks a day. A damaged index is
    // no first run: the user's reset day stands, and the month is the one that holds today for that day.
    if (neverHadMonth(ini)) {
        calendar.SetResetDay(0, today);
        result.firstrun = true;
    } else if (totals.mur == 0) {
        calendar.SetResetDay(top.diareset, today);
    }
    return result;
}

void SettingsFile::writePassword(const QString& key, const QString& clear)
{
    const auto stored = m_ini.value(kGeral, key);
    if (clear.isEmpty()) {
        // A sealed password that cannot be opened now (its key file missing or replaced) reads as empty; it is
        // kept as it is, so it works again when the key comes back.
        if (!(stored && SecretBox::isProtected(*stored) && m_secrets.reveal(*stored).isEmpty())) {
            m_ini.writeString(kGeral, key, QString());
        }
        return;
    }
    // Unchanged: keep the sealed text as it is rather than sealing it afresh on every save.
    if (stored && SecretBox::isProtected(*stored) && m_secrets.reveal(*stored) == clear) {
        return;
    }
    const QString sealed = m_secrets.protect(clear);
    // Without a key the password cannot be stored safely; the file keeps what it had, never the clear text.
    if (!sealed.isEmpty()) {
        m_ini.writeString(kGeral, key, sealed);
    }
}

void SettingsFile::WriteAll(const rules::Settings& settings, const rules::MonthTotals& totals)
{
    const auto keys = settingsKeys();
    const QStringList& autoExec = settings.top.AutoExec;
    m_ini.writeInt64(kGeral, QStringLiteral("versao"), m_versionNumber);
    // The section "AutoExec" is rewritten whole, between the keys of "geral" and those of "tarifario", so that a
    // new file holds its sections in that order.
    const auto tariff =
        std::find_if(keys.begin(), keys.end(), [](const SettingsKey& k) { return QLatin1String(k.section) != kGeral; });
    for (auto it = keys.begin(); it != tariff; ++it) {
        writeKey(*it, settings, totals);
    }

    m_ini.eraseSection(kAutoExec);
    m_ini.writeInt64(kAutoExec, QStringLiteral("0"), autoExec.size());
    for (qsizetype i = 0; i < autoExec.size(); ++i) {
        m_ini.writeString(kAutoExec, QString::number(i + 1), autoExec.at(i));
    }

    for (auto it = tariff; it != keys.end(); ++it) {
        writeKey(*it, settings, totals);
    }
}

bool SettingsFile::SaveSettings(const rules::Settings& settings, const rules::MonthTotals& totals)
{
    WriteAll(settings, totals);
    return m_ini.flush();
}

bool SettingsFile::WriteKeys(std::initializer_list<SettingsField> fields, const rules::Settings& settings,
                             const rules::MonthTotals& totals)
{
    for (const SettingsField& field : fields) {
        const SettingsKey* row = findSettingsKey(field);
        Q_ASSERT(row != nullptr);
        if (row != nullptr) {
            writeKey(*row, settings, totals);
        }
    }
    return m_ini.flush();
}

bool SettingsFile::WriteUpdateCheck(double days)
{
    m_ini.writeFloat(kGeral, kUpdateCheckKey, days);
    return m_ini.flush();
}

} // namespace tarnivelo::store
