#include "rules/Calendar.h"
#include "store/SettingsFile.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tarnivelo;

namespace {

const QDate kToday(2025, 3, 10);

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The key is made once, before the first input, and every settings file shares it: no input touches the disk.
const store::SecretBox& secrets()
{
    static const store::SecretBox box = [] {
        store::SecretBox made(folder().filePath(QStringLiteral("key/secret.key")));
        if (made.protect(QStringLiteral("x")).isEmpty()) {
            std::abort();
        }
        return made;
    }();
    return box;
}

void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

bool sameFloat(double a, double b)
{
    return store::IniFile::formatFloat(a) == store::IniFile::formatFloat(b);
}

// What a save writes, the next start reads back: floats to the fifteen digits they are written with.
void checkSame(const rules::Settings& a, const rules::MonthTotals& ta, const rules::Settings& b,
               const rules::MonthTotals& tb)
{
    const rules::Tariff& x = a.tarifario;
    const rules::Tariff& y = b.tarifario;
    check(sameFloat(x.ppmn, y.ppmn) && sameFloat(x.ppme, y.ppme) && x.hipeco == y.hipeco && x.hfpeco == y.hfpeco &&
          x.tempini == y.tempini && sameFloat(x.custini, y.custini));
    const rules::Options& o = a.top;
    const rules::Options& p = b.top;
    check(o.diareset == p.diareset && o.rserv == p.rserv && o.rport == p.rport && o.tempactmv == p.tempactmv);
    check(o.maxvdown == p.maxvdown && o.maxvup == p.maxvup && o.mvtray == p.mvtray && o.mvauto == p.mvauto);
    check(o.nctp == p.nctp && sameFloat(o.hinct, p.hinct) && sameFloat(o.hfnct, p.hfnct) && o.nctfds == p.nctfds &&
          o.nctconsini == p.nctconsini && o.exceptfdsfer == p.exceptfdsfer);
    check(o.trafincnac == p.trafincnac && o.trafincint == p.trafincint && o.trafinctot == p.trafinctot &&
          o.trafbloco == p.trafbloco && sameFloat(o.trafadnac, p.trafadnac) && sameFloat(o.trafadint, p.trafadint) &&
          sameFloat(o.trafadtot, p.trafadtot) && o.trafconsidup == p.trafconsidup);
    check(o.aeacertrelog == p.aeacertrelog && o.AutoExec == p.AutoExec && o.placa == p.placa &&
          o.adapter == p.adapter && o.activhttp == p.activhttp && o.httpport == p.httpport);
    check(o.httppwd == p.httppwd && o.dyndns == p.dyndns && o.dyndnsuser == p.dyndnsuser &&
          o.dyndnspass == p.dyndnspass && o.dyndnshost == p.dyndnshost && o.aedyndns == p.aedyndns);
    check(o.verifactauto == p.verifactauto && o.hintfmt == p.hintfmt && o.detrecon == p.detrecon);
    check(ta.mur == tb.mur && ta.totdur == tb.totdur && sameFloat(ta.totcusto, tb.totcusto) && ta.tot == tb.tot &&
          ta.totc == tb.totc && ta.avisados == tb.avisados);
    check(a.avisos == b.avisos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A settings file of its own for each input: what one input leaves behind never shapes the next, and every
    // allocation is freed by the end of the run, so the leak check only runs when something did leak.
    store::SettingsFile file(folder().path(), secrets(), 300000);
    store::IniFile& ini = file.ini();

    // The whole load of a start, then a save, in memory: the parser and the table of keys are what is fuzzed,
    // not the disk's syncs.
    ini.parse(image);
    const QByteArray once = ini.serialize();
    rules::Settings settings;
    rules::MonthTotals totals;
    rules::Calendar calendar(settings, totals);
    file.Read(settings, totals, calendar, kToday);
    file.WriteAll(settings, totals);
    const QByteArray saved = ini.serialize();

    // The text layer: after one pass, what is written is exactly what is read.
    ini.parse(once);
    check(ini.serialize() == once);

    // The load of the next start.
    ini.parse(saved);
    rules::Settings again;
    rules::MonthTotals againTotals;
    rules::Calendar againCalendar(again, againTotals);
    const store::LoadResult next = file.Read(again, againTotals, againCalendar, kToday);
    check(!next.firstrun);
    checkSame(settings, totals, again, againTotals);
    return 0;
}
