// How the screens read a failed server call: offline or not, and one Arabic line for the user.
#pragma once

#include "server_call_failure.h"

#include <optional>

namespace velmora {

bool isOfflineLike(const ServerCallFailure &failure);
// The one rule for "no answer from the server": refused, timed out, dropped, host not found. Such a
// failure says nothing about the request itself.
bool isConnectionFailure(const std::exception &failure);
QString serverErrorUserMessage(const ServerCallFailure &failure);
// The server's own words in an answer body: a non-blank "message", else the first usable entry of
// the "errors" object (a list's first element, or a non-blank text). Absent when neither gives one.
std::optional<QString> serverBodyMessage(const Json &body);
bool desktopPatientsAllowOfflineCacheTry(std::optional<int> statusCode, const ServerCallFailure &failure);

// For code that caught a std::exception: the failure inside, when it is a server-call failure.
const ServerCallFailure *asServerCallFailure(const std::exception &e);

} // namespace velmora
