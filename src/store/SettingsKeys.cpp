/*
 * Ties each plain value of the settings file to the record field it fills, as one constant table
 * that loading and saving both walk from top to bottom. A row holds a pointer to a member, not to
 * an object, so the same row serves the record being loaded, the one being saved and a fresh one
 * that supplies the default. Callers either go through the whole table or look up the row of a
 * single field, and both ways lead to the same array elements.
 */
#include "store/SettingsKeys.h"

#include <algorithm>
#include <array>

namespace tarnivelo::store {

namespace {

using rules::Avisos;
using rules::MonthTotals;
using rules::Options;
using rules::Tariff;
using rules::TrafficCounters;
using K = KeyKind;

// Pairs the group with one of its counters, since a single member pointer cannot reach through
// both levels: tot(&TrafficCounters::upload) ends up at totals.tot.upload.
constexpr CounterField tot(qint64 TrafficCounters::*counter)
{
    return {&MonthTotals::tot, counter};
}
constexpr CounterField totc(qint64 TrafficCounters::*counter)
{
    return {&MonthTotals::totc, counter};
}

// The row order matters. Each Twin row must follow the tot row of the same counter, because
// readKey takes its fallback from the record already being filled: with totdownload=500 and no
// totcdownload, both read 500. The "geral" rows stay together in front, as WriteAll puts
// "AutoExec" before the first row of another section. Secret rows must be in "geral", the only
// section writePassword uses. readKey and writeKey pick the text form from the field's C++ type
// and consult the kind only for Secret and Twin.
const std::array kKeys{
    SettingsKey{"geral", "mur", &MonthTotals::mur, K::Integer},
    SettingsKey{"geral", "totdur", &MonthTotals::totdur, K::Integer},
    SettingsKey{"geral", "totcusto", &MonthTotals::totcusto, K::Real},
    SettingsKey{"geral", "totdownload", tot(&TrafficCounters::download), K::Counter},
    SettingsKey{"geral", "totupload", tot(&TrafficCounters::upload), K::Counter},
    SettingsKey{"geral", "totdownnac", tot(&TrafficCounters::downnac), K::Counter},
    SettingsKey{"geral", "totupnac", tot(&TrafficCounters::upnac), K::Counter},
    SettingsKey{"geral", "totdownint", tot(&TrafficCounters::downint), K::Counter},
    SettingsKey{"geral", "totupint", tot(&TrafficCounters::upint), K::Counter},
    SettingsKey{"geral", "totcdownload", totc(&TrafficCounters::download), K::Twin},
    SettingsKey{"geral", "totcupload", totc(&TrafficCounters::upload), K::Twin},
    SettingsKey{"geral", "totcdownnac", totc(&TrafficCounters::downnac), K::Twin},
    SettingsKey{"geral", "totcupnac", totc(&TrafficCounters::upnac), K::Twin},
    SettingsKey{"geral", "totcdownint", totc(&TrafficCounters::downint), K::Twin},
    SettingsKey{"geral", "totcupint", totc(&TrafficCounters::upint), K::Twin},
    SettingsKey{"geral", "avisados", &MonthTotals::avisados, K::Text},
    SettingsKey{"geral", "trafincnac", &Options::trafincnac, K::Counter},
    SettingsKey{"geral", "trafincint", &Options::trafincint, K::Counter},
    SettingsKey{"geral", "trafinctot", &Options::trafinctot, K::Counter},
    SettingsKey{"geral", "trafbloco", &Options::trafbloco, K::Counter},
    SettingsKey{"geral", "trafadnac", &Options::trafadnac, K::Real},
    SettingsKey{"geral", "trafadint", &Options::trafadint, K::Real},
    SettingsKey{"geral", "trafadtot", &Options::trafadtot, K::Real},
    SettingsKey{"geral", "trafconsidup", &Options::trafconsidup, K::Flag},
    SettingsKey{"geral", "diareset", &Options::diareset, K::Integer},
    SettingsKey{"geral", "tempactmv", &Options::tempactmv, K::Integer},
    SettingsKey{"geral", "rserv", &Options::rserv, K::Text},
    SettingsKey{"geral", "rport", &Options::rport, K::Integer},
    SettingsKey{"geral", "aeacertrelog", &Options::aeacertrelog, K::Flag},
    SettingsKey{"geral", "placa", &Options::placa, K::Text},
    SettingsKey{"geral", "adapter", &Options::adapter, K::Text},
    SettingsKey{"geral", "router", &Options::router, K::Text},
    SettingsKey{"geral", "nctp", &Options::nctp, K::Flag},
    SettingsKey{"geral", "hinct", &Options::hinct, K::Real},
    SettingsKey{"geral", "hfnct", &Options::hfnct, K::Real},
    SettingsKey{"geral", "nctfds", &Options::nctfds, K::Flag},
    SettingsKey{"geral", "nctconsini", &Options::nctconsini, K::Flag},
    SettingsKey{"geral", "exceptfdsfer", &Options::exceptfdsfer, K::Flag},
    SettingsKey{"geral", "httpport", &Options::httpport, K::Integer},
    SettingsKey{"geral", "httppwd", &Options::httppwd, K::Secret},
    SettingsKey{"geral", "activhttp", &Options::activhttp, K::Flag},
    SettingsKey{"geral", "maxvdown", &Options::maxvdown, K::Integer},
    SettingsKey{"geral", "maxvup", &Options::maxvup, K::Integer},
    SettingsKey{"geral", "mvtray", &Options::mvtray, K::Flag},
    SettingsKey{"geral", "mvauto", &Options::mvauto, K::Flag},
    SettingsKey{"geral", "dyndns", &Options::dyndns, K::Text},
    SettingsKey{"geral", "dyndnsuser", &Options::dyndnsuser, K::Text},
    SettingsKey{"geral", "dyndnspass", &Options::dyndnspass, K::Secret},
    SettingsKey{"geral", "dyndnshost", &Options::dyndnshost, K::Text},
    SettingsKey{"geral", "aedyndns", &Options::aedyndns, K::Flag},
    SettingsKey{"geral", "verifactauto", &Options::verifactauto, K::Flag},
    SettingsKey{"geral", "hintfmt", &Options::hintfmt, K::Text},
    SettingsKey{"geral", "detrecon", &Options::detrecon, K::Flag},
    SettingsKey{"geral", "limitadas", &Options::limitadas, K::Flag},
    SettingsKey{"tarifario", "ppmn", &Tariff::ppmn, K::Real},
    SettingsKey{"tarifario", "ppme", &Tariff::ppme, K::Real},
    SettingsKey{"tarifario", "hipeco", &Tariff::hipeco, K::Integer},
    SettingsKey{"tarifario", "hfpeco", &Tariff::hfpeco, K::Integer},
    SettingsKey{"tarifario", "tempini", &Tariff::tempini, K::Integer},
    SettingsKey{"tarifario", "custini", &Tariff::custini, K::Real},
    SettingsKey{"avisos", "activos", &Avisos::activos, K::Flag},
    SettingsKey{"avisos", "limiares", &Avisos::limiares, K::Text},
    SettingsKey{"avisos", "orcamento", &Avisos::orcamento, K::Text},
};

} // namespace

// The span views the table itself, not a copy. namesOf depends on this: it finds a row's index by
// subtracting data() from the row's address, so pass rows on by reference.
std::span<const SettingsKey> settingsKeys()
{
    return kKeys;
}

const SettingsKey* findSettingsKey(const SettingsField& field)
{
    // Variants are equal only when they hold the same alternative and the same member pointer. A
    // CounterField compares group and counter, so tot and totc of one counter stay distinct. The
    // first match wins, so a field listed twice would never reach its second row.
    const auto it = std::find_if(kKeys.begin(), kKeys.end(), [&](const SettingsKey& k) { return k.field == field; });
    return it == kKeys.end() ? nullptr : &*it;
}

} // namespace tarnivelo::store
