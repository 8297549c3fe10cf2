#pragma once

#include <QMetaType>
#include <QString>

namespace tarnivelo::rules {

// One warning the user is owed: before the included traffic or the month's budget runs out, or a sample.
struct Aviso {
    // Which warning it is, as remembered for the month: "nac80", "int100", "tot80" (scope and threshold),
    // "estnac", "estint", "esttot" (the month-end estimate), "orcamento" (the budget), "teste" (a sample).
    QString id;
    QString text; // the sentence shown, naming the figure

    bool operator==(const Aviso&) const = default;
};

} // namespace tarnivelo::rules

Q_DECLARE_METATYPE(tarnivelo::rules::Aviso)
