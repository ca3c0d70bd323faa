// Persists snapshots of the preferences on a thread of its own, so a write never blocks the UI
// thread. Snapshots are coalesced (only the newest waiting one is written) and written in the order
// they were handed over, so an older snapshot never overwrites a newer one.
#pragma once

#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QSettings;

namespace velmora {

class SettingsWriter {
  public:
    // `open` is called on the writer's thread and gives the store to write to. `written`: what the
    // store holds already (the values loaded at start), so the first write only touches changes.
    SettingsWriter(std::function<std::unique_ptr<QSettings>()> open, QVariantMap written);
    // Writes what is still waiting, then stops the thread.
    ~SettingsWriter();

    // UI thread; cheap: the map is implicitly shared.
    void submit(QVariantMap snapshot);
    // Blocks until every snapshot submitted so far is on disk (or failed). True when the newest
    // write succeeded.
    bool flush();
    // True when the newest finished write succeeded (no write yet counts as success).
    bool lastWriteSucceeded() const;
    // How many snapshots were handed over so far, and, once the write that covers snapshot
    // `generation` has finished, whether the newest finished write succeeded. Never blocks.
    std::uint64_t submittedCount() const;
    std::optional<bool> outcomeOf(std::uint64_t generation) const;

  private:
    void run();
    bool write(QSettings &settings, const QVariantMap &snapshot);

    std::function<std::unique_ptr<QSettings>()> m_open;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::optional<QVariantMap> m_pending;
    std::uint64_t m_submitted = 0;
    std::uint64_t m_finished = 0;
    bool m_lastOk = true;
    bool m_stop = false;
    // Writer thread only: what the open store was last told.
    QVariantMap m_written;
    bool m_writtenKnown = true;
    std::thread m_thread;
};

} // namespace velmora
