/*
 * Keeps the mini-viewer's place, size and open state in the settings file. Reads fall back to a
 * default for each key on its own, and each save ends in a flush whose result is the caller's
 * answer.
 */
#include "store/MinivisSettings.h"

#include <limits>

namespace tarnivelo::store {

namespace {
int readInt(const IniFile& ini, const QString& key, int def)
{
    // Read as 64 bits so that a number too large for an int is seen here and not wrapped by the
    // cast.
    const qint64 v = ini.readInt64(MinivisSettings::section(), key, def);
    // A value no window can take is not a place the user left it at.
    return v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ? def : int(v);
}
} // namespace

QRect MinivisSettings::geometry(int screenWidth) const
{
    const int top = readInt(m_ini, QStringLiteral("top"), 1);
    // On a 1920-pixel screen this gives 1685, so the default strip ends at 1845.
    const int left = readInt(m_ini, QStringLiteral("left"), screenWidth - 235);
    const int height = readInt(m_ini, QStringLiteral("height"), 16);
    const int width = readInt(m_ini, QStringLiteral("width"), 160);
    return QRect(left, top, width, height);
}

bool MinivisSettings::saveGeometry(const QRect& geometry)
{
    m_ini.writeInt64(section(), QStringLiteral("top"), geometry.top());
    m_ini.writeInt64(section(), QStringLiteral("left"), geometry.left());
    m_ini.writeInt64(section(), QStringLiteral("height"), geometry.height());
    m_ini.writeInt64(section(), QStringLiteral("width"), geometry.width());
    // One flush carries all four keys.
    return m_ini.flush();
}

bool MinivisSettings::visivel() const
{
    return m_ini.readBool(section(), QStringLiteral("visivel"), false);
}

bool MinivisSettings::setVisivel(bool open)
{
    m_ini.writeBool(section(), QStringLiteral("visivel"), open);
    return m_ini.flush();
}

} // namespace tarnivelo::store
