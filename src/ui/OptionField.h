#pragma once

#include "rules/Settings.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace tarnivelo::ui {

// How a setting control holds its setting, and so how the value is shown, read and checked.
enum class FieldKind {
    Check,    // a check box: the setting as checked
    Spin,     // a spin field: a whole number, brought into [minimum, maximum]
    Decimal,  // an edit: a decimal number with a point, not negative
    Whole,    // an edit: a whole number within [minimum, maximum]
    Text,     // an edit: any text the settings file can hold
    Choice,   // a list's text: any text the settings file can hold; the page fills the list
    Password, // an edit that hides what is typed: any text, since passwords are sealed whole in the file
};

// One setting control of the options dialog: the control, the setting it edits, the conversion and the range.
// The pages build the control from it, and showing, reading and applying walk the table of them.
struct OptionField {
    const char* control; // the control's object name
    const char* page;    // the caption of the page it is on
    FieldKind kind;
    // A check box's text, or the label before the control; empty when the page labels it another way.
    const char* caption;
    // The setting in the control's unit: bool for a check box, int for a spin, double for a decimal, qint64 for a
    // whole number, QString for a text.
    QVariant (*show)(const rules::Settings&);
    // Takes a value in the control's unit into the settings. Null for the reset day, which takes two controls.
    void (*store)(rules::Settings&, const QVariant&);
    qint64 minimum = 0; // Spin and Whole
    qint64 maximum = 0;
    // How a refusal names the field when its caption does not.
    const char* name = nullptr;
    // A text field whose text must read a certain way: true when it does. Null for any text.
    bool (*accepts)(const QString&) = nullptr;
};

// Every setting control of the dialog, page by page. The traffic source and the auto-execute list are lists the
// running system fills; the dialog shows and applies those itself.
const std::vector<OptionField>& OptionFields();

// The row of a control, or null.
const OptionField* FindOptionField(const QString& control);

// The page captions in page order; a leading space makes a page the child of the one before it.
QStringList OptionPages();

// The field's name in a refusal: its caption without the shortcut's "&" and the closing ":".
QString RefusalName(const OptionField& field);

} // namespace tarnivelo::ui
