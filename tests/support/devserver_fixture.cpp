/*
 * Drives the simulator over blocking HTTP. The public setters build a small JSON object and pass
 * it to control(), which sends it through request() and insists on a 2xx answer; loginToken()
 * calls request() directly because it uses the ordinary API path. While a call waits, request()
 * runs a local event loop, so other timers and sockets of the test keep working. Failures end the
 * process through qFatal instead of being returned, except that request() hands HTTP error
 * statuses back to its caller. The object holds just the origin; the rules it arms are posted to
 * the simulator.
 */
#include "devserver_fixture.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <stdexcept>

namespace velmora::test {

// A variable set to an empty value counts as unset, the same test the constructor makes before it
// aborts, so a test can ask here first.
bool DevServer::available() {
    return !qEnvironmentVariableIsEmpty("VELMORA_DEVSERVER_URL");
}

DevServer::DevServer() {
    const QString url = qEnvironmentVariable("VELMORA_DEVSERVER_URL");
    if (url.isEmpty())
        qFatal("VELMORA_DEVSERVER_URL is not set: this test needs the clinic server simulator (run "
               "scripts/test)");
    m_origin = QUrl(url);
}

// Origin and path are joined as text, so the variable must not end in a slash: that would give
// "//api/v1/". The slash at the end keeps "v1" when a relative path is resolved against this base.
QString DevServer::apiBase() const {
    return m_origin.toString() + QStringLiteral("/api/v1/");
}

// The path must start with a slash and the token is given without "Bearer ". A 404 or 500 is a
// normal result here; silence for 15 seconds or a missing HTTP status aborts.
std::pair<int, QByteArray> DevServer::request(const QByteArray &method, const QString &path,
                                              const QByteArray &body, const QByteArray &token) {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(m_origin.toString() + path));
    req.setRawHeader("Content-Type", "application/json");
    req.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    // Without this timer a server that accepts and stays silent would block the test for good. The
    // loop is the timer's context, so an early answer cancels it when the loop is destroyed.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // The loop has ended but the reply has not, so it was the timer that quit it.
    if (!reply->isFinished())
        qFatal("clinic server simulator did not answer %s %s", method.constData(), qPrintable(path));
    // A refused or broken connection carries no status attribute, and an invalid variant converts
    // to 0; the check below relies on that.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body is copied out now because the reply belongs to nam, which is destroyed on return.
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    if (status == 0)
        qFatal("clinic server simulator unreachable at %s: %s", qPrintable(m_origin.toString()),
               qPrintable(reply->errorString()));
    return {status, bytes};
}

// A null body is sent as no bytes at all, while an empty object is sent as an object. Any status
// outside 200 to 299 aborts.
Json DevServer::control(const QByteArray &method, const QString &path, const Json &body) {
    const auto [status, bytes] = request(method, path, body.is_null() ? QByteArray() : toJsonBytes(body));
    if (status < 200 || status > 299)
        qFatal("control %s failed with %d: %s", qPrintable(path), status, bytes.constData());
    // An answer that is empty or not JSON becomes a null value rather than a failure, so calls
    // that ignore the result need no reply body.
    return parseJson(bytes).value_or(Json());
}

void DevServer::reset() {
    control("POST", QStringLiteral("/__control/reset"), Json::object());
}

// An empty prefix is left out of the message instead of being sent as an empty string; the other
// optional arguments below are treated the same way.
void DevServer::setLatency(int ms, const QString &pathPrefix) {
    Json b = {{"ms", ms}};
    if (!pathPrefix.isEmpty())
        b["path_prefix"] = pathPrefix.toStdString();
    control("POST", QStringLiteral("/__control/latency"), b);
}

// The body is nested as a JSON value, so an object stays an object inside the rule.
void DevServer::failNext(const QString &path, int count, int status, const Json &body, const QString &method,
                         const QString &contentType) {
    Json b = {{"path", path.toStdString()}, {"count", count}, {"status", status}, {"body", body}};
    if (!method.isEmpty())
        b["method"] = method.toStdString();
    if (!contentType.isEmpty())
        b["content_type"] = contentType.toStdString();
    control("POST", QStringLiteral("/__control/fail"), b);
}

void DevServer::failNextRaw(const QString &path, int count, int status, const QByteArray &rawBody,
                            const QString &contentType, const QString &method) {
    // The bytes travel as one JSON string, which lets a test ask for a body that is not itself
    // valid JSON.
    failNext(path, count, status, Json(rawBody.toStdString()), method, contentType);
}

void DevServer::dropNext(const QString &path, int count, bool afterApply, const QString &method,
                         const QString &mode) {
    // The flag is sent for false as well as true, unlike the method and the mode.
    Json b = {{"path", path.toStdString()}, {"count", count}, {"after_apply", afterApply}};
    if (!method.isEmpty())
        b["method"] = method.toStdString();
    if (!mode.isEmpty())
        b["mode"] = mode.toStdString();
    control("POST", QStringLiteral("/__control/drop"), b);
}

void DevServer::setManifest(const Json &manifest) {
    // The wrapper matters for a null manifest: the request still has a body with a null "manifest"
    // key, where a bare null would make control() send nothing.
    control("POST", QStringLiteral("/__control/manifest"), Json{{"manifest", manifest}});
}

void DevServer::setAnnouncements(const Json &byPlacement) {
    control("POST", QStringLiteral("/__control/announcements"), Json{{"announcements", byPlacement}});
}

void DevServer::setHang(bool enabled) {
    control("POST", QStringLiteral("/__control/hang"), {{"enabled", enabled}});
}

void DevServer::clearFaults() {
    control("DELETE", QStringLiteral("/__control/faults"));
}

void DevServer::setIgnoreIdempotencyKey(bool ignore, const QString &pathPrefix) {
    // Sending false explicitly lets the same call switch the behaviour back.
    Json b = {{"ignore", ignore}};
    if (!pathPrefix.isEmpty())
        b["path_prefix"] = pathPrefix.toStdString();
    control("POST", QStringLiteral("/__control/idempotency"), b);
}

void DevServer::bigNext(const QString &path, qint64 bytes, const QString &shape) {
    Json rule = {{"path", path.toStdString()}, {"bytes", bytes}};
    if (!shape.isEmpty())
        rule["shape"] = shape.toStdString();
    control("POST", QStringLiteral("/__control/big"), rule);
}

Json DevServer::log() {
    return control("GET", QStringLiteral("/__control/log"));
}
void DevServer::clearLog() {
    control("DELETE", QStringLiteral("/__control/log"));
}
Json DevServer::state() {
    return control("GET", QStringLiteral("/__control/state"));
}

QString DevServer::loginToken(const QString &phone, const QString &password) {
    const Json body = {{"phone", phone.toStdString()}, {"password", password.toStdString()}};
    // This bypasses control() because a login needs exactly 200 and a JSON body; another 2xx
    // status would abort too.
    const auto [status, bytes] = request("POST", QStringLiteral("/api/v1/auth/login"), toJsonBytes(body));
    const auto json = parseJson(bytes);
    if (status != 200 || !json)
        qFatal("simulator login failed: %d %s", status, bytes.constData());
    return jsonText(jsonAt(*json, "data"), "token");
}

} // namespace velmora::test
