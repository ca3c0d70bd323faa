/*
 * Whole preference maps are saved to QSettings by one background thread. submit() leaves a map in
 * m_pending and wakes run(), which takes it, writes the differences without holding the lock and
 * then publishes the result through m_finished and m_lastOk, for which flush() waits. The mutex
 * guards the pending map, the counters and the flags; m_written and m_writtenKnown belong to the
 * writer thread once it runs.
 */
#include "settings_writer.h"

#include <QDebug>
#include <QSettings>

namespace velmora {

SettingsWriter::SettingsWriter(std::function<std::unique_ptr<QSettings>()> open, QVariantMap written)
    : m_open(std::move(open)), m_written(std::move(written)) {
    // Started in the body, when the members that run() uses at once are built.
    m_thread = std::thread([this] { run(); });
}

SettingsWriter::~SettingsWriter() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the writer cannot miss it between testing its condition and going
        // to sleep.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SettingsWriter::submit(QVariantMap snapshot) {
    {
        std::lock_guard lock(m_mutex);
        // A snapshot still waiting is older than this one: it is replaced, never written after it.
        m_pending = std::move(snapshot);
        ++m_submitted;
    }
    m_wake.notify_one();
}

bool SettingsWriter::flush() {
    std::unique_lock lock(m_mutex);
    // Fixed on entry: snapshots submitted during the wait do not prolong it.
    const std::uint64_t target = m_submitted;
    m_done.wait(lock, [&] { return m_finished >= target; });
    return m_lastOk;
}

bool SettingsWriter::lastWriteSucceeded() const {
    std::lock_guard lock(m_mutex);
    return m_lastOk;
}

std::uint64_t SettingsWriter::submittedCount() const {
    std::lock_guard lock(m_mutex);
    return m_submitted;
}

std::optional<bool> SettingsWriter::outcomeOf(std::uint64_t generation) const {
    std::lock_guard lock(m_mutex);
    if (m_finished < generation)
        return std::nullopt;
    return m_lastOk;
}

void SettingsWriter::run() {
    std::unique_ptr<QSettings> settings;
    for (;;) {
        QVariantMap snapshot;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_pending.has_value() || m_stop; });
            // Stopping drains what is waiting first.
            if (!m_pending)
                break;
            snapshot = std::move(*m_pending);
            m_pending.reset();
            // The number covers replaced snapshots too. If 5, 6 and 7 arrive while 4 is being
            // written, only 7 is written and m_finished jumps from 4 to 7, which also releases
            // those waiting for 5 or 6.
            generation = m_submitted;
        }
        if (!settings)
            settings = m_open();
        const bool ok = write(*settings, snapshot);
        if (!ok) {
            // The store's own idea of the file is unknown now: the next write starts afresh and
            // rewrites every key.
            settings.reset();
            m_writtenKnown = false;
        }
        {
            std::lock_guard lock(m_mutex);
            m_finished = generation;
            m_lastOk = ok;
        }
        m_done.notify_all();
    }
    settings.reset();
}

// Applies only the difference from the last good write: with {a:1, b:2} written and {b:3, c:4}
// given, a is removed and b and c are set. After a failure the store is cleared and filled anew.
bool SettingsWriter::write(QSettings &settings, const QVariantMap &snapshot) {
    if (!m_writtenKnown) {
        settings.clear();
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
            settings.setValue(it.key(), it.value());
    } else {
        for (auto it = m_written.cbegin(); it != m_written.cend(); ++it) {
            if (!snapshot.contains(it.key()))
                settings.remove(it.key());
        }
        for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
            const auto old = m_written.constFind(it.key());
            if (old == m_written.cend() || *old != it.value())
                settings.setValue(it.key(), it.value());
        }
    }
    // QSettings may delay its writes; sync() forces them out now, so that status() reports their
    // result.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning().noquote() << "StorageService: writing the preferences to" << settings.fileName()
                             << "failed (QSettings status" << int(settings.status())
                             << "); the values stay in memory and the next change tries again";
        return false;
    }
    m_written = snapshot;
    m_writtenKnown = true;
    return true;
}

} // namespace velmora
