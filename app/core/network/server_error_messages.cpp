/*
 * Classifies failed server calls and words them for the user. isConnectionFailure accepts any
 * exception and judges by the failure kind alone, while isOfflineLike also searches the message
 * for known network errors. serverErrorUserMessage and desktopPatientsAllowOfflineCacheTry both
 * build on isOfflineLike, so a change to its markers alters the user's text as well as the cache
 * decision.
 */
#include "server_error_messages.h"

#include <QStringList>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// Null for any other exception type. The result points into `e`, so it must not be kept after the
// exception is gone.
const ServerCallFailure *asServerCallFailure(const std::exception &e) {
    return dynamic_cast<const ServerCallFailure *>(&e);
}

bool isConnectionFailure(const std::exception &failure) {
    const auto *call = asServerCallFailure(failure);
    if (!call)
        return false;
    switch (call->kind()) {
    case FailureKind::connectionError:
    case FailureKind::connectionTimeout:
    case FailureKind::receiveTimeout:
    case FailureKind::sendTimeout:
        return true;
    default:
        return false;
    }
}

bool isOfflineLike(const ServerCallFailure &failure) {
    switch (failure.kind()) {
    case FailureKind::connectionError:
    case FailureKind::connectionTimeout:
    case FailureKind::receiveTimeout:
    case FailureKind::sendTimeout:
        return true;
    default:
        break;
    }
    // The markers are in lower case, hence the conversion. An absent message becomes an empty text
    // and matches none of them.
    const QString m = failure.message().value_or(QString()).toLower();
    static const QStringList unknownMarkers{u"socketexception"_s,        u"failed host lookup"_s,
                                            u"network is unreachable"_s, u"connection refused"_s,
                                            u"connection reset"_s,       u"network error"_s};
    static const QStringList otherMarkers{
        u"handshakeexception"_s,      u"certificate verify failed"_s,
        u"failed host lookup"_s,      u"socketexception"_s,
        u"network is unreachable"_s,  u"no address associated with hostname"_s,
        u"connection refused"_s,      u"actively refused"_s,
        u"remote computer refused"_s, u"connection reset"_s,
        u"connection aborted"_s,      u"software caused connection abort"_s,
        u"network error"_s,           u"errno = 7"_s,
        u"no route to host"_s};
    // The kind decides which list applies: "certificate verify failed" counts as offline for
    // badCertificate, but not for unknown, whose list is shorter.
    const QStringList &markers = failure.kind() == FailureKind::unknown ? unknownMarkers : otherMarkers;
    for (const QString &marker : markers) {
        if (m.contains(marker))
            return true;
    }
    return false;
}

std::optional<QString> serverBodyMessage(const Json &body) {
    if (!body.is_object())
        return std::nullopt;
    const Json &message = jsonAt(body, "message");
    if (!message.is_null()) {
        const QString text = jsonTextForm(message).trimmed();
        if (!text.isEmpty())
            return text;
    }
    const Json &errors = jsonAt(body, "errors");
    if (errors.is_object()) {
        for (const auto &item : errors.items()) {
            const Json &value = item.value();
            // For {"errors": {"phone": ["taken", "too short"]}} this gives "taken". Empty lists
            // and blank texts are passed over and the next entry is tried.
            if (value.is_array() && !value.empty())
                return jsonTextForm(value.front());
            if (value.is_string()) {
                const QString text = jsonTextForm(value).trimmed();
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return std::nullopt;
}

QString serverErrorUserMessage(const ServerCallFailure &failure) {
    const auto &response = failure.response();
    // The order sets the priority: the server's own words win even on a 401, so the session text
    // appears only when the body offers none.
    if (response) {
        if (auto text = serverBodyMessage(response->body))
            return *text;
    }
    if (response && response->statusCode == 401)
        return u"انتهت الجلسة أو غير مصرّح. سجّل الدخول مجدداً."_s;
    if (isOfflineLike(failure))
        return u"لا يوجد اتصال بالخادم أو تعذر الوصول إليه (إنترنت / DNS)."_s;
    if (failure.message())
        return failure.message()->trimmed();
    if (!response)
        return u"تعذر الاتصال بالخادم"_s;
    // Reached only with a response but no message at all; a bare 503 reads "HTTP 503".
    return u"HTTP "_s + QString::number(response->statusCode);
}

bool desktopPatientsAllowOfflineCacheTry(std::optional<int> statusCode, const ServerCallFailure &failure) {
    // Tested before the message is searched, so network wording in the failure cannot turn a 401
    // or 422 into a cache read. Without a status the answer is yes; 503 also allows the cache,
    // while 403 does so only if the failure looks offline.
    if (statusCode == 401 || statusCode == 422)
        return false;
    if (!statusCode)
        return true;
    if (isOfflineLike(failure))
        return true;
    if (*statusCode == 404 || *statusCode == 408)
        return true;
    if (*statusCode >= 500 && *statusCode <= 599)
        return true;
    return false;
}

} // namespace velmora
