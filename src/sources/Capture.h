#pragma once

#include "sources/CaptureAdapters.h"
#include "sources/CaptureFeed.h"
#include "sources/SharedAdapterList.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarnivelo::sources {

class trede;

// Capture mode as the main thread sees it: the adapter list and the capture thread of the chosen adapter. All
// of its members are called from the main thread, and its signals are emitted there.
class Capture : public QObject, public CaptureFeed {
    Q_OBJECT
public:
    // Range files are read from dataFolder.
    explicit Capture(const QString& dataFolder, QObject* parent = nullptr);
    // Stops the thread and clears the adapter list.
    ~Capture() override;

    // At start: lists the adapters, then captures adapter when it is not empty and the library loads.
    void Start(const QString& adapter);
    // Before the options list the adapters: a running thread keeps the list fresh itself.
    void RefreshAdapters();
    // Capture chosen in the options with another adapter: a new thread, counters from 0.
    void SwitchAdapter(const QString& adapter);
    // Another source chosen: no thread, the library let go.
    void Stop();

    tadapters Adapters() const { return m_adapterList.Snapshot(); }
    // The adapter captured, empty when none.
    QString Adapter() const { return m_adapter; }
    bool ThreadRunning() const { return m_thread != nullptr; }
    // Whether the capture library was found, complete, the last time it was asked for.
    bool LibraryAvailable() const { return m_libraryAvailable; }
    // Why the thread's adapter could not be opened the last time it tried; empty when it is open or no thread
    // runs.
    QString LastOpenError() const;
    // Packets the kernel dropped from the capture's buffer since the thread started, which were not counted.
    quint64 DroppedPackets() const;

    bool CaptureConnected() const override;
    rules::TrafficCounters ReadCounters() const override;
    QString AdapterDescription() const override;

Q_SIGNALS:
    // One bad line of a range file, as the text of the error box owed for it (caption "ttt"). Emitted in the
    // main thread, in file order, once the capture thread has read its files.
    void rangeFileError(const QString& text);

private:
    void ListWithLibrary();
    void StartThread();
    void StopThread();
    void ReportRangeErrors(const QStringList& messages);

    const QString m_dataFolder;
    SharedAdapterList m_adapterList;
    QString m_adapter;
    bool m_libraryAvailable = false;
    std::unique_ptr<trede> m_thread;
};

} // namespace tarnivelo::sources
