#include "ui/OptionsShown.h"

#include "rules/Cp1252.h"
#include "ui/OptionField.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace tarnivelo::ui {

namespace {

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

// The setting as its control shows it.
QVariant shownValue(const OptionField& field, const rules::Settings& settings)
{
    const QVariant value = field.show(settings);
    switch (field.kind) {
    case FieldKind::Check: return value.toBool();
    case FieldKind::Spin: return static_cast<int>(std::clamp(value.toLongLong(), field.minimum, field.maximum));
    // The shortest decimal that reads back the same.
    case FieldKind::Decimal: return QString::number(value.toDouble(), 'g', 15);
    case FieldKind::Whole: return QString::number(value.toLongLong());
    case FieldKind::Text:
    case FieldKind::Choice:
    case FieldKind::Password: return value.toString();
    }
    return {};
}

// Whether the control still holds what the dialog shows of `current`. A setting shown rounded (bytes as whole
// megabytes, bytes per second as whole KB/s, a decimal to 15 digits) would otherwise come back as its rounding on
// every "Aplicar", though the user never touched it. A spin cannot show a stored value beyond its range: what it
// shows, brought into the range, is taken.
bool untouched(const OptionField& field, const OptionsShown& shown, const rules::Settings& current)
{
    if (field.kind == FieldKind::Spin) {
        const qint64 stored = field.show(current).toLongLong();
        if (stored < field.minimum || stored > field.maximum) {
            return false;
        }
    }
    return shown.values.value(QString::fromLatin1(field.control)) == shownValue(field, current);
}

// A typed number in the setting's unit; nothing when it does not read.
std::optional<QVariant> readNumber(const OptionField& field, const QString& text)
{
    if (field.kind == FieldKind::Decimal) {
        const auto value = readDecimal(text);
        return value ? std::optional<QVariant>(*value) : std::nullopt;
    }
    const auto value = readWhole(text, field.minimum, field.maximum);
    return value ? std::optional<QVariant>(*value) : std::nullopt;
}

FieldName nameOf(const OptionField& field)
{
    return {RefusalName(field), QString::fromUtf8(field.page), QString::fromLatin1(field.control)};
}

int pageIndex(const QString& page)
{
    const QStringList pages = OptionPages();
    const auto found =
        std::find_if(pages.begin(), pages.end(), [&page](const QString& caption) { return caption.trimmed() == page; });
    return static_cast<int>(found - pages.begin());
}

// A text the settings file keeps: an edit's text, or the entries of a list.
struct HeldText {
    QStringList texts;
    FieldName name;
    bool list = false;
    bool (*accepts)(const QString&) = nullptr; // how the text must read, beyond what the file holds
};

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
    OptionsShown shown;
    for (const OptionField& field : OptionFields()) {
        shown.values.insert(QString::fromLatin1(field.control), shownValue(field, settings));
    }
    const rules::Options& top = settings.top;
    shown.source = rules::SourceMode::DialUp;
    // The router is checked first, as the monitor does: a router chosen wins over the settings of the others.
    if (!top.router.isEmpty()) {
        shown.source = rules::SourceMode::Router;
    } else if (!top.adapter.isEmpty()) {
        shown.source = rules::SourceMode::Capture;
    } else if (!top.placa.isEmpty()) {
        shown.source = rules::SourceMode::Adapter;
    }
    shown.placa = top.placa;
    shown.adapter = top.adapter;
    shown.router = top.router;
    for (const QString& entry : top.AutoExec) {
        if (!entry.isEmpty()) {
            shown.lbae.append(entry);
        }
    }
    return shown;
}

OptionsApplied ApplyOptions(const OptionsShown& shown, const rules::Settings& current)
{
    OptionsApplied result;
    result.settings = current;
    const auto refuse = [&result](const FieldName& name, int row) {
        result.valid = false;
        result.badField = name.field;
        result.badPage = name.page;
        result.badControl = name.control;
        result.badRow = row;
        return result;
    };

    // Read every typed number first, decimals before whole numbers; the first bad one names itself and nothing
    // is taken.
    QHash<QString, QVariant> numbers;
    for (const FieldKind kind : {FieldKind::Decimal, FieldKind::Whole}) {
        for (const OptionField& field : OptionFields()) {
            if (field.kind != kind) {
                continue;
            }
            const QString control = QString::fromLatin1(field.control);
            const auto value = readNumber(field, shown.text(control));
            if (!value) {
                return refuse(nameOf(field), -1);
            }
            numbers.insert(control, *value);
        }
    }

    // The settings file is Windows-1252: a character beyond it would be written as "?", and a program path or a
    // host name would then name something else. The passwords are sealed whole and lose nothing. Checked page by
    // page, so the message names the first bad text the user meets.
    std::vector<HeldText> texts;
    for (const OptionField& field : OptionFields()) {
        if (field.kind == FieldKind::Text || field.kind == FieldKind::Choice) {
            texts.push_back({{shown.text(QString::fromLatin1(field.control))}, nameOf(field), false, field.accepts});
        }
    }
    const QString interfacePage = QStringLiteral("Interface");
    texts.push_back({{shown.source == rules::SourceMode::Adapter ? shown.placa : QString()},
                     {QStringLiteral("Rede"), interfacePage, QStringLiteral("cbplaca")}});
    texts.push_back(
        {{shown.source == rules::SourceMode::Capture ? shown.adapter : QString()},
         {QStringLiteral("Rede - WinPcap (com distinção de tráfego)"), interfacePage, QStringLiteral("cbadapters")}});
    texts.push_back({{shown.source == rules::SourceMode::Router ? shown.router : QString()},
                     {QStringLiteral("Router da rede (UPnP)"), interfacePage, QStringLiteral("cbrouters")}});
    texts.push_back({shown.lbae, AutoExecField(), true});
    std::stable_sort(texts.begin(), texts.end(), [](const HeldText& left, const HeldText& right) {
        return pageIndex(left.name.page) < pageIndex(right.name.page);
    });
    for (const HeldText& held : texts) {
        const auto bad = std::find_if(held.texts.begin(), held.texts.end(), [&held](const QString& text) {
            return !rules::Cp1252::holds(text) || (held.accepts && !held.accepts(text));
        });
        if (bad != held.texts.end()) {
            return refuse(held.name, held.list ? static_cast<int>(bad - held.texts.begin()) : -1);
        }
    }

    rules::Settings settings = current;
    for (const OptionField& field : OptionFields()) {
        if (field.store && !untouched(field, shown, current)) {
            const QString control = QString::fromLatin1(field.control);
            field.store(settings, numbers.contains(control) ? numbers.value(control) : shown.values.value(control));
        }
    }
    rules::Options& top = settings.top;

    // The day counts only while its box is checked; 0 is no automatic reset.
    const quint16 diareset = shown.checked(QStringLiteral("cbautoresetot"))
                                 ? static_cast<quint16>(shown.number(QStringLiteral("ediareset")))
                                 : 0;
    result.resetDayChanged = diareset != current.top.diareset;
    top.diareset = diareset;

    top.AutoExec.clear();
    for (const QString& entry : shown.lbae) {
        if (!entry.isEmpty()) {
            top.AutoExec.append(entry);
        }
    }

    top.placa = shown.source == rules::SourceMode::Adapter ? shown.placa : QString();
    top.router = shown.source == rules::SourceMode::Router ? shown.router : QString();
    if (shown.source == rules::SourceMode::Capture) {
        if (!shown.adapter.isEmpty() && shown.adapter != current.top.adapter) {
            top.adapter = shown.adapter;
            result.capture = OptionsApplied::Capture::Switch;
        }
    } else {
        top.adapter.clear();
        result.capture = OptionsApplied::Capture::Stop;
    }
    // Counting only metered links changes what the interface or capture source counts; a dial-up link ignores it,
    // and so does the router's line, which the network manager knows nothing of (neither is kept with the router).
    const bool watchesNetwork = !top.placa.isEmpty() || !top.adapter.isEmpty();
    result.sourceChanged = top.placa != current.top.placa || top.adapter != current.top.adapter ||
                           top.router != current.top.router ||
                           (watchesNetwork && top.limitadas != current.top.limitadas);

    result.settings = settings;
    result.valid = true;
    return result;
}

} // namespace tarnivelo::ui
