#pragma once

#include "api_json.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

struct MedicalRecord {
    std::int64_t id = 0;
    std::optional<std::string> dateOfBirth;
    std::optional<std::string> gender;
    std::optional<std::string> bloodType;
    std::optional<std::string> allergies;
    std::optional<std::string> chronicDiseases;
    std::optional<std::string> emergencyContact;
    std::optional<std::string> emergencyPhone;
};

struct Account {
    std::int64_t id = 0;
    std::string role; // doctor, secretary, patient
    std::string name;
    std::string phone;
    std::optional<std::string> email;
    std::string password;
    std::optional<std::string> avatarUrl;
    bool isActive = true;
    bool linkActive = true;    // a secretary the doctor switched off keeps her account, not her access
    bool removed = false;      // a secretary the doctor removed: no access, not listed
    std::int64_t doctorId = 0; // the clinic the account works for or is a patient of
    std::optional<MedicalRecord> medical; // role patient only
    QDateTime createdAt;
};

struct QueueEntry {
    std::int64_t id = 0;
    std::int64_t patientId = 0;
    QDate date;
    int number = 0;
    std::string status; // waiting, called, in_exam, done, referred, left
    std::string source; // walk_in, appointment
    QDateTime createdAt;
    QDateTime calledAt;
    QDateTime examStartedAt;
    QDateTime finishedAt;
};

struct Appointment {
    std::int64_t id = 0;
    std::int64_t patientId = 0;
    QDate date;
    std::string time;
    std::string status; // pending, approved, cancelled, completed, no_show
    std::optional<std::string> reason;
    QDateTime createdAt;
    std::int64_t queueId = 0; // the queue entry an approval gave the patient
};

struct Prescription {
    std::int64_t id = 0;
    std::optional<std::int64_t> patientId;
    std::string patientName;
    std::int64_t authorId = 0;
    Json body; // kept as sent
    QDateTime createdAt;
};

// One notification in an account's list.
struct Notification {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::string type; // appointment_reminder, doctor_message, system
    std::string title;
    std::string body;
    bool read = false;
    QDateTime readAt;
    QDateTime createdAt;
    Json data = nullptr;
};

// One send of the doctor's notification sender, as asked and as delivered.
struct SentNotification {
    std::int64_t id = 0;
    std::string title;
    std::string body;
    bool sendToAll = false;
    std::vector<std::int64_t> patientIds; // as sent
    std::vector<std::int64_t> recipients; // one notification each
    QDateTime sentAt;
};

// The doctor's clinic as doctor/profile shows it.
struct ClinicProfile {
    bool available = true;
    std::string address;
    std::string phone;
    int appointmentDuration = 15;
    Json workingHours = Json::object();
};

struct NewPatient {
    std::string name;
    std::string phone;
    std::optional<std::string> email;
    std::string password;
    MedicalRecord medical; // id is assigned on creation
};

// The whole clinic in memory: one doctor, a secretary, their patients and what happened to them.
// Accounts are never deleted, so an account's id is its position plus one.
class ClinicState {
  public:
    static constexpr std::int64_t kDoctorId = 1;

    explicit ClinicState(int generatedPatients = 0);

    // Back to the seed: same ids, same people, no sessions.
    void reset();

    Account *accountById(std::int64_t id);
    const Account *accountById(std::int64_t id) const;
    Account *accountByPhone(std::string_view phone);
    Account *accountByToken(const std::string &token);
    Account *patientById(std::int64_t id);
    std::string issueToken(const Account &account);
    void revokeToken(const std::string &token);

    void updateProfile(Account &account, std::string name, std::string phone,
                       std::optional<std::string> email);
    Account &createPatient(NewPatient patient);
    Account &createSecretary(std::string name, std::string phone, std::string password);
    // Whether the account may sign in and use its token.
    static bool mayWork(const Account &account);
    QueueEntry &enqueueToday(std::int64_t patientId, std::string source);
    QueueEntry &enqueueOn(QDate date, std::int64_t patientId, std::string source);
    Appointment *appointmentById(std::int64_t id);
    // `count` more appointments spread over last, this and next month in every status (benchmarks).
    void addGeneratedAppointments(int count);
    QueueEntry *queueEntry(std::int64_t id);
    Prescription &addPrescription(std::optional<std::int64_t> patientId, std::string patientName,
                                  std::int64_t authorId, Json body);
    std::vector<const Account *> patientsNamed(std::string_view name) const;

    Json userJson(const Account &account) const;
    Json profileJson(const Account &account) const;
    Json queueRowJson(const QueueEntry &entry) const;
    Json todayQueueJson() const;
    Json patientListJson(std::string_view scope, std::string_view query) const;
    Json patientDetailJson(const Account &patient) const;
    // The clinic's appointments, or one patient's own when `patientId` is given.
    Json appointmentsJson(std::optional<std::int64_t> patientId = std::nullopt) const;
    Json secretariesJson() const;
    Json secretaryJson(const Account &secretary) const;
    Json appointmentJson(const Appointment &appointment) const;
    Json dashboardJson() const;
    Json queueStatsJson() const;
    Json snapshotJson() const;

    // The account's own notifications (newest first), the unread ones, and marking them read.
    Json notificationsJson(std::int64_t userId) const;
    int unreadNotifications(std::int64_t userId) const;
    // Null when the account has no notification with that id.
    Notification *notification(std::int64_t userId, std::int64_t id);
    Json notificationJson(const Notification &notification) const;
    int markAllNotificationsRead(std::int64_t userId);
    // The doctor's sender: the clinic's patients, those with an upcoming appointment, the templates.
    Json notificationTargetsJson() const;
    bool isLinkedPatient(std::int64_t id) const;
    const SentNotification &sendNotification(std::string title, std::string body, bool sendToAll,
                                             std::vector<std::int64_t> patientIds);

    ClinicProfile &clinic() { return m_clinic; }
    Json doctorProfileJson() const;
    // What tests publish: the manifest's "data" (null: none) and the announcements per placement.
    Json manifest = nullptr;
    Json announcements = Json::object();

    static std::string queueStatusLabel(std::string_view status);
    static std::string generatePassword();

  private:
    struct Activity;
    std::unordered_map<std::int64_t, Activity> activityByPatient() const;
    Json summaryJson(const Account &patient, const Activity *activity) const;
    Json medicalJson(const MedicalRecord &medical) const;

    void seed(int generatedPatients);
    void seedNotifications();
    Notification &addNotification(std::int64_t userId, std::string type, std::string title, std::string body,
                                  QDateTime createdAt);
    // The patient's nearest appointment from today on that is still to happen (pending or approved).
    const Appointment *nextAppointment(std::int64_t patientId) const;
    Json notificationsSnapshotJson() const;
    Account &addAccount(Account account);
    std::string uniquePhone(std::string phone) const;

    int m_generatedPatients;
    ClinicProfile m_clinic;
    std::vector<Account> m_accounts;
    std::vector<QueueEntry> m_queue;
    std::vector<Appointment> m_appointments;
    std::vector<Prescription> m_prescriptions;
    std::vector<Notification> m_notifications;
    std::vector<SentNotification> m_sentNotifications;
    std::unordered_map<std::string, std::int64_t> m_tokens; // token -> account id
    std::unordered_map<std::string, std::int64_t> m_phones; // phone -> account id
    std::int64_t m_nextMedicalId = 101;
    std::int64_t m_nextQueueId = 1;
    std::int64_t m_nextAppointmentId = 1;
    std::int64_t m_nextPrescriptionId = 1;
    std::int64_t m_nextNotificationId = 1;
};

} // namespace velmora
