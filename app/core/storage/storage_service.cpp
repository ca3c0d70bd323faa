/*
 * Preferences live in a map that answers every getter from memory, and each change hands a
 * snapshot of it to SettingsWriter. The login token goes to the SecureStore instead, with the last
 * known answer remembered in m_tokenCache. init() must run before any preference is used, or
 * requireInit() throws. Sign-out joins the two sides: a token that could not be removed leaves a
 * marker among the preferences, which getToken() obeys on later starts.
 */
#include "storage_service.h"

#include "core/network/server_call_failure.h"

#include <velmora/build_config.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QSettings>

#include <stdexcept>

namespace velmora {

using namespace std::chrono_literals;

namespace {
// Kept when a sign-out could not take the token out of the keychain: until it is gone, no start may
// take that token for a session.
const QString kTokenRemovalOwed = QStringLiteral("auth_token_removal_pending_v1");
// Three attempts have two pauses between them, so retrying adds at most 600 ms of waiting.
constexpr int kTokenRemovalAttempts = 3;
constexpr auto kTokenRemovalPause = 300ms;
} // namespace

// A null `secure` selects the system keychain, and an empty `settingsFile` the platform's native
// settings store.
StorageService::StorageService(std::unique_ptr<SecureStore> secure, QString settingsFile)
    : m_secure(secure ? std::move(secure)
                      : std::make_unique<KeychainSecureStore>(QString::fromUtf8(build::kKeychainService))),
      m_settingsFile(std::move(settingsFile)) {}

StorageService::~StorageService() {
    // The writer's destructor writes only what is waiting; flush() also hands over the values
    // again when the last write failed.
    flush();
    // The writer's destructor joins its thread after the last write.
    m_writer.reset();
}

// Nothing here suspends, so the values are loaded by the time the call returns. A second call does
// nothing.
QCoro::Task<void> StorageService::init() {
    if (m_writer)
        co_return;
    // The file name is captured by copy because the writer calls this later on its own thread,
    // without touching the service.
    const auto open = [file = m_settingsFile]() -> std::unique_ptr<QSettings> {
        if (file.isEmpty())
            return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QStringLiteral("ZanDoctor"),
                                               QStringLiteral("ZanDoctorDesktop"));
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    };
    {
        const std::unique_ptr<QSettings> settings = open();
        const QStringList keys = settings->allKeys();
        for (const QString &key : keys)
            m_values.insert(key, settings->value(key));
    }
    // The loaded values double as the writer's record of what the store holds, so the first write
    // touches only keys that changed since.
    m_writer = std::make_unique<SettingsWriter>(open, m_values);
    if (auto *app = QCoreApplication::instance()) {
        // The context object bounds the connection's life: once it is destroyed, the lambda and
        // its captured `this` are no longer called.
        m_quitWatch = std::make_unique<QObject>();
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_quitWatch.get(), [this] { flush(); });
    }
    co_return;
}

void StorageService::requireInit() const {
    if (!m_writer)
        throw std::logic_error("StorageService used before init");
}

const QVariantMap &StorageService::values() const {
    requireInit();
    return m_values;
}

// Blocks the calling thread. The writer does not retry a failed snapshot by itself, so the current
// values are submitted again first. Before init() there is nothing to write, which counts as
// success.
bool StorageService::flush() {
    if (!m_writer)
        return true;
    if (!m_writer->lastWriteSucceeded())
        m_writer->submit(m_values);
    return m_writer->flush();
}

QCoro::Task<void> StorageService::awaitWritten() {
    using namespace Qt::Literals::StringLiterals;
    requireInit();
    if (!m_writer->lastWriteSucceeded())
        m_writer->submit(m_values);
    // Read after the possible resubmission, so that the wait covers the retry as well.
    const std::uint64_t target = m_writer->submittedCount();
    std::optional<bool> ok;
    // The writer thread finishes within milliseconds; polling keeps it free of any UI-thread hook.
    while (!(ok = m_writer->outcomeOf(target)))
        co_await QCoro::sleepFor(5ms);
    if (!*ok)
        throw AppException(u"تعذّرت كتابة ملف الإعدادات على هذا الجهاز"_s);
}

// Needs the writer to exist: callers check with requireInit() first.
void StorageService::persist() {
    // A snapshot costs a reference count: the map and its texts are implicitly shared.
    m_writer->submit(m_values);
}

std::optional<QString> StorageService::text(const QString &key) const {
    const auto it = values().constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return it->toString();
}

// An unchanged value is submitted too; the writer compares it with what it last wrote and does not
// set the key again.
void StorageService::setValue(const QString &key, const QVariant &value) {
    requireInit();
    m_values.insert(key, value);
    persist();
}

void StorageService::setText(const QString &key, const QString &value) {
    setValue(key, value);
}

void StorageService::remove(const QString &key) {
    requireInit();
    if (m_values.remove(key) > 0)
        persist();
}

// No id and an empty id both erase the key, so the getter then answers nullopt.
void StorageService::setAssignment(const QString &key, const std::optional<QString> &id) {
    if (id && !id->isEmpty())
        setText(key, *id);
    else
        remove(key);
}

QCoro::Task<void> StorageService::saveToken(const QString &token) {
    // Forgotten before the write: if the keychain refuses, the next getToken() asks it again
    // instead of serving the old token.
    m_tokenCache.reset();
    co_await m_secure->write(StorageKeys::authToken, token);
    m_tokenCache = std::optional<QString>(token);
    if (m_writer)
        remove(kTokenRemovalOwed); // the stored token is this new one
}

// The order matters: the remembered answer first, then the removal marker, and only then the
// keychain, so a token marked for removal is not read back. Before init() the marker is not
// consulted.
QCoro::Task<std::optional<QString>> StorageService::getToken() {
    // Every request reads the token; the keychain is asked once, then the remembered value serves
    // until the token is saved or cleared through this service.
    if (m_tokenCache) {
        std::optional<QString> copy = *m_tokenCache; // GCC 12 would move a member named in co_return
        co_return copy;
    }
    if (m_writer && m_values.contains(kTokenRemovalOwed)) {
        // A sign-out could not remove the token: it is removed now and never handed out.
        try {
            co_await m_secure->remove(StorageKeys::authToken);
            // Dropped only after the keychain has let the token go; if that fails, the marker
            // stays and the next start tries again.
            remove(kTokenRemovalOwed);
        } catch (const std::exception &e) {
            qWarning().noquote() << "StorageService: removing the signed-out token failed again:" << e.what();
        }
        // The outer optional is set and the inner one empty: "known to have no token". Later calls
        // stop at the cache, whereas reset() means "unknown" and sends them to the keychain.
        m_tokenCache = std::optional<QString>();
        co_return std::nullopt;
    }
    const auto token = co_await m_secure->read(StorageKeys::authToken);
    // A missing entry is remembered too. A failed read throws before this line, so the next
    // request asks again.
    m_tokenCache = token;
    co_return token;
}

QCoro::Task<bool> StorageService::isLoggedIn() {
    const auto token = co_await getToken();
    co_return token && !token->isEmpty();
}

// If the removal throws, the cache stays unknown and a later getToken() may find the token still
// stored; clearAll() handles that case itself.
QCoro::Task<void> StorageService::clearToken() {
    m_tokenCache.reset();
    co_await m_secure->remove(StorageKeys::authToken);
    m_tokenCache = std::optional<QString>();
}

// Like the other preference setters, this finishes without suspending: the value is in memory at
// once, while the disk write is still to come. awaitWritten() confirms it. An error from
// requireInit() surfaces when the task is awaited.
QCoro::Task<void> StorageService::saveRole(const QString &role) {
    setText(StorageKeys::userRole, role);
    co_return;
}

QCoro::Task<void> StorageService::clearAll() {
    // The preferences are erased even when the keychain refuses, so a sign-out never leaves them.
    // A keychain that fails once is asked again before giving up.
    std::exception_ptr tokenError;
    for (int attempt = 1; attempt <= kTokenRemovalAttempts; ++attempt) {
        // Reset on each attempt, so that two failures followed by a success leave no error and no
        // marker.
        tokenError = nullptr;
        try {
            co_await clearToken();
        } catch (...) {
            // C++ forbids co_await inside a catch block, so the error is kept and the pause comes
            // after it.
            tokenError = std::current_exception();
        }
        if (!tokenError)
            break;
        if (attempt < kTokenRemovalAttempts)
            co_await QCoro::sleepFor(kTokenRemovalPause);
    }
    requireInit();
    m_values.clear();
    if (tokenError) {
        // Inserted after the clear, which would otherwise erase it, and before persist(), so that
        // it reaches the disk with the emptied preferences.
        m_values.insert(kTokenRemovalOwed, true);
        m_tokenCache = std::optional<QString>(); // signed out for the rest of this run
    }
    persist();
    // Rethrown last, when the emptied preferences are already on their way to the writer.
    if (tokenError)
        std::rethrow_exception(tokenError);
}

// Enabled unless stored otherwise. An INI file gives booleans back as text, and toBool() reads
// "false" as false.
bool StorageService::isDesktopVoiceAssistantEnabled() const {
    const QVariant v = values().value(StorageKeys::voiceEnabled);
    return v.isValid() ? v.toBool() : true;
}

QCoro::Task<void> StorageService::setDesktopVoiceAssistantEnabled(bool enabled) {
    setValue(StorageKeys::voiceEnabled, enabled);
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
    const QVariant v = values().value(StorageKeys::announcementDismissed);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // The id may come back as text from the settings file: "42" gives 42, while text that is no
    // number gives nullopt, as if nothing had been dismissed.
    const qint64 id = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}
QCoro::Task<void> StorageService::setAnnouncementPopupLastDismissedId(qint64 id) {
    setValue(StorageKeys::announcementDismissed, id);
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
// Each key that was present submits its own snapshot, up to five; the writer merges those still
// waiting. The clinic profile and the quick medicines stay.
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
// The patient texts below are ordinary preferences, returned exactly as stored and not parsed
// here; clearAll() erases them with the rest.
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
