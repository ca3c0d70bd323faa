// Notifications: every account's own list (read marks, unread count) and the doctor's sender, whose
// sends land in the lists of the patients they reach.
#include "clinic_api.h"
#include "clinic_state.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace velmora {

namespace {

// Formats the wall-clock time with no zone or offset. An invalid QDateTime would come out as an
// empty string, so a time that may be unset needs an isValid() check first, as read_at gets in
// notificationJson.
std::string dateTimeText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Accepts a whole positive decimal number or nothing. from_chars stops at the first foreign
// character, so "12x" parses as 12 and is turned down only because ptr is not at the end. Empty
// text and overflow set ec, and 0 and negatives fail the last test.
std::optional<std::int64_t> parsePathId(std::string_view text) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

HttpResponse methodNotAllowed() {
    return failure(405, "طريقة الطلب غير مدعومة لهذا المسار");
}

// With and without the patient's name, so a client can be seen filling it in or leaving it.
const char *const kTemplates[] = {
    "مرحباً {name}، نذكرك بموعدك في العيادة. نرجو الحضور قبل الموعد بعشر دقائق.",
    "عزيزي {name}، نتمنى لك دوام الصحة. لا تنسَ موعد المراجعة القادم، {name}.",
    "تنبيه: العيادة مغلقة يوم الجمعة. نعتذر عن أي إزعاج.",
    "تم تحديث أوقات الدوام: من السبت إلى الخميس، من 9 صباحاً حتى 5 مساءً.",
};

} // namespace

// Callers set `data` through the returned reference straight away. Do not keep it longer: whether
// it survives a later push_back depends on the container.
Notification &ClinicState::addNotification(std::int64_t userId, std::string type, std::string title,
                                           std::string body, QDateTime createdAt) {
    Notification n;
    // The notification takes the counter's value and then the counter advances, so ids rise in the
    // order notifications are added.
    n.id = m_nextNotificationId++;
    n.userId = userId;
    n.type = std::move(type);
    n.title = std::move(title);
    n.body = std::move(body);
    n.createdAt = std::move(createdAt);
    m_notifications.push_back(std::move(n));
    return m_notifications.back();
}

// Relies on a fresh notification counter, because the read marks below go by id. The literal user
// ids 2 and 3 must match the second and third accounts that ClinicState::seed() adds.
void ClinicState::seedNotifications() {
    const QDateTime now = QDateTime::currentDateTime();
    // The doctor: two read, two unread.
    addNotification(kDoctorId, "system", "مرحباً بك في منصة زان", "تم تفعيل حساب العيادة بنجاح.",
                    now.addDays(-30));
    addNotification(kDoctorId, "appointment_request", "طلب موعد جديد", "لديك طلب موعد جديد بانتظار الموافقة.",
                    now.addDays(-2))
        .data = Json{{"appointment_id", 1}};
    addNotification(kDoctorId, "system", "تحديث جديد متوفر", "يتوفر إصدار جديد من برنامج سطح المكتب.",
                    now.addSecs(-5 * 3600));
    addNotification(kDoctorId, "appointment_request", "طلب موعد جديد", "طلب موعد جديد ليوم غد.",
                    now.addSecs(-40 * 60));
    // Ids 1 and 2 are the doctor's two oldest entries, made 30 and 2 days ago. Each is marked read
    // 600 seconds, ten minutes, after it was created.
    for (Notification &n : m_notifications) {
        if (n.id <= 2) {
            n.read = true;
            n.readAt = n.createdAt.addSecs(600);
        }
    }
    // The secretary: one unread.
    addNotification(2, "system", "تمت إضافتك إلى العيادة", "أصبح بإمكانك إدارة طابور العيادة.",
                    now.addDays(-10));
    // The patient-role account: a reminder, unread.
    addNotification(3, "appointment_reminder", "تذكير بموعد", "موعدك في عيادة الكعبي بعد أربعة أيام.",
                    now.addDays(-1));
}

// Leaves out the owner's id, since an account sees only its own list; notificationsSnapshotJson
// adds it. read_at is null until the notification is read.
Json ClinicState::notificationJson(const Notification &n) const {
    return Json{{"id", n.id},
                {"type", n.type},
                {"title", n.title},
                {"body", n.body},
                {"is_read", n.read},
                {"read_at", n.readAt.isValid() ? Json(dateTimeText(n.readAt)) : Json(nullptr)},
                {"created_at", dateTimeText(n.createdAt)},
                {"data", n.data}};
}

Json ClinicState::notificationsJson(std::int64_t userId) const {
    Json out = Json::array();
    // Newest first comes from walking the list backwards, not from sorting by createdAt, so
    // entries have to be added in time order. An account without notifications gets an empty
    // array, not null.
    for (auto it = m_notifications.rbegin(); it != m_notifications.rend(); ++it) {
        if (it->userId == userId)
            out.push_back(notificationJson(*it));
    }
    return out;
}

// Counted afresh on each call, so there is no stored total to keep in step when read marks change.
int ClinicState::unreadNotifications(std::int64_t userId) const {
    return static_cast<int>(
        std::count_if(m_notifications.begin(), m_notifications.end(),
                      [&](const Notification &n) { return n.userId == userId && !n.read; }));
}

// Both ids must match. Another account's notification therefore looks just like a missing one, and
// the route answers 404 for either.
Notification *ClinicState::notification(std::int64_t userId, std::int64_t id) {
    for (Notification &n : m_notifications) {
        if (n.id == id && n.userId == userId)
            return &n;
    }
    return nullptr;
}

// One timestamp is shared by everything marked in this call. Entries already read keep their
// earlier readAt and are not counted, so a second call in a row returns 0.
int ClinicState::markAllNotificationsRead(std::int64_t userId) {
    int changed = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (Notification &n : m_notifications) {
        if (n.userId == userId && !n.read) {
            n.read = true;
            n.readAt = now;
            ++changed;
        }
    }
    return changed;
}

// False for an unknown id, for staff accounts and for patients of another doctor. It vets the ids
// posted to the send route and picks the recipients of a send to all.
bool ClinicState::isLinkedPatient(std::int64_t id) const {
    const Account *account = accountById(id);
    return account && account->role == "patient" && account->doctorId == kDoctorId;
}

const Appointment *ClinicState::nextAppointment(std::int64_t patientId) const {
    const QDate today = QDate::currentDate();
    const Appointment *best = nullptr;
    for (const Appointment &a : m_appointments) {
        // Only the date is compared with today, so an appointment earlier today still counts as
        // upcoming.
        if (a.patientId != patientId || a.date < today || (a.status != "pending" && a.status != "approved"))
            continue;
        // Times are compared as they are stored; zero-padded text such as "09:30" sorts correctly
        // before "16:00". With equal date and time the first one stored wins, because the
        // comparison is strict.
        if (!best || a.date < best->date || (a.date == best->date && a.time < best->time))
            best = &a;
    }
    return best;
}

Json ClinicState::notificationTargetsJson() const {
    // Counts per patient in one pass, so the loop below need not rescan the list. Only
    // "doctor_message" entries count, the type sendNotification writes; reminders and system
    // notices do not.
    std::unordered_map<std::int64_t, int> sent;
    for (const Notification &n : m_notifications) {
        if (n.type == "doctor_message")
            ++sent[n.userId];
    }
    // Keeps the appointment beside its finished row, so sorting can use the real date instead of
    // reading it back from JSON. The pointers lead into m_appointments, which this const method
    // leaves unchanged.
    struct Upcoming {
        const Appointment *appointment;
        Json row;
    };
    Json linked = Json::array();
    std::vector<Upcoming> upcoming;
    for (const Account &account : m_accounts) {
        if (account.role != "patient" || account.doctorId != kDoctorId)
            continue;
        const Appointment *next = nextAppointment(account.id);
        Json row{
            {"id", account.id},
            {"name", account.name},
            {"phone", account.phone},
            {"appointment_date", next ? Json(next->date.toString(Qt::ISODate).toStdString()) : Json(nullptr)},
            {"appointment_time", next ? Json(next->time) : Json(nullptr)},
            {"sent_notifications_count", sent[account.id]}};
        // The row is copied here before it is moved into `linked` below. In the other order the
        // upcoming list would receive an emptied row.
        if (next)
            upcoming.push_back({next, row});
        linked.push_back(std::move(row));
    }
    // Earliest appointment first. The stable sort leaves patients with the same date and time in
    // account order.
    std::stable_sort(upcoming.begin(), upcoming.end(), [](const Upcoming &a, const Upcoming &b) {
        if (a.appointment->date != b.appointment->date)
            return a.appointment->date < b.appointment->date;
        return a.appointment->time < b.appointment->time;
    });
    Json upcomingRows = Json::array();
    for (Upcoming &u : upcoming)
        upcomingRows.push_back(std::move(u.row));
    Json templates = Json::array();
    for (const char *t : kTemplates)
        templates.push_back(t);
    return Json{{"linked_patients", std::move(linked)},
                {"upcoming_patients", std::move(upcomingRows)},
                {"templates", std::move(templates)}};
}

// Works out the recipients, gives each one a notification, then files the send itself. The patient
// ids are not checked here, so the caller must have validated them. Everyone gets the same text: a
// {name} left in the body is not replaced.
const SentNotification &ClinicState::sendNotification(std::string title, std::string body, bool sendToAll,
                                                      std::vector<std::int64_t> patientIds) {
    SentNotification sent;
    // The id is the list's size plus one, which stays unique only as long as sends are never
    // removed from the list.
    sent.id = static_cast<std::int64_t>(m_sentNotifications.size()) + 1;
    sent.title = std::move(title);
    sent.body = std::move(body);
    sent.sendToAll = sendToAll;
    sent.patientIds = std::move(patientIds);
    sent.sentAt = QDateTime::currentDateTime();
    // A send to all ignores patientIds when choosing recipients but still records them.
    if (sendToAll) {
        for (const Account &account : m_accounts) {
            if (isLinkedPatient(account.id))
                sent.recipients.push_back(account.id);
        }
    } else {
        // Drops repeats while keeping the order asked for: ids 5, 9, 5 give recipients 5, 9, while
        // patientIds keeps all three. Without this a patient listed twice would be notified twice.
        std::set<std::int64_t> seen;
        for (std::int64_t id : sent.patientIds) {
            if (seen.insert(id).second)
                sent.recipients.push_back(id);
        }
    }
    // Has to run before `sent` is moved into the list. The shared sentAt gives every copy the same
    // creation time, and sent_notification_id ties it back to this send.
    for (std::int64_t id : sent.recipients)
        addNotification(id, "doctor_message", sent.title, sent.body, sent.sentAt).data =
            Json{{"sent_notification_id", sent.id}};
    m_sentNotifications.push_back(std::move(sent));
    return m_sentNotifications.back();
}

// Covers all accounts, in stored order rather than newest first. For each send, patient_ids is
// what was requested and recipients is who was reached.
Json ClinicState::notificationsSnapshotJson() const {
    Json all = Json::array();
    for (const Notification &n : m_notifications) {
        Json row = notificationJson(n);
        row["user_id"] = n.userId;
        all.push_back(std::move(row));
    }
    Json sent = Json::array();
    for (const SentNotification &s : m_sentNotifications) {
        sent.push_back(Json{{"id", s.id},
                            {"title", s.title},
                            {"body", s.body},
                            {"send_to_all", s.sendToAll},
                            {"patient_ids", s.patientIds},
                            {"recipients", s.recipients},
                            {"sent_at", dateTimeText(s.sentAt)}});
    }
    return Json{{"all", std::move(all)}, {"sent", std::move(sent)}};
}

// The path is matched before the method, so a known path with the wrong method gets 405 and an
// unknown path gets 404. Every call passes account.id, which keeps a caller within their own list.
HttpResponse ClinicApi::notificationsRoute(std::string_view method,
                                           const std::vector<std::string_view> &segments, Account &account) {
    const size_t n = segments.size();
    if (n == 1)
        return method == "GET" ? success(m_state.notificationsJson(account.id)) : methodNotAllowed();
    if (n == 2 && segments[1] == "unread-count")
        return method == "GET" ? success(Json{{"count", m_state.unreadNotifications(account.id)}})
                               : methodNotAllowed();
    if (n == 2 && segments[1] == "read-all") {
        if (method != "POST")
            return methodNotAllowed();
        const int updated = m_state.markAllNotificationsRead(account.id);
        return success(Json{{"updated", updated}}, "تم تحديد كل الإشعارات كمقروءة");
    }
    if (n == 3 && segments[2] == "read") {
        if (method != "PUT")
            return methodNotAllowed();
        // A malformed id, an unknown id and another account's id all end in the same 404.
        const std::optional<std::int64_t> id = parsePathId(segments[1]);
        Notification *notification = id ? m_state.notification(account.id, *id) : nullptr;
        if (!notification)
            return failure(404, "الإشعار غير موجود");
        // Repeating the PUT is harmless: the first readAt stays, and the caller still gets the
        // success reply.
        if (!notification->read) {
            notification->read = true;
            notification->readAt = QDateTime::currentDateTime();
        }
        return success(m_state.notificationJson(*notification), "تم تحديد الإشعار كمقروء");
    }
    return failure(404, "المورد المطلوب غير موجود");
}

HttpResponse ClinicApi::doctorNotifications(std::string_view method, std::string_view action,
                                            const Json &body) {
    if (action == "targets")
        return method == "GET" ? success(m_state.notificationTargetsJson()) : methodNotAllowed();
    if (action != "send")
        return failure(404, "المورد المطلوب غير موجود");
    if (method != "POST")
        return methodNotAllowed();

    ValidationErrors errors;
    const std::string title = trimmedText(body, "title");
    const std::string text = trimmedText(body, "body");
    if (title.empty())
        errors.add("title", "عنوان الإشعار مطلوب");
    if (text.empty())
        errors.add("body", "نص الإشعار مطلوب");
    // Only a JSON true counts. A missing value, the string "true" or the number 1 means false,
    // without a validation error.
    const auto all = body.find("send_to_all");
    const bool sendToAll = all != body.end() && all->is_boolean() && all->get<bool>();
    std::vector<std::int64_t> ids;
    const auto list = body.find("patient_ids");
    // The list is checked even when send_to_all is true, and an explicit null is rejected because
    // it is not an array.
    if (list != body.end() && !list->is_array()) {
        errors.add("patient_ids", "قائمة المرضى غير صالحة");
    } else if (list != body.end()) {
        for (size_t i = 0; i < list->size(); ++i) {
            const Json &id = (*list)[i];
            // The type test must come first, because get() throws on a string. The error key
            // carries the position: in 4, 5, 999 with only 999 unlinked, it is "patient_ids.2".
            // Checking stops at the first bad entry.
            if (!id.is_number_integer() || !m_state.isLinkedPatient(id.get<std::int64_t>())) {
                errors.add("patient_ids." + std::to_string(i), "المريض غير مرتبط بالعيادة");
                break;
            }
            ids.push_back(id.get<std::int64_t>());
        }
    }
    // Added only when nothing else is wrong, so a bad list is not reported a second time as an
    // empty one.
    if (!sendToAll && ids.empty() && errors.empty())
        errors.add("patient_ids", "اختر مريضاً واحداً على الأقل");
    // Nothing has been stored up to this point, so a rejected request leaves no trace in the
    // state.
    if (!errors.empty())
        return errors.response();

    // sent_count is taken after repeats are dropped, so it can be smaller than the posted list. It
    // is 0 for a send to all when the clinic has no linked patients.
    const SentNotification &sent = m_state.sendNotification(title, text, sendToAll, std::move(ids));
    return success(Json{{"id", sent.id}, {"sent_count", sent.recipients.size()}}, "تم إرسال الإشعار");
}

} // namespace velmora
