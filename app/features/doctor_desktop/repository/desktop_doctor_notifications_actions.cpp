/*
 * Reads who can receive a doctor's notification, holds the current choice of recipients and posts
 * the message. loadTargets fetches the answer and fromBody turns it into lists, which the caller
 * hands to setTargets; the tab and the search then decide what shownPatients returns. A send
 * begins with sendError, because sendBody and send check nothing themselves. sentText counts the
 * current selection, so it has to be read before the selection is cleared.
 */
#include "desktop_doctor_notifications_actions.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/utils/async.h"

#include <QDebug>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Tolerant by design of the checks: anything but an array gives an empty list, and an element that
// is not an object is dropped, so one bad row does not cost the others. The server's order is
// kept.
QList<DoctorPatientTarget> readTargets(const Json &list) {
    QList<DoctorPatientTarget> out;
    if (!list.is_array())
        return out;
    for (const Json &element : list) {
        if (element.is_object())
            out.append(DoctorPatientTarget::fromJson(element));
    }
    return out;
}

// QString counts UTF-16 units, and a character such as an emoji takes two. Cutting after one unit
// would leave half a pair, which cannot be drawn. Empty text gives empty text.
QString firstCodePoint(const QString &text) {
    return text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? text.left(2)
                                                                                          : text.left(1);
}

} // namespace

DoctorPatientTarget DoctorPatientTarget::fromJson(const Json &json) {
    DoctorPatientTarget t;
    // A missing or unreadable number becomes 0 here and in the count below; the patient stays in
    // the list either way.
    t.id = jsonIntOrNumericText(jsonAt(json, "id")).value_or(0);
    t.name = jsonText(json, "name");
    t.phone = jsonText(json, "phone");
    t.appointmentDate = jsonText(json, "appointment_date");
    t.appointmentTime = jsonText(json, "appointment_time");
    t.sentNotificationsCount = jsonIntOrNumericText(jsonAt(json, "sent_notifications_count")).value_or(0);
    return t;
}

bool DoctorPatientTarget::hasAppointment() const {
    return !appointmentDate.trimmed().isEmpty() || !appointmentTime.trimmed().isEmpty();
}

QString DoctorPatientTarget::secondaryLine() const {
    if (hasAppointment()) {
        // The dash holds the place of a missing date, so a time of 10:30 alone reads "- 10:30"
        // after the label. Blank text counts as missing, as in hasAppointment.
        const QString date = appointmentDate.trimmed().isEmpty() ? u"-"_s : appointmentDate;
        const QString time = appointmentTime.trimmed().isEmpty() ? QString() : appointmentTime;
        return u"الموعد: "_s + date + u' ' + time;
    }
    if (!phone.trimmed().isEmpty())
        return u"الهاتف: "_s + phone;
    return u"بدون موعد قريب"_s;
}

DoctorNotificationTargets DoctorNotificationTargets::fromBody(const Json &body) {
    DoctorNotificationTargets out;
    const Json &data = jsonAt(body, "data");
    if (!data.is_object())
        return out;
    out.linkedPatients = readTargets(jsonAt(data, "linked_patients"));
    out.upcomingPatients = readTargets(jsonAt(data, "upcoming_patients"));
    if (const Json &templates = jsonAt(data, "templates"); templates.is_array()) {
        for (const Json &t : templates)
            out.templates.append(jsonTextForm(t));
    }
    return out;
}

const QList<DoctorPatientTarget> &DesktopDoctorNotificationsState::tabPatients() const {
    return m_tab == kLinkedTab ? m_targets.linkedPatients : m_targets.upcomingPatients;
}

QList<DoctorPatientTarget> DesktopDoctorNotificationsState::shownPatients() const {
    const QList<DoctorPatientTarget> &all = tabPatients();
    // The search is compared as typed, without trimming, so a space in it has to occur in the name
    // or phone too.
    if (m_search.isEmpty())
        return all;
    const QString needle = m_search.toLower();
    QList<DoctorPatientTarget> out;
    for (const DoctorPatientTarget &p : all) {
        if (p.name.toLower().contains(needle) || p.phone.toLower().contains(needle))
            out.append(p);
    }
    return out;
}

void DesktopDoctorNotificationsState::setSendToAll(bool on) {
    m_sendToAll = on;
    // The cleared choice is not kept anywhere: switching this off again starts from an empty
    // selection.
    if (on)
        m_selected.clear();
}

bool DesktopDoctorNotificationsState::toggle(std::int64_t id) {
    if (m_sendToAll)
        return false;
    // removeOne reports whether the id was there, so one call decides between removing and adding.
    // It also keeps each id at most once in the list, which templateBody and sentText rely on when
    // they count.
    if (!m_selected.removeOne(id))
        m_selected.append(id);
    return true;
}

QString DesktopDoctorNotificationsState::templateBody(const QString &templateText) const {
    if (m_selected.size() != 1)
        return templateText;
    // The name is looked up among the linked patients whichever tab is open. An id that is not
    // found there falls through to the unchanged template.
    for (const DoctorPatientTarget &p : m_targets.linkedPatients) {
        if (p.id == m_selected.first()) {
            QString filled = templateText;
            return filled.replace(u"{name}"_s, p.name);
        }
    }
    return templateText;
}

std::optional<QString> DesktopDoctorNotificationsState::sendError(const QString &title,
                                                                  const QString &body) const {
    // The texts are checked before the recipients, so a form lacking both reports the missing text
    // first.
    if (title.trimmed().isEmpty() || body.trimmed().isEmpty())
        return u"يرجى إدخال عنوان ونص الإشعار"_s;
    if (!m_sendToAll && m_selected.isEmpty())
        return u"اختر مريضاً واحداً على الأقل أو فعّل خيار الإرسال للجميع"_s;
    return std::nullopt;
}

Json DesktopDoctorNotificationsState::sendBody(const QString &title, const QString &body) const {
    // Stays an empty array when sending to all, so "patient_ids" is present in either case.
    Json ids = Json::array();
    if (!m_sendToAll) {
        for (std::int64_t id : m_selected)
            ids.push_back(id);
    }
    return Json{{"title", toStd(title.trimmed())},
                {"body", toStd(body.trimmed())},
                {"send_to_all", m_sendToAll},
                {"patient_ids", std::move(ids)}};
}

QString DesktopDoctorNotificationsState::sentText() const {
    if (m_sendToAll)
        return u"تم إرسال الإشعار إلى كل المرضى المرتبطين"_s;
    return u"تم إرسال الإشعار إلى "_s + QString::number(m_selected.size()) + u" مريض"_s;
}

QString DesktopDoctorNotificationsActions::_safeInitials(const QString &name) {
    // simplified turns tabs and runs of spaces into single spaces, so "  Ali   Hassan Omar" splits
    // into three parts and gives "AH".
    const QStringList parts = name.simplified().split(u' ', Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < parts.size() && i < 2; ++i)
        out += firstCodePoint(parts.at(i));
    return out.isEmpty() ? u"؟"_s : out;
}

QCoro::Task<std::optional<DoctorNotificationTargets>> DesktopDoctorNotificationsActions::loadTargets() {
    // Named locals live in the coroutine frame, so they outlast the wait even if the call holds
    // references to them.
    const QString path = ApiEndpoints::doctorNotificationTargets;
    const QueryParams noQuery;
    QCoro::Task<ApiResponse> call = m_api.get(path, noQuery);
    auto response = co_await attempt(std::move(call));
    if (!response.ok()) {
        qDebug().noquote() << "DesktopDoctorNotificationsScreen load:" << response.failure->text;
        co_return std::nullopt;
    }
    // An answer that is not an object at all (an HTML page behind a 200) is a failed load, not an
    // empty clinic: the lists on screen stay.
    if (!response.value->body.is_object()) {
        qDebug() << "DesktopDoctorNotificationsScreen load: the answer is not a JSON object";
        co_return std::nullopt;
    }
    co_return DoctorNotificationTargets::fromBody(response.value->body);
}

QCoro::Task<bool> DesktopDoctorNotificationsActions::send(Json body, IdempotencyKey key) {
    const QString path = ApiEndpoints::doctorNotificationsSend;
    const std::optional<Json> payload = std::move(body);
    QCoro::Task<ApiResponse> call = m_api.post(path, payload, key);
    // attempt turns a thrown failure into a value, which lets the caller get a plain false instead
    // of an exception.
    auto done = co_await attempt(std::move(call));
    if (!done.ok()) {
        qDebug().noquote() << "DesktopDoctorNotificationsScreen send:" << done.failure->text;
        co_return false;
    }
    co_return true;
}

} // namespace velmora
