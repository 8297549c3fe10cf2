#pragma once

#include "rules/Settings.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tarnivelo::ui {

// The settings as the options dialog's controls hold them. Spin fields are whole numbers already in their range;
// free edits are texts, checked only when the user applies them.
struct OptionsShown {
    // The controls of the field table (OptionFields), by object name: a check box's bool, a spin's int, an edit's
    // or a list's text.
    QHash<QString, QVariant> values;
    // "Interface": the source chosen, the interface's name, the capture device's name and the router ("auto" or its
    // description's address)
    rules::SourceMode source = rules::SourceMode::DialUp;
    QString placa, adapter, router;
    // "Auto-executar"
    QStringList lbae;

    bool checked(const QString& control) const { return values.value(control).toBool(); }
    int number(const QString& control) const { return values.value(control).toInt(); }
    QString text(const QString& control) const { return values.value(control).toString(); }
};

// What applying the shown values comes to.
struct OptionsApplied {
    bool valid = false;
    // When not valid: the first bad field, the page it is on (its caption) and the control's name; in a list,
    // the bad entry's row.
    QString badField, badPage, badControl;
    int badRow = -1;
    rules::Settings settings;
    bool resetDayChanged = false;
    enum class Capture { Keep, Switch, Stop } capture = Capture::Keep;
    // The traffic source (interface or capture device, or which of their links it counts) is another than before.
    bool sourceChanged = false;
};

OptionsShown ShowOptions(const rules::Settings& settings);

// Every field is checked before any is taken, so a bad one leaves the settings untouched: a number that does not
// read, or a text the settings file cannot hold. A capture device left unchosen keeps the capture device of
// `current`.
OptionsApplied ApplyOptions(const OptionsShown& shown, const rules::Settings& current);

// A field as a refusal names it: its caption, its page and its control.
struct FieldName {
    QString field, page, control;
};
// The auto-execute list, whose entries are typed or chosen with the file dialog.
FieldName AutoExecField();

// "Valor inválido em ..." naming the field.
QString InvalidValueText(const QString& field);

} // namespace tarnivelo::ui
