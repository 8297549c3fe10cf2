#pragma once

#include <QFont>

namespace tarnivelo::ui {

// The font the windows were laid out for: Tahoma, 8 points. Where Tahoma is missing, a face with Arial's metrics
// (Liberation Sans) stands in, close enough for the fixed widths of the labels; the desktop's own font would be
// wider and push every column out.
QFont FormFont();

} // namespace tarnivelo::ui
