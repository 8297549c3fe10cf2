#pragma once

#include "store/IniFile.h"

#include <QRect>

namespace tarnivelo::store {

// The mini-viewer's keys in section "minivis": its place and size, and whether it was open when last toggled.
// Every change is written on its own and flushed, so what the user did survives a crash of the program.
class MinivisSettings {
public:
    explicit MinivisSettings(IniFile& ini) : m_ini(ini) {}

    static QString section() { return QStringLiteral("minivis"); }

    // Top, left, height and width, read in that order; the defaults make a 160 x 16 strip at the top of the
    // screen whose right edge is 75 pixels left of the screen's right edge.
    QRect geometry(int screenWidth) const;
    bool saveGeometry(const QRect& geometry);
    bool visivel() const;
    bool setVisivel(bool open);

private:
    IniFile& m_ini;
};

} // namespace tarnivelo::store
