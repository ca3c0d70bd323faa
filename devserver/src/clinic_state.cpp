/*
 * Keeps a one-doctor clinic in memory (accounts, queue, appointments, prescriptions, login tokens)
 * and turns it into the JSON a client reads. Writers such as createPatient and enqueueOn append
 * records and hand out ids, while the functions ending in Json only read. Phone numbers and tokens
 * are looked up through side maps that hold account ids, and an id leads to its account by
 * position in m_accounts. Per-patient counts are not stored: activityByPatient works them out
 * afresh for the patient list and the detail view. reset() must run before anything else, which
 * the constructor sees to, because it fills the state with seed data.
 */
#include "clinic_state.h"

#include <QRandomGenerator>

#include <algorithm>

namespace velmora {

namespace {

// Laravel-style local timestamps; the client shows them as they come.
std::string dateTimeText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// ISO form without a time part, for example 2024-05-03.
std::string dateText(const QDate &date) {
    return date.toString(Qt::ISODate).toStdString();
}

// An invalid QDateTime would format as an empty string, so steps that have not happened yet, such
// as a call or an exam, are sent as null instead.
Json timeOrNull(const QDateTime &time) {
    return time.isValid() ? Json(dateTimeText(time)) : Json(nullptr);
}

// Only a missing value becomes null; text that is present but empty stays an empty string.
Json textOrNull(const std::optional<std::string> &text) {
    return text ? Json(*text) : Json(nullptr);
}

// Active means the patient still has to be dealt with today. The other statuses that have a label
// (done, referred, left) end the workflow, and this split decides which patient list a person
// appears in.
bool isActiveStatus(std::string_view status) {
    return status == "waiting" || status == "called" || status == "in_exam";
}

// Returns two hex digits per byte, high half first, so the byte 167 (0xA7) becomes "a7". Values
// come from the system generator because the result serves as a login token.
std::string randomHex(int bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<size_t>(bytes) * 2);
    for (int i = 0; i < bytes; ++i) {
        const quint32 byte = QRandomGenerator::system()->bounded(256u);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

} // namespace

// Running totals for one patient, filled by activityByPatient in a single pass over the
// collections. A default instance stands for a patient with no activity.
struct ClinicState::Activity {
    int appointments = 0;
    int queueEntries = 0;
    int prescriptions = 0;
    int visits = 0;
    QDateTime lastInteraction;
    // Points into m_queue, so an Activity must not be kept after the queue has been cleared or
    // rearranged. Null means no entry for today.
    const QueueEntry *today = nullptr;

    // Keeps the latest time seen. Unset times are ignored, so callers can pass every timestamp of
    // a record without checking it first.
    void touch(const QDateTime &time) {
        if (time.isValid() && (!lastInteraction.isValid() || time > lastInteraction))
            lastInteraction = time;
    }
};

// The count is stored before reset() runs because reset() passes it to seed(); keeping it in a
// member lets a later reset build the same number of patients.
ClinicState::ClinicState(int generatedPatients) : m_generatedPatients(generatedPatients) {
    reset();
}

// Returns the whole state to its starting point. Tokens go too, so every signed-in client has to
// log in again, and pointers or references to old records must not be used afterwards.
void ClinicState::reset() {
    m_accounts.clear();
    m_queue.clear();
    m_appointments.clear();
    m_prescriptions.clear();
    m_notifications.clear();
    m_sentNotifications.clear();
    m_nextNotificationId = 1;
    m_tokens.clear();
    m_phones.clear();
    m_nextMedicalId = 101;
    m_nextQueueId = 1;
    m_nextAppointmentId = 1;
    m_nextPrescriptionId = 1;
    // Data set from outside is dropped as well: the manifest becomes null and the announcements an
    // empty object.
    manifest = nullptr;
    announcements = Json::object();
    // Saturday to Thursday; Friday is left out, so the client's own default for it applies.
    m_clinic = ClinicProfile{};
    m_clinic.address = "بغداد - المنصور، شارع 14 رمضان";
    m_clinic.phone = "07801234567";
    for (const char *day : {"sat", "sun", "mon", "tue", "wed", "thu"})
        m_clinic.workingHours[day] = Json{{"enabled", true}, {"start", "09:00"}, {"end", "17:00"}};
    // Replaces the entry the loop has just written, so Thursday ends at 13:30 instead of 17:00. It
    // has to stay after the loop.
    m_clinic.workingHours["thu"] = Json{{"enabled", true}, {"start", "09:00"}, {"end", "13:30"}};
    // Seeding comes last, since the clears and counter resets above would wipe out or renumber
    // whatever it adds.
    seed(m_generatedPatients);
    seedNotifications();
}

// The id is the position plus one: with 4 accounts stored, the next gets id 5 and sits at index 4.
// accountById depends on this, so accounts must not be erased singly or reordered; a removed one
// stays in place with its flag set.
Account &ClinicState::addAccount(Account account) {
    account.id = static_cast<std::int64_t>(m_accounts.size()) + 1;
    // The phone and id are read before the account is moved from. Phones should be unique, because
    // a second account with the same number takes over the index entry and the first can no longer
    // be found by phone.
    m_phones[account.phone] = account.id;
    m_accounts.push_back(std::move(account));
    return m_accounts.back();
}

// The account is tied to the clinic's doctor and filed through addAccount, which makes it
// reachable by phone at once. The name and phone are stored as given.
Account &ClinicState::createSecretary(std::string name, std::string phone, std::string password) {
    Account account;
    account.role = "secretary";
    account.name = std::move(name);
    account.phone = std::move(phone);
    account.password = std::move(password);
    account.doctorId = kDoctorId;
    account.createdAt = QDateTime::currentDateTime();
    return addAccount(std::move(account));
}

// A secretary needs both an active account and an active link to the doctor; for other roles the
// link flag is ignored. Removal overrides everything else.
bool ClinicState::mayWork(const Account &account) {
    return account.isActive && !account.removed && (account.role != "secretary" || account.linkActive);
}

Json ClinicState::secretaryJson(const Account &secretary) const {
    return Json{{"id", secretary.id},
                {"name", secretary.name},
                {"phone", secretary.phone},
                {"user_active", secretary.isActive},
                {"link_active", secretary.linkActive},
                {"created_at", timeOrNull(secretary.createdAt)}};
}

// Removed secretaries are left out, but disabled or unlinked ones stay in the list with their
// flags, so they can still be shown and switched back on.
Json ClinicState::secretariesJson() const {
    Json out = Json::array();
    for (const Account &account : m_accounts) {
        if (account.role == "secretary" && !account.removed && account.doctorId == kDoctorId)
            out.push_back(secretaryJson(account));
    }
    return out;
}

Account *ClinicState::accountById(std::int64_t id) {
    // Ids start at 1, so 0, negative numbers and ids past the last account give null. With 5
    // accounts, id 5 reads index 4 and id 6 is refused.
    if (id < 1 || id > static_cast<std::int64_t>(m_accounts.size()))
        return nullptr;
    return &m_accounts[static_cast<size_t>(id - 1)];
}

const Account *ClinicState::accountById(std::int64_t id) const {
    if (id < 1 || id > static_cast<std::int64_t>(m_accounts.size()))
        return nullptr;
    return &m_accounts[static_cast<size_t>(id - 1)];
}

// The match is on exact text, so the phone must be written the same way as when the account was
// stored.
Account *ClinicState::accountByPhone(std::string_view phone) {
    const auto it = m_phones.find(std::string(phone));
    return it == m_phones.end() ? nullptr : accountById(it->second);
}

// The map holds an id instead of a pointer, so a token keeps working when the account's details
// change. Whether that account may still work is a separate question, answered by mayWork.
Account *ClinicState::accountByToken(const std::string &token) {
    const auto it = m_tokens.find(token);
    return it == m_tokens.end() ? nullptr : accountById(it->second);
}

// Ids are shared by all roles, so a valid id that belongs to the doctor or a secretary gives null
// here.
Account *ClinicState::patientById(std::int64_t id) {
    Account *account = accountById(id);
    return account && account->role == "patient" && account->doctorId == kDoctorId ? account : nullptr;
}

// 32 random bytes make a token of 64 characters. Earlier tokens of the same account remain valid,
// which allows several sessions side by side.
std::string ClinicState::issueToken(const Account &account) {
    std::string token = randomHex(32);
    m_tokens[token] = account.id;
    return token;
}

// Ends only the session with this token; an unknown token changes nothing.
void ClinicState::revokeToken(const std::string &token) {
    m_tokens.erase(token);
}

void ClinicState::updateProfile(Account &account, std::string name, std::string phone,
                                std::optional<std::string> email) {
    // The old number has to leave the index before account.phone is overwritten, or it would go on
    // leading to this account. If the number is unchanged, it is simply removed and added again
    // below.
    m_phones.erase(account.phone);
    account.name = std::move(name);
    account.phone = std::move(phone);
    account.email = std::move(email);
    // Uses account.phone because the parameter has been moved from. The caller must make sure the
    // new number is free, as an entry belonging to another account would be replaced.
    m_phones[account.phone] = account.id;
}

Account &ClinicState::createPatient(NewPatient patient) {
    Account account;
    account.role = "patient";
    account.name = std::move(patient.name);
    account.phone = std::move(patient.phone);
    account.email = std::move(patient.email);
    account.password = std::move(patient.password);
    account.doctorId = kDoctorId;
    account.medical = std::move(patient.medical);
    // Medical records have their own id sequence, separate from account ids, and any id the caller
    // supplied is replaced.
    account.medical->id = m_nextMedicalId++;
    account.createdAt = QDateTime::currentDateTime();
    return addAccount(std::move(account));
}

QueueEntry &ClinicState::enqueueToday(std::int64_t patientId, std::string source) {
    return enqueueOn(QDate::currentDate(), patientId, std::move(source));
}

Appointment *ClinicState::appointmentById(std::int64_t id) {
    const auto it = std::find_if(m_appointments.begin(), m_appointments.end(),
                                 [id](const Appointment &a) { return a.id == id; });
    return it == m_appointments.end() ? nullptr : &*it;
}

// Queue numbers start again at 1 each date, while entry ids run on across all dates. The next
// number is the highest used that day plus one, so with 1, 2 and 5 present the new entry gets 6
// and gaps are not filled.
QueueEntry &ClinicState::enqueueOn(QDate date, std::int64_t patientId, std::string source) {
    int number = 0;
    for (const QueueEntry &entry : m_queue) {
        if (entry.date == date)
            number = std::max(number, entry.number);
    }
    QueueEntry entry;
    entry.id = m_nextQueueId++;
    entry.patientId = patientId;
    entry.date = date;
    entry.number = number + 1;
    entry.status = "waiting";
    entry.source = std::move(source);
    entry.createdAt = QDateTime::currentDateTime();
    m_queue.push_back(std::move(entry));
    return m_queue.back();
}

QueueEntry *ClinicState::queueEntry(std::int64_t id) {
    const auto it =
        std::find_if(m_queue.begin(), m_queue.end(), [id](const QueueEntry &e) { return e.id == id; });
    return it == m_queue.end() ? nullptr : &*it;
}

// patientId may be empty for a prescription written for a name alone. Such a prescription is
// stored and appears in the snapshot, but counts towards no patient's totals.
Prescription &ClinicState::addPrescription(std::optional<std::int64_t> patientId, std::string patientName,
                                           std::int64_t authorId, Json body) {
    Prescription prescription;
    prescription.id = m_nextPrescriptionId++;
    prescription.patientId = patientId;
    prescription.patientName = std::move(patientName);
    prescription.authorId = authorId;
    prescription.body = std::move(body);
    prescription.createdAt = QDateTime::currentDateTime();
    m_prescriptions.push_back(std::move(prescription));
    return m_prescriptions.back();
}

// The comparison is exact, including letter case and spaces. Several patients can share a name, so
// the caller has to handle none, one or many results.
std::vector<const Account *> ClinicState::patientsNamed(std::string_view name) const {
    std::vector<const Account *> out;
    for (const Account &account : m_accounts) {
        if (account.role == "patient" && account.doctorId == kDoctorId && account.name == name)
            out.push_back(&account);
    }
    return out;
}

std::string ClinicState::queueStatusLabel(std::string_view status) {
    if (status == "waiting")
        return "في الانتظار";
    if (status == "called")
        return "تم النداء";
    if (status == "in_exam")
        return "داخل الفحص";
    if (status == "done")
        return "مكتمل";
    if (status == "referred")
        return "محوّل";
    if (status == "left")
        return "غادر";
    // A status without a label is shown as it is, so the client never gets an empty label for a
    // non-empty status.
    return std::string(status);
}

std::string ClinicState::generatePassword() {
    // No look-alike characters: the secretary reads it out to the patient.
    static constexpr char alphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(
            alphabet[QRandomGenerator::system()->bounded(static_cast<quint32>(sizeof alphabet - 1))]);
    return out;
}

// One pass over each collection gathers the totals for all patients, which spares the list view a
// full scan per patient. Patients with no records have no key in the map, so lookups must handle a
// miss.
std::unordered_map<std::int64_t, ClinicState::Activity> ClinicState::activityByPatient() const {
    const QDate today = QDate::currentDate();
    std::unordered_map<std::int64_t, Activity> out;
    for (const Appointment &appointment : m_appointments) {
        Activity &activity = out[appointment.patientId];
        ++activity.appointments;
        // What counts as an interaction is when the appointment was made, not the date it is for;
        // a booking for next month does not push the patient's last contact into the future.
        activity.touch(appointment.createdAt);
    }
    for (const Prescription &prescription : m_prescriptions) {
        if (!prescription.patientId)
            continue;
        Activity &activity = out[*prescription.patientId];
        ++activity.prescriptions;
        activity.touch(prescription.createdAt);
    }
    for (const QueueEntry &entry : m_queue) {
        Activity &activity = out[entry.patientId];
        ++activity.queueEntries;
        // Every queue entry is counted, but only a finished one is a visit. Three entries with the
        // statuses done, left and waiting give queueEntries 3 and visits 1.
        if (entry.status == "done")
            ++activity.visits;
        for (const QDateTime &time : {entry.createdAt, entry.calledAt, entry.examStartedAt, entry.finishedAt})
            activity.touch(time);
        // A patient can be queued more than once in a day. The highest id is the newest entry, and
        // that one speaks for the patient's status today.
        if (entry.date == today && (!activity.today || entry.id > activity.today->id))
            activity.today = &entry;
    }
    return out;
}

Json ClinicState::medicalJson(const MedicalRecord &medical) const {
    return Json{{"id", medical.id},
                {"date_of_birth", textOrNull(medical.dateOfBirth)},
                {"gender", textOrNull(medical.gender)},
                {"blood_type", textOrNull(medical.bloodType)},
                {"allergies", textOrNull(medical.allergies)},
                {"chronic_diseases", textOrNull(medical.chronicDiseases)},
                {"emergency_contact", textOrNull(medical.emergencyContact)},
                {"emergency_phone", textOrNull(medical.emergencyPhone)}};
}

Json ClinicState::userJson(const Account &account) const {
    Json user{{"id", account.id},
              {"name", account.name},
              {"phone", account.phone},
              {"email", textOrNull(account.email)},
              {"role", account.role},
              {"avatar_url", textOrNull(account.avatarUrl)},
              {"is_active", account.isActive}};
    if (account.role == "doctor" || account.role == "secretary") {
        // A secretary sees the clinic through her doctor's block.
        const Account &doctor = m_accounts.front();
        user["doctor"] = Json{{"id", kDoctorId},
                              {"name", doctor.name},
                              {"clinic_name", "عيادة الكعبي التخصصية"},
                              {"specialty", "طب الباطنية"}};
    }
    // The block holds only the medical record and is left out altogether, not sent as null, for
    // accounts without one.
    if (account.medical)
        user["patient"] = medicalJson(*account.medical);
    return user;
}

Json ClinicState::profileJson(const Account &account) const {
    Json profile{{"id", account.id},
                 {"name", account.name},
                 {"phone", account.phone},
                 {"email", textOrNull(account.email)},
                 {"avatar_url", textOrNull(account.avatarUrl)},
                 {"is_active", account.isActive}};
    if (account.medical)
        profile["patient"] = medicalJson(*account.medical);
    return profile;
}

Json ClinicState::queueRowJson(const QueueEntry &entry) const {
    Json patient = nullptr;
    // The lookup accepts any role. If the id matches no account, the row is still sent, with
    // patient set to null.
    if (const Account *account = accountById(entry.patientId)) {
        patient = Json{
            {"id", account->id},
            {"name", account->name},
            {"phone", account->phone},
            {"avatar_url", textOrNull(account->avatarUrl)},
            {"gender", account->medical ? textOrNull(account->medical->gender) : Json(nullptr)},
            {"date_of_birth", account->medical ? textOrNull(account->medical->dateOfBirth) : Json(nullptr)}};
    }
    return Json{{"id", entry.id},
                {"queue_number", entry.number},
                {"queue_date", dateText(entry.date)},
                {"status", entry.status},
                {"status_label", queueStatusLabel(entry.status)},
                {"source", entry.source},
                {"patient_id", entry.patientId},
                {"patient", std::move(patient)},
                {"created_at", timeOrNull(entry.createdAt)},
                {"called_at", timeOrNull(entry.calledAt)},
                {"exam_started_at", timeOrNull(entry.examStartedAt)},
                {"finished_at", timeOrNull(entry.finishedAt)}};
}

Json ClinicState::todayQueueJson() const {
    const QDate today = QDate::currentDate();
    std::vector<const QueueEntry *> rows;
    for (const QueueEntry &entry : m_queue) {
        if (entry.date == today)
            rows.push_back(&entry);
    }
    // Sorted by queue number, the order in which patients took their places, whatever the order in
    // m_queue.
    std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->number < b->number; });
    Json out = Json::array();
    for (const QueueEntry *entry : rows)
        out.push_back(queueRowJson(*entry));
    return out;
}

// activity may be null for a patient with no records; the shared empty instance then gives zero
// counts and no entry for today.
Json ClinicState::summaryJson(const Account &patient, const Activity *activity) const {
    static const Activity none;
    const Activity &a = activity ? *activity : none;
    Json row{{"id", patient.id},
             {"name", patient.name},
             {"phone", patient.phone},
             {"email", textOrNull(patient.email)},
             {"avatar_url", textOrNull(patient.avatarUrl)},
             {"appointments_count", a.appointments},
             {"queue_entries_count", a.queueEntries},
             {"prescriptions_count", a.prescriptions},
             {"visits_count", a.visits}};
    // A patient who has never interacted is dated by registration. This field stops at minutes, so
    // 14:07:52 is sent as 14:07, unlike the other timestamps.
    const QDateTime last = a.lastInteraction.isValid() ? a.lastInteraction : patient.createdAt;
    row["last_interaction_at"] = last.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    if (a.today) {
        row["queue_status_today"] = a.today->status;
        row["queue_id_today"] = a.today->id;
        row["queue_number_today"] = a.today->number;
        row["workflow_label"] = queueStatusLabel(a.today->status);
    } else {
        row["queue_status_today"] = nullptr;
        row["queue_id_today"] = nullptr;
        row["queue_number_today"] = nullptr;
        row["workflow_label"] = nullptr;
    }
    // A patient whose entry today is done keeps the queue fields above but gets false here, which
    // agrees with the scope filter in patientListJson.
    row["in_active_workflow"] = a.today && isActiveStatus(a.today->status);
    if (patient.medical)
        row["patient"] = medicalJson(*patient.medical);
    return row;
}

// The scope "archive" lists patients not in today's active workflow and "all" lists everybody; any
// other value lists only the active ones. An empty query matches everyone.
Json ClinicState::patientListJson(std::string_view scope, std::string_view query) const {
    const auto activities = activityByPatient();
    // Names are compared after case folding, so capitals in the query make no difference. Phones
    // are compared as raw bytes, which is why the query is kept in two forms.
    const QString needle =
        QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).toCaseFolded();
    const QByteArray phoneNeedle(query.data(), static_cast<qsizetype>(query.size()));

    struct Row {
        const Account *patient;
        const Activity *activity;
        qint64 lastMs; // sort key; comparing local QDateTimes directly is slow on long lists
    };
    std::vector<Row> rows;
    for (const Account &account : m_accounts) {
        if (account.role != "patient" || account.doctorId != kDoctorId)
            continue;
        const auto it = activities.find(account.id);
        // Points into the activities map, which therefore has to outlive the rows and stay
        // unchanged until the JSON is built.
        const Activity *activity = it == activities.end() ? nullptr : &it->second;
        const bool active = activity && activity->today && isActiveStatus(activity->today->status);
        // Someone with status done today is not active, so "archive" and "all" keep the row and
        // the default scope drops it. With status called, "archive" drops it and the other two
        // keep it.
        if ((scope == "archive" && active) || (scope != "archive" && scope != "all" && !active))
            continue;
        // A row is dropped only when both tests fail, so part of a phone number or part of a name
        // is enough to match.
        if (!needle.isEmpty() && !QByteArray::fromStdString(account.phone).contains(phoneNeedle) &&
            !QString::fromStdString(account.name).toCaseFolded().contains(needle))
            continue;
        const QDateTime last =
            activity && activity->lastInteraction.isValid() ? activity->lastInteraction : account.createdAt;
        rows.push_back({&account, activity, last.toMSecsSinceEpoch()});
    }

    if (scope == "archive" || scope == "all") {
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            // Latest interaction first. Equal times are settled by the higher id, which keeps the
            // order the same from one request to the next.
            return a.lastMs != b.lastMs ? a.lastMs > b.lastMs : a.patient->id > b.patient->id;
        });
    } else {
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            // Both pointers are set here because the filter let only active rows through, and
            // active requires an entry for today. Loosening the filter for this scope would break
            // this sort.
            return a.activity->today->number < b.activity->today->number;
        });
    }

    Json out = Json::array();
    for (const Row &row : rows)
        out.push_back(summaryJson(*row.patient, row.activity));
    return out;
}

Json ClinicState::appointmentJson(const Appointment &appointment) const {
    Json patient = nullptr;
    if (const Account *account = accountById(appointment.patientId))
        patient = Json{{"id", account->id}, {"name", account->name}, {"phone", account->phone}};
    return Json{{"id", appointment.id},
                {"patient_id", appointment.patientId},
                {"doctor_id", kDoctorId},
                {"appointment_date", dateText(appointment.date)},
                {"appointment_time", appointment.time},
                {"status", appointment.status},
                {"reason", textOrNull(appointment.reason)},
                {"patient", std::move(patient)},
                {"created_at", timeOrNull(appointment.createdAt)}};
}

Json ClinicState::patientDetailJson(const Account &patient) const {
    std::vector<const Appointment *> appointments;
    for (const Appointment &appointment : m_appointments) {
        if (appointment.patientId == patient.id)
            appointments.push_back(&appointment);
    }
    // Newest first by date, then by time within a day, so the first five form the recent list.
    std::sort(appointments.begin(), appointments.end(),
              [](auto *a, auto *b) { return a->date != b->date ? a->date > b->date : a->time > b->time; });

    const auto activities = activityByPatient();
    const auto it = activities.find(patient.id);
    static const Activity none;
    const Activity &activity = it == activities.end() ? none : it->second;

    Json recentAppointments = Json::array();
    for (size_t i = 0; i < appointments.size() && i < 5; ++i) {
        const Appointment &a = *appointments[i];
        recentAppointments.push_back(Json{{"id", a.id},
                                          {"appointment_date", dateText(a.date)},
                                          {"appointment_time", a.time},
                                          {"status", a.status},
                                          {"reason", textOrNull(a.reason)}});
    }

    Json recentPrescriptions = Json::array();
    // addPrescription appends, so walking backwards meets the latest additions first and can stop
    // at five matches without sorting.
    for (auto p = m_prescriptions.rbegin(); p != m_prescriptions.rend() && recentPrescriptions.size() < 5;
         ++p) {
        // An empty patientId is unequal to any id, so prescriptions written for a name alone are
        // skipped too.
        if (p->patientId != patient.id)
            continue;
        // Keys the body lacks come out as null, but the body itself has to be a JSON object for
        // value() to work.
        recentPrescriptions.push_back(
            Json{{"id", p->id},
                 {"created_at", dateTimeText(p->createdAt)},
                 {"diagnosis", p->body.value("diagnosis", Json(nullptr))},
                 {"medications_text", p->body.value("medications_text", Json(nullptr))}});
    }

    // The counts cover the patient's whole history, not just the five rows listed: with 12
    // appointments, the list has 5 and appointments_count says 12.
    Json detail{{"profile", profileJson(patient)},
                {"recent_appointments", std::move(recentAppointments)},
                {"recent_prescriptions", std::move(recentPrescriptions)},
                {"appointments_count", activity.appointments},
                {"prescriptions_count", activity.prescriptions},
                {"visits_count", activity.visits}};
    if (activity.today) {
        detail["today_queue"] = Json{{"id", activity.today->id},
                                     {"status", activity.today->status},
                                     {"queue_number", activity.today->number},
                                     {"status_label", queueStatusLabel(activity.today->status)}};
    } else {
        detail["today_queue"] = nullptr;
    }
    return detail;
}

// Without a patientId every appointment is returned, which is how snapshotJson calls it.
Json ClinicState::appointmentsJson(std::optional<std::int64_t> patientId) const {
    std::vector<const Appointment *> rows;
    for (const Appointment &appointment : m_appointments) {
        if (!patientId || appointment.patientId == *patientId)
            rows.push_back(&appointment);
    }
    std::sort(rows.begin(), rows.end(),
              [](auto *a, auto *b) { return a->date != b->date ? a->date > b->date : a->time > b->time; });
    Json out = Json::array();
    for (const Appointment *appointment : rows)
        out.push_back(appointmentJson(*appointment));
    return out;
}

Json ClinicState::queueStatsJson() const {
    const QDate today = QDate::currentDate();
    // All keys start at zero, so the client finds each status even on a day with an empty queue.
    Json stats{{"total", 0}, {"waiting", 0},  {"called", 0}, {"in_exam", 0},
               {"done", 0},  {"referred", 0}, {"left", 0}};
    for (const QueueEntry &entry : m_queue) {
        if (entry.date != today)
            continue;
        stats["total"] = stats["total"].get<int>() + 1;
        // The check stops an unlisted status from adding a key of its own. Such an entry still
        // counts in the total, so the total can be larger than the sum of the statuses.
        if (stats.contains(entry.status))
            stats[entry.status] = stats[entry.status].get<int>() + 1;
    }
    return stats;
}

Json ClinicState::dashboardJson() const {
    const QDate today = QDate::currentDate();
    int todayScheduled = 0, pendingApproval = 0, approvedUpcoming = 0, finishedToday = 0, patients = 0;
    for (const Appointment &a : m_appointments) {
        // The three counters overlap: an approved appointment for today raises both todayScheduled
        // and approvedUpcoming. Past dates count in none of them, and a cancelled one is left out
        // even today.
        if (a.date == today && a.status != "cancelled")
            ++todayScheduled;
        if (a.status == "pending" && a.date >= today)
            ++pendingApproval;
        if (a.status == "approved" && a.date >= today)
            ++approvedUpcoming;
    }
    for (const QueueEntry &entry : m_queue) {
        if (entry.date == today && entry.status == "done")
            ++finishedToday;
    }
    for (const Account &account : m_accounts) {
        if (account.role == "patient")
            ++patients;
    }
    // Some figures are sent under two names, both fed from the same counter, while the rating and
    // the number of doctors are fixed values.
    return Json{{"today_scheduled", todayScheduled},
                {"pending_approval", pendingApproval},
                {"approved_upcoming", approvedUpcoming},
                {"finished_today", finishedToday},
                {"today_appointments", todayScheduled},
                {"patients_count", patients},
                {"rating", 4.7},
                {"total_system_patients", patients},
                {"total_subscribed_doctors", 1}};
}

Json ClinicState::doctorProfileJson() const {
    const Account *doctor = accountById(kDoctorId);
    return Json{{"id", kDoctorId},
                {"name", doctor ? doctor->name : std::string()},
                {"specialization", "طب عام"},
                {"is_available", m_clinic.available},
                {"clinic_address", m_clinic.address},
                {"clinic_phone", m_clinic.phone},
                {"appointment_duration", m_clinic.appointmentDuration},
                {"working_hours", m_clinic.workingHours}};
}

// Dumps the state across all dates and accounts, without the day, scope and size limits of the
// client views. Account rows carry the result of mayWork but not the password.
Json ClinicState::snapshotJson() const {
    Json patients = Json::array();
    Json accounts = Json::array();
    for (const Account &account : m_accounts) {
        accounts.push_back(Json{{"id", account.id},
                                {"role", account.role},
                                {"phone", account.phone},
                                {"name", account.name},
                                {"may_work", mayWork(account)}});
        if (account.role == "patient") {
            // Patients appear twice, once in the short accounts list and once here with their full
            // profile. The creation time is added because profileJson leaves it out.
            Json profile = profileJson(account);
            profile["created_at"] = dateTimeText(account.createdAt);
            patients.push_back(std::move(profile));
        }
    }
    Json queue = Json::array();
    for (const QueueEntry &entry : m_queue)
        queue.push_back(queueRowJson(entry));
    Json prescriptions = Json::array();
    for (const Prescription &p : m_prescriptions) {
        prescriptions.push_back(Json{{"id", p.id},
                                     {"patient_user_id", p.patientId ? Json(*p.patientId) : Json(nullptr)},
                                     {"patient_name", p.patientName},
                                     {"author_id", p.authorId},
                                     {"body", p.body},
                                     {"created_at", dateTimeText(p.createdAt)}});
    }
    return Json{{"patients", std::move(patients)},
                {"prescriptions", std::move(prescriptions)},
                {"queue", std::move(queue)},
                {"appointments", appointmentsJson()},
                {"doctor_profile", doctorProfileJson()},
                {"accounts", std::move(accounts)},
                {"notifications", notificationsSnapshotJson()}};
}

} // namespace velmora
