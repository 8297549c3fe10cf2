/*
 * Typed access to one section of the shared settings file, which the caller owns and must keep
 * alive as long as this object. Getters ask the file object at each call and supply the default
 * for a missing key; setters change values there, and flush() is what asks for them to be saved.
 */
#include "store/VerregSettings.h"

#include <limits>

namespace tarnivelo::store {

namespace {

const QString kSection = QStringLiteral("verreg");

} // namespace

int VerregSettings::readInt(const QString& key, int fallback) const
{
    const qint64 value = m_ini.readInt64(kSection, key, fallback);
    // Checked while still 64 bits wide: 4294967297 would otherwise be narrowed to 1 and look like
    // a real setting.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(value);
}

int VerregSettings::width() const
{
    return readInt(QStringLiteral("width"), kDesignWidth);
}

int VerregSettings::height() const
{
    return readInt(QStringLiteral("height"), kDesignHeight);
}

int VerregSettings::windowState() const
{
    return readInt(QStringLiteral("windowstate"), kMaximised);
}

QString VerregSettings::columnList() const
{
    return m_ini.readString(kSection, QStringLiteral("vrcols"), QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"));
}

int VerregSettings::columnWidth(int kind, int fallback) const
{
    // Kinds count from 1 but keys from 0: kind 1 is "c0", kind 12 is "c11". setColumnWidth must
    // use the same shift.
    return readInt(QLatin1Char('c') + QString::number(kind - 1), fallback);
}

void VerregSettings::setSize(int width, int height)
{
    m_ini.writeInt64(kSection, QStringLiteral("width"), width);
    m_ini.writeInt64(kSection, QStringLiteral("height"), height);
}

void VerregSettings::setWindowState(int state)
{
    m_ini.writeInt64(kSection, QStringLiteral("windowstate"), state);
}

void VerregSettings::setColumnList(const QString& list)
{
    m_ini.writeString(kSection, QStringLiteral("vrcols"), list);
}

void VerregSettings::setColumnWidth(int kind, int width)
{
    m_ini.writeInt64(kSection, QLatin1Char('c') + QString::number(kind - 1), width);
}

bool VerregSettings::flush()
{
    return !m_ini.dirty() || m_ini.flush();
}

} // namespace tarnivelo::store
