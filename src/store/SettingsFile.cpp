#include "store/SettingsFile.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::store {

namespace {

const QString kGeral = QStringLiteral("geral");
const QString kTarifario = QStringLiteral("tarifario");
const QString kAutoExec = QStringLiteral("AutoExec");

// The version that moved the default time-server port; older files may hold a port that no longer works.
constexpr quint32 kPortMigrationVersion = 202043;

// An integer that does not fit its field (a corrupt 70000 in a 16-bit day) reads as the default instead of
// wrapping round to some unrelated value.
template <typename T> T readRanged(const IniFile& ini, const QString& section, const QString& key, T def)
{
    const auto text = ini.value(section, key);
    if (!text || text->isEmpty()) {
        return def;
    }
    bool ok = false;
    const qint64 n = text->toLongLong(&ok, 10);
    if (!ok || n < static_cast<qint64>(std::numeric_limits<T>::min()) ||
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

QString counterKey(const char* prefix, int i)
{
    return QLatin1String(prefix) + QLatin1String(rules::TrafficCounters::Names[static_cast<std::size_t>(i)]);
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
    const IniFile& ini = m_ini;
    const rules::Settings def;
    rules::Options& top = settings.top;
    rules::Tariff& tar = settings.tarifario;
    LoadResult result;

    // 1. Month totals; a c-total missing from an older file starts equal to its counted twin.
    totals.mur = readRanged<quint16>(ini, kGeral, QStringLiteral("mur"), 0);
    totals.totdur = readRanged<quint32>(ini, kGeral, QStringLiteral("totdur"), 0);
    totals.totcusto = ini.readFloat(kGeral, QStringLiteral("totcusto"), 0.0);
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        totals.tot[i] = ini.readInt64(kGeral, counterKey("tot", i), 0);
    }
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        totals.totc[i] = ini.readInt64(kGeral, counterKey("totc", i), totals.tot[i]);
    }

    // 2.
    result.uactcheck = ini.readFloat(kGeral, QStringLiteral("uactcheck"), 0.0);

    // 3. Traffic tariff.
    top.trafincnac = ini.readInt64(kGeral, QStringLiteral("trafincnac"), def.top.trafincnac);
    top.trafincint = ini.readInt64(kGeral, QStringLiteral("trafincint"), def.top.trafincint);
    top.trafinctot = ini.readInt64(kGeral, QStringLiteral("trafinctot"), def.top.trafinctot);
    top.trafbloco = ini.readInt64(kGeral, QStringLiteral("trafbloco"), def.top.trafbloco);
    top.trafadnac = ini.readFloat(kGeral, QStringLiteral("trafadnac"), def.top.trafadnac);
    top.trafadint = ini.readFloat(kGeral, QStringLiteral("trafadint"), def.top.trafadint);
    top.trafadtot = ini.readFloat(kGeral, QStringLiteral("trafadtot"), def.top.trafadtot);
    top.trafconsidup = ini.readBool(kGeral, QStringLiteral("trafconsidup"), def.top.trafconsidup);

    // 4.
    top.diareset = readRanged<quint16>(ini, kGeral, QStringLiteral("diareset"), def.top.diareset);
    top.tempactmv = readRanged<quint16>(ini, kGeral, QStringLiteral("tempactmv"), def.top.tempactmv);
    top.rserv = ini.readString(kGeral, QStringLiteral("rserv"), def.top.rserv);
    top.rport = readRanged<qint32>(ini, kGeral, QStringLiteral("rport"), def.top.rport);
    top.aeacertrelog = ini.readBool(kGeral, QStringLiteral("aeacertrelog"), def.top.aeacertrelog);

    // 5.
    result.versao = readRanged<quint32>(ini, kGeral, QStringLiteral("versao"), 0);
    if (result.versao < kPortMigrationVersion) {
        top.rport = 123;
    }

    // 6. A corrupt count must not make us build a list of millions of empty entries: no more entries than the
    // section could hold, yet every entry present up to the count, and an entry missing in between reads as
    // empty.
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
        const qint64 entries = std::min(count, std::max(highest, static_cast<qint64>(names.size())));
        top.AutoExec.reserve(entries);
        for (qint64 i = 1; i <= entries; ++i) {
            top.AutoExec.append(ini.readString(kAutoExec, QString::number(i)));
        }
    }

    // 7.
    top.placa = ini.readString(kGeral, QStringLiteral("placa"), def.top.placa);
    top.adapter = ini.readString(kGeral, QStringLiteral("adapter"), def.top.adapter);
    top.nctp = ini.readBool(kGeral, QStringLiteral("nctp"), def.top.nctp);
    top.hinct = ini.readFloat(kGeral, QStringLiteral("hinct"), def.top.hinct);
    top.hfnct = ini.readFloat(kGeral, QStringLiteral("hfnct"), def.top.hfnct);
    top.nctfds = ini.readBool(kGeral, QStringLiteral("nctfds"), def.top.nctfds);
    top.nctconsini = ini.readBool(kGeral, QStringLiteral("nctconsini"), def.top.nctconsini);
    top.exceptfdsfer = ini.readBool(kGeral, QStringLiteral("exceptfdsfer"), def.top.exceptfdsfer);
    top.httpport = readRanged<qint32>(ini, kGeral, QStringLiteral("httpport"), def.top.httpport);
    top.httppwd = m_secrets.reveal(ini.readString(kGeral, QStringLiteral("httppwd"), def.top.httppwd));
    top.activhttp = ini.readBool(kGeral, QStringLiteral("activhttp"), def.top.activhttp);
    top.maxvdown = readRanged<quint32>(ini, kGeral, QStringLiteral("maxvdown"), def.top.maxvdown);
    top.maxvup = readRanged<quint32>(ini, kGeral, QStringLiteral("maxvup"), def.top.maxvup);
    top.mvtray = ini.readBool(kGeral, QStringLiteral("mvtray"), def.top.mvtray);
    top.mvauto = ini.readBool(kGeral, QStringLiteral("mvauto"), def.top.mvauto);
    top.dyndns = ini.readString(kGeral, QStringLiteral("dyndns"), def.top.dyndns);
    top.dyndnsuser = ini.readString(kGeral, QStringLiteral("dyndnsuser"), def.top.dyndnsuser);
    top.dyndnspass = m_secrets.reveal(ini.readString(kGeral, QStringLiteral("dyndnspass"), def.top.dyndnspass));
    top.dyndnshost = ini.readString(kGeral, QStringLiteral("dyndnshost"), def.top.dyndnshost);
    top.aedyndns = ini.readBool(kGeral, QStringLiteral("aedyndns"), def.top.aedyndns);
    top.verifactauto = ini.readBool(kGeral, QStringLiteral("verifactauto"), def.top.verifactauto);
    top.hintfmt = ini.readString(kGeral, QStringLiteral("hintfmt"), def.top.hintfmt);
    top.detrecon = ini.readBool(kGeral, QStringLiteral("detrecon"), def.top.detrecon);

    // 8. A file that never held a month index: no automatic reset until the user picks a day. A damaged index
    // is no first run: the user's reset day stands, and the month is the one that holds today for that day.
    if (neverHadMonth(ini)) {
        calendar.SetResetDay(0, today);
        result.firstrun = true;
    } else if (totals.mur == 0) {
        calendar.SetResetDay(top.diareset, today);
    }

    // 9. Time tariff.
    tar.ppmn = ini.readFloat(kTarifario, QStringLiteral("ppmn"), def.tarifario.ppmn);
    tar.ppme = ini.readFloat(kTarifario, QStringLiteral("ppme"), def.tarifario.ppme);
    tar.hipeco = readRanged<quint16>(ini, kTarifario, QStringLiteral("hipeco"), def.tarifario.hipeco);
    tar.hfpeco = readRanged<quint16>(ini, kTarifario, QStringLiteral("hfpeco"), def.tarifario.hfpeco);
    tar.tempini = readRanged<quint16>(ini, kTarifario, QStringLiteral("tempini"), def.tarifario.tempini);
    tar.custini = ini.readFloat(kTarifario, QStringLiteral("custini"), def.tarifario.custini);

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
    const rules::Options& top = settings.top;
    const rules::Tariff& tar = settings.tarifario;

    m_ini.writeInt64(kGeral, QStringLiteral("versao"), m_versionNumber);
    m_ini.writeInt64(kGeral, QStringLiteral("mur"), totals.mur);
    m_ini.writeInt64(kGeral, QStringLiteral("totdur"), totals.totdur);
    m_ini.writeFloat(kGeral, QStringLiteral("totcusto"), totals.totcusto);
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        m_ini.writeInt64(kGeral, counterKey("tot", i), totals.tot[i]);
    }
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        m_ini.writeInt64(kGeral, counterKey("totc", i), totals.totc[i]);
    }
    m_ini.writeInt64(kGeral, QStringLiteral("trafincnac"), top.trafincnac);
    m_ini.writeInt64(kGeral, QStringLiteral("trafincint"), top.trafincint);
    m_ini.writeInt64(kGeral, QStringLiteral("trafinctot"), top.trafinctot);
    m_ini.writeInt64(kGeral, QStringLiteral("trafbloco"), top.trafbloco);
    m_ini.writeFloat(kGeral, QStringLiteral("trafadnac"), top.trafadnac);
    m_ini.writeFloat(kGeral, QStringLiteral("trafadint"), top.trafadint);
    m_ini.writeFloat(kGeral, QStringLiteral("trafadtot"), top.trafadtot);
    m_ini.writeBool(kGeral, QStringLiteral("trafconsidup"), top.trafconsidup);
    m_ini.writeInt64(kGeral, QStringLiteral("diareset"), top.diareset);
    m_ini.writeInt64(kGeral, QStringLiteral("tempactmv"), top.tempactmv);
    m_ini.writeString(kGeral, QStringLiteral("rserv"), top.rserv);
    m_ini.writeInt64(kGeral, QStringLiteral("rport"), top.rport);
    m_ini.writeBool(kGeral, QStringLiteral("aeacertrelog"), top.aeacertrelog);

    m_ini.eraseSection(kAutoExec);
    m_ini.writeInt64(kAutoExec, QStringLiteral("0"), top.AutoExec.size());
    for (qsizetype i = 0; i < top.AutoExec.size(); ++i) {
        m_ini.writeString(kAutoExec, QString::number(i + 1), top.AutoExec.at(i));
    }

    m_ini.writeString(kGeral, QStringLiteral("placa"), top.placa);
    m_ini.writeString(kGeral, QStringLiteral("adapter"), top.adapter);
    m_ini.writeBool(kGeral, QStringLiteral("nctp"), top.nctp);
    m_ini.writeFloat(kGeral, QStringLiteral("hinct"), top.hinct);
    m_ini.writeFloat(kGeral, QStringLiteral("hfnct"), top.hfnct);
    m_ini.writeBool(kGeral, QStringLiteral("nctfds"), top.nctfds);
    m_ini.writeBool(kGeral, QStringLiteral("nctconsini"), top.nctconsini);
    m_ini.writeBool(kGeral, QStringLiteral("exceptfdsfer"), top.exceptfdsfer);
    m_ini.writeInt64(kGeral, QStringLiteral("httpport"), top.httpport);
    writePassword(QStringLiteral("httppwd"), top.httppwd);
    m_ini.writeBool(kGeral, QStringLiteral("activhttp"), top.activhttp);
    m_ini.writeInt64(kGeral, QStringLiteral("maxvdown"), top.maxvdown);
    m_ini.writeInt64(kGeral, QStringLiteral("maxvup"), top.maxvup);
    m_ini.writeBool(kGeral, QStringLiteral("mvtray"), top.mvtray);
    m_ini.writeBool(kGeral, QStringLiteral("mvauto"), top.mvauto);
    m_ini.writeString(kGeral, QStringLiteral("dyndns"), top.dyndns);
    m_ini.writeString(kGeral, QStringLiteral("dyndnsuser"), top.dyndnsuser);
    writePassword(QStringLiteral("dyndnspass"), top.dyndnspass);
    m_ini.writeString(kGeral, QStringLiteral("dyndnshost"), top.dyndnshost);
    m_ini.writeBool(kGeral, QStringLiteral("aedyndns"), top.aedyndns);
    m_ini.writeBool(kGeral, QStringLiteral("verifactauto"), top.verifactauto);
    m_ini.writeString(kGeral, QStringLiteral("hintfmt"), top.hintfmt);
    m_ini.writeBool(kGeral, QStringLiteral("detrecon"), top.detrecon);

    m_ini.writeFloat(kTarifario, QStringLiteral("ppmn"), tar.ppmn);
    m_ini.writeFloat(kTarifario, QStringLiteral("ppme"), tar.ppme);
    m_ini.writeInt64(kTarifario, QStringLiteral("hipeco"), tar.hipeco);
    m_ini.writeInt64(kTarifario, QStringLiteral("hfpeco"), tar.hfpeco);
    m_ini.writeInt64(kTarifario, QStringLiteral("tempini"), tar.tempini);
    m_ini.writeFloat(kTarifario, QStringLiteral("custini"), tar.custini);
}

bool SettingsFile::SaveSettings(const rules::Settings& settings, const rules::MonthTotals& totals)
{
    WriteAll(settings, totals);
    return m_ini.flush();
}

} // namespace tarnivelo::store
