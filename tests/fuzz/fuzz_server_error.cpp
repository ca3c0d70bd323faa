// How a failed call is read: the user's line from the answer body, the offline rule, the summary the
// sync worker stores, and the new patient id of a registration answer. Layout of an input: one byte
// of failure kind, two of status code, one telling whether a message and a response exist, then the
// message and the body separated by "\n--\n".
#include "core/network/server_error_messages.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "harness_support.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4)
        return 0;
    const auto kind = static_cast<FailureKind>(data[0] % (static_cast<int>(FailureKind::unknown) + 1));
    const int status = ((data[1] << 8) | data[2]) % 1000;
    const bool hasMessage = data[3] & 1;
    const bool hasResponse = data[3] & 2;
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data + 4, size - 4), 2);

    // The body as the API client decodes it: empty is null, JSON is read, anything else stays text.
    Json body;
    if (!pieces[1].isEmpty()) {
        const std::optional<Json> parsed = parseJson(pieces[1]);
        body = parsed ? *parsed : Json(pieces[1].toStdString());
    }
    std::optional<ApiResponse> response;
    if (hasResponse)
        response = ApiResponse{status, body};
    const std::optional<QString> message =
        hasMessage ? std::optional<QString>(QString::fromUtf8(pieces[0])) : std::nullopt;
    const ServerCallFailure failure(kind, message, response);

    const std::optional<QString> own = serverBodyMessage(body);
    if (own)
        FUZZ_CHECK(body.is_object());
    const QString line = serverErrorUserMessage(failure);
    if (own && hasResponse)
        FUZZ_CHECK(line == *own); // the server's own words win
    (void)isOfflineLike(failure);
    (void)desktopPatientsAllowOfflineCacheTry(failure.statusCode(), failure);
    (void)DesktopSyncWorker::_serverErrorSummary(failure);
    (void)exceptionText(failure);

    const std::optional<std::int64_t> newId = DesktopSyncWorker::_parseNewPatientUserIdFromResponse(body);
    if (newId)
        FUZZ_CHECK(jsonAt(jsonAt(body, "data"), "profile").is_object());
    return 0;
}
