#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarnivelo::rules {

// The thresholds as the user types them ("80, 100"): whole percentages from 1 to 1000, separated by commas or
// spaces, returned sorted without repeats. Null when one of them is not such a number; empty text gives an
// empty list (no threshold warnings).
std::optional<QList<int>> ParseLimiares(const QString& text);

// The budget in euros ("25", "25.50" or "25,50"). An empty text is no budget: a value of nullopt inside an
// engaged result. Null when the text is not a number that is not negative.
std::optional<std::optional<double>> ParseOrcamento(const QString& text);

} // namespace tarnivelo::rules
