// The test doubles every area shares: a clock that stands still, connectivity switched by hand, a
// server address that refuses connections, and a secure store whose reads wait for the test (a slow
// keychain). Header-only, logic only (no widgets).
#pragma once

#include "core/storage/secure_store.h"
#include "core/utils/clock.h"
#include "platform/platform_services.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

namespace velmora::test {

// A clock that stands still until a test moves it; installed for its lifetime.
class FixedClock : public Clock {
  public:
    explicit FixedClock(QDateTime t) : m_now(std::move(t)) { Clock::setInstance(this); }
    ~FixedClock() override { Clock::setInstance(nullptr); }
    QDateTime now() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

  private:
    QDateTime m_now;
};

// Connectivity the test switches by hand; `emitChange` reports like the platform does.
class FakeConnectivity : public ConnectivityPlatform {
  public:
    std::vector<ConnectivityKind> current{ConnectivityKind::wifi};
    bool failCheck = false;
    std::vector<std::function<void(const std::vector<ConnectivityKind> &)>> listeners;

    std::vector<ConnectivityKind> checkConnectivity() override {
        if (failCheck)
            throw std::runtime_error("connectivity unavailable");
        return current;
    }
    void subscribe(std::function<void(const std::vector<ConnectivityKind> &)> listener) override {
        listeners.push_back(std::move(listener));
    }
    void emitChange(std::vector<ConnectivityKind> results) {
        current = results;
        for (auto &l : listeners)
            l(results);
    }
};

// A link opener that records what it was asked to open; `succeed` decides its answer.
class RecordingLinks : public LinkOpenerPlatform {
  public:
    std::vector<QUrl> opened;
    bool succeed = true;
    bool openUrl(const QUrl &url) override {
        opened.push_back(url);
        return succeed;
    }
};

// A loopback address where nothing listens: every call fails at once with "connection refused".
inline QString refusedApiBase() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api/v1/").arg(port);
}

// An in-memory secure store whose reads wait while the gate is closed: a keychain that is slow to
// answer, for tests that act during that wait.
class GatedSecureStore : public SecureStore {
  public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override {
        ++m_waiting;
        while (!m_open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --m_waiting;
        co_return co_await m_values.read(key);
    }
    QCoro::Task<void> write(const QString &key, const QString &value) override {
        co_await m_values.write(key, value);
    }
    QCoro::Task<void> remove(const QString &key) override { co_await m_values.remove(key); }

    void open() { m_open = true; }
    // Reads waiting at the gate now.
    int waiting() const { return m_waiting; }

  private:
    bool m_open = false;
    int m_waiting = 0;
    MemorySecureStore m_values;
};

} // namespace velmora::test
