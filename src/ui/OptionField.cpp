/*
 * Describes the controls of the options dialog as one table, so that showing, checking and storing
 * settings can be loops over rows instead of code per control. Each row pairs a control with
 * captureless functions that convert between the settings' units and the control's, helped by the
 * small conversions for megabytes, KB/s and hours.minutes. ShowOptions calls a row's show function
 * to fill the control. ApplyOptions checks typed numbers and restricted texts first, and then
 * calls store for the rows that changed, so the store functions do no range checks of their own.
 * Page captions and refusal names come from here too, and link a rejected value to its page and
 * field.
 */
#include "ui/OptionField.h"

#include "rules/AvisoSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnivelo::ui {

namespace {

using rules::Settings;

// 64-bit, so a megabyte count from a text edit is multiplied in 64 bits. The limit below works out
// at 8796093022207 megabytes; one more, times 1048576, would be 2^63 and overflow the setting.
constexpr qint64 kMegabyte = 1048576;
// The speed settings are 32-bit, but the multiplication runs in 64 bits because of this type. The
// spins stop at 99999, and 99999 * 1024 = 102398976 fits 32 bits when it is narrowed.
constexpr qint64 kKilobyte = 1024;
// The most megabytes whose bytes still fit the setting.
constexpr qint64 kMaxMegabytes = std::numeric_limits<qint64>::max() / kMegabyte;
// The highest port number a 16-bit TCP or UDP port field can hold. ApplyOptions refuses a typed
// port outside 1 to 65535 before the row narrows it to qint32.
constexpr qint64 kMaxPort = 65535;

// These captions tie rows to pages. pageIndex in OptionsShown.cpp looks each one up among the
// trimmed captions of OptionPages, so a caption changed in one place must be changed in the other.
// They are UTF-8 bytes and must be read with fromUtf8, or the accented letters come out wrong.
const char* const kGeral = "Geral";
const char* const kTarifario = "Tarifário ao tempo";
const char* const kTrafego = "Tráfego";
// Written without the leading space that OptionPages gives this page and "Avisos". The lookup
// trims the page list's caption but not this one, so a space here would stop the two from
// matching.
const char* const kExcepcoes = "Excepções";
const char* const kAvisos = "Avisos";
const char* const kMedidor = "Medidor de velocidade";
// Also serves as the refusal name of "Ehintfmt", whose caption is empty.
const char* const kHint = "Hint e Mini-visualizador";
const char* const kInterface = "Interface";
const char* const kRelogio = "Acertar relógio";
const char* const kHttp = "Servidor HTTP";
const char* const kDns = "Dynamic DNS";

// Traffic is kept in bytes and shown in whole megabytes.
qint64 megabytes(qint64 bytes)
{
    // Rounds to the nearest megabyte, halves away from zero: 1572864 bytes are 1.5 and show as 2.
    // Storing that 2 would write 2097152 bytes, which is why ApplyOptions skips a field that still
    // holds what was shown.
    return std::llround(static_cast<double>(bytes) / kMegabyte);
}

// Speeds are kept in bytes per second and shown in whole KB/s.
qint64 kilobytes(quint32 bytesPerSecond)
{
    // The cast makes this a floating division; an integer one would cut the fraction before
    // llround saw it. 1536 bytes per second give 1.5 and show as 2. The result may lie outside the
    // spin's range, and shownValue then clamps it.
    return std::llround(bytesPerSecond / static_cast<double>(kKilobyte));
}

// The hours of the exceptions are hours.minutes decimals: 8.30 is 8 h 30 min. Each part is shown in its own spin
// and taken back without the other, so applying both in either order gives the same value.
int hoursOf(double value)
{
    // Truncates instead of rounding, since the fraction holds minutes: 8.59 is still hour 8. A
    // stored 25.10 shows as 23, the top of the spin.
    return std::clamp(static_cast<int>(std::trunc(value)), 0, 23);
}

// Reads the two digits after the point as minutes, not as a fraction of an hour: 8.30 gives 30,
// not 18. A stored 8.75 gives 59, and if the user then changes only the hour to 9, the setting
// becomes 9.59.
int minutesOf(double value)
{
    // The rounding is needed because most decimals have no exact binary form. 8.29 minus 8, times
    // 100, comes to slightly less than 29, and a plain cast would turn it into 28, losing a
    // minute.
    return std::clamp(static_cast<int>(std::lround((value - std::trunc(value)) * 100)), 0, 59);
}

// The inverse of hoursOf and minutesOf. Each store function passes its own new part and reads the
// other back from the setting. Going from 8.30 to 9.45, the hour row writes 9.30 and the minute
// row then 9.45; in the other order the step between is 8.45. Expects parts already in range: 60
// minutes would read back as 59.
double hoursMinutes(int hours, int minutes)
{
    // Dividing by 100.0 keeps the minutes; with an integer 100, 30 / 100 would be 0. Five minutes
    // past eight become 8.05, not 8.5, which would read back as 50 minutes.
    return hours + minutes / 100.0;
}

} // namespace

// Row order matters: ApplyOptions names the first bad number it meets, trying decimals before
// whole numbers, and keeps table order among the texts of one page. Values are positional, so a
// row with a refusal name or a text check must first fill both range numbers, even where its kind
// ignores them, as the "0, 0" of the decimals does. The two reset day rows have a null store, so a
// loop must test it before calling; ApplyOptions joins them into one setting, where 0 means
// unchecked.
const std::vector<OptionField>& OptionFields()
{
    // Built once, on the first call, and C++ guards that step against concurrent callers. The
    // vector is const and never resized, so references and pointers to its rows stay good until
    // the program's statics are destroyed.
    static const std::vector<OptionField> fields = {
        // "Geral": the reset day is one setting from two controls; the dialog applies it itself.
        {"cbautoresetot", kGeral, FieldKind::Check,
         "Au&tomaticamente no dia:", [](const Settings& s) -> QVariant { return s.top.diareset != 0; }, nullptr},
        {"ediareset", kGeral, FieldKind::Spin, "",
         [](const Settings& s) -> QVariant { return s.top.diareset == 0 ? 1 : int(s.top.diareset); }, nullptr, 1, 28},
        {"cbverifactauto", kGeral, FieldKind::Check, "A&utomaticamente",
         [](const Settings& s) -> QVariant { return s.top.verifactauto; },
         [](Settings& s, const QVariant& v) { s.top.verifactauto = v.toBool(); }},

        {"eppmn", kTarifario, FieldKind::Decimal,
         "Período &normal:", [](const Settings& s) -> QVariant { return s.tarifario.ppmn; },
         [](Settings& s, const QVariant& v) { s.tarifario.ppmn = v.toDouble(); }},
        {"eppme", kTarifario, FieldKind::Decimal,
         "Período &económico:", [](const Settings& s) -> QVariant { return s.tarifario.ppme; },
         [](Settings& s, const QVariant& v) { s.tarifario.ppme = v.toDouble(); }},
        {"ehipeco", kTarifario, FieldKind::Spin,
         "&Início:", [](const Settings& s) -> QVariant { return int(s.tarifario.hipeco); },
         [](Settings& s, const QVariant& v) { s.tarifario.hipeco = static_cast<quint16>(v.toInt()); }, 0, 23},
        {"ehfpeco", kTarifario, FieldKind::Spin,
         "&Fim:", [](const Settings& s) -> QVariant { return int(s.tarifario.hfpeco); },
         [](Settings& s, const QVariant& v) { s.tarifario.hfpeco = static_cast<quint16>(v.toInt()); }, 0, 23},
        {"etempini", kTarifario, FieldKind::Spin,
         "&Tempo:", [](const Settings& s) -> QVariant { return int(s.tarifario.tempini); },
         [](Settings& s, const QVariant& v) { s.tarifario.tempini = static_cast<quint16>(v.toInt()); }, 0, 999},
        {"ecustini", kTarifario, FieldKind::Decimal,
         "C&usto:", [](const Settings& s) -> QVariant { return s.tarifario.custini; },
         [](Settings& s, const QVariant& v) { s.tarifario.custini = v.toDouble(); }},

        // "Tráfego": the grid's row and column captions name these edits.
        {"Etrafincnac", kTrafego, FieldKind::Whole, "",
         [](const Settings& s) -> QVariant { return megabytes(s.top.trafincnac); },
         [](Settings& s, const QVariant& v) { s.top.trafincnac = v.toLongLong() * kMegabyte; }, 0, kMaxMegabytes,
         "Tráfego incluído - Nacional"},
        {"Etrafincint", kTrafego, FieldKind::Whole, "",
         [](const Settings& s) -> QVariant { return megabytes(s.top.trafincint); },
         [](Settings& s, const QVariant& v) { s.top.trafincint = v.toLongLong() * kMegabyte; }, 0, kMaxMegabytes,
         "Tráfego incluído - Internacional"},
        {"Etrafinctot", kTrafego, FieldKind::Whole, "",
         [](const Settings& s) -> QVariant { return megabytes(s.top.trafinctot); },
         [](Settings& s, const QVariant& v) { s.top.trafinctot = v.toLongLong() * kMegabyte; }, 0, kMaxMegabytes,
         "Tráfego incluído - Total/Indif."},
        {"Etrafadnac", kTrafego, FieldKind::Decimal, "", [](const Settings& s) -> QVariant { return s.top.trafadnac; },
         [](Settings& s, const QVariant& v) { s.top.trafadnac = v.toDouble(); }, 0, 0, "Tráfego adicional - Nacional"},
        {"Etrafadint", kTrafego, FieldKind::Decimal, "", [](const Settings& s) -> QVariant { return s.top.trafadint; },
         [](Settings& s, const QVariant& v) { s.top.trafadint = v.toDouble(); }, 0, 0,
         "Tráfego adicional - Internacional"},
        {"Etrafadtot", kTrafego, FieldKind::Decimal, "", [](const Settings& s) -> QVariant { return s.top.trafadtot; },
         [](Settings& s, const QVariant& v) { s.top.trafadtot = v.toDouble(); }, 0, 0,
         "Tráfego adicional - Total/Indif."},
        {"Etrafbloco", kTrafego, FieldKind::Whole,
         "Bloco:", [](const Settings& s) -> QVariant { return megabytes(s.top.trafbloco); },
         [](Settings& s, const QVariant& v) { s.top.trafbloco = v.toLongLong() * kMegabyte; }, 0, kMaxMegabytes},
        {"CBtrafconsidup", kTrafego, FieldKind::Check, "Considerar também Upload",
         [](const Settings& s) -> QVariant { return s.top.trafconsidup; },
         [](Settings& s, const QVariant& v) { s.top.trafconsidup = v.toBool(); }},

        {"cbnctp", kExcepcoes, FieldKind::Check,
         "&Não contabilizar tráfego no período:", [](const Settings& s) -> QVariant { return s.top.nctp; },
         [](Settings& s, const QVariant& v) { s.top.nctp = v.toBool(); }},
        {"enctpi", kExcepcoes, FieldKind::Spin,
         "&Início:", [](const Settings& s) -> QVariant { return hoursOf(s.top.hinct); },
         [](Settings& s, const QVariant& v) { s.top.hinct = hoursMinutes(v.toInt(), minutesOf(s.top.hinct)); }, 0, 23},
        {"enctpim", kExcepcoes, FieldKind::Spin, "",
         [](const Settings& s) -> QVariant { return minutesOf(s.top.hinct); },
         [](Settings& s, const QVariant& v) { s.top.hinct = hoursMinutes(hoursOf(s.top.hinct), v.toInt()); }, 0, 59},
        {"enctpf", kExcepcoes, FieldKind::Spin,
         "&Fim:", [](const Settings& s) -> QVariant { return hoursOf(s.top.hfnct); },
         [](Settings& s, const QVariant& v) { s.top.hfnct = hoursMinutes(v.toInt(), minutesOf(s.top.hfnct)); }, 0, 23},
        {"enctpfm", kExcepcoes, FieldKind::Spin, "",
         [](const Settings& s) -> QVariant { return minutesOf(s.top.hfnct); },
         [](Settings& s, const QVariant& v) { s.top.hfnct = hoursMinutes(hoursOf(s.top.hfnct), v.toInt()); }, 0, 59},
        {"cbexceptfdsfer", kExcepcoes, FieldKind::Check, "E&xcepto fins de semana e feriados",
         [](const Settings& s) -> QVariant { return s.top.exceptfdsfer; },
         [](Settings& s, const QVariant& v) { s.top.exceptfdsfer = v.toBool(); }},
        {"cbnctfds", kExcepcoes, FieldKind::Check, "Não con&tabilizar tráfego ao fim de semana (24h)",
         [](const Settings& s) -> QVariant { return s.top.nctfds; },
         [](Settings& s, const QVariant& v) { s.top.nctfds = v.toBool(); }},
        {"cbnctconsini", kExcepcoes, FieldKind::Check, "Con&siderar apenas o período de início da ligação",
         [](const Settings& s) -> QVariant { return s.top.nctconsini; },
         [](Settings& s, const QVariant& v) { s.top.nctconsini = v.toBool(); }},

        // "Avisos": the thresholds and the budget are kept as typed, and read where the warnings are reckoned.
        {"cbavisos", kAvisos, FieldKind::Check, "Mostrar a&visos",
         [](const Settings& s) -> QVariant { return s.avisos.activos; },
         [](Settings& s, const QVariant& v) { s.avisos.activos = v.toBool(); }},
        {"elimiares", kAvisos, FieldKind::Text,
         "&Limiares:", [](const Settings& s) -> QVariant { return s.avisos.limiares; },
         [](Settings& s, const QVariant& v) { s.avisos.limiares = v.toString().trimmed(); }, 0, 0, nullptr,
         [](const QString& text) { return rules::ParseLimiares(text).has_value(); }},
        {"eorcamento", kAvisos, FieldKind::Text,
         "Orça&mento do mês:", [](const Settings& s) -> QVariant { return s.avisos.orcamento; },
         [](Settings& s, const QVariant& v) { s.avisos.orcamento = v.toString().trimmed(); }, 0, 0, nullptr,
         [](const QString& text) { return rules::ParseOrcamento(text).has_value(); }},

        {"Etempactmv", kMedidor, FieldKind::Spin,
         "&Tempo de actualização:", [](const Settings& s) -> QVariant { return int(s.top.tempactmv); },
         [](Settings& s, const QVariant& v) { s.top.tempactmv = static_cast<quint16>(v.toInt()); }, 1, 60},
        {"Emaxvdown", kMedidor, FieldKind::Spin,
         "&Download:", [](const Settings& s) -> QVariant { return kilobytes(s.top.maxvdown); },
         [](Settings& s, const QVariant& v) { s.top.maxvdown = static_cast<quint32>(v.toInt()) * kKilobyte; }, 1,
         99999},
        {"Emaxvup", kMedidor, FieldKind::Spin,
         "&Upload:", [](const Settings& s) -> QVariant { return kilobytes(s.top.maxvup); },
         [](Settings& s, const QVariant& v) { s.top.maxvup = static_cast<quint32>(v.toInt()) * kKilobyte; }, 1, 99999},
        {"cbmvauto", kMedidor, FieldKind::Check, "A&justar automaticamente",
         [](const Settings& s) -> QVariant { return s.top.mvauto; },
         [](Settings& s, const QVariant& v) { s.top.mvauto = v.toBool(); }},
        {"cbmvtray", kMedidor, FieldKind::Check, "&Mostrar medidor de velocidade na barra de tarefas",
         [](const Settings& s) -> QVariant { return s.top.mvtray; },
         [](Settings& s, const QVariant& v) { s.top.mvtray = v.toBool(); }},

        {"Ehintfmt", kHint, FieldKind::Text, "", [](const Settings& s) -> QVariant { return s.top.hintfmt; },
         [](Settings& s, const QVariant& v) { s.top.hintfmt = v.toString(); }, 0, 0, kHint},

        // Metered links are known only from the network manager; the page disables the box without one.
        {"CBlimitadas", kInterface, FieldKind::Check, "Contar apenas ligações com tráfego limitado",
         [](const Settings& s) -> QVariant { return s.top.limitadas; },
         [](Settings& s, const QVariant& v) { s.top.limitadas = v.toBool(); }},
        {"CBdetrecon", kInterface, FieldKind::Check, "Detectar reconexões monitorizando IP público",
         [](const Settings& s) -> QVariant { return s.top.detrecon; },
         [](Settings& s, const QVariant& v) { s.top.detrecon = v.toBool(); }},

        {"erserv", kRelogio, FieldKind::Choice, "&Servidor:", [](const Settings& s) -> QVariant { return s.top.rserv; },
         [](Settings& s, const QVariant& v) { s.top.rserv = v.toString(); }},
        {"erport", kRelogio, FieldKind::Whole,
         "&Porta:", [](const Settings& s) -> QVariant { return qint64(s.top.rport); },
         [](Settings& s, const QVariant& v) { s.top.rport = static_cast<qint32>(v.toLongLong()); }, 1, kMaxPort},
        {"cbaeacertrelog", kRelogio, FieldKind::Check, "Acerta&r automaticamente no início das ligações",
         [](const Settings& s) -> QVariant { return s.top.aeacertrelog; },
         [](Settings& s, const QVariant& v) { s.top.aeacertrelog = v.toBool(); }},

        {"cbactivhttp", kHttp, FieldKind::Check, "&Activar servidor HTTP",
         [](const Settings& s) -> QVariant { return s.top.activhttp; },
         [](Settings& s, const QVariant& v) { s.top.activhttp = v.toBool(); }},
        {"ehttpport", kHttp, FieldKind::Whole,
         "&Porta:", [](const Settings& s) -> QVariant { return qint64(s.top.httpport); },
         [](Settings& s, const QVariant& v) { s.top.httpport = static_cast<qint32>(v.toLongLong()); }, 1, kMaxPort},
        {"ehttppwd", kHttp, FieldKind::Password,
         "Pa&ssword:", [](const Settings& s) -> QVariant { return s.top.httppwd; },
         [](Settings& s, const QVariant& v) { s.top.httppwd = v.toString(); }},

        {"cbdyndns", kDns, FieldKind::Choice, "&Serviço:", [](const Settings& s) -> QVariant { return s.top.dyndns; },
         [](Settings& s, const QVariant& v) { s.top.dyndns = v.toString(); }},
        {"edyndnshost", kDns, FieldKind::Text,
         "&Hostname:", [](const Settings& s) -> QVariant { return s.top.dyndnshost; },
         [](Settings& s, const QVariant& v) { s.top.dyndnshost = v.toString(); }},
        {"edyndnsuser", kDns, FieldKind::Text,
         "&Username:", [](const Settings& s) -> QVariant { return s.top.dyndnsuser; },
         [](Settings& s, const QVariant& v) { s.top.dyndnsuser = v.toString(); }},
        {"edyndnspass", kDns, FieldKind::Password,
         "&Password:", [](const Settings& s) -> QVariant { return s.top.dyndnspass; },
         [](Settings& s, const QVariant& v) { s.top.dyndnspass = v.toString(); }},
        {"cbaedyndns", kDns, FieldKind::Check, "A&ctualizar automaticamente no início das ligações",
         [](const Settings& s) -> QVariant { return s.top.aedyndns; },
         [](Settings& s, const QVariant& v) { s.top.aedyndns = v.toBool(); }},
    };
    // A reference to the one shared table, not a copy; FindOptionField relies on this when it
    // hands out row addresses.
    return fields;
}

// A linear search for the exact object name, case included: "Etrafbloco" is found, "etrafbloco" is
// not. Controls handled outside the table, such as "cbplaca" or "lbae", give null, so the caller
// must test the result. The row belongs to the table and must not be deleted.
const OptionField* FindOptionField(const QString& control)
{
    // Must stay a reference. A local copy of the vector would be destroyed on return and leave the
    // returned pointer dangling.
    const std::vector<OptionField>& fields = OptionFields();
    const auto found = std::find_if(fields.begin(), fields.end(), [&control](const OptionField& field) {
        // Compares without building a temporary QString for each row. It reads the name as
        // Latin-1, which suits the plain ASCII object names in the table.
        return control == QLatin1String(field.control);
    });
    // The end test comes first because dereferencing end is undefined; "&*" then turns the
    // iterator into a plain pointer to the row.
    return found == fields.end() ? nullptr : &*found;
}

// The order also decides which bad text a refusal reports: ApplyOptions sorts the texts by their
// page's position here, so one on "Tráfego" is named before one on "Interface". "Auto-executar"
// has no constant above because no table row is on it; AutoExecField names that page.
QStringList OptionPages()
{
    // Apart from the leading spaces, a page with table rows must read exactly as its constant
    // above. A caption that matches none makes pageIndex return the length of the list, and its
    // texts are then checked last.
    return {QStringLiteral("Geral"),
            QStringLiteral("Tarifário ao tempo"),
            QStringLiteral("Tráfego"),
            QStringLiteral(" Excepções"),
            QStringLiteral(" Avisos"),
            QStringLiteral("Medidor de velocidade"),
            QStringLiteral("Hint e Mini-visualizador"),
            QStringLiteral("Interface"),
            QStringLiteral("Acertar relógio"),
            QStringLiteral("Auto-executar"),
            QStringLiteral("Servidor HTTP"),
            QStringLiteral("Dynamic DNS")};
}

// An explicit name wins over the caption. A name alone may not identify a field: "&Porta:" gives
// "Porta" for both the clock server and the HTTP server, so nameOf returns the page and the
// control with it.
QString RefusalName(const OptionField& field)
{
    // A row that ApplyOptions can refuse needs a name here or a caption. The rows that have
    // neither, such as "ediareset" and "enctpim", are spins, which it clamps when showing and does
    // not refuse.
    if (field.name) {
        // Names such as "Tráfego incluído - Nacional" hold accented letters in UTF-8, so a Latin-1
        // conversion would garble them.
        return QString::fromUtf8(field.name);
    }
    // Removes each "&" in the caption, so a doubled "&&", which Qt shows as a literal ampersand,
    // would vanish as well. "Orça&mento do mês:" becomes "Orçamento do mês:".
    QString name = QString::fromUtf8(field.caption).remove(QLatin1Char('&'));
    // Only a colon at the very end goes, and just one. Check box texts such as "Considerar também
    // Upload" have none and pass unchanged.
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    // "C&usto:" ends up as "Custo", ready for InvalidValueText to put between its quotes. An empty
    // caption comes through as an empty name.
    return name;
}

} // namespace tarnivelo::ui
