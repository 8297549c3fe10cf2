#pragma once

#include "net/ListenFailure.h"
#include "rules/MonitorSnapshot.h"
#include "store/ApplicationUsage.h"
#include "store/HistoryRow.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tarnivelo::net {

class LoginThrottle;

// Where the two speed graphs come from: called in the main thread, each returns the graph as it stands.
struct GraphSources {
    std::function<QImage()> download;
    std::function<QImage()> upload;
    // True when the owner calls `thttpsrv::graphsAdvanced` after every change of the graphs: a graph is then
    // encoded once per change and served without asking the main thread in between. Otherwise every request asks.
    bool announced = false;
};

// The status server: one page with the connection and the month, the two speed graphs as PNG, an icon, and the
// same figures as JSON and as Prometheus metrics. It lives in the main thread; requests are served in threads of
// their own, which hand everything that reads the monitor's state (the page's expansion, the graph copies) to
// the main thread and wait for it, with a time-out so that a busy or stopping main thread never hangs them.
class thttpsrv : public QObject {
    Q_OBJECT
public:
    // `dataFolder` is where "mhtml.htm" may replace the built-in page.
    explicit thttpsrv(QString dataFolder, GraphSources graphs = {}, QObject* parent = nullptr);
    ~thttpsrv() override;
    thttpsrv(const thttpsrv&) = delete;
    thttpsrv& operator=(const thttpsrv&) = delete;

    // Stops any listener and listens on every local address (IPv6 and IPv4) on `port`. A port that cannot be
    // bound is written once on standard error, and the server then does not listen; the reason comes back for the
    // owner to tell the user. None when listening.
    ListenFailure StartServer(int port);
    // Closes the listener at once; connections still open finish in the background.
    void StopServer();
    bool listening() const;
    int port() const { return m_port; }

    void setGraphSources(GraphSources graphs);
    // Makes "/history.json" in the main thread, reading the usage history there: of every network, or of the one
    // named by "?rede=" (the name as the user sees it), none when that network is not in the history (404); with
    // the applications when `applications` is true. Without a source the path is not served (404).
    //
    // Which program a household member uses is private: the applications go only to a request from this machine
    // itself (see IsOwnAddress), or to any when a password is set, since every request has then given it. Other
    // requests get the documents without them.
    using HistorySource =
        std::function<std::optional<QByteArray>(const std::optional<QString>& network, bool applications)>;
    void setHistorySource(HistorySource document) { m_historyDocument = std::move(document); }
    // Reads, in the main thread, each network's month in progress for "/metrics"; without one the metrics leave
    // the networks out.
    void setNetworkSource(std::function<QList<store::NetworkUsage>()> networks) { m_networks = std::move(networks); }
    // Reads, in the main thread, the applications of the month in progress for "/metrics" (as
    // HistoryDatabase::monthApplications has them); without one the metrics leave the applications out.
    void setApplicationSource(std::function<QList<store::ApplicationUsage>()> applications)
    {
        m_applications = std::move(applications);
    }

    static constexpr std::chrono::milliseconds kMainThreadWait{3000};
    // A request's whole head must arrive within this time, however it trickles in.
    static constexpr int kHeadSeconds = 5;
    static constexpr std::size_t kPendingHeadsPerAddress = 32;
    static constexpr int kReadTimeoutSeconds = 3;
    static constexpr int kWriteTimeoutSeconds = 3;
    static constexpr int kKeepAliveSeconds = 3;
    static constexpr int kKeepAliveRequests = 100;
    static constexpr std::size_t kMostThreads = 512;

public Q_SLOTS:
    // The monitor's figures of the tick just done; also carries the password in force.
    void setSnapshot(const tarnivelo::rules::TickSnapshot& snapshot);
    // The password after the options were applied; empty serves without authentication.
    void setPassword(const QString& password);
    // The graphs have moved on (see `GraphSources::announced`).
    void graphsAdvanced();

private:
    struct Listener;
    struct TemplateKey {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool operator==(const TemplateKey&) const = default;
    };
    struct Rendered {
        bool valid = false;
        quint64 serial = 0;
        TemplateKey key;
        QByteArray bytes;
    };
    enum class Document { Json, Metrics, MetricsWithApplications };

    // A graph handed from the main thread: a copy detached from whatever draws it, or word that it is still the
    // picture the request thread already holds (same source image, untouched since).
    struct GraphCopy {
        QImage image;
        qint64 sourceKey = 0;
        bool unchanged = false;
    };
    struct GraphImage {
        std::mutex lock; // held from before the copy until the encoding is done
        qint64 sourceKey = 0;
        QByteArray png;
        // When the main thread was last asked for the graph: `png` shows the graph as it was at that moment or later.
        std::chrono::steady_clock::time_point askedAt;
        quint64 advances = 0; // the count of announced changes that `png` shows
    };

    void HandleCommandGet(const httplib::Request& request, httplib::Response& response);
    // In the main thread: the graph as it stands; `knownKey` is the source picture already encoded.
    GraphCopy CopyDownloadGraph(qint64 knownKey);
    GraphCopy CopyUploadGraph(qint64 knownKey);
    GraphCopy copyGraph(const std::function<QImage()>& source, qint64 knownKey) const;

    // `authenticated` tells that a password was set and given.
    bool authorised(const httplib::Request& request, bool& authenticated);
    // The document made for tick `serial` or a later one, from `key`'s template; empty when there is none yet.
    QByteArray cachedBytes(const Rendered& cached, quint64 serial, const TemplateKey& key);
    bool servePage(httplib::Response& response);
    bool serveDocument(Document which, httplib::Response& response);
    bool serveGraph(bool download, httplib::Response& response);
    bool serveHistory(const httplib::Request& request, bool applications, httplib::Response& response);
    TemplateKey templateKey() const;

    // Runs `work` in the main thread and waits for its result; empty after the time-out or when stopping.
    template <typename Work> auto inMainThread(Work work) -> std::optional<decltype(work())>;

    const QString m_dataFolder;
    const QString m_templatePath;
    HistorySource m_historyDocument;                                // read and called in the main thread only
    std::function<QList<store::NetworkUsage>()> m_networks;         // read and called in the main thread only
    std::function<QList<store::ApplicationUsage>()> m_applications; // read and called in the main thread only
    GraphSources m_graphs;                                          // main thread only
    rules::TickSnapshot m_snapshot;                                 // main thread only
    quint64 m_snapshotSerial = 1;                                   // main thread only
    std::atomic<quint64> m_publishedSerial{1};
    std::atomic<bool> m_graphsAnnounced{false};
    std::atomic<quint64> m_graphAdvances{1};
    int m_port = 0;
    int m_failedPort = 0;
    QByteArray m_icon;
    QByteArray m_serverName;

    mutable std::mutex m_passwordMutex;
    QString m_password;

    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    std::atomic<bool> m_stopping{false};

    std::mutex m_cacheMutex;
    // Held by the one request that has a document made in the main thread; the requests that come meanwhile wait
    // and take its result, so a crowd after each tick costs the main thread one expansion, not one each.
    std::mutex m_renderMutex;
    Rendered m_page;
    Rendered m_json;
    Rendered m_metrics;
    Rendered m_metricsWithApplications;

    QImage m_blankGraph; // main thread only: shown while no graph is given
    GraphImage m_download;
    QImage downloadBitmap;
    GraphImage m_upload;
    QImage uploadBitmap;

    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<Listener> m_listener;
    std::vector<std::unique_ptr<Listener>> m_retired;
};

} // namespace tarnivelo::net
