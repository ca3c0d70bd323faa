// The signed-in user as the server sends it: alone (the session check's `data`) or inside the sign-in
// answer (`data.user`). Reading an object never fails; anything else is refused with invalid_argument.
#include "core/models/user_model.h"
#include "core/network/media_url_resolver.h"
#include "harness_support.h"

#include <stdexcept>

using namespace velmora;

namespace {

void readUser(const Json &json) {
    if (!json.is_object()) {
        bool refused = false;
        try {
            (void)UserModel::fromJson(json);
        } catch (const std::invalid_argument &) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return;
    }
    const UserModel user = UserModel::fromJson(json);
    FUZZ_CHECK(user.isSecretary() == (user.role == QStringLiteral("secretary")));
    FUZZ_CHECK(!(user.isSecretary() && user.isDoctor()));
    FUZZ_CHECK(!user.avatarUrl || !user.avatarUrl->trimmed().isEmpty());
    FUZZ_CHECK(user.doctor.has_value() == jsonAt(json, "doctor").is_object());
    FUZZ_CHECK(user.patient.has_value() == jsonAt(json, "patient").is_object());
    FUZZ_CHECK(user == UserModel::fromJson(json));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Avatar addresses go through the resolver, as in the running program.
    MediaUrlResolver::configureFromApiBase(QStringLiteral("https://clinic.example/api/v1/"));
    const std::optional<Json> doc = parseJson(fuzz::bytesOf(data, size));
    if (!doc)
        return 0;
    readUser(*doc);
    const Json &payload = jsonAt(*doc, "data");
    readUser(payload);
    readUser(jsonAt(payload, "user"));
    return 0;
}
