#pragma once

#include "rules/UsageAmount.h"

#include <QString>

namespace tarnivelo::ui {

// The line under a history page's table: "Total: download 1.00 MB, upload 200 KB, custo (tempo) 0.50 €", with
// the counted and all traffic apart, each named, where they differ (`bothKinds`); `costName` names the cost.
QString UsageTotalsText(const rules::UsageAmount& totals, bool bothKinds, const QString& costName);

} // namespace tarnivelo::ui
