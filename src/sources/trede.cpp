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

constexpr auto kAddressCheckEvery = std::chrono::seconds(1);
// Packets between two looks at the clock while traffic flows without pause.
constexpr unsigned kPacketsPerClockCheck = 4096;

} // namespace

trede::trede(std::shared_ptr<const Pcap> library, const QString& adapterName, const QString& dataFolder,
             SharedAdapterList& adapterList, RangeMessages rangeMessages)
    : m_library(std::move(library)), m_adapterName(adapterName), m_dataFolder(dataFolder), m_adapterList(adapterList),
      m_rangeMessages(std::move(rangeMessages))
{
    m_wakeFd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    m_thread = std::thread([this] { Run(); });
}

trede::~trede()
{
    m_stop.store(true, std::memory_order_release);
    if (m_wakeFd) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_wakeFd.get(), &one, sizeof one);
    }
    if (m_thread.joinable()) {
        m_thread.join();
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
        // All the packets the kernel has handed over at once, in one call.
        const int result = m_classifier.Dispatch(library, capture);
        if (result > 0) {
            packetsSinceClockCheck += unsigned(result);
            if (packetsSinceClockCheck < kPacketsPerClockCheck) {
                continue;
            }
        } else if (result < 0 && result != PCAP_ERROR_BREAK) {
            Close(capture);
            capture = nullptr;
            continue;
        }
        packetsSinceClockCheck = 0;
        if (const Clock::time_point now = Clock::now(); now >= nextAddressCheck) {
            RefreshAddress(now);
            CheckDrops(capture);
            nextAddressCheck = now + kAddressCheckEvery;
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
    const auto failed = [this](const QString& why) {
        std::lock_guard lock(m_errorLock);
        m_lastOpenError = why.trimmed();
        return nullptr;
    };
    pcap_t* capture = library.create(m_adapterName.toUtf8().constData(), error);
    if (capture == nullptr) {
        return failed(QString::fromLocal8Bit(error));
    }
    library.set_snaplen(capture, SnapshotLength);
    library.set_promisc(capture, 0);
    library.set_timeout(capture, ReadTimeoutMs);
    // The library's default buffer fills within a moment of a burst while this thread waits for the processor,
    // and what the kernel drops then is never counted.
    library.set_buffer_size(capture, BufferBytes);
    if (const int status = library.activate(capture); status < 0) {
        // The library's text says more than the code's when it has one.
        QString why = QString::fromLocal8Bit(library.geterr(capture)).trimmed();
        if (why.isEmpty()) {
            why = QString::fromLocal8Bit(library.statustostr(status));
        }
        library.close(capture);
        return failed(why);
    }
    // The kernel cuts frames to the snapshot length only for a capture that has a filter: without one it copies
    // each frame whole into the ring and the library cuts it afterwards. With a filter that passes everything the
    // ring holds several times the packets, and the thread reads them in about a third of the processor time.
    bpf_program everything{};
    if (library.compile(capture, &everything, "", 1, PCAP_NETMASK_UNKNOWN) == 0) {
        library.setfilter(capture, &everything);
        library.freecode(&everything);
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
    m_drops.Opened();
    m_captureOpen.store(true, std::memory_order_release);
    m_addressMissing = false;
    RefreshAddress(Clock::now());
    return capture;
}

void trede::Close(pcap_t* capture)
{
    CheckDrops(capture);
    m_library->close(capture);
    m_selectableFd = -1;
    m_captureOpen.store(false, std::memory_order_release);
    SetAddress(0);
    m_drops.Closed();
}

void trede::SetAddress(quint32 address)
{
    m_classifier.SetAdapterAddress(address);
    m_adapterAddress.store(address, std::memory_order_release);
}

void trede::RefreshAddress(Clock::time_point now)
{
    // Looked up again every second: on Linux the capture of an adapter outlives a change of its address (a
    // lease obtained after the open, a move to another network), which would otherwise stop all counting.
    const quint32 address = sources::AdapterAddress(m_adapterName);
    if (address != 0 || AdapterAddress() == 0) {
        m_addressMissing = false;
        SetAddress(address);
        return;
    }
    // An address taken away for a moment (a lease renewed by removing and adding it, a network manager
    // reconfiguring the adapter) must not end the connection and start another: the old one is kept for a
    // few seconds. The adapter sees no traffic of its own without an address meanwhile.
    if (!m_addressMissing) {
        m_addressMissing = true;
        m_addressMissingSince = now;
    } else if (now - m_addressMissingSince >= AddressGrace) {
        m_addressMissing = false;
        SetAddress(0);
    }
}

void trede::CheckDrops(pcap_t* capture)
{
    pcap_stat stats{};
    if (m_library->stats(capture, &stats) == 0) {
        m_drops.Seen(stats.ps_drop, CaptureOpen() && AdapterAddress() != 0);
    }
}

bool trede::Wait(int fd, int ms, bool* fdFailed)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (m_wakeFd) {
        fds[count++] = {m_wakeFd.get(), POLLIN, 0};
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
