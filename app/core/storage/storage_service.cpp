#include "storage_service.h"

#include <velmora/build_config.h>

#include <QTimer>

#include <stdexcept>

namespace velmora {

StorageService::StorageService(std::unique_ptr<SecureStore> secure, QString settingsFile)
    : m_secure(secure ? std::move(secure)
                      : std::make_unique<KeychainSecureStore>(QString::fromUtf8(build::kKeychainService))),
      m_settingsFile(std::move(settingsFile)) {}

StorageService::~StorageService() {
    flush();
}

QCoro::Task<void> StorageService::init() {
    if (m_settings)
        co_return;
    if (m_settingsFile.isEmpty())
        m_settings =
            std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("ZanDoctor"), QStringLiteral("ZanDoctorDesktop"));
    else
        m_settings = std::make_unique<QSettings>(m_settingsFile, QSettings::IniFormat);
    co_return;
}

QSettings &StorageService::settings() const {
    if (!m_settings)
        throw std::logic_error("StorageService used before init");
    return *m_settings;
}

void StorageService::flush() {
    if (m_settings)
        m_settings->sync();
    m_flushScheduled = false;
}

void StorageService::scheduleFlush() {
    // Memory is updated at once; the file follows on the next turn of the event loop, coalesced.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    if (!m_flushTimer) {
        // Owned by this service, so a pending flush dies with it.
        m_flushTimer = std::make_unique<QTimer>();
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setInterval(0);
        QObject::connect(m_flushTimer.get(), &QTimer::timeout, m_flushTimer.get(), [this] {
            if (m_flushScheduled)
                flush();
        });
    }
    m_flushTimer->start();
}

std::optional<QString> StorageService::text(const QString &key) const {
    const QVariant v = settings().value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void StorageService::setText(const QString &key, const QString &value) {
    settings().setValue(key, value);
    scheduleFlush();
}

void StorageService::remove(const QString &key) {
    settings().remove(key);
    scheduleFlush();
}

void StorageService::setAssignment(const QString &key, const std::optional<QString> &id) {
    if (id && !id->isEmpty())
        setText(key, *id);
    else
        remove(key);
}

QCoro::Task<void> StorageService::saveToken(const QString &token) {
    m_tokenCache.reset();
    co_await m_secure->write(StorageKeys::authToken, token);
    m_tokenCache = std::optional<QString>(token);
}

QCoro::Task<std::optional<QString>> StorageService::getToken() {
    // Every request reads the token; the keychain is asked once, then the remembered value serves
    // until the token is saved or cleared through this service.
    if (m_tokenCache) {
        std::optional<QString> copy = *m_tokenCache; // GCC 12 would move a member named in co_return
        co_return copy;
    }
    const auto token = co_await m_secure->read(StorageKeys::authToken);
    m_tokenCache = token;
    co_return token;
}

QCoro::Task<bool> StorageService::isLoggedIn() {
    const auto token = co_await getToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<void> StorageService::clearToken() {
    m_tokenCache.reset();
    co_await m_secure->remove(StorageKeys::authToken);
    m_tokenCache = std::optional<QString>();
}

QCoro::Task<void> StorageService::saveRole(const QString &role) {
    setText(StorageKeys::userRole, role);
    co_return;
}

QCoro::Task<void> StorageService::clearAll() {
    // The preferences are erased even when the keychain refuses, so a sign-out never leaves them.
    std::exception_ptr tokenError;
    try {
        co_await clearToken();
    } catch (...) {
        tokenError = std::current_exception();
    }
    settings().clear();
    flush();
    if (tokenError)
        std::rethrow_exception(tokenError);
}

bool StorageService::isDesktopVoiceAssistantEnabled() const {
    const QVariant v = settings().value(StorageKeys::voiceEnabled);
    return v.isValid() ? v.toBool() : true;
}

QCoro::Task<void> StorageService::setDesktopVoiceAssistantEnabled(bool enabled) {
    settings().setValue(StorageKeys::voiceEnabled, enabled);
    scheduleFlush();
    co_return;
}

std::optional<QString> StorageService::getDesktopPreferredIraqiVoice() const {
    return text(StorageKeys::preferredVoice);
}
QCoro::Task<void> StorageService::setDesktopPreferredIraqiVoice(const QString &name) {
    setText(StorageKeys::preferredVoice, name);
    co_return;
}

std::optional<QString> StorageService::getDesktopAppManifestCacheJson() const {
    return text(StorageKeys::appManifest);
}
QCoro::Task<void> StorageService::setDesktopAppManifestCacheJson(const QString &json) {
    setText(StorageKeys::appManifest, json);
    co_return;
}

std::optional<qint64> StorageService::getAnnouncementPopupLastDismissedId() const {
    const QVariant v = settings().value(StorageKeys::announcementDismissed);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}
QCoro::Task<void> StorageService::setAnnouncementPopupLastDismissedId(qint64 id) {
    settings().setValue(StorageKeys::announcementDismissed, id);
    scheduleFlush();
    co_return;
}

std::optional<QString> StorageService::getDesktopPrintTemplatesJson() const {
    return text(StorageKeys::printTemplates);
}
QCoro::Task<void> StorageService::setDesktopPrintTemplatesJson(const QString &json) {
    setText(StorageKeys::printTemplates, json);
    co_return;
}
std::optional<QString> StorageService::getDesktopPrintAssignRx() const {
    return text(StorageKeys::printAssignRx);
}
std::optional<QString> StorageService::getDesktopPrintAssignLab() const {
    return text(StorageKeys::printAssignLab);
}
std::optional<QString> StorageService::getDesktopPrintAssignImaging() const {
    return text(StorageKeys::printAssignImaging);
}
std::optional<QString> StorageService::getDesktopPrintAssignUltrasound() const {
    return text(StorageKeys::printAssignUltrasound);
}
QCoro::Task<void> StorageService::setDesktopPrintAssignRx(const std::optional<QString> &id) {
    setAssignment(StorageKeys::printAssignRx, id);
    co_return;
}
QCoro::Task<void> StorageService::setDesktopPrintAssignLab(const std::optional<QString> &id) {
    setAssignment(StorageKeys::printAssignLab, id);
    co_return;
}
QCoro::Task<void> StorageService::setDesktopPrintAssignImaging(const std::optional<QString> &id) {
    setAssignment(StorageKeys::printAssignImaging, id);
    co_return;
}
QCoro::Task<void> StorageService::setDesktopPrintAssignUltrasound(const std::optional<QString> &id) {
    setAssignment(StorageKeys::printAssignUltrasound, id);
    co_return;
}
QCoro::Task<void> StorageService::clearDesktopPrintPreferences() {
    remove(StorageKeys::printTemplates);
    remove(StorageKeys::printAssignRx);
    remove(StorageKeys::printAssignLab);
    remove(StorageKeys::printAssignImaging);
    remove(StorageKeys::printAssignUltrasound);
    co_return;
}
std::optional<QString> StorageService::getDesktopClinicProfileJson() const {
    return text(StorageKeys::clinicProfile);
}
QCoro::Task<void> StorageService::setDesktopClinicProfileJson(const QString &json) {
    setText(StorageKeys::clinicProfile, json);
    co_return;
}

std::optional<QString> StorageService::getDesktopRxQuickMedsJson() const {
    return text(StorageKeys::rxQuickMeds);
}
QCoro::Task<void> StorageService::setDesktopRxQuickMedsJson(const QString &json) {
    setText(StorageKeys::rxQuickMeds, json);
    co_return;
}
std::optional<QString> StorageService::getDesktopPatientsListCacheJson() const {
    return text(StorageKeys::patientsListCache);
}
QCoro::Task<void> StorageService::setDesktopPatientsListCacheJson(const QString &json) {
    setText(StorageKeys::patientsListCache, json);
    co_return;
}
std::optional<QString> StorageService::getDesktopPatientDetailsCacheJson() const {
    return text(StorageKeys::patientDetailsCache);
}
QCoro::Task<void> StorageService::setDesktopPatientDetailsCacheJson(const QString &json) {
    setText(StorageKeys::patientDetailsCache, json);
    co_return;
}
std::optional<QString> StorageService::getDesktopPatientMedicalHistoryJson() const {
    return text(StorageKeys::patientMedicalHistory);
}
QCoro::Task<void> StorageService::setDesktopPatientMedicalHistoryJson(const QString &json) {
    setText(StorageKeys::patientMedicalHistory, json);
    co_return;
}

} // namespace velmora
