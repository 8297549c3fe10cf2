#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnivelo::nettest {

// One request as the server saw it.
struct SeenRequest {
    std::string method;
    std::string target; // path and query exactly as sent
    std::string path;
    std::string body;
    std::string contentType;
    std::string authorization;
    std::string userAgent;
    std::string cookie;
};

// An HTTP server on 127.0.0.1 at a free port, running in a thread of its own, that records every request it
// gets. Tests add their handlers to server() before start().
class LoopbackHttp {
public:
    LoopbackHttp() = default;
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;
    ~LoopbackHttp() { stop(); }

    httplib::Server& server() { return m_server; }

    void start() { startBound(m_server.bind_to_any_port("127.0.0.1"), "127.0.0.1"); }

    // For a server the caller bound itself (in a network namespace, say) to `host` and `port`.
    void startBound(int port, const std::string& host)
    {
        m_server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) { record(req); });
        m_port = port;
        m_host = QString::fromStdString(host);
        ASSERT_GT(m_port, 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Bound already, so connections wait in the backlog; the wait only keeps stop() from racing the start.
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void stop()
    {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    QString url(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://%1:%2%3").arg(m_host).arg(m_port).arg(path);
    }

    std::vector<SeenRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    size_t requestCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

private:
    // Runs once the handler has answered, before the answer goes out.
    void record(const httplib::Request& req)
    {
        SeenRequest seen;
        seen.method = req.method;
        seen.target = req.target;
        seen.path = req.path;
        seen.body = req.body;
        seen.contentType = req.get_header_value("Content-Type");
        seen.authorization = req.get_header_value("Authorization");
        seen.userAgent = req.get_header_value("User-Agent");
        seen.cookie = req.get_header_value("Cookie");
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(seen));
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    QString m_host;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_requests;
};

// Text answers of a few cases.
inline void answer(httplib::Response& res, const std::string& body, int status = 200)
{
    res.status = status;
    res.set_content(body, "text/plain");
}

// Answers with `size` bytes made as they go out, never held whole: `head`, then `fill` over and over. When
// `announced`, the length goes ahead in Content-Length; otherwise the body comes in chunks of unknown total.
// `sent`, when given, follows how far into the body the server got.
inline void answerGenerated(httplib::Response& res, std::string head, size_t size, bool announced, char fill = 'x',
                            std::atomic<size_t>* sent = nullptr)
{
    auto piece = [head = std::move(head), size, sent, filler = std::string(64 * 1024, fill)](size_t offset,
                                                                                             httplib::DataSink& sink) {
        const size_t left = size - offset;
        const bool inHead = offset < head.size();
        const size_t n = std::min(left, inHead ? head.size() - offset : filler.size());
        const bool ok = sink.write(inHead ? head.data() + offset : filler.data(), n);
        if (ok && sent) {
            *sent = offset + n;
        }
        return ok;
    };
    if (announced) {
        res.set_content_provider(
            size, "application/octet-stream",
            [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
        return;
    }
    res.set_chunked_content_provider("application/octet-stream", [piece, size](size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
            sink.done();
            return true;
        }
        return piece(offset, sink);
    });
}

} // namespace tarnivelo::nettest
