/*
 * Receives requests from a plain and an optional TLS listener and sends each to the clinic API,
 * the speech service, downloads, media or the control actions. Both listeners enter through
 * dispatch(), so they share the clinic state, fault rules, logs and stored idempotent answers. API
 * requests pass through the fault rules first and then through applyApi(), which authenticates,
 * replays or handles them. Control requests skip the faults and the request log, so a test can
 * still change or clear a fault while it is active.
 */
#include "dev_server.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <algorithm>
#include <cstdio>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr std::string_view kApiPrefix = "/api/v1/";
constexpr std::string_view kControlPrefix = "/__control/";

// Only these methods take part in idempotent replay; a GET is handled afresh each time, even with
// a key.
bool isMutating(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

HttpResponse controlAnswer(int status, Json body) {
    return jsonResponse(status, body);
}

HttpResponse controlError(int status, const std::string &error) {
    return jsonResponse(status, Json{{"ok", false}, {"error", error}});
}

// Credentials never reach the request log (sign-in, password change, a secretary's new account);
// patient registration bodies stay intact because tests check them.
Json loggedBody(const HttpRequest &request) {
    if (request.body.empty())
        return nullptr;
    // Parsing without exceptions lets a malformed body be logged as null instead of making the
    // request fail.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        return nullptr;
    if (body.is_object() && (request.path.starts_with("/api/v1/auth/") ||
                             request.path.starts_with("/api/v1/doctor/secretaries"))) {
        for (auto &[key, value] : body.items()) {
            // Matching part of the key also covers names such as "new_password". The value is
            // replaced but the key stays, so a test can still see that the field was sent.
            if (key.find("password") != std::string::npos || key == "fcm_token")
                value = "***";
        }
    }
    return body;
}

// "Range: bytes=N-" or "bytes=N-M" on a whole 200 answer gives 206 with that part, as a real file
// server does; a video player seeks (and loops) with it. Anything else keeps the whole answer.
void applyRange(const HttpRequest &request, HttpResponse &response) {
    if (response.status != 200)
        return;
    // Sent on each 200 answer, even without a Range header, to tell the client that it may seek.
    response.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string range = request.header("range");
    if (!range.starts_with("bytes=") || response.body.empty())
        return;
    const std::string bounds = range.substr(6);
    const size_t dash = bounds.find('-');
    // A suffix range such as "bytes=-500" and a list such as "bytes=0-9,20-29" are not supported
    // and get the whole body.
    if (dash == std::string::npos || dash == 0 || bounds.find(',') != std::string::npos)
        return;
    const size_t size = response.body.size();
    size_t first = 0;
    // The empty body was turned away above, so size - 1 cannot wrap around. This is also the end
    // used for an open range such as "bytes=200-".
    size_t last = size - 1;
    try {
        first = std::stoul(bounds.substr(0, dash));
        // An end past the body is clamped: with 1000 bytes, "bytes=900-5000" gives bytes 900 to
        // 999.
        if (dash + 1 < bounds.size())
            last = std::min(size - 1, size_t(std::stoul(bounds.substr(dash + 1))));
    } catch (const std::exception &) {
        return;
    }
    if (first >= size || first > last) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        response.body.clear();
        return;
    }
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + '-' +
                                                       std::to_string(last) + '/' + std::to_string(size));
    // Both ends are inclusive, hence the plus one: "bytes=200-299" returns 100 bytes.
    response.body = response.body.substr(first, last - first + 1);
}

} // namespace

// The listener only gets its callback here; no port is opened until listen() or listenTls() is
// called.
DevServer::DevServer(int generatedPatients, bool quiet, QObject *parent)
    : QObject(parent), m_quiet(quiet), m_state(generatedPatients), m_api(m_state),
      m_http([this](const HttpRequest &request) { return dispatch(request); }) {}

bool DevServer::listen(const QHostAddress &address, quint16 port) {
    return m_http.listen(address, port);
}

// Opens a second listener beside the plain one. On failure it returns false with the reason in
// error; on success error is left untouched.
bool DevServer::listenTls(const QHostAddress &address, quint16 port, const QString &certificatePem,
                          const QString &keyPem, QString &error) {
    QFile certFile(certificatePem);
    QFile keyFile(keyPem);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        error = u"cannot read the certificate or the key"_s;
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    // The key must be an RSA key in PEM form; other kinds come out null and are refused below.
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        error = u"the certificate or the key does not parse"_s;
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The whole chain from the file is presented, so intermediate certificates can follow the
    // server's own in the same PEM file.
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    m_https =
        std::make_unique<HttpServer>([this](const HttpRequest &request) { return dispatch(request); }, tls);
    if (!m_https->listen(address, port)) {
        error = m_https->errorString();
        return false;
    }
    return true;
}

// GET /downloads/<file> from the downloads folder; /downloads/short/<file> cuts the body in half,
// /downloads/long/<file> sends 64 KiB more than the file, /downloads/to-http/<file> redirects to the
// plain HTTP listener.
HttpOutcome DevServer::handleDownload(const HttpRequest &request) {
    HttpOutcome outcome;
    std::string_view rest = std::string_view(request.path).substr(std::string_view("/downloads/").size());
    std::string fault;
    // "short/app.bin" splits into fault "short" and name "app.bin". With no slash, the rest is the
    // name and the fault stays empty.
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
        fault = std::string(rest.substr(0, slash));
        rest = rest.substr(slash + 1);
    }
    const QString name = QString::fromStdString(std::string(rest));
    // A further slash or a leading dot is refused, which also rules out "..".
    const bool plainName = !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
    QFile file(QDir(m_downloads).filePath(name));
    // The file is opened last, after the cheaper checks have passed. A redirect needs the file to
    // exist as well, since it goes through the same test.
    if (m_downloads.isEmpty() || !plainName || request.method != "GET" ||
        (fault != "" && fault != "short" && fault != "long" && fault != "to-http") ||
        !file.open(QIODevice::ReadOnly)) {
        outcome.response = failure(404, "Not Found.");
    } else if (fault == "to-http") {
        // The target has no fault segment, so following the redirect fetches the ordinary file.
        outcome.response.status = 302;
        outcome.response.contentType = "text/plain";
        outcome.response.headers.emplace_back("Location",
                                              "http://127.0.0.1:" + std::to_string(m_http.port()) +
                                                  "/downloads/" + name.toStdString());
    } else {
        outcome.response.contentType = "application/octet-stream";
        outcome.response.body = file.readAll().toStdString();
        if (fault == "long")
            outcome.response.body.append(64 * 1024, 'x');
        // The body stays complete here; the outcome kind is what asks the HTTP layer to cut it.
        if (fault == "short")
            outcome.kind = HttpOutcome::Kind::CutShort;
    }
    record(request, outcome.response.status, fault.empty() ? nullptr : fault.c_str(), false);
    print(request, std::to_string(outcome.response.status));
    return outcome;
}

// result needs its length passed to printf because a string_view need not end in a null character.
void DevServer::print(const HttpRequest &request, std::string_view result) const {
    if (m_quiet)
        return;
    // Path only: queries and bodies may carry personal data, headers carry tokens.
    std::printf("%s %s -> %.*s\n", request.method.c_str(), request.path.c_str(),
                static_cast<int>(result.size()), result.data());
    // Output sent to a pipe or file is buffered in blocks; flushing makes each line show up at
    // once for whoever is watching.
    std::fflush(stdout);
}

// Last stop for exceptions from any route. The 500 is printed here but not added to m_log.
HttpOutcome DevServer::dispatch(const HttpRequest &request) {
    try {
        return route(request);
    } catch (const std::exception &e) {
        // A bug here must cost one answer, not the whole server a test suite depends on.
        std::fprintf(stderr, "velmora-devserver: %s %s failed: %s\n", request.method.c_str(),
                     request.path.c_str(), e.what());
        HttpOutcome outcome;
        outcome.response = failure(500, "Server Error");
        print(request, "500");
        return outcome;
    }
}

HttpOutcome DevServer::route(const HttpRequest &request) {
    if (request.path.starts_with(kControlPrefix)) {
        HttpOutcome outcome;
        // A value of the wrong JSON type makes the lookups in handleControl() throw. Catching it
        // here reports a bad request instead of the 500 that dispatch() would give.
        try {
            outcome.response = handleControl(request);
        } catch (const std::exception &e) {
            outcome.response = controlError(400, e.what());
        }
        print(request, std::to_string(outcome.response.status));
        return outcome;
    }
    if (request.path.starts_with(kApiPrefix))
        return handleApi(request);
    if (request.path == CloudSpeech::kPath)
        return handleSpeech(request);
    if (request.path.starts_with("/downloads/"))
        return handleDownload(request);
    // Other methods on a media path fall through to the 404 below.
    if (request.path.starts_with(MediaFiles::kPrefix) && request.method == "GET") {
        HttpOutcome outcome;
        outcome.response = m_media.serve(std::string_view(request.path).substr(MediaFiles::kPrefix.size()));
        applyRange(request, outcome.response);
        record(request, outcome.response.status, nullptr, false);
        print(request, std::to_string(outcome.response.status));
        return outcome;
    }

    HttpOutcome outcome;
    outcome.response = failure(404, "Not Found.");
    print(request, "404");
    return outcome;
}

// Decides whether a fault or the real API answers. The latency is set first and so applies to
// faulty outcomes too, and status 0 in the log means that no answer was sent.
HttpOutcome DevServer::handleApi(const HttpRequest &request) {
    HttpOutcome outcome;
    outcome.delayMs = m_faults.latencyFor(request.path);

    if (m_faults.hang()) {
        record(request, 0, "hang", false);
        print(request, "hung");
        outcome.kind = HttpOutcome::Kind::Hang;
        return outcome;
    }

    if (std::optional<FaultRule> rule = m_faults.take(request.method, request.path, request.query)) {
        switch (rule->kind) {
        // The answer comes from the rule alone: the request is neither authenticated nor applied
        // to the clinic.
        case FaultRule::Kind::Fail:
            outcome.response.status = rule->status;
            outcome.response.contentType = rule->contentType;
            outcome.response.body = rule->body;
            record(request, rule->status, "fail", false);
            print(request, std::to_string(rule->status));
            return outcome;
        case FaultRule::Kind::Big:
            outcome.response.body = bigBody(rule->bytes, rule->listShape);
            record(request, 200, "big", false);
            print(request, "200");
            return outcome;
        case FaultRule::Kind::Drop:
            // Imitates a connection lost after the server did the work. The answer is discarded,
            // but a mutating request with an idempotency key has it stored, so a later retry that
            // meets no fault gets that answer without being applied twice.
            if (rule->afterApply) {
                bool replayed = false;
                applyApi(request, replayed);
            }
            record(request, 0, "drop", false);
            print(request, "dropped");
            outcome.kind = rule->reset ? HttpOutcome::Kind::Reset : HttpOutcome::Kind::Close;
            return outcome;
        }
    }

    bool replayed = false;
    outcome.response = applyApi(request, replayed);
    record(request, outcome.response.status, nullptr, replayed);
    print(request, std::to_string(outcome.response.status));
    return outcome;
}

HttpResponse DevServer::applyApi(const HttpRequest &request, bool &replayed) {
    const std::string_view route = std::string_view(request.path).substr(kApiPrefix.size());
    Account *account = nullptr;
    // Sign-in is the one route that runs without a token; it reaches the API with a null account.
    if (route != "auth/login") {
        // Authentication comes before the replay lookup, so a stored answer is not given out for a
        // request without a valid session.
        account = m_api.authenticate(request);
        if (!account)
            return failure(401, "Unauthenticated.");
    }

    const std::string key = request.header("idempotency-key");
    std::string storeKey;
    // When the key is missing or ignored, storeKey stays empty, which turns off both the lookup
    // and the storing below.
    if (!key.empty() && isMutating(request.method) && !m_faults.ignoresKey(request.path)) {
        // Method and path are part of the key, so the same client key on another path counts as a
        // separate request.
        storeKey = request.method + ' ' + request.path + ' ' + key;
        if (const auto it = m_idempotent.find(storeKey); it != m_idempotent.end()) {
            replayed = true;
            return it->second;
        }
    }

    HttpResponse response = m_api.handle(request, route, account);
    // Error answers are stored as well, so repeating a refused request with the same key returns
    // the same refusal.
    if (!storeKey.empty())
        m_idempotent.emplace(storeKey, response);
    return response;
}

// Adds one entry to the log that tests read. Missing keys and faults become JSON null, so each
// entry has the same fields.
void DevServer::record(const HttpRequest &request, int status, const char *fault, bool replayed) {
    const std::string key = request.header("idempotency-key");
    m_log.push_back(Json{{"method", request.method},
                         {"path", request.path},
                         {"query", request.query},
                         {"status", status},
                         {"authorization_present", request.hasHeader("authorization")},
                         {"idempotency_key", key.empty() ? Json(nullptr) : Json(key)},
                         {"body", loggedBody(request)},
                         {"fault", fault ? Json(fault) : Json(nullptr)},
                         {"replayed", replayed}});
}

HttpResponse DevServer::handleControl(const HttpRequest &request) {
    const std::string_view action = std::string_view(request.path).substr(kControlPrefix.size());
    const std::string_view method = request.method;

    // Starting from an empty object lets the actions below use their defaults when no body is
    // sent.
    Json body = Json::object();
    if (!request.body.empty()) {
        body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object())
            return controlError(400, "body must be a JSON object");
    }
    // Merges the extra fields beside "ok", so a fault action answers with the resulting fault
    // settings in the same object.
    const auto ok = [](Json extra = Json::object()) {
        Json out{{"ok", true}};
        out.update(extra);
        return controlAnswer(200, std::move(out));
    };
    // Shared by fail, drop and big, which differ only in the rule kind. A body that does not form
    // a rule gets 400 and adds nothing.
    const auto armRule = [&](FaultRule::Kind kind) {
        std::string error;
        std::optional<FaultRule> rule = FaultRules::fromJson(kind, body, error);
        if (!rule)
            return controlError(400, error);
        m_faults.add(std::move(*rule));
        return ok(m_faults.describe());
    };

    if (action == "reset" && method == "POST") {
        m_state.reset();
        m_faults.clear();
        m_log = Json::array();
        // Without this, a key reused by the next test would replay an answer about the clinic that
        // was just discarded.
        m_idempotent.clear();
        m_speech.clearLog();
        // Seeding has to follow m_state.reset(), which would otherwise wipe the added patients and
        // appointments.
        setSeedQueue(m_seedQueue);
        setSeedAppointments(m_seedAppointments);
        return ok();
    }
    if (action == "latency" && method == "POST") {
        // An empty body means 0 ms with an empty path prefix.
        m_faults.setLatency(body.value("ms", 0), body.value("path_prefix", std::string()));
        return ok(m_faults.describe());
    }
    if (action == "fail" && method == "POST")
        return armRule(FaultRule::Kind::Fail);
    if (action == "drop" && method == "POST")
        return armRule(FaultRule::Kind::Drop);
    if (action == "big" && method == "POST")
        return armRule(FaultRule::Kind::Big);
    if (action == "hang" && method == "POST") {
        // An empty body switches hanging on; {"enabled": false} switches it off.
        m_faults.setHang(body.value("enabled", true));
        return ok(m_faults.describe());
    }
    if (action == "idempotency" && method == "POST") {
        m_faults.setIgnoreKey(body.value("ignore", false), body.value("path_prefix", std::string()));
        return ok(m_faults.describe());
    }
    if (action == "faults") {
        if (method == "GET")
            return ok(m_faults.describe());
        if (method == "DELETE") {
            m_faults.clear();
            return ok(m_faults.describe());
        }
    }
    if (action == "log") {
        // The log is returned as a bare array, without the "ok" wrapper.
        if (method == "GET")
            return controlAnswer(200, m_log);
        if (method == "DELETE") {
            m_log = Json::array();
            return ok();
        }
    }
    if (action == "speech_log") {
        if (method == "GET")
            return controlAnswer(200, m_speech.log());
        if (method == "DELETE") {
            m_speech.clearLog();
            return ok();
        }
    }
    if (action == "manifest" && method == "POST") {
        // {"manifest": any JSON}: what desktop-app/manifest answers under "data" (null: none).
        m_state.manifest = body.value("manifest", Json());
        return ok();
    }
    if (action == "announcements" && method == "POST") {
        // {"announcements": {"<placement>": [...]}}: every other placement answers an empty list.
        const Json list = body.value("announcements", Json::object());
        // Checked before assigning, so a refused body leaves the current announcements in place.
        // An accepted one replaces them all instead of merging.
        if (!list.is_object())
            return controlError(400, "announcements must be an object of lists");
        m_state.announcements = list;
        return ok();
    }
    if (action == "state" && method == "GET")
        return controlAnswer(200, m_state.snapshotJson());
    // Also reached when a known action is called with a method it does not support, such as GET on
    // reset.
    return controlError(404, "unknown control action");
}

// Remembers the count for the next control reset. The appointments are added to those already
// there, so calling this twice without a reset adds both amounts.
void DevServer::setSeedAppointments(int count) {
    m_seedAppointments = count;
    m_state.addGeneratedAppointments(count);
}

} // namespace velmora
