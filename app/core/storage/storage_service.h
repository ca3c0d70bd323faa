// Everything the client keeps between runs outside the local database: the session token (secure
// store) and the preferences (QSettings, loaded once by init; each change updates memory at once and
// is written to disk by a background thread, coalesced).
#pragma once

#include "secure_store.h"
#include "settings_writer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace velmora {

namespace StorageKeys {
inline const QString authToken = QStringLiteral("auth_token");
inline const QString userRole = QStringLiteral("user_role");
inline const QString voiceEnabled = QStringLiteral("desktop_voice_assistant_enabled_v1");
inline const QString preferredVoice = QStringLiteral("desktop_preferred_iraqi_voice_v1");
inline const QString appManifest = QStringLiteral("desktop_app_manifest_json_v1");
inline const QString announcementDismissed = QStringLiteral("announcement_popup_last_dismissed_id_v1");
inline const QString printTemplates = QStringLiteral("desktop_print_templates_v1");
inline const QString printAssignRx = QStringLiteral("desktop_print_assign_rx");
inline const QString printAssignLab = QStringLiteral("desktop_print_assign_lab");
inline const QString printAssignImaging = QStringLiteral("desktop_print_assign_imaging");
inline const QString printAssignUltrasound = QStringLiteral("desktop_print_assign_ultrasound");
inline const QString clinicProfile = QStringLiteral("desktop_clinic_profile_v1");
inline const QString rxQuickMeds = QStringLiteral("desktop_rx_quick_meds_v1");
inline const QString patientsListCache = QStringLiteral("desktop_patients_list_cache_v1");
inline const QString patientDetailsCache = QStringLiteral("desktop_patient_details_cache_v1");
inline const QString patientMedicalHistory = QStringLiteral("desktop_patient_medical_history_v1");
} // namespace StorageKeys

class StorageService {
  public:
    // `secure`: nullptr selects the OS keychain. `settingsFile`: empty selects the per-user native
    // store; tests pass an ini file path.
    explicit StorageService(std::unique_ptr<SecureStore> secure = nullptr, QString settingsFile = {});
    ~StorageService();

    QCoro::Task<void> init();
    bool isInitialised() const { return m_writer != nullptr; }

    // Session.
    QCoro::Task<void> saveToken(const QString &token);
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<bool> isLoggedIn();
    QCoro::Task<void> clearToken();
    QCoro::Task<void> saveRole(const QString &role);
    QCoro::Task<void> clearAll();

    // Voice.
    bool isDesktopVoiceAssistantEnabled() const;
    QCoro::Task<void> setDesktopVoiceAssistantEnabled(bool enabled);
    std::optional<QString> getDesktopPreferredIraqiVoice() const;
    QCoro::Task<void> setDesktopPreferredIraqiVoice(const QString &name);

    // Software updates and announcements.
    std::optional<QString> getDesktopAppManifestCacheJson() const;
    QCoro::Task<void> setDesktopAppManifestCacheJson(const QString &json);
    std::optional<qint64> getAnnouncementPopupLastDismissedId() const;
    QCoro::Task<void> setAnnouncementPopupLastDismissedId(qint64 id);

    // Printing.
    std::optional<QString> getDesktopPrintTemplatesJson() const;
    QCoro::Task<void> setDesktopPrintTemplatesJson(const QString &json);
    std::optional<QString> getDesktopPrintAssignRx() const;
    std::optional<QString> getDesktopPrintAssignLab() const;
    std::optional<QString> getDesktopPrintAssignImaging() const;
    std::optional<QString> getDesktopPrintAssignUltrasound() const;
    QCoro::Task<void> setDesktopPrintAssignRx(const std::optional<QString> &id);
    QCoro::Task<void> setDesktopPrintAssignLab(const std::optional<QString> &id);
    QCoro::Task<void> setDesktopPrintAssignImaging(const std::optional<QString> &id);
    QCoro::Task<void> setDesktopPrintAssignUltrasound(const std::optional<QString> &id);
    QCoro::Task<void> clearDesktopPrintPreferences();
    std::optional<QString> getDesktopClinicProfileJson() const;
    QCoro::Task<void> setDesktopClinicProfileJson(const QString &json);

    // Documents, patients and history.
    std::optional<QString> getDesktopRxQuickMedsJson() const;
    QCoro::Task<void> setDesktopRxQuickMedsJson(const QString &json);
    std::optional<QString> getDesktopPatientsListCacheJson() const;
    QCoro::Task<void> setDesktopPatientsListCacheJson(const QString &json);
    std::optional<QString> getDesktopPatientDetailsCacheJson() const;
    QCoro::Task<void> setDesktopPatientDetailsCacheJson(const QString &json);
    std::optional<QString> getDesktopPatientMedicalHistoryJson() const;
    QCoro::Task<void> setDesktopPatientMedicalHistoryJson(const QString &json);

    // The secure store itself, for other secrets (the outbox password key).
    SecureStore &secureStore() { return *m_secure; }
    // Blocks until every preference change so far is on disk (tests, shutdown). False when the
    // write failed (it was logged); a failed write is tried again here.
    bool flush();
    // Completes once every preference change so far is on disk, without blocking the UI thread; a
    // failed write is tried again first. Throws AppException when the write fails.
    QCoro::Task<void> awaitWritten();

  private:
    std::optional<QString> text(const QString &key) const;
    void setText(const QString &key, const QString &value);
    void setAssignment(const QString &key, const std::optional<QString> &id);
    void remove(const QString &key);
    void setValue(const QString &key, const QVariant &value);
    void persist();
    void requireInit() const;
    const QVariantMap &values() const;

    std::unique_ptr<SecureStore> m_secure;
    QString m_settingsFile;
    // The preferences as loaded by init and changed since; the writer persists snapshots of it.
    QVariantMap m_values;
    std::unique_ptr<SettingsWriter> m_writer;
    // Receives the application's aboutToQuit, so the last changes are written before the process ends.
    std::unique_ptr<QObject> m_quitWatch;
    // Known token state: outer empty = not read yet; inner empty = no token stored.
    std::optional<std::optional<QString>> m_tokenCache;
};

} // namespace velmora
