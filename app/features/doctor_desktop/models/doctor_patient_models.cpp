/*
 * Converts patient records between JSON and value types, one fromJson and toJson pair per type.
 * Reading is strict about shape and lenient about content: a value that is not an object throws,
 * while absent optional parts stay empty. Writing leaves empty optionals out, which reads back as
 * empty, so the two directions must use the same keys. The detail and list readers build on the
 * single-record readers, and the list reader also contains their exceptions.
 */
#include "doctor_patient_models.h"

#include "core/network/media_url_resolver.h"

#include <QDebug>

#include <stdexcept>

namespace velmora {

namespace {

// Only a JSON true counts: a missing key, null, 1 or the text "true" all read as false.
bool readFlag(const Json &object, const char *key) {
    const Json &v = jsonAt(object, key);
    return v.is_boolean() && v.get<bool>();
}

std::int64_t readInt(const Json &object, const char *key) {
    return _jsonInt(jsonAt(object, key));
}

// Absent for a missing key or null; otherwise the tolerant integer.
std::optional<std::int64_t> readOptInt(const Json &object, const char *key) {
    const Json &v = jsonAt(object, key);
    // Keeps "no value" apart from zero: a queue number of 0 stays 0, while null gives an empty
    // optional.
    if (v.is_null() || v.is_discarded())
        return std::nullopt;
    return _jsonInt(v);
}

// Resolves the address while reading, and toJson writes the resolved form, so a record saved and
// read back goes through resolve again.
std::optional<QString> readAvatar(const Json &object, const char *key) {
    return MediaUrlResolver::resolve(jsonOptText(object, key));
}

// Anything but an object under "patient" means there is no medical record, which is not an error.
std::optional<DoctorPatientMedical> readMedical(const Json &object) {
    const Json &v = jsonAt(object, "patient");
    if (!v.is_object())
        return std::nullopt;
    return DoctorPatientMedical::fromJson(v);
}

void putText(Json &out, const char *key, const QString &value) {
    out[key] = value.toStdString();
}

// An empty optional leaves the key out instead of writing null; a present but empty text is still
// written.
void putOptText(Json &out, const char *key, const std::optional<QString> &value) {
    if (value)
        out[key] = value->toStdString();
}

// The type name goes into the message, so a caught exception tells which record was malformed.
void requireObject(const Json &json, const char *what) {
    if (!json.is_object())
        throw std::invalid_argument(std::string(what) + ": not a JSON object");
}

} // namespace

DoctorPatientMedical DoctorPatientMedical::fromJson(const Json &json) {
    requireObject(json, "DoctorPatientMedical");
    DoctorPatientMedical m;
    m.id = readInt(json, "id");
    m.readMedicalFields(json);
    return m;
}

Json DoctorPatientMedical::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    // keys() pairs each JSON key with a pointer to the member holding its text; a member left out
    // of that table is not written.
    for (const auto &[key, member] : keys())
        putOptText(out, key, this->*member);
    return out;
}

DoctorPatientSummary DoctorPatientSummary::fromJson(const Json &json) {
    requireObject(json, "DoctorPatientSummary");
    DoctorPatientSummary s;
    s.id = readInt(json, "id");
    s.name = jsonText(json, "name");
    s.phone = jsonText(json, "phone");
    s.email = jsonOptText(json, "email");
    s.avatarUrl = readAvatar(json, "avatar_url");
    s.appointmentsCount = readInt(json, "appointments_count");
    s.queueEntriesCount = readInt(json, "queue_entries_count");
    s.prescriptionsCount = readInt(json, "prescriptions_count");
    s.visitsCount = readInt(json, "visits_count");
    s.lastInteractionAt = jsonOptText(json, "last_interaction_at");
    s.queueStatusToday = jsonOptText(json, "queue_status_today");
    // Optional, unlike the counts above, because a patient may have no queue entry today.
    s.queueIdToday = readOptInt(json, "queue_id_today");
    s.queueNumberToday = readOptInt(json, "queue_number_today");
    s.workflowLabel = jsonOptText(json, "workflow_label");
    s.inActiveWorkflow = readFlag(json, "in_active_workflow");
    s.patient = readMedical(json);
    s.pendingOutboxId = jsonOptText(json, "pending_outbox_id");
    s.pendingSyncFailed = readFlag(json, "pending_sync_failed");
    s.pendingSyncLastError = jsonOptText(json, "pending_sync_last_error");
    return s;
}

// Counts are written even when 0, but the two flags only when true: a false inActiveWorkflow
// leaves no key, and readFlag turns the missing key back into false.
Json DoctorPatientSummary::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    putText(out, "name", name);
    putText(out, "phone", phone);
    putOptText(out, "email", email);
    putOptText(out, "avatar_url", avatarUrl);
    out["appointments_count"] = appointmentsCount;
    out["queue_entries_count"] = queueEntriesCount;
    out["prescriptions_count"] = prescriptionsCount;
    out["visits_count"] = visitsCount;
    putOptText(out, "last_interaction_at", lastInteractionAt);
    putOptText(out, "queue_status_today", queueStatusToday);
    if (queueIdToday)
        out["queue_id_today"] = *queueIdToday;
    if (queueNumberToday)
        out["queue_number_today"] = *queueNumberToday;
    putOptText(out, "workflow_label", workflowLabel);
    if (inActiveWorkflow)
        out["in_active_workflow"] = true;
    if (patient)
        out["patient"] = patient->toJson();
    putOptText(out, "pending_outbox_id", pendingOutboxId);
    if (pendingSyncFailed)
        out["pending_sync_failed"] = true;
    putOptText(out, "pending_sync_last_error", pendingSyncLastError);
    return out;
}

DoctorPatientProfile DoctorPatientProfile::fromJson(const Json &json) {
    requireObject(json, "DoctorPatientProfile");
    DoctorPatientProfile p;
    p.id = readInt(json, "id");
    p.name = jsonText(json, "name");
    p.phone = jsonText(json, "phone");
    p.email = jsonOptText(json, "email");
    p.avatarUrl = readAvatar(json, "avatar_url");
    // A profile without this key reads as inactive.
    p.isActive = readFlag(json, "is_active");
    p.patient = readMedical(json);
    return p;
}

Json DoctorPatientProfile::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    putText(out, "name", name);
    putText(out, "phone", phone);
    putOptText(out, "email", email);
    putOptText(out, "avatar_url", avatarUrl);
    // Written for both values, unlike the flags of the summary.
    out["is_active"] = isActive;
    if (patient)
        out["patient"] = patient->toJson();
    return out;
}

DoctorPatientAppointmentRow DoctorPatientAppointmentRow::fromJson(const Json &json) {
    requireObject(json, "DoctorPatientAppointmentRow");
    DoctorPatientAppointmentRow a;
    a.id = readInt(json, "id");
    // Date and time stay as the text received; nothing here parses or checks them.
    a.appointmentDate = jsonOptText(json, "appointment_date");
    a.appointmentTime = jsonOptText(json, "appointment_time");
    a.status = jsonText(json, "status");
    a.reason = jsonOptText(json, "reason");
    return a;
}

Json DoctorPatientAppointmentRow::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    putOptText(out, "appointment_date", appointmentDate);
    putOptText(out, "appointment_time", appointmentTime);
    putText(out, "status", status);
    putOptText(out, "reason", reason);
    return out;
}

DoctorPatientDetail DoctorPatientDetail::fromJson(const Json &json) {
    requireObject(json, "DoctorPatientDetail");
    const Json &profile = jsonAt(json, "profile");
    // The profile is the one part a detail cannot do without; the appointments and today's queue
    // may be absent.
    if (!profile.is_object())
        throw std::invalid_argument("DoctorPatientDetail: profile missing");
    DoctorPatientDetail d;
    d.profile = DoctorPatientProfile::fromJson(profile);
    const Json &recent = jsonAt(json, "recent_appointments");
    if (recent.is_array()) {
        for (const Json &row : recent) {
            // Entries that are not objects are skipped, but an exception from reading a row ends
            // the whole detail, as nothing catches it here.
            if (row.is_object())
                d.recentAppointments.append(DoctorPatientAppointmentRow::fromJson(row));
        }
    }
    d.prescriptionsCount = readInt(json, "prescriptions_count");
    d.visitsCount = readInt(json, "visits_count");
    const Json &today = jsonAt(json, "today_queue");
    // The nested object is flattened into two fields. Once it exists the id is set, even if only
    // the status was sent; without it both stay empty.
    if (today.is_object()) {
        d.todayQueueId = readInt(today, "id");
        d.todayQueueStatus = jsonOptText(today, "status");
    }
    return d;
}

Json DoctorPatientDetail::toJson() const {
    Json out = Json::object();
    out["profile"] = profile.toJson();
    Json recent = Json::array();
    for (const auto &row : recentAppointments)
        recent.push_back(row.toJson());
    out["recent_appointments"] = std::move(recent);
    out["prescriptions_count"] = prescriptionsCount;
    out["visits_count"] = visitsCount;
    // Rebuilds the nested object if either field is set; with neither, the key is left out and
    // reads back as no queue entry.
    if (todayQueueId || todayQueueStatus) {
        Json today = Json::object();
        if (todayQueueId)
            today["id"] = *todayQueueId;
        putOptText(today, "status", todayQueueStatus);
        out["today_queue"] = std::move(today);
    }
    return out;
}

// Returns the readable rows in their original order, and an empty list when the input is not an
// array. From one good object, the number 5 and an object whose reading throws, one row remains
// and one is counted as unreadable: the number is skipped without being counted.
QList<DoctorPatientSummary> readPatientSummaries(const Json &list) {
    QList<DoctorPatientSummary> rows;
    if (!list.is_array())
        return rows;
    rows.reserve(static_cast<qsizetype>(list.size()));
    int unreadable = 0;
    for (const Json &element : list) {
        if (!element.is_object())
            continue;
        try {
            // The row is appended only after fromJson returns, so a failure leaves no half-filled
            // entry.
            rows.append(DoctorPatientSummary::fromJson(element));
        } catch (const std::exception &) {
            ++unreadable; // one unreadable row must not cost the whole list
        }
    }
    if (unreadable > 0)
        qDebug() << "readPatientSummaries: rows dropped as unreadable:" << unreadable;
    return rows;
}

Json patientSummariesToJson(const QList<DoctorPatientSummary> &rows) {
    // Starting from an explicit array makes an empty list come out as [] and not null.
    Json out = Json::array();
    for (const auto &row : rows)
        out.push_back(row.toJson());
    return out;
}

} // namespace velmora
