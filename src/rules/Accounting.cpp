#include "rules/Accounting.h"

#include "rules/IncludedTraffic.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::rules {

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Counters can come from a damaged settings file, so sums and differences saturate instead of overflowing.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? kMax : kMin;
    }
    return sum;
}

qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 diff = 0;
    if (__builtin_sub_overflow(a, b, &diff)) {
        return b < 0 ? kMax : kMin;
    }
    return diff;
}

void grow(TrafficCounters& counters, const TrafficCounters& delta)
{
    for (int i = 0; i < TrafficCounters::Count; ++i) {
        counters[i] = saturatingAdd(counters[i], delta[i]);
    }
}

// The price of the traffic of one scope above what the tariff includes, in whole started blocks.
double scopeCost(qint64 amount, qint64 included, qint64 block, double price)
{
    if (amount <= included) {
        return 0.0;
    }
    const qint64 above = saturatingSub(amount, included);
    qint64 blocks = above / block;
    if (above % block > 0) {
        ++blocks;
    }
    return static_cast<double>(blocks) * price;
}

// Bytes per second over `elapsedMs`, rounded down and held within 32 bits.
quint32 speed(qint64 bytes, qint64 elapsedMs)
{
    if (bytes <= 0 || elapsedMs <= 0) {
        return 0;
    }
    // 128 bits so bytes × 1000 cannot overflow whatever a damaged file left in the counters.
    __extension__ using Wide = unsigned __int128;
    const Wide value = Wide(static_cast<quint64>(bytes)) * 1000u / static_cast<quint64>(elapsedMs);
    return static_cast<quint32>(std::min<Wide>(value, std::numeric_limits<quint32>::max()));
}
} // namespace

double TrafficCost(const Options& top, const TrafficCounters& counts)
{
    if (top.trafbloco <= 0) {
        return 0.0;
    }
    double cost = 0.0;
    cost += scopeCost(TariffTraffic(top, counts, TrafficScope::Total), top.trafinctot, top.trafbloco, top.trafadtot);
    cost += scopeCost(TariffTraffic(top, counts, TrafficScope::National), top.trafincnac, top.trafbloco, top.trafadnac);
    cost += scopeCost(TariffTraffic(top, counts, TrafficScope::International), top.trafincint, top.trafbloco,
                      top.trafadint);
    return cost;
}

void BeginConnection(CurrentConnection& conn, const Tariff& tariff, const QString& name, const Moment& now,
                     quint32 currentSecond, const TrafficCounters& reading)
{
    // No platform here needs the dial-up start set back, so the connection starts when it is first seen.
    conn.backdate = 0;
    conn.nomlig = name;
    conn.inicio = now;
    conn.sinicio = currentSecond;
    conn.secoini = 0;
    conn.secodur = 0;
    conn.sduracao = 0;
    conn.custol = 0.0;
    conn.startdone = false;
    conn.connected = true;
    if (conn.econ) {
        // One second past the initial period, so that second is still charged at the normal price.
        conn.secoini = static_cast<quint32>(tariff.tempini) + 1u;
    }
    conn.counted = {};
    conn.c = {};
    conn.delta = {};
    conn.speedbase.cdownload = 0;
    conn.speedbase.cupload = 0;
    conn.last = reading;
}

AccountingOutcome AccountSecond(CurrentConnection& conn, Settings& settings, quint32 currentSecond, bool counted,
                                const TrafficCounters& reading, qint64 clockMs)
{
    AccountingOutcome outcome;
    const Tariff& tariff = settings.tarifario;
    Options& top = settings.top;

    conn.sduracao = currentSecond - conn.sinicio;

    if (conn.sduracao < tariff.tempini) {
        // Changes of period inside the initial period are deliberately not looked at.
        conn.custol = tariff.custini;
    } else {
        if (conn.econ && conn.secoini == 0) {
            conn.secoini = conn.sduracao;
        }
        if (conn.econ != conn.econant) {
            if (conn.econ) {
                conn.secoini = conn.sduracao;
            } else if (conn.sduracao > conn.secoini) {
                const quint64 total = quint64(conn.secodur) + (conn.sduracao - conn.secoini);
                conn.secodur = static_cast<quint32>(std::min<quint64>(total, std::numeric_limits<quint32>::max()));
            }
        }
        qint64 economic = conn.secodur;
        if (conn.econ && conn.sduracao > conn.secoini) {
            economic += conn.sduracao - conn.secoini;
        }
        const qint64 normal = std::max<qint64>(0, qint64(conn.sduracao) - qint64(tariff.tempini) - economic);
        conn.custol = tariff.ppmn / 60.0 * static_cast<double>(normal) + tariff.custini +
                      tariff.ppme / 60.0 * static_cast<double>(economic);
    }

    for (int i = 0; i < TrafficCounters::Count; ++i) {
        // A reading below the previous one (reset, wrap, restarted capture) counts as no traffic.
        conn.delta[i] = std::max<qint64>(0, saturatingSub(reading[i], conn.last[i]));
    }
    conn.last = reading;
    grow(conn.c, conn.delta);
    if (counted) {
        grow(conn.counted, conn.delta);
    }

    const qint64 elapsed = saturatingSub(clockMs, conn.speedbase.tickMs);
    if (elapsed < 0) {
        // The base lies ahead of the clock (restored from another clock): measure from now on.
        conn.speedbase = {conn.c.download, conn.c.upload, clockMs};
        return outcome;
    }
    if (elapsed == 0 || elapsed < qint64(top.tempactmv) * 1000) {
        return outcome;
    }
    conn.vdown = speed(saturatingSub(conn.c.download, conn.speedbase.cdownload), elapsed);
    conn.vup = speed(saturatingSub(conn.c.upload, conn.speedbase.cupload), elapsed);
    conn.speedbase = {conn.c.download, conn.c.upload, clockMs};
    outcome.speedMeasured = true;
    if (top.mvauto) {
        if (conn.vdown > top.maxvdown) {
            top.maxvdown = conn.vdown;
            outcome.maxvdownRaised = true;
        }
        if (conn.vup > top.maxvup) {
            top.maxvup = conn.vup;
            outcome.maxvupRaised = true;
        }
    }
    return outcome;
}

} // namespace tarnivelo::rules
