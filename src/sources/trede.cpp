#include "sources/trede.h"

#include "rules/Settings.h"
#include "sources/KernelInternetRoute.h"
#include "sources/Pcap.h"
#include "sources/SharedAdapterList.h"

#include <QDir>

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace tarnivelo::sources {

namespace {

// How often the capture's drops are read, and an address-less moment or a leaving address timed out.
constexpr auto kCheckEvery = std::chrono::seconds(1);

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

QString trede::Device() const
{
    std::lock_guard lock(m_errorLock);
    return m_device;
}

QString trede::WantedDevice()
{
    if (!rules::followsInternet(m_adapterName)) {
        return m_adapterName;
    }
    if (!m_route) {
        m_route = std::make_unique<KernelInternetRoute>();
    }
    const std::optional<InternetLink> link = m_route->Current();
    return link ? link->name : QString();
}

void trede::Run()
{
    LoadRangeFiles();
    const Pcap& library = *m_library;
    pcap_t* capture = nullptr;
    bool firstPass = true;
    bool captureFailed = false;
    Clock::time_point nextCheck;
    while (!StopRequested()) {
        if (capture == nullptr) {
            if (!firstPass && Wait(-1, RetryMs).stop) {
                break;
            }
            firstPass = false;
            capture = Open(WantedDevice());
            nextCheck = Clock::now() + kCheckEvery;
            continue;
        }
        // A capture in blocking mode waits in the library instead; only news is looked for then. After a poll
        // that flagged the capture's descriptor with an error the library did not report, the next poll would
        // return at once: one read time-out is waited out instead of spinning.
        const bool pollCapture = m_selectableFd >= 0 && !captureFailed;
        const Woken woken = Wait(pollCapture ? m_selectableFd : -1, m_selectableFd >= 0 ? ReadTimeoutMs : 0);
        if (woken.stop) {
            break;
        }
        // News first: the packets that came with a new address are its own.
        if (woken.news) {
            FollowAddresses(Clock::now());
        }
        // All the packets the kernel has handed over, in one call.
        const int result = m_classifier.Dispatch(library, capture);
        if (result < 0 && result != PCAP_ERROR_BREAK) {
            Close(capture);
            capture = nullptr;
            continue;
        }
        captureFailed = result == 0 && woken.captureFailed;
        if (const Clock::time_point now = Clock::now(); now >= nextCheck) {
            FollowAddresses(now);
            CheckDrops(capture);
            nextCheck = now + kCheckEvery;
            // The Internet moved to another link: that link is captured from now on, the counters go on.
            if (m_route && WantedDevice() != Device()) {
                Close(capture);
                capture = nullptr;
                firstPass = true;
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
    LoadRanges(m_rangesNac, m_rangesNac6, folder.filePath(QString::fromLatin1(NationalRangesFile)), report);
    CompactRanges(m_rangesNac);
    CompactRanges(m_rangesNac6);
    LoadRanges(m_rangesLoc, m_rangesLoc6, folder.filePath(QString::fromLatin1(LocalRangesFile)), report);
    CompactRanges(m_rangesLoc);
    CompactRanges(m_rangesLoc6);
    m_classifier.SetRanges(m_rangesNac, m_rangesLoc, m_rangesNac6, m_rangesLoc6);
    if (!messages.isEmpty() && m_rangeMessages) {
        m_rangeMessages(messages);
    }
}

pcap_t* trede::Open(const QString& device)
{
    const Pcap& library = *m_library;
    char error[PCAP_ERRBUF_SIZE] = {};
    {
        std::lock_guard lock(m_errorLock);
        m_device = device;
    }
    const auto failed = [this](const QString& why) {
        std::lock_guard lock(m_errorLock);
        m_lastOpenError = why.trimmed();
        return nullptr;
    };
    if (device.isEmpty()) {
        // No link carries the Internet: nothing to capture until one does.
        return failed({});
    }
    pcap_t* capture = library.create(device.toUtf8().constData(), error);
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
    m_watch = std::make_unique<AdapterAddressWatch>(device);
    FollowAddresses(Clock::now());
    return capture;
}

void trede::Close(pcap_t* capture)
{
    CheckDrops(capture);
    m_library->close(capture);
    m_selectableFd = -1;
    m_captureOpen.store(false, std::memory_order_release);
    m_watch.reset();
    m_addresses = {};
    m_leaving = {};
    m_classifier.SetAdapterAddresses({});
    m_addressed.store(false, std::memory_order_release);
    m_drops.Closed();
}

void trede::FollowAddresses(Clock::time_point now)
{
    bool changed = false;
    if (m_watch->Refresh()) {
        // An address that leaves (a lease renewed to another one, a temporary address retired) still has packets
        // in the capture's buffer and on their way: they are counted as the adapter's for a few seconds more.
        const AdapterAddresses& current = m_watch->Addresses();
        for (const quint32 address : m_addresses.ipv4) {
            if (std::find(current.ipv4.begin(), current.ipv4.end(), address) == current.ipv4.end()) {
                m_leaving.ipv4.push_back(address);
                m_leavingUntil = now + AddressGrace;
            }
        }
        for (const Address6& address : m_addresses.ipv6) {
            if (std::find(current.ipv6.begin(), current.ipv6.end(), address) == current.ipv6.end()) {
                m_leaving.ipv6.push_back(address);
                m_leavingUntil = now + AddressGrace;
            }
        }
        m_addresses = current;
        changed = true;
    }
    if (!m_leaving.Empty() && now >= m_leavingUntil) {
        m_leaving = {};
        changed = true;
    }
    if (changed) {
        AdapterAddresses counted = m_addresses;
        counted.ipv4.insert(counted.ipv4.end(), m_leaving.ipv4.begin(), m_leaving.ipv4.end());
        counted.ipv6.insert(counted.ipv6.end(), m_leaving.ipv6.begin(), m_leaving.ipv6.end());
        m_classifier.SetAdapterAddresses(counted);
    }

    // An adapter left without addresses for a moment (a lease renewed by removing and adding it, a network
    // manager reconfiguring the adapter) must not end the connection and start another.
    if (m_addresses.Reaches() || !Addressed()) {
        m_addressMissing = false;
        m_addressed.store(m_addresses.Reaches(), std::memory_order_release);
    } else if (!m_addressMissing) {
        m_addressMissing = true;
        m_addressMissingSince = now;
    } else if (now - m_addressMissingSince >= AddressGrace) {
        m_addressMissing = false;
        m_addressed.store(false, std::memory_order_release);
    }
}

void trede::CheckDrops(pcap_t* capture)
{
    pcap_stat stats{};
    if (m_library->stats(capture, &stats) == 0) {
        m_drops.Seen(stats.ps_drop, CaptureOpen() && Addressed());
    }
}

trede::Woken trede::Wait(int captureFd, int ms)
{
    pollfd fds[3];
    nfds_t count = 0;
    const auto add = [&](int fd) {
        if (fd < 0) {
            return -1;
        }
        fds[count] = {fd, POLLIN, 0};
        return int(count++);
    };
    add(m_wakeFd.get());
    const int news = add(m_watch ? m_watch->NewsFd() : -1);
    const int captured = add(captureFd);
    Woken woken;
    if (poll(fds, count, ms) > 0) {
        woken.news = news >= 0 && fds[news].revents != 0;
        woken.captureFailed = captured >= 0 && (fds[captured].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
    woken.stop = StopRequested();
    return woken;
}

} // namespace tarnivelo::sources
