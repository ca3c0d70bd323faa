// The patients repository's answers (list, patient file, registration) and the records inside them.
// Refusals are AppException (the envelope) or std::invalid_argument (a record that is not an object);
// every record read back from its own JSON form is unchanged, as the caches rely on.
#include "core/network/media_url_resolver.h"
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "harness_support.h"

#include <stdexcept>

using namespace velmora;

namespace {

template <class Record> void checkRoundTrip(const Record &record) {
    FUZZ_CHECK(Record::fromJson(record.toJson()) == record);
    FUZZ_CHECK(Record::fromJson(*parseJson(toJsonBytes(record.toJson()))) == record);
}

void checkSummaries(const QList<DoctorPatientSummary> &rows) {
    for (const auto &row : rows) {
        checkRoundTrip(row);
        if (row.patient)
            checkRoundTrip(*row.patient);
    }
    FUZZ_CHECK(readPatientSummaries(patientSummariesToJson(rows)) == rows);
}

void checkDetail(const DoctorPatientDetail &detail) {
    checkRoundTrip(detail);
    checkRoundTrip(detail.profile);
    for (const auto &row : detail.recentAppointments)
        checkRoundTrip(row);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MediaUrlResolver::configureFromApiBase(QStringLiteral("http://127.0.0.1:8000/api/v1/"));
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Json body = fuzz::answerBody(bytes);

    try {
        checkSummaries(DoctorPatientsRepository::readListResponse(body));
    } catch (const AppException &) {
        FUZZ_CHECK(!body.is_object() || jsonAt(body, "success") == Json(false));
    }
    try {
        checkDetail(DoctorPatientsRepository::readDetailResponse(body));
    } catch (const AppException &) {
    } catch (const std::invalid_argument &) {
    }
    try {
        const DoctorPatientCreateResult created = DoctorPatientsRepository::readCreateResponse(body);
        checkRoundTrip(created.profile);
    } catch (const AppException &) {
    } catch (const std::invalid_argument &) {
    }

    // Records met outside an envelope (caches, the outbox merge).
    checkSummaries(readPatientSummaries(body));
    checkSummaries(readPatientSummaries(jsonAt(body, "data")));
    if (body.is_object()) {
        checkRoundTrip(DoctorPatientSummary::fromJson(body));
        checkRoundTrip(DoctorPatientProfile::fromJson(body));
        checkRoundTrip(DoctorPatientMedical::fromJson(body));
        checkRoundTrip(DoctorPatientAppointmentRow::fromJson(body));
    }
    return 0;
}
