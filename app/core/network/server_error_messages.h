// How the screens read a failed server call: offline or not, and one Arabic line for the user.
#pragma once

#include "server_call_failure.h"

#include <optional>

namespace velmora {

// Longest server text shown to the user, in code points. A label or dialog lays out whatever it is
// given, and a multi-megabyte "message" froze the window for seconds.
inline constexpr qsizetype kServerTextMaxCodePoints = 400;

// `text` when it has at most `maxCodePoints` code points; otherwise its first maxCodePoints - 1 code
// points (never half a surrogate pair) followed by "…". Costs O(maxCodePoints), whatever the input.
QString clipServerText(const QString &text, qsizetype maxCodePoints = kServerTextMaxCodePoints);

bool isOfflineLike(const ServerCallFailure &failure);
// The server never answered: refused, timed out, dropped, host not found, TLS handshake. Such a
// failure says nothing about the request itself (it may even have been applied), so work waiting for
// the server is tried again later instead of being counted as refused or failed.
bool isConnectionFailure(const ServerCallFailure &failure);
QString serverErrorUserMessage(const ServerCallFailure &failure);
// The server's own words in an answer body: a non-blank "message", else the first usable entry of
// the "errors" object (a list's first element, or a non-blank text). Absent when neither gives one.
// Whole, as the server wrote it: clip it before it is shown.
std::optional<QString> serverBodyMessage(const Json &body);
bool desktopPatientsAllowOfflineCacheTry(std::optional<int> statusCode, const ServerCallFailure &failure);

// For code that caught a std::exception: the failure inside, when it is a server-call failure.
const ServerCallFailure *asServerCallFailure(const std::exception &e);

} // namespace velmora
