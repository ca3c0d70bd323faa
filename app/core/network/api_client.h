// The one HTTP client of the clinic API: base address, default headers, time limits, the bearer
// token on every request and the 401 rule.
#pragma once

#include "idempotency_key.h"
#include "server_call_failure.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

class StorageService;

using QueryParams = QList<QPair<QString, QString>>;
using ExtraHeaders = QList<QPair<QByteArray, QByteArray>>;

class ApiClient {
  public:
    static constexpr std::chrono::milliseconds kConnectTimeout{25000};
    static constexpr std::chrono::milliseconds kReceiveTimeout{40000};

    explicit ApiClient(StorageService &storage);
    // Tests and the demo point the client elsewhere; production always uses the build setting.
    ApiClient(StorageService &storage, const QString &baseUrl);
    ~ApiClient();

    QCoro::Task<ApiResponse> get(const QString &path, const QueryParams &query = {});
    QCoro::Task<ApiResponse> post(const QString &path, const std::optional<Json> &body = std::nullopt,
                                  const ExtraHeaders &headers = {});
    QCoro::Task<ApiResponse> put(const QString &path, const std::optional<Json> &body = std::nullopt,
                                 const ExtraHeaders &headers = {});
    QCoro::Task<ApiResponse> del(const QString &path);
    // What the caller reads of a successful answer: all of it, or only that it succeeded (its body
    // is then not decoded and comes back null; a failure's body always is).
    enum class Answer { body, outcomeOnly };

    // Writes of a user action: every attempt of the action passes the same key.
    QCoro::Task<ApiResponse> post(const QString &path, const std::optional<Json> &body,
                                  const IdempotencyKey &key);
    QCoro::Task<ApiResponse> put(const QString &path, const std::optional<Json> &body,
                                 const IdempotencyKey &key, Answer answer = Answer::body);
    QCoro::Task<ApiResponse> del(const QString &path, const IdempotencyKey &key);

    const QUrl &baseUrl() const { return m_baseUrl; }
    // Shortened limits for tests; zero disables a limit.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);

  private:
    // `key`, when given, goes out as `Idempotency-Key` and is noted as sent once the request has left.
    QCoro::Task<ApiResponse> send(QByteArray verb, QString path, QueryParams query, std::optional<Json> body,
                                  ExtraHeaders headers, std::optional<IdempotencyKey> key = std::nullopt,
                                  Answer answer = Answer::body);

    StorageService &m_storage;
    QUrl m_baseUrl;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_receiveTimeout = kReceiveTimeout;
};

} // namespace velmora
