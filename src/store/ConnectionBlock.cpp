/*
 * Keeps an open connection as separate keys in one section of the settings file. Writing, reading
 * and erasing each build the key names from the block's kind, so a backup and a hand-over can lie
 * side by side without touching each other's keys. Reading fills in a default for an absent key
 * and gives no sign that the block itself was absent. The saved boot is returned without being
 * compared, so it must be checked before the clock figures are used.
 */
#include "store/ConnectionBlock.h"

#include "store/SettingsKeys.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::store {

using rules::TrafficCounters;

namespace {

QString prefix(BlockKind kind)
{
    return kind == BlockKind::Backup ? QStringLiteral("BKP_") : QStringLiteral("ACT_");
}

quint32 toSeconds(qint64 value)
{
    // Clamping comes before the cast, which would otherwise wrap: a stored -1 becomes 0 instead of
    // 4294967295, and 4294967296 becomes 4294967295 instead of 0.
    return static_cast<quint32>(std::clamp<qint64>(value, 0, std::numeric_limits<quint32>::max()));
}

// Builds full key names from the kind's prefix. A counter named X in a hand-over gives ACT_X for
// the counted figure, ACT_cX for the one without exceptions and ACT_iX for the last reading.
// Changing a pattern here makes blocks already saved unreadable.
class Keys {
public:
    explicit Keys(BlockKind kind) : m_prefix(prefix(kind)) {}
    QString operator()(const char* name) const { return m_prefix + QLatin1String(name); }
    QString counted(int i) const { return m_prefix + QLatin1String(TrafficCounters::Names[i]); }
    QString all(int i) const { return m_prefix + QLatin1Char('c') + QLatin1String(TrafficCounters::Names[i]); }
    QString reading(int i) const { return m_prefix + QLatin1Char('i') + QLatin1String(TrafficCounters::Names[i]); }

private:
    QString m_prefix;
};

// Keys only the hand-over has: what continuing the connection needs.
constexpr const char* kHandOverOnly[] = {"sinicio", "secodur", "envdados"};
// Keys both blocks have.
constexpr const char* kShared[] = {"inicio", "sduracao", "custol", "econ", "nomlig", "ippub", "boot"};

} // namespace

void WriteConnectionBlock(IniFile& ini, BlockKind kind, const ConnectionBlock& block)
{
    const Keys key(kind);
    const rules::CurrentConnection& conn = block.conn;
    ini.writeFloat(kGeral, key("inicio"), conn.inicio.days());
    if (kind == BlockKind::HandOver) {
        ini.writeInt64(kGeral, key("sinicio"), conn.sinicio);
    }
    ini.writeInt64(kGeral, key("sduracao"), conn.sduracao);
    if (kind == BlockKind::HandOver) {
        ini.writeInt64(kGeral, key("secodur"), conn.secodur);
        for (int i = 0; i < TrafficCounters::Count; ++i) {
            ini.writeInt64(kGeral, key.reading(i), conn.last[i]);
        }
    }
    ini.writeFloat(kGeral, key("custol"), conn.custol);
    ini.writeBool(kGeral, key("econ"), conn.econ);
    ini.writeString(kGeral, key("nomlig"), conn.nomlig);
    ini.writeString(kGeral, key("ippub"), conn.ippub);
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, key.counted(i), conn.counted[i]);
    }
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.writeInt64(kGeral, key.all(i), conn.c[i]);
    }
    if (kind == BlockKind::HandOver) {
        ini.writeInt64(kGeral, key("envdados"), block.envdados);
    }
    ini.writeString(kGeral, key("boot"), block.boot);
}

ConnectionBlock ReadConnectionBlock(const IniFile& ini, BlockKind kind)
{
    const Keys key(kind);
    ConnectionBlock block;
    rules::CurrentConnection& conn = block.conn;
    conn.inicio = rules::Moment(ini.readFloat(kGeral, key("inicio"), 0.0));
    conn.sduracao = toSeconds(ini.readInt64(kGeral, key("sduracao"), 0));
    conn.custol = ini.readFloat(kGeral, key("custol"), 0.0);
    conn.econ = ini.readBool(kGeral, key("econ"), false);
    conn.nomlig = ini.readString(kGeral, key("nomlig"));
    conn.ippub = ini.readString(kGeral, key("ippub"));
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        // Must be read before c, which falls back to this value in a hand-over.
        conn.counted[i] = ini.readInt64(kGeral, key.counted(i), 0);
        // A hand-over from before the "c" keys existed counted everything.
        conn.c[i] = ini.readInt64(kGeral, key.all(i), kind == BlockKind::HandOver ? conn.counted[i] : 0);
    }
    if (kind == BlockKind::HandOver) {
        conn.sinicio = toSeconds(ini.readInt64(kGeral, key("sinicio"), 0));
        conn.secodur = toSeconds(ini.readInt64(kGeral, key("secodur"), 0));
        for (int i = 0; i < TrafficCounters::Count; ++i) {
            conn.last[i] = ini.readInt64(kGeral, key.reading(i), 0);
        }
        // The default of 1 matches the struct's own, so a missing key reads like a freshly made
        // block.
        block.envdados = ini.readInt64(kGeral, key("envdados"), 1);
    }
    block.boot = ini.readString(kGeral, key("boot"));
    return block;
}

void EraseConnectionBlock(IniFile& ini, BlockKind kind)
{
    const Keys key(kind);
    // Both name lists and all three counter forms are erased whatever the kind, which only selects
    // the prefix. A key added to the writer needs a place here or in those lists, or it outlives
    // its block.
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        ini.eraseKey(kGeral, key.counted(i));
        ini.eraseKey(kGeral, key.all(i));
        ini.eraseKey(kGeral, key.reading(i));
    }
    for (const char* name : kShared) {
        ini.eraseKey(kGeral, key(name));
    }
    for (const char* name : kHandOverOnly) {
        ini.eraseKey(kGeral, key(name));
    }
}

} // namespace tarnivelo::store
