#pragma once

#include "rules/MonthTotals.h"
#include "rules/Settings.h"

#include <QString>

#include <span>
#include <variant>

namespace tarnivelo::store {

// The section of the options, the month totals and the state keys of the monitor.
inline const QString kGeral = QStringLiteral("geral");

// How a key's text is read and written.
enum class KeyKind {
    Integer, // decimal; a value that does not fit the field reads as the default
    Counter, // signed 64-bit decimal
    Flag,    // written "1" or "0"; any number other than 0 reads as true
    Real,    // "." and at most 15 significant digits
    Text,    // as it is, on one line
    Secret,  // a password: sealed in the file (SecretBox), clear in memory
    Twin,    // a c-total: when missing or invalid it takes the value of its counted twin
};

// One of the twelve month counters.
struct CounterField {
    rules::TrafficCounters rules::MonthTotals::*group;
    qint64 rules::TrafficCounters::*counter;
    bool operator==(const CounterField&) const = default;
};

// The field of the in-memory records that a key holds.
using SettingsField =
    std::variant<quint16 rules::Tariff::*, double rules::Tariff::*, quint16 rules::Options::*, qint32 rules::Options::*,
                 quint32 rules::Options::*, qint64 rules::Options::*, bool rules::Options::*, double rules::Options::*,
                 QString rules::Options::*, quint16 rules::MonthTotals::*, quint32 rules::MonthTotals::*,
                 double rules::MonthTotals::*, QString rules::MonthTotals::*, bool rules::Avisos::*,
                 QString rules::Avisos::*, CounterField>;

struct SettingsKey {
    const char* section;
    const char* key;
    SettingsField field;
    KeyKind kind;
};

// Every key that SaveSettings writes, in the order it writes them, which is also the order they are read in. A
// key's default is the value its field has in a freshly made record (rules/Settings.h, rules/MonthTotals.h).
// Not here, because they are not plain values: "versao", the section "AutoExec" and "uactcheck" (SettingsFile),
// and the connection blocks with their flags "BKP" and "ACT" (ConnectionBlock, Ledger).
std::span<const SettingsKey> settingsKeys();

// The row of a field; nullptr when no key holds it.
const SettingsKey* findSettingsKey(const SettingsField& field);

} // namespace tarnivelo::store
