#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarnivelo::rules {

// Section "tarifario": the time tariff.
struct Tariff {
    double ppmn = 0.0;    // price per minute, normal period
    double ppme = 0.0;    // price per minute, economic period
    quint16 hipeco = 21;  // hour the economic period begins
    quint16 hfpeco = 9;   // hour the economic period ends
    quint16 tempini = 2;  // initial period, seconds
    double custini = 0.0; // cost of the initial period

    bool operator==(const Tariff&) const = default;
};

// The options record, section "geral" (and "AutoExec").
struct Options {
    quint16 diareset = 1;
    QString rserv = QStringLiteral("pool.ntp.org");
    qint32 rport = 123;
    quint16 tempactmv = 3;
    quint32 maxvdown = 5120;
    quint32 maxvup = 5120;
    bool mvtray = true;
    bool mvauto = true;
    bool nctp = false;
    double hinct = 2.0;
    double hfnct = 7.0;
    bool nctfds = false;
    bool nctconsini = false;
    bool exceptfdsfer = false;
    qint64 trafincnac = 0;
    qint64 trafincint = 0;
    qint64 trafinctot = 0;
    qint64 trafbloco = 1048576;
    double trafadnac = 0.0;
    double trafadint = 0.0;
    double trafadtot = 0.0;
    bool trafconsidup = false;
    bool aeacertrelog = false;
    QStringList AutoExec;
    QString placa;
    QString adapter;
    // The household's router, whose line is counted instead of this computer's: "auto" for the gateway found on
    // the local network, or the address of a router's description; empty for none.
    QString router;
    bool activhttp = false;
    qint32 httpport = 888;
    QString httppwd; // clear in memory only; protected in the file
    QString dyndns;
    QString dyndnsuser;
    QString dyndnspass; // clear in memory only; protected in the file
    QString dyndnshost;
    bool aedyndns = false;
    bool verifactauto = true;
    QString hintfmt = QStringLiteral("D: %totdownload%, U: %totupload%");
    bool detrecon = false;
    bool limitadas = false; // count only links the network manager calls metered

    bool operator==(const Options&) const = default;
};

// The placa (and adapter) value that follows whichever link carries the Internet, instead of one interface. An
// older meter looks for an interface of that name, finds none and counts nothing, rather than something wrong.
inline const QString AutomaticLink = QStringLiteral("*");

inline bool followsInternet(const QString& interfaceSetting)
{
    return interfaceSetting == AutomaticLink;
}

// Section "avisos": the warnings before the included traffic or the month's budget runs out.
struct Avisos {
    bool activos = true;                          // a user who set an included amount wants to hear of it
    QString limiares = QStringLiteral("80, 100"); // percentages of each included amount, each 1..1000
    QString orcamento;                            // the month's budget in euros; empty for none

    bool operator==(const Avisos&) const = default;
};

struct Settings {
    Tariff tarifario;
    Options top;
    Avisos avisos;

    bool operator==(const Settings&) const = default;
};

enum class SourceMode { DialUp, Adapter, Capture, Router };

// Router mode wins over adapter mode, which wins over capture mode, which wins over dial-up. An older meter knows
// no router and goes on with the mode it knew.
inline SourceMode sourceMode(const Options& top)
{
    if (!top.router.isEmpty()) {
        return SourceMode::Router;
    }
    if (!top.placa.isEmpty()) {
        return SourceMode::Adapter;
    }
    return top.adapter.isEmpty() ? SourceMode::DialUp : SourceMode::Capture;
}

} // namespace tarnivelo::rules
