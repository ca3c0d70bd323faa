// Talks to the clinic server simulator's control interface. The simulator is started by a CTest
// fixture; its address comes from VELMORA_DEVSERVER_URL. A test that needs it and cannot reach it
// fails loudly.
#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace velmora::test {

class DevServer {
  public:
    DevServer(); // reads VELMORA_DEVSERVER_URL; QFAIL-style abort when missing
    static bool available();

    QUrl origin() const { return m_origin; }
    QString apiBase() const; // origin + /api/v1/

    void reset();
    void setLatency(int ms, const QString &pathPrefix = {});
    void failNext(const QString &path, int count, int status, const Json &body, const QString &method = {},
                  const QString &contentType = {});
    void failNextRaw(const QString &path, int count, int status, const QByteArray &rawBody,
                     const QString &contentType, const QString &method = {});
    // `mode` "close" (default) or "reset".
    void dropNext(const QString &path, int count, bool afterApply, const QString &method = {},
                  const QString &mode = {});
    void setHang(bool enabled);
    // Every armed rule, the latency, the hang and the idempotency switch; data stays.
    void clearFaults();
    // A server that does not know `Idempotency-Key` for requests under the prefix (all when empty).
    void setIgnoreIdempotencyKey(bool ignore, const QString &pathPrefix = {});
    // `shape` "list": rows shaped like patient summaries under `data`.
    void bigNext(const QString &path, qint64 bytes, const QString &shape = {});
    // What desktop-app/manifest answers as "data" (null: none).
    void setManifest(const Json &manifest);
    // {"<placement>": [...]}; every other placement answers an empty list.
    void setAnnouncements(const Json &byPlacement);
    Json log();
    void clearLog();
    Json state();
    // Signs in over HTTP and returns the bearer token.
    QString loginToken(const QString &phone, const QString &password);

    static constexpr const char *doctorPhone = "07700000001";
    static constexpr const char *doctorPassword = "doctor123";
    static constexpr const char *secretaryPhone = "07700000002";
    static constexpr const char *secretaryPassword = "secret123";
    static constexpr const char *patientPhone = "07700000003";
    static constexpr const char *patientPassword = "patient123";

    // Raw request helper: {status, body}.
    std::pair<int, QByteArray> request(const QByteArray &method, const QString &path,
                                       const QByteArray &body = {}, const QByteArray &token = {});

  private:
    Json control(const QByteArray &method, const QString &path, const Json &body = nullptr);
    QUrl m_origin;
};

} // namespace velmora::test
