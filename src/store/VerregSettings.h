#pragma once

#include "store/IniFile.h"

#include <QString>

namespace tarnivelo::store {

// The log viewer's own keys, section "verreg" of the settings file. The viewer keeps no copy: each value is read
// when it is needed and each change is written and flushed at once.
class VerregSettings {
public:
    explicit VerregSettings(IniFile& ini) : m_ini(ini) {}

    static constexpr int kDesignWidth = 623;
    static constexpr int kDesignHeight = 400;
    static constexpr int kNormal = 0;
    static constexpr int kMinimised = 1;
    static constexpr int kMaximised = 2;

    int width() const;
    int height() const;
    int windowState() const;
    // The column list as stored; "1,2,...,12" when the key is missing, empty when it is stored empty.
    QString columnList() const;
    // The width stored for a column kind (1 to 12), or `fallback`.
    int columnWidth(int kind, int fallback) const;

    void setSize(int width, int height);
    void setWindowState(int state);
    void setColumnList(const QString& list);
    void setColumnWidth(int kind, int width);
    // Writes the file when something changed.
    bool flush();

private:
    int readInt(const QString& key, int fallback) const;

    IniFile& m_ini;
};

} // namespace tarnivelo::store
