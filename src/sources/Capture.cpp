#include "sources/Capture.h"

#include "rules/Settings.h"
#include "sources/Pcap.h"
#include "sources/trede.h"

#include <QMetaObject>
#include <QPointer>

namespace tarnivelo::sources {

Capture::Capture(const QString& dataFolder, QObject* parent) : QObject(parent), m_dataFolder(dataFolder) {}

Capture::~Capture()
{
    StopThread();
    m_adapterList.Clear();
}

void Capture::Start(const QString& adapter)
{
    ListWithLibrary();
    m_adapter = adapter;
    if (!m_adapter.isEmpty()) {
        StartThread();
    }
}

void Capture::RefreshAdapters()
{
    if (!m_thread) {
        ListWithLibrary();
    }
}

void Capture::SwitchAdapter(const QString& adapter)
{
    m_adapter = adapter;
    StopThread();
    if (!m_adapter.isEmpty()) {
        StartThread();
    }
}

void Capture::Stop()
{
    m_adapter.clear();
    StopThread();
    UnloadCaptureLibrary();
}

QString Capture::LastOpenError() const
{
    return m_thread ? m_thread->LastOpenError() : QString();
}

quint64 Capture::DroppedPackets() const
{
    return m_thread ? m_thread->DroppedPackets() : 0;
}

bool Capture::CaptureConnected() const
{
    return !m_adapter.isEmpty() && m_thread && m_thread->CaptureOpen() && m_thread->Addressed();
}

rules::TrafficCounters Capture::ReadCounters() const
{
    rules::TrafficCounters counters;
    if (!m_thread) {
        return counters;
    }
    const CaptureCounters& source = m_thread->Counters();
    counters.downnac = static_cast<qint64>(source.downnac.load(std::memory_order_relaxed));
    counters.downint = static_cast<qint64>(source.downint.load(std::memory_order_relaxed));
    counters.upnac = static_cast<qint64>(source.upnac.load(std::memory_order_relaxed));
    counters.upint = static_cast<qint64>(source.upint.load(std::memory_order_relaxed));
    counters.download = counters.downnac + counters.downint;
    counters.upload = counters.upnac + counters.upint;
    return counters;
}

QString Capture::AdapterDescription() const
{
    // Following the Internet, the link captured now; the list describes devices by their names.
    if (rules::followsInternet(m_adapter)) {
        const QString device = m_thread ? m_thread->Device() : QString();
        const QString description = m_adapterList.Description(device);
        return description.isEmpty() ? device : description;
    }
    return m_adapterList.Description(m_adapter);
}

void Capture::ListWithLibrary()
{
    m_libraryAvailable = LoadCaptureLibrary();
    if (m_libraryAvailable) {
        m_adapterList.Rebuild();
    }
    UnloadCaptureLibrary();
}

void Capture::StartThread()
{
    m_libraryAvailable = LoadCaptureLibrary();
    if (!m_libraryAvailable) {
        return;
    }
    // The thread only hands the texts over; they are passed on from the main thread's event loop. A call still
    // queued when this object goes is dropped with it.
    const auto showLater = [this](const QStringList& messages) {
        QMetaObject::invokeMethod(
            this, [this, messages] { ReportRangeErrors(messages); }, Qt::QueuedConnection);
    };
    m_thread = std::make_unique<trede>(CaptureLibrary(), m_adapter, m_dataFolder, m_adapterList, showLater);
}

void Capture::StopThread()
{
    m_thread.reset();
}

void Capture::ReportRangeErrors(const QStringList& messages)
{
    // Whoever shows a message may run an event loop of its own, in which this object may be destroyed.
    const QPointer<Capture> self(this);
    for (const QString& message : messages) {
        if (!self) {
            return;
        }
        Q_EMIT rangeFileError(message);
    }
}

} // namespace tarnivelo::sources
