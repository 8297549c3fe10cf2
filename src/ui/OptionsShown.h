#pragma once

#include "rules/Settings.h"

#include <QString>
#include <QStringList>

namespace tarnivelo::ui {

// The settings as the options dialog's controls hold them. Spin fields are whole numbers already in their range;
// free edits are texts, checked only when the user applies them.
struct OptionsShown {
    // "Geral"
    bool cbautoresetot = false;
    int ediareset = 1;
    bool cbverifactauto = false;
    // "Tarifário ao tempo"
    QString eppmn, eppme, ecustini;
    int ehipeco = 0, ehfpeco = 0, etempini = 0;
    // "Tráfego": included traffic and the block in MB, the additional prices in euros per block
    QString Etrafincnac, Etrafincint, Etrafinctot, Etrafbloco;
    QString Etrafadnac, Etrafadint, Etrafadtot;
    bool CBtrafconsidup = false;
    // "Excepções"
    bool cbnctp = false;
    int enctpi = 0, enctpim = 0, enctpf = 0, enctpfm = 0;
    bool cbexceptfdsfer = false, cbnctfds = false, cbnctconsini = false;
    // "Medidor de velocidade": speeds in KB/s
    int Etempactmv = 1, Emaxvdown = 1, Emaxvup = 1;
    bool cbmvauto = false, cbmvtray = false;
    // "Hint e Mini-visualizador"
    QString Ehintfmt;
    // "Interface": the source chosen, the interface's name and the capture device's name
    rules::SourceMode source = rules::SourceMode::DialUp;
    QString placa, adapter;
    bool CBdetrecon = false;
    // "Acertar relógio"
    QString erserv, erport;
    bool cbaeacertrelog = false;
    // "Auto-executar"
    QStringList lbae;
    // "Servidor HTTP"
    bool cbactivhttp = false;
    QString ehttpport, ehttppwd;
    // "Dynamic DNS"
    QString cbdyndns, edyndnsuser, edyndnspass, edyndnshost;
    bool cbaedyndns = false;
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
    // The traffic source (interface or capture device) is another than before.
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
