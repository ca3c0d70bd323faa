#include "api_client.h"

#include "core/storage/storage_service.h"
#include "core/utils/off_thread.h"
#include "media_url_resolver.h"

#include <velmora/build_config.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <coroutine>

namespace velmora {

// Prefers the text of the application's own exception types; a call failure may carry no message
// and then shows a fixed name.
QString exceptionText(const std::exception &e) {
    if (auto *app = dynamic_cast<const AppException *>(&e))
        return app->toString();
    if (auto *call = dynamic_cast<const ServerCallFailure *>(&e))
        return call->message().value_or(QStringLiteral("ServerCallFailure"));
    return QString::fromUtf8(e.what());
}

namespace {

QString statusClass(int status) {
    if (status >= 100 && status < 200)
        return QStringLiteral("Informational response");
    if (status >= 200 && status < 300)
        return QStringLiteral("Successful response");
    if (status >= 300 && status < 400)
        return QStringLiteral("Redirection message");
    if (status >= 400 && status < 500)
        return QStringLiteral("Client error - the request contains bad syntax or cannot be fulfilled");
    if (status >= 500 && status < 600)
        return QStringLiteral("Server error - the server failed to fulfil an apparently valid request");
    return QStringLiteral("A non-standard status code");
}

QString badResponseMessage(int status) {
    return QStringLiteral("The request was rejected because the response has a status code of ") +
           QString::number(status) + QStringLiteral(".\nThe status code of ") + QString::number(status) +
           QStringLiteral(" has the following meaning: \"") + statusClass(status) +
           QStringLiteral("\"\nOnly status codes 200-299 are accepted as success.");
}

QString msText(std::chrono::milliseconds ms) {
    return QString::number(ms.count()) + QStringLiteral(" ms");
}

// An empty body becomes JSON null. A body that is not JSON, such as an HTML error page, is kept as
// a JSON string so the caller can still see it.
Json decodeBody(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return nullptr;
    if (auto parsed = parseJson(bytes))
        return std::move(*parsed);
    return Json(bytes.toStdString());
}

// From this size on an answer (a long patients list) is parsed on a worker thread, so the window
// keeps answering while it is read.
constexpr qsizetype kParseOffUiThreadFrom = 256 * 1024;

// Takes the bytes by value because the coroutine may suspend and must own what it parses. A body
// of 262143 bytes is still decoded in place; 262144 goes to the worker.
QCoro::Task<Json> decodeBodyOffUiThread(QByteArray bytes) {
    if (bytes.size() < kParseOffUiThreadFrom)
        co_return decodeBody(bytes);
    // Named, not a temporary: GCC 12 destroys a temporary argument of a co_awaited call twice.
    auto parse = [bytes = std::move(bytes)] { return decodeBody(bytes); };
    co_return co_await runOffUiThread(std::move(parse));
}

// Awaits the reply's `finished` and resumes right in that signal. QCoro's wait resumes through a
// queued call instead, which costs every request one more wake-up and pass of the event loop.
class ReplyFinished {
  public:
    explicit ReplyFinished(QNetworkReply *reply) : m_reply(reply) {}
    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_connection = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this, waiting] {
            // Disconnected first: resuming may end the coroutine and this awaiter with it.
            QObject::disconnect(m_connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}

  private:
    QNetworkReply *m_reply;
    QMetaObject::Connection m_connection;
};

// Qt's own timeouts belong here. The client's limits end in an abort, which Qt reports as a
// cancellation, and are handled before this is asked.
bool isConnectionError(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

} // namespace

ApiClient::ApiClient(StorageService &storage) : ApiClient(storage, QString::fromUtf8(build::kApiBaseUrl)) {}

ApiClient::ApiClient(StorageService &storage, const QString &baseUrl)
    : m_storage(storage), m_baseUrl(baseUrl), m_nam(std::make_unique<QNetworkAccessManager>()) {
    // Models resolve media addresses without a client at hand, so the resolver gets the base
    // address here, before any answer is read.
    MediaUrlResolver::configureFromApiBase(baseUrl);
    m_nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_nam->setTransferTimeout(0); // our own limits below tell connect and receive apart
}

// Defined where QNetworkAccessManager is a complete type, as deleting it through unique_ptr
// requires.
ApiClient::~ApiClient() = default;

// Zero or less switches a limit off. A request copies the receive limit when it starts, so a
// change affects later requests.
void ApiClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
    m_connectTimeout = connect;
    m_receiveTimeout = receive;
}

QCoro::Task<ApiResponse> ApiClient::get(const QString &path, const QueryParams &query) {
    return send("GET", path, query, std::nullopt, {});
}
QCoro::Task<ApiResponse> ApiClient::post(const QString &path, const std::optional<Json> &body,
                                         const ExtraHeaders &headers) {
    return send("POST", path, {}, body, headers);
}
QCoro::Task<ApiResponse> ApiClient::put(const QString &path, const std::optional<Json> &body,
                                        const ExtraHeaders &headers) {
    return send("PUT", path, {}, body, headers);
}
QCoro::Task<ApiResponse> ApiClient::del(const QString &path) {
    return send("DELETE", path, {}, std::nullopt, {});
}

QCoro::Task<ApiResponse> ApiClient::post(const QString &path, const std::optional<Json> &body,
                                         const IdempotencyKey &key) {
    return send("POST", path, {}, body, {}, key);
}
QCoro::Task<ApiResponse> ApiClient::put(const QString &path, const std::optional<Json> &body,
                                        const IdempotencyKey &key, Answer answer) {
    return send("PUT", path, {}, body, {}, key, answer);
}
QCoro::Task<ApiResponse> ApiClient::del(const QString &path, const IdempotencyKey &key) {
    return send("DELETE", path, {}, std::nullopt, {}, key);
}

QCoro::Task<ApiResponse> ApiClient::send(QByteArray verb, QString path, QueryParams query,
                                         std::optional<Json> body, ExtraHeaders headers,
                                         std::optional<IdempotencyKey> key, Answer answer) {
    QUrl url = m_baseUrl.resolved(QUrl(path));
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (const auto &[name, value] : query)
            q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(name)),
                           QString::fromUtf8(QUrl::toPercentEncoding(value)));
        url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    // Qt's HTTP layer fills in Accept-Language from the machine's locale when a request has none, and
    // a server may then answer in whatever language that names. It cannot be left out, so it says
    // what no header says: any language.
    request.setRawHeader("Accept-Language", "*");
    // Without a body Qt sends no length at all, and some servers answer a POST or PUT with 411.
    if (!body && (verb == "POST" || verb == "PUT"))
        request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    if (key && !key->isEmpty())
        request.setRawHeader(IdempotencyKey::kHeader, key->text().toUtf8());

    // Request hook: the token is read for every request, so one cleared by a 401 is gone for the next.
    std::optional<QString> token;
    try {
        token = co_await m_storage.getToken();
    } catch (const std::exception &e) {
        throw ServerCallFailure(FailureKind::unknown, QStringLiteral("Reading the session token failed: ") +
                                                          QString::fromUtf8(e.what()));
    }
    if (token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    const QByteArray payload = body ? toJsonBytes(*body) : QByteArray();
    QNetworkReply *raw =
        body ? m_nam->sendCustomRequest(request, verb, payload)
             : (verb == "GET" ? m_nam->get(request) : m_nam->sendCustomRequest(request, verb));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        raw, [](QNetworkReply *r) { r->deleteLater(); });

    // One timer serves both limits, one after the other: the connect phase ends when the request has
    // gone out; from then on, silence longer than the receive limit aborts. Every received chunk
    // restarts the receive limit.
    enum class Timeout { none, connect, receive };
    Timeout timedOut = Timeout::none;
    bool receiving = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, raw, [raw, &timedOut, &receiving] {
        timedOut = receiving ? Timeout::receive : Timeout::connect;
        raw->abort();
    });
    const auto receiveLimit = m_receiveTimeout;
    const auto startReceiving = [&limit, &receiving, receiveLimit] {
        receiving = true;
        if (receiveLimit.count() > 0)
            limit.start(receiveLimit);
        else
            limit.stop();
    };
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [startReceiving, key] {
        if (key)
            key->noteSent(); // from here on the server may apply it, answer or not
        startReceiving();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, startReceiving);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&limit, &receiving, receiveLimit] {
        if (receiving && limit.isActive())
            limit.start(receiveLimit);
    });
    if (m_connectTimeout.count() > 0)
        limit.start(m_connectTimeout);

    co_await ReplyFinished(raw);
    limit.stop();

    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = raw->error();

    if (timedOut == Timeout::connect)
        throw ServerCallFailure(FailureKind::connectionTimeout,
                                QStringLiteral("The request connection took longer than ") +
                                    msText(m_connectTimeout) + QStringLiteral(". It was aborted."));
    if (timedOut == Timeout::receive)
        throw ServerCallFailure(FailureKind::receiveTimeout,
                                QStringLiteral("The request took longer than ") + msText(m_receiveTimeout) +
                                    QStringLiteral(" to receive data. It was aborted."));

    if (statusAttr.isValid() &&
        (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
        const int status = statusAttr.toInt();
        const bool success = status >= 200 && status <= 299;
        if (success && answer == Answer::outcomeOnly)
            co_return ApiResponse{status, Json()};
        QByteArray bytes = raw->readAll();
        Json decoded = co_await decodeBodyOffUiThread(std::move(bytes));
        ApiResponse response{status, std::move(decoded)};
        if (success)
            co_return response;
        if (status == 401) {
            try {
                co_await m_storage.clearToken();
            } catch (const std::exception &e) {
                qWarning().noquote() << "ApiClient: clearing the token after 401 failed:" << e.what();
            }
        }
        throw ServerCallFailure(FailureKind::badResponse, badResponseMessage(status), std::move(response));
    }

    switch (error) {
    case QNetworkReply::NoError:
        // Finished without an HTTP status (should not happen over HTTP).
        throw ServerCallFailure(FailureKind::unknown, std::nullopt);
    case QNetworkReply::OperationCanceledError:
        throw ServerCallFailure(FailureKind::cancelled, QStringLiteral("The request was cancelled."));
    case QNetworkReply::SslHandshakeFailedError:
        throw ServerCallFailure(FailureKind::badCertificate,
                                QStringLiteral("The certificate of the response is not approved."));
    default:
        break;
    }
    if (isConnectionError(error))
        throw ServerCallFailure(FailureKind::connectionError,
                                QStringLiteral("The connection errored: ") + raw->errorString());
    const QString text = raw->errorString().trimmed();
    throw ServerCallFailure(FailureKind::unknown,
                            text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

} // namespace velmora
