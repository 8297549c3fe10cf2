#pragma once

#include <QImage>
#include <QtGlobal>

namespace tarnivelo::ui {

// The tray's 16 x 16 pictures. Where the pictures are transparent the desktop's panel shows through.
QImage IdlePicture();     // a clock face: no connection is being measured
QImage MeterBackground(); // two empty frames, download (columns 2-6) and upload (columns 9-13), rows 2-13

// Rows of a meter bar for `speed` against `fullScale`: 12 × speed / fullScale, rounded to the nearest whole row
// (halves to even), at most 12. A full scale of 0 shows a full bar for any speed and an empty one for none.
int MeterBarRows(quint32 speed, quint32 fullScale);

// The speed meter: the background with a lime download bar in columns 2-6 and a yellow upload bar in columns
// 9-13, both standing on row 13.
QImage DrawTraySpeedMeter(quint32 vdown, quint32 maxvdown, quint32 vup, quint32 maxvup);

} // namespace tarnivelo::ui
