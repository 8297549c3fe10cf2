#include "sources/trede.h"

#include "sources/Pcap.h"
#include "sources/SharedAdapterList.h"

#include <QDir>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace tarnivelo::sources {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAddressCheckEvery = std::chrono::seconds(1);
// Packets between two looks at the clock while traffic flows without pause.
constexpr unsigned kPacketsPerClockCheck = 4096;

} // namespace

trede::trede(std::shared_ptr<const Pcap> library, const QString& adapterName, const QString& dataFolder,
             SharedAdapterList& adapterList, RangeMessages rangeMessages)
    : m_library(std::move(library)), m_adapterName(adapterName), m_dataFolder(dataFolder), m_adapterList(adapterList),
      m_rangeMessages(std::move(rangeMessages))
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
}

trede::~trede()
{
    m_stop.store(true, std::memory_order_release);
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

QString trede::LastOpenError() const
{
    std::lock_guard lock(m_errorLock);
    return m_lastOpenError;
}

void trede::Run()
{
    LoadRangeFiles();
    const Pcap& library = *m_library;
    pcap_t* capture = nullptr;
    bool firstPass = true;
    bool pollFailed = false;
    unsigned packetsSinceClockCheck = 0;
    Clock::time_point nextAddressCheck;
    while (!StopRequested()) {
        if (capture == nullptr) {
            if (!firstPass && Wait(-1, RetryMs)) {
                break;
            }
            firstPass = false;
            capture = Open();
            nextAddressCheck = Clock::now() + kAddressCheckEvery;
            continue;
        }
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int result = library.next_ex(capture, &header, &data);
        if (result == 1) {
            m_classifier.Classify(data, header->caplen);
            if (++packetsSinceClockCheck < kPacketsPerClockCheck) {
                continue;
            }
        } else if (result < 0 && result != PCAP_ERROR_BREAK) {
            Close(capture);
            capture = nullptr;
            continue;
        }
        packetsSinceClockCheck = 0;
        if (Clock::now() >= nextAddressCheck) {
            RefreshAddress();
            nextAddressCheck = Clock::now() + kAddressCheckEvery;
        }
        if (result == 0 && m_selectableFd >= 0) {
            // After a poll that flagged the capture's socket without the library reporting anything, the next
            // poll would return at once: wait out one read time-out instead of spinning.
            if (Wait(pollFailed ? -1 : m_selectableFd, ReadTimeoutMs, &pollFailed)) {
                break;
            }
        }
    }
    if (capture != nullptr) {
        Close(capture);
    }
}

void trede::LoadRangeFiles()
{
    QStringList messages;
    const auto report = [&messages](const QString& message) { messages.push_back(message); };
    const QDir folder(m_dataFolder);
    LoadRanges(m_rangesNac, folder.filePath(QString::fromLatin1(NationalRangesFile)), report);
    CompactRanges(m_rangesNac);
    LoadRanges(m_rangesLoc, folder.filePath(QString::fromLatin1(LocalRangesFile)), report);
    CompactRanges(m_rangesLoc);
    m_classifier.SetRanges(m_rangesNac, m_rangesLoc);
    if (!messages.isEmpty() && m_rangeMessages) {
        m_rangeMessages(messages);
    }
}

pcap_t* trede::Open()
{
    const Pcap& library = *m_library;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* capture = library.open_live(m_adapterName.toUtf8().constData(), SnapshotLength, 0, ReadTimeoutMs, error);
    if (capture == nullptr) {
        std::lock_guard lock(m_errorLock);
        m_lastOpenError = QString::fromLocal8Bit(error).trimmed();
        return nullptr;
    }
    {
        std::lock_guard lock(m_errorLock);
        m_lastOpenError.clear();
    }
    // A blocking read can outlast its time-out by far on an idle adapter; waiting in poll beside the wake-up
    // descriptor keeps a stop request seen at once.
    m_selectableFd = -1;
    if (library.setnonblock(capture, 1, error) == 0) {
        m_selectableFd = library.get_selectable_fd(capture);
        if (m_selectableFd < 0) {
            library.setnonblock(capture, 0, error);
        }
    }
    m_classifier.SetLinkType(library.datalink(capture));
    m_adapterList.Rebuild(library);
    m_captureOpen.store(true, std::memory_order_release);
    RefreshAddress();
    return capture;
}

void trede::Close(pcap_t* capture)
{
    m_library->close(capture);
    m_selectableFd = -1;
    m_captureOpen.store(false, std::memory_order_release);
    m_classifier.SetAdapterAddress(0);
    m_adapterAddress.store(0, std::memory_order_release);
}

void trede::RefreshAddress()
{
    // Looked up again every second: on Linux the capture of an adapter outlives a change of its address (a
    // lease obtained after the open, a move to another network), which would otherwise stop all counting.
    const quint32 address = sources::AdapterAddress(m_adapterName);
    m_classifier.SetAdapterAddress(address);
    m_adapterAddress.store(address, std::memory_order_release);
}

bool trede::Wait(int fd, int ms, bool* fdFailed)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (m_wakeFd >= 0) {
        fds[count++] = {m_wakeFd, POLLIN, 0};
    }
    if (fd >= 0) {
        fds[count++] = {fd, POLLIN, 0};
    }
    if (fdFailed != nullptr) {
        *fdFailed = false;
    }
    if (poll(fds, count, ms) > 0 && fd >= 0 && fdFailed != nullptr) {
        *fdFailed = (fds[count - 1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    return StopRequested();
}

} // namespace tarnivelo::sources
