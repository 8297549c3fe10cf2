/*
 * Times a save of the settings when only the month's totals have moved since the last one. A
 * sample file is written to a temporary folder, loaded, and saved once untimed; the loop then
 * raises the totals and saves again on each pass. A failed write or save ends the run with an
 * error instead of a figure.
 */
#include "rules/Calendar.h"
#include "store/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tarnivelo;

namespace {

// A settings file as one looks after some months of use: options, totals, a crash backup, the mini-viewer and
// log-viewer keys, a few programs to run.
const char kTypical[] =
    "[geral]\r\n"
    "versao=300000\r\nmur=24302\r\ntotdur=36000\r\ntotcusto=12.34\r\n"
    "totdownload=104857600\r\ntotupload=5242880\r\ntotdownnac=1000\r\ntotupnac=2000\r\n"
    "totdownint=3000\r\ntotupint=4000\r\ntotcdownload=209715200\r\ntotcupload=6242880\r\n"
    "totcdownnac=1000\r\ntotcupnac=2000\r\ntotcdownint=3000\r\ntotcupint=4000\r\n"
    "uactcheck=45726.5\r\ndiareset=15\r\ntempactmv=3\r\nrserv=pool.ntp.org\r\nrport=123\r\n"
    "placa=\r\nadapter=eth0\r\nhinct=22.3\r\nhfnct=7\r\nhintfmt=D: %totdownload%, U: %totupload%\r\n"
    "BKP=1\r\nBKP_inicio=45726.4375\r\nBKP_sduracao=600\r\nBKP_custol=0.12\r\nBKP_econ=0\r\n"
    "BKP_nomlig=eth0\r\nBKP_ippub=192.0.2.1\r\nBKP_download=123456\r\nBKP_upload=65432\r\n"
    "[AutoExec]\r\n0=3\r\n1=once?/usr/bin/notify-send ligado\r\n2=hh?/usr/bin/sync\r\n3=/bin/true\r\n"
    "[tarifario]\r\nppmn=0.0123\r\nppme=0.0045\r\nhipeco=21\r\nhfpeco=9\r\ntempini=2\r\ncustini=0\r\n"
    "[minivis]\r\nvisivel=1\r\nleft=100\r\ntop=200\r\n"
    "[verreg]\r\nleft=10\r\ntop=20\r\nwidth=800\r\nheight=600\r\n";

// One SaveSettings with its durable flush (write, fsync, rename, folder fsync) after a connection has ended.
void SaveSettings(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the object that works in it. The flush
    // costs what this folder's file system charges: one held in memory gives far lower times than
    // a disk.
    QTemporaryDir dir;
    {
        // The inner block closes the file, writing out what QFile still buffers, before Load reads
        // it.
        QFile f(dir.filePath(store::SettingsFile::fileName()));
        if (!f.open(QIODevice::WriteOnly) || f.write(kTypical) < 0) {
            state.SkipWithError("cannot write the settings file");
            return;
        }
    }
    store::SettingsFile file(dir.path(), store::SecretBox(dir.filePath("key/secret.key")), 300000);
    rules::Settings settings;
    rules::MonthTotals totals;
    rules::Calendar calendar(settings, totals);
    file.Load(settings, totals, calendar, QDate(2025, 3, 10));
    // Set after Load so that loading cannot replace them; the untimed save below is the first to
    // carry them.
    settings.top.httppwd = QStringLiteral("segredo");
    settings.top.dyndnspass = QStringLiteral("outro");
    if (!file.SaveSettings(settings, totals)) {
        state.SkipWithError("first save failed");
        return;
    }
    for (auto _ : state) {
        // No two saves are given the same totals: 1,000 passes add 1,500,000 to each download
        // counter and 60,000 to totdur.
        totals.tot.download += 1500;
        totals.totc.download += 1500;
        totals.totdur += 60;
        if (!file.SaveSettings(settings, totals)) {
            state.SkipWithError("save failed");
            break;
        }
    }
}
BENCHMARK(SaveSettings)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
