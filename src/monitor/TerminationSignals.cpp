/*
 * Carries termination signals from an async signal handler into the Qt event loop. The handler
 * writes the signal number as one byte to a process-wide pipe, and a socket notifier wakes the
 * drain, which emits it as a Qt signal.
 */
#include "monitor/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tarnivelo::monitor {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

// Global because a signal handler receives no object; -1 marks the pipe as free.
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int number)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; dropping this byte loses nothing that matters.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking at both ends: the handler must not stall on a full pipe, and drain's loop must
    // end on an empty one.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (const int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            m_installed = false;
        }
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier == nullptr) {
        return; // another object owns the pipe
    }
    struct sigaction action {};
    // Handlers go before the pipe closes, or a late signal would write to a closed or reused
    // descriptor.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::drain()
{
    unsigned char byte = 0;
    // One wake-up may cover several signals: bytes 15 and 2 give received(15), then received(2).
    while (::read(g_pipe[0], &byte, 1) == 1) {
        Q_EMIT received(byte);
    }
}

} // namespace tarnivelo::monitor
