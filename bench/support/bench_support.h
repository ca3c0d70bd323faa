// What the benchmarks share: the median of their rounds, a blocking request, waiting for a signal,
// watching a widget's paints, the clinic server simulator started on a free port, and registering the
// services the measured code takes from the registry.
#pragma once

#include "core/utils/json.h"
#include "platform/platform_services.h"

#include <QByteArray>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

class QWidget;

namespace velmora {
class StorageService;
}

namespace velmora::bench {

// Registers a settings store kept in `folder` (opened, with the session token saved when one is given).
StorageService &registerStorage(const QString &folder, const QByteArray &token = {});

// Registers, on top of the settings store, what the queue's offline road takes from the registry: the
// API client on `apiBase`, the sync status, the local database in `folder`, its snapshots and outbox,
// and the queue repository.
void registerQueueServices(const QString &folder, const QString &apiBase);

double median(std::vector<double> values);

// Sends one request and waits for its answer; the body (empty on a failure) and the HTTP status.
QByteArray send(QNetworkAccessManager &nam, const QByteArray &verb, const QUrl &url,
                const QByteArray &body = {}, const QByteArray &token = {}, int *status = nullptr);

// Waits for `signal` of `sender` at most `timeoutMs`; false when it did not come.
template <class Sender, class Signal> bool waitFor(Sender *sender, Signal signal, int timeoutMs = 20000) {
    QEventLoop loop;
    bool came = false;
    QObject::connect(sender, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return came;
}

// Runs the event loop until `done` holds, at most `timeoutMs`; false when it did not. Sleeps between
// events instead of spinning, so the code measured keeps the processor.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 20000);

// Counts the paint events a widget receives.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget *target);
    int paints = 0;
    bool painted() const { return paints > 0; }
    void reset() { paints = 0; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A connection that never changes: online (ethernet) or none.
class FixedConnectivity : public ConnectivityPlatform {
  public:
    explicit FixedConnectivity(ConnectivityKind kind) : m_kind(kind) {}
    std::vector<ConnectivityKind> checkConnectivity() override { return {m_kind}; }
    void subscribe(std::function<void(const std::vector<ConnectivityKind> &)>) override {}

  private:
    ConnectivityKind m_kind;
};

// The clinic server simulator on a free loopback port, stopped with this object.
class Simulator {
  public:
    Simulator() = default;
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Starts `binary` with `arguments` after the port; false (with errorText) when it did not listen.
    bool start(const QString &binary, const QStringList &arguments = {}, int readyMs = 30000);
    QString errorText() const { return m_error; }
    QString origin() const { return m_origin; }
    QString apiBase() const { return m_origin + QStringLiteral("/api/v1/"); }
    // Signs in through the API; the token, or empty.
    QByteArray signIn(const QByteArray &phone, const QByteArray &password);
    // One of the simulator's control actions (POST /__control/<action>); false when refused.
    bool control(const QString &action, const Json &body);

  private:
    QProcess m_process;
    QNetworkAccessManager m_nam;
    QString m_origin;
    QString m_error;
};

} // namespace velmora::bench
