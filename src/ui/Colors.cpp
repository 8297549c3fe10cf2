#include "ui/Colors.h"

namespace tarnivelo::ui {

namespace {
// The classic desktop scheme's values, so a picture does not change with the desktop theme it is rendered under
// (the status server serves the same pictures to every browser).
QRgb systemColor(quint8 index)
{
    switch (index) {
    case 0x05: // window background
        return qRgb(0xFF, 0xFF, 0xFF);
    case 0x08: // window text
    case 0x12: // button text
        return qRgb(0x00, 0x00, 0x00);
    case 0x10: // button shadow
        return qRgb(0xA0, 0xA0, 0xA0);
    case 0x14: // button highlight
        return qRgb(0xFF, 0xFF, 0xFF);
    default: // 0x0F, the button face, and everything not drawn by these controls
        return qRgb(0xF0, 0xF0, 0xF0);
    }
}
} // namespace

QColor ToQColor(TColor color)
{
    if ((color >> 24) == 0xFF) {
        return QColor(systemColor(static_cast<quint8>(color & 0xFF)));
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace tarnivelo::ui
