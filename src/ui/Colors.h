#pragma once

#include <QColor>
#include <QtGlobal>

namespace tarnivelo::ui {

// Colours of the drawing controls, in the layout 0x00BBGGRR (red in the low byte). A top byte of 0xFF marks a
// system colour whose low byte is the system colour's index.
using TColor = quint32;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clBtnFace = 0xFF00000F;

// The dim shade of a colour: each of the four bytes halved on its own.
constexpr TColor HalfColor(TColor color)
{
    return (color >> 1) & 0x7F7F7F7Fu;
}

// The one place where a control colour becomes a screen colour.
QColor ToQColor(TColor color);

} // namespace tarnivelo::ui
