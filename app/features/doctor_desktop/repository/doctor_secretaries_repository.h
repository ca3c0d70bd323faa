// The doctor's secretary accounts on the server: list, create, remove, switch on or off.
#pragma once

#include "core/network/idempotency_key.h"
#include "features/doctor_desktop/models/doctor_secretary_model.h"

#include <QCoroTask>
#include <QList>

namespace velmora {

class ApiClient;

class DoctorSecretariesRepository {
  public:
    explicit DoctorSecretariesRepository(ApiClient &api) : m_api(api) {}

    QCoro::Task<QList<DoctorSecretaryModel>> listSecretaries();
    // `key`: one per press of the save button, so a re-sent request does not create a second account.
    QCoro::Task<void> createSecretary(QString name, QString password, QString phone, IdempotencyKey key);
    QCoro::Task<void> deleteSecretary(std::int64_t id);
    QCoro::Task<void> toggleSecretary(std::int64_t id);

    // Shared with the tests.
    static QList<DoctorSecretaryModel> readList(const Json &body);
    static Json buildCreateBody(const QString &name, const QString &password, const QString &phone);

  private:
    ApiClient &m_api;
};

} // namespace velmora
