// What the doctor's notification sender does besides drawing: the recipients and templates read from
// the server, the choice of recipients, the templates, the checks before a send and the send itself.
// The screen keeps its widgets, its guard and a generation counter for overlapping loads.
#pragma once

#include "core/network/idempotency_key.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace velmora {

class ApiClient;

// One patient who can receive a notification.
struct DoctorPatientTarget {
    std::int64_t id = 0;
    QString name;
    QString phone;
    QString appointmentDate; // shown as written
    QString appointmentTime;
    std::int64_t sentNotificationsCount = 0;

    static DoctorPatientTarget fromJson(const Json &json);
    // The line under the name: the appointment, else the phone, else "بدون موعد قريب".
    QString secondaryLine() const;
    // Whether the secondary line is the appointment (calendar icon) rather than the phone.
    bool hasAppointment() const;
    bool operator==(const DoctorPatientTarget &) const = default;
};

struct DoctorNotificationTargets {
    QList<DoctorPatientTarget> linkedPatients;
    QList<DoctorPatientTarget> upcomingPatients;
    QStringList templates;

    // Never fails: a body or "data" that is not an object reads as empty lists.
    static DoctorNotificationTargets fromBody(const Json &body);
    bool operator==(const DoctorNotificationTargets &) const = default;
};

// The sender's state apart from its text fields and flags of the running calls.
class DesktopDoctorNotificationsState {
  public:
    static constexpr int kUpcomingTab = 0;
    static constexpr int kLinkedTab = 1;

    const DoctorNotificationTargets &targets() const { return m_targets; }
    // A reload replaces the lists; the selection is the caller's to clear.
    void setTargets(DoctorNotificationTargets targets) { m_targets = std::move(targets); }

    int tab() const { return m_tab; }
    void setTab(int tab) { m_tab = tab == kLinkedTab ? kLinkedTab : kUpcomingTab; }
    const QString &search() const { return m_search; }
    void setSearch(QString search) { m_search = std::move(search); }
    // The tab's list before the search.
    const QList<DoctorPatientTarget> &tabPatients() const;
    // The tab's list filtered: lower-cased name or phone containing the lower-cased search.
    QList<DoctorPatientTarget> shownPatients() const;

    bool sendToAll() const { return m_sendToAll; }
    // Turning it on clears the selection.
    void setSendToAll(bool on);
    // In the order the patients were picked.
    const QList<std::int64_t> &selectedIds() const { return m_selected; }
    bool isSelected(std::int64_t id) const { return m_selected.contains(id); }
    // Adds or removes; ignored (false) while sending to all.
    bool toggle(std::int64_t id);
    void clearSelection() { m_selected.clear(); }

    // The body a template gives: every "{name}" replaced by the patient's name when exactly one
    // linked patient is selected, the template unchanged otherwise.
    QString templateBody(const QString &templateText) const;

    // The failure notice that stops a send, or nothing when it may go.
    std::optional<QString> sendError(const QString &title, const QString &body) const;
    bool canSend(const QString &title, const QString &body) const { return !sendError(title, body); }
    // {"title", "body", "send_to_all", "patient_ids"}: trimmed texts, ids in selection order (none
    // when sending to all).
    Json sendBody(const QString &title, const QString &body) const;
    // The success notice of a send made with the current choice.
    QString sentText() const;

  private:
    DoctorNotificationTargets m_targets;
    int m_tab = kUpcomingTab;
    QString m_search;
    bool m_sendToAll = false;
    QList<std::int64_t> m_selected;
};

class DesktopDoctorNotificationsActions {
  public:
    explicit DesktopDoctorNotificationsActions(ApiClient &api) : m_api(api) {}

    // First character of each of the first two parts of the trimmed name; "؟" when none.
    static QString _safeInitials(const QString &name);

    // Neither throws. Absent: the load failed (logged).
    QCoro::Task<std::optional<DoctorNotificationTargets>> loadTargets();
    // `key`: one per press of send, so a request Qt re-sends after a lost answer is not a second
    // notification. False: the send failed (logged).
    QCoro::Task<bool> send(Json body, IdempotencyKey key);

  private:
    ApiClient &m_api;
};

} // namespace velmora
