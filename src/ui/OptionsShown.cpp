#include "ui/OptionsShown.h"

#include "rules/Cp1252.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace tarnivelo::ui {

namespace {

constexpr qint64 kMegabyte = 1048576;
constexpr int kKilobyte = 1024;

QString decimalText(double value)
{
    return QString::number(value, 'g', 15);
}

QString megabytesText(qint64 bytes)
{
    return QString::number(std::llround(static_cast<double>(bytes) / kMegabyte));
}

QLocale numberLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// A price or an amount: a finite decimal with a point, not negative.
std::optional<double> readDecimal(const QString& text)
{
    bool ok = false;
    const double value = numberLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<qint64> readWhole(const QString& text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    const qint64 value = numberLocale().toLongLong(text.trimmed(), &ok);
    if (!ok || value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

void splitHoursMinutes(double value, int& hours, int& minutes)
{
    const double whole = std::trunc(value);
    hours = std::clamp(static_cast<int>(whole), 0, 23);
    minutes = std::clamp(static_cast<int>(std::lround((value - whole) * 100)), 0, 59);
}

double joinHoursMinutes(int hours, int minutes)
{
    return hours + minutes / 100.0;
}

} // namespace

FieldName AutoExecField()
{
    return {QStringLiteral("Auto-executar"), QStringLiteral("Auto-executar"), QStringLiteral("lbae")};
}

QString InvalidValueText(const QString& field)
{
    return QStringLiteral("Valor inválido em \"%1\".").arg(field);
}

OptionsShown ShowOptions(const rules::Settings& settings)
{
    const rules::Tariff& tariff = settings.tarifario;
    const rules::Options& top = settings.top;
    OptionsShown shown;
    shown.cbautoresetot = top.diareset != 0;
    shown.ediareset = top.diareset == 0 ? 1 : std::clamp<int>(top.diareset, 1, 28);
    shown.cbverifactauto = top.verifactauto;

    shown.eppmn = decimalText(tariff.ppmn);
    shown.eppme = decimalText(tariff.ppme);
    shown.ehipeco = std::clamp<int>(tariff.hipeco, 0, 23);
    shown.ehfpeco = std::clamp<int>(tariff.hfpeco, 0, 23);
    shown.etempini = std::clamp<int>(tariff.tempini, 0, 999);
    shown.ecustini = decimalText(tariff.custini);

    shown.Etrafincnac = megabytesText(top.trafincnac);
    shown.Etrafincint = megabytesText(top.trafincint);
    shown.Etrafinctot = megabytesText(top.trafinctot);
    shown.Etrafbloco = megabytesText(top.trafbloco);
    shown.Etrafadnac = decimalText(top.trafadnac);
    shown.Etrafadint = decimalText(top.trafadint);
    shown.Etrafadtot = decimalText(top.trafadtot);
    shown.CBtrafconsidup = top.trafconsidup;

    shown.cbnctp = top.nctp;
    splitHoursMinutes(top.hinct, shown.enctpi, shown.enctpim);
    splitHoursMinutes(top.hfnct, shown.enctpf, shown.enctpfm);
    shown.cbexceptfdsfer = top.exceptfdsfer;
    shown.cbnctfds = top.nctfds;
    shown.cbnctconsini = top.nctconsini;

    shown.Etempactmv = std::clamp<int>(top.tempactmv, 1, 60);
    shown.Emaxvdown = std::clamp<int>(static_cast<int>(std::lround(top.maxvdown / double(kKilobyte))), 1, 99999);
    shown.Emaxvup = std::clamp<int>(static_cast<int>(std::lround(top.maxvup / double(kKilobyte))), 1, 99999);
    shown.cbmvauto = top.mvauto;
    shown.cbmvtray = top.mvtray;

    shown.Ehintfmt = top.hintfmt;
    shown.source = rules::SourceMode::DialUp;
    if (!top.adapter.isEmpty()) {
        shown.source = rules::SourceMode::Capture;
    } else if (!top.placa.isEmpty()) {
        shown.source = rules::SourceMode::Adapter;
    }
    shown.placa = top.placa;
    shown.adapter = top.adapter;
    shown.CBdetrecon = top.detrecon;

    shown.erserv = top.rserv;
    shown.erport = QString::number(top.rport);
    shown.cbaeacertrelog = top.aeacertrelog;
    for (const QString& entry : top.AutoExec) {
        if (!entry.isEmpty()) {
            shown.lbae.append(entry);
        }
    }

    shown.cbactivhttp = top.activhttp;
    shown.ehttpport = QString::number(top.httpport);
    shown.ehttppwd = top.httppwd;

    shown.cbdyndns = top.dyndns;
    shown.edyndnsuser = top.dyndnsuser;
    shown.edyndnspass = top.dyndnspass;
    shown.edyndnshost = top.dyndnshost;
    shown.cbaedyndns = top.aedyndns;
    return shown;
}

OptionsApplied ApplyOptions(const OptionsShown& shown, const rules::Settings& current)
{
    OptionsApplied result;
    result.settings = current;

    // Read every free edit first; the first bad one names itself and nothing is taken.
    struct DecimalField {
        const QString& text;
        double& target;
        const char* control;
        QString field;
        QString page;
    };
    struct WholeField {
        const QString& text;
        qint64 minimum, maximum;
        std::function<void(qint64)> store;
        const char* control;
        QString field;
        QString page;
    };
    rules::Tariff tariff = current.tarifario;
    rules::Options top = current.top;
    const QString tarifario = QStringLiteral("Tarifário ao tempo");
    const QString trafego = QStringLiteral("Tráfego");
    const qint64 maxMegabytes = std::numeric_limits<qint64>::max() / kMegabyte;
    const DecimalField decimals[] = {
        {shown.eppmn, tariff.ppmn, "eppmn", QStringLiteral("Período normal"), tarifario},
        {shown.eppme, tariff.ppme, "eppme", QStringLiteral("Período económico"), tarifario},
        {shown.ecustini, tariff.custini, "ecustini", QStringLiteral("Custo"), tarifario},
        {shown.Etrafadnac, top.trafadnac, "Etrafadnac", QStringLiteral("Tráfego adicional - Nacional"), trafego},
        {shown.Etrafadint, top.trafadint, "Etrafadint", QStringLiteral("Tráfego adicional - Internacional"), trafego},
        {shown.Etrafadtot, top.trafadtot, "Etrafadtot", QStringLiteral("Tráfego adicional - Total/Indif."), trafego},
    };
    const WholeField wholes[] = {
        {shown.Etrafincnac, 0, maxMegabytes, [&](qint64 v) { top.trafincnac = v * kMegabyte; }, "Etrafincnac",
         QStringLiteral("Tráfego incluído - Nacional"), trafego},
        {shown.Etrafincint, 0, maxMegabytes, [&](qint64 v) { top.trafincint = v * kMegabyte; }, "Etrafincint",
         QStringLiteral("Tráfego incluído - Internacional"), trafego},
        {shown.Etrafinctot, 0, maxMegabytes, [&](qint64 v) { top.trafinctot = v * kMegabyte; }, "Etrafinctot",
         QStringLiteral("Tráfego incluído - Total/Indif."), trafego},
        {shown.Etrafbloco, 0, maxMegabytes, [&](qint64 v) { top.trafbloco = v * kMegabyte; }, "Etrafbloco",
         QStringLiteral("Bloco"), trafego},
        {shown.erport, 1, 65535, [&](qint64 v) { top.rport = static_cast<qint32>(v); }, "erport",
         QStringLiteral("Porta"), QStringLiteral("Acertar relógio")},
        {shown.ehttpport, 1, 65535, [&](qint64 v) { top.httpport = static_cast<qint32>(v); }, "ehttpport",
         QStringLiteral("Porta"), QStringLiteral("Servidor HTTP")},
    };
    // In page order, so the message names the first bad field the user meets.
    const auto fail = [&result](const QString& field, const QString& page, const char* control) {
        result.valid = false;
        result.badField = field;
        result.badPage = page;
        result.badControl = QString::fromLatin1(control);
        return result;
    };
    for (const DecimalField& field : decimals) {
        const auto value = readDecimal(field.text);
        if (!value) {
            return fail(field.field, field.page, field.control);
        }
        field.target = *value;
    }
    for (const WholeField& field : wholes) {
        const auto value = readWhole(field.text, field.minimum, field.maximum);
        if (!value) {
            return fail(field.field, field.page, field.control);
        }
        field.store(*value);
    }
    // The settings file is Windows-1252: a character beyond it would be written as "?", and a program path or a
    // host name would then name something else. The passwords are sealed whole and lose nothing.
    struct TextField {
        QStringList texts; // an edit's text, or the entries of a list
        FieldName name;
        bool list = false;
    };
    const QString dns = QStringLiteral("Dynamic DNS");
    const QString interfacePage = QStringLiteral("Interface");
    const TextField texts[] = {
        {{shown.Ehintfmt},
         {QStringLiteral("Hint e Mini-visualizador"), QStringLiteral("Hint e Mini-visualizador"),
          QStringLiteral("Ehintfmt")}},
        {{shown.source == rules::SourceMode::Adapter ? shown.placa : QString()},
         {QStringLiteral("Rede"), interfacePage, QStringLiteral("cbplaca")}},
        {{shown.source == rules::SourceMode::Capture ? shown.adapter : QString()},
         {QStringLiteral("Rede - WinPcap (com distinção de tráfego)"), interfacePage, QStringLiteral("cbadapters")}},
        {{shown.erserv}, {QStringLiteral("Servidor"), QStringLiteral("Acertar relógio"), QStringLiteral("erserv")}},
        {shown.lbae, AutoExecField(), true},
        {{shown.cbdyndns}, {QStringLiteral("Serviço"), dns, QStringLiteral("cbdyndns")}},
        {{shown.edyndnshost}, {QStringLiteral("Hostname"), dns, QStringLiteral("edyndnshost")}},
        {{shown.edyndnsuser}, {QStringLiteral("Username"), dns, QStringLiteral("edyndnsuser")}},
    };
    for (const TextField& field : texts) {
        const auto bad = std::find_if(field.texts.begin(), field.texts.end(),
                                      [](const QString& text) { return !rules::Cp1252::holds(text); });
        if (bad != field.texts.end()) {
            result.badField = field.name.field;
            result.badPage = field.name.page;
            result.badControl = field.name.control;
            result.badRow = field.list ? static_cast<int>(bad - field.texts.begin()) : -1;
            return result;
        }
    }

    const quint16 diareset = shown.cbautoresetot ? static_cast<quint16>(shown.ediareset) : 0;
    result.resetDayChanged = diareset != current.top.diareset;
    top.diareset = diareset;
    top.tempactmv = static_cast<quint16>(shown.Etempactmv);
    tariff.hipeco = static_cast<quint16>(shown.ehipeco);
    tariff.hfpeco = static_cast<quint16>(shown.ehfpeco);
    tariff.tempini = static_cast<quint16>(shown.etempini);
    top.trafconsidup = shown.CBtrafconsidup;

    top.rserv = shown.erserv;
    top.aeacertrelog = shown.cbaeacertrelog;
    top.AutoExec.clear();
    for (const QString& entry : shown.lbae) {
        if (!entry.isEmpty()) {
            top.AutoExec.append(entry);
        }
    }

    top.nctp = shown.cbnctp;
    top.hinct = joinHoursMinutes(shown.enctpi, shown.enctpim);
    top.hfnct = joinHoursMinutes(shown.enctpf, shown.enctpfm);
    top.nctfds = shown.cbnctfds;
    top.nctconsini = shown.cbnctconsini;
    top.exceptfdsfer = shown.cbexceptfdsfer;

    top.placa = shown.source == rules::SourceMode::Adapter ? shown.placa : QString();
    if (shown.source == rules::SourceMode::Capture) {
        if (!shown.adapter.isEmpty() && shown.adapter != current.top.adapter) {
            top.adapter = shown.adapter;
            result.capture = OptionsApplied::Capture::Switch;
        }
    } else {
        top.adapter.clear();
        result.capture = OptionsApplied::Capture::Stop;
    }
    result.sourceChanged = top.placa != current.top.placa || top.adapter != current.top.adapter;

    top.httppwd = shown.ehttppwd;
    top.activhttp = shown.cbactivhttp;
    top.maxvdown = static_cast<quint32>(shown.Emaxvdown) * kKilobyte;
    top.maxvup = static_cast<quint32>(shown.Emaxvup) * kKilobyte;
    top.mvtray = shown.cbmvtray;
    top.mvauto = shown.cbmvauto;

    top.dyndns = shown.cbdyndns;
    top.dyndnsuser = shown.edyndnsuser;
    top.dyndnspass = shown.edyndnspass;
    top.dyndnshost = shown.edyndnshost;
    top.aedyndns = shown.cbaedyndns;
    top.verifactauto = shown.cbverifactauto;
    top.hintfmt = shown.Ehintfmt;
    top.detrecon = shown.CBdetrecon;

    result.settings.tarifario = tariff;
    result.settings.top = top;
    result.valid = true;
    return result;
}

} // namespace tarnivelo::ui
