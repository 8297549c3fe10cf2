#pragma once

#include <httplib.h>

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnivelo::sourcestest {

// A household router on 127.0.0.1 that speaks UPnP IGD as the test tells it, well or badly: its description names
// an Internet gateway with its line's connection and its counters, and each action answers what the test set.
class FakeRouter {
public:
    // One action's answer.
    struct Reply {
        int status = 200;
        std::string body;
        // So many blanks ahead of the body, made as they are sent: an answer of tens of megabytes that the fake
        // never holds in memory, so what the meter's side holds can be told apart.
        std::size_t filler = 0;
        // The answer goes out a blank at a time, each well within the library's wait for the next, until release():
        // the question stays unanswered for as long as the test holds it.
        bool held = false;
    };
    using Values = std::vector<std::pair<std::string, std::string>>;

    // `ppp`: the line is a PPPoE connection rather than an IP one.
    explicit FakeRouter(bool ppp = false);
    ~FakeRouter();
    FakeRouter(const FakeRouter&) = delete;
    FakeRouter& operator=(const FakeRouter&) = delete;

    QString descriptionUrl() const;
    const std::string& friendlyName() const { return m_friendlyName; }

    // The description served from now on, in place of the gateway's own.
    void describe(std::string description);
    // How `action` is answered from now on; an action never set is answered with UPnP's fault for an unknown one.
    void answer(const std::string& action, Reply reply);
    // Good answers to the three questions of a report, and to the question of the public address.
    void report(const std::string& status, quint32 uptime, quint64 received, quint64 sent);

    // Waits until a held answer has begun to go out: no limit of its own, the test's is ctest's.
    void waitUntilHolding();
    // Lets the held answers finish; an answer held again by answer() holds until the next release().
    void release();

    // A successful answer to `action` carrying `values`, in the service that has the action.
    std::string envelope(const std::string& action, const Values& values) const;
    // UPnP's error answer with `code` (sent with HTTP status 500).
    static std::string Fault(int code);

private:
    std::string serviceOf(const std::string& action) const;
    void serve(const std::string& action, httplib::Response& response);

    const std::string m_connectionService;
    const std::string m_friendlyName;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_description;
    std::map<std::string, Reply> m_replies;
    bool m_released = false;
    bool m_holding = false;
};

} // namespace tarnivelo::sourcestest
