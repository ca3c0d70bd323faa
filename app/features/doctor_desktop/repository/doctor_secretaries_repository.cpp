/*
 * Manages secretary accounts with one request per operation. Listing runs its answer through
 * readList, creating builds its body with buildCreateBody, and the other operations send just an
 * id. Apart from the list, answers are dropped, so a caller sees the effect of a change by calling
 * listSecretaries again.
 */
#include "doctor_secretaries_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kSecretaries = u"doctor/secretaries"_s;
} // namespace

QList<DoctorSecretaryModel> DoctorSecretariesRepository::readList(const Json &body) {
    QList<DoctorSecretaryModel> out;
    const Json &data = jsonAt(body, "data");
    // An answer without a data array gives an empty list; this reader does not throw for it.
    if (!data.is_array())
        return out;
    for (const Json &element : data) {
        if (!element.is_object())
            continue;
        DoctorSecretaryModel model = DoctorSecretaryModel::fromJson(element);
        // Entries without a positive id are left out, since removing and toggling address an
        // account by its id.
        if (model.id > 0)
            out.append(std::move(model));
    }
    return out;
}

Json DoctorSecretariesRepository::buildCreateBody(const QString &name, const QString &password,
                                                  const QString &phone) {
    Json body = Json::object();
    body["name"] = toStd(name.trimmed());
    body["phone"] = toStd(phone.trimmed());
    // The password goes out untrimmed, unlike name and phone: " ab " keeps both spaces.
    body["password"] = toStd(password);
    return body;
}

QCoro::Task<QList<DoctorSecretaryModel>> DoctorSecretariesRepository::listSecretaries() {
    const ApiResponse response = co_await m_api.get(kSecretaries);
    co_return readList(response.body);
}

QCoro::Task<void> DoctorSecretariesRepository::createSecretary(QString name, QString password, QString phone,
                                                               IdempotencyKey key) {
    const std::optional<Json> body = buildCreateBody(name, password, phone);
    co_await m_api.post(kSecretaries, body, key);
}

QCoro::Task<void> DoctorSecretariesRepository::deleteSecretary(std::int64_t id) {
    co_await m_api.del(ApiEndpoints::deleteDoctorSecretary(id));
}

// No wanted state is sent, only the id.
QCoro::Task<void> DoctorSecretariesRepository::toggleSecretary(std::int64_t id) {
    co_await m_api.put(ApiEndpoints::toggleDoctorSecretary(id));
}

} // namespace velmora
