/*
 * Secrets are read, written and deleted by key, either in a hash held by this process or in the
 * system keychain through QtKeychain. Each keychain call builds a job, run() awaits it and copies
 * out its result, and the caller turns the error code into a value, a switch to memory or an
 * exception. Once backendMissing() has set m_fallbackActive, later calls use the memory store and
 * create no keychain job.
 */
#include "secure_store.h"

#include <QCoroSignal>
#include <QDebug>
#include <qt6keychain/keychain.h>

#ifdef VELMORA_SECRET_SERVICE_PROBE
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#endif

#include <stdexcept>

namespace velmora {

QCoro::Task<std::optional<QString>> MemorySecureStore::read(const QString &key) {
    auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(const QString &key, const QString &value) {
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(const QString &key) {
    m_values.remove(key);
    co_return;
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

namespace {

// On Linux QtKeychain reports an unreachable Secret Service as a plain OtherError, like any other
// failure; asking the session bus tells a missing keychain from one that failed this once.
bool secretServiceReachable() {
#ifdef VELMORA_SECRET_SERVICE_PROBE
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
        owned.isValid() && owned.value())
        return true;
    // A service that is not running but can be started on demand by the bus also counts as
    // reachable.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
#else
    // Without the probe, OtherError never switches the store to memory: backendMissing() sees a
    // reachable service and the call throws.
    return true;
#endif
}

std::runtime_error failure(const char *what, const QString &errorText) {
    // The error text never contains the secret itself.
    return std::runtime_error(std::string("keychain ") + what + " failed: " + errorText.toStdString());
}

} // namespace

// The job deletes itself after finishing, so the code, message and text are copied as soon as the
// wait resumes and callers never touch the job again.
QCoro::Task<KeychainSecureStore::JobOutcome> KeychainSecureStore::run(QKeychain::Job *job) {
    job->setAutoDelete(true);
    // With codes {0, n} the first job takes 0 and really runs; the second takes n and ends without
    // being started.
    if (!m_injectedErrors.isEmpty()) {
        const int injected = m_injectedErrors.takeFirst();
        if (injected != QKeychain::NoError) {
            // A job that never starts never finishes, so auto-delete would not free it.
            job->deleteLater();
            co_return JobOutcome{injected, QStringLiteral("injected keychain error %1").arg(injected), {}};
        }
    }
    job->start();
    // The wait connects only after start(), so it relies on the job finishing later from the event
    // loop.
    co_await qCoro(job, &QKeychain::Job::finished);
    JobOutcome outcome{int(job->error()), job->errorString(), {}};
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
        read && outcome.error == QKeychain::NoError)
        outcome.text = read->textData();
    co_return outcome;
}

bool KeychainSecureStore::backendMissing(const JobOutcome &outcome) {
    bool missing = false;
    switch (outcome.error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        missing = true;
        break;
    case QKeychain::OtherError:
        missing = !secretServiceReachable();
        break;
    default:
        break;
    }
    if (!missing)
        return false;
    // Calls already in progress when the store switches can arrive here too; only the first one
    // warns.
    if (!m_fallbackActive) {
        qWarning().noquote() << "SecureStore: no keychain backend (" << outcome.errorText
                             << "); secrets are kept in memory for this session only";
    }
    m_fallbackActive = true;
    return true;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString &key) {
    if (m_fallbackActive)
        co_return co_await m_fallback.read(key);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await run(job);
    if (outcome.error == QKeychain::NoError)
        co_return outcome.text;
    // The one answer that means "not there": only this lets a caller create a new secret.
    if (outcome.error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (backendMissing(outcome))
        co_return co_await m_fallback.read(key);
    throw failure("read", outcome.errorText);
}

// Both arguments are references and are used again after the wait, when the fallback takes over,
// so the caller's strings must live until the task ends.
QCoro::Task<void> KeychainSecureStore::write(const QString &key, const QString &value) {
    if (m_fallbackActive) {
        co_await m_fallback.write(key, value);
        co_return;
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await run(job);
    if (outcome.error == QKeychain::NoError)
        co_return;
    if (backendMissing(outcome)) {
        co_await m_fallback.write(key, value);
        co_return;
    }
    throw failure("write", outcome.errorText);
}

QCoro::Task<void> KeychainSecureStore::remove(const QString &key) {
    // The memory copy goes first, whatever the keychain answers afterwards.
    co_await m_fallback.remove(key);
    if (m_fallbackActive)
        co_return;
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await run(job);
    // Deleting an entry that is not there counts as success, so a removal can be repeated.
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        co_return;
    if (backendMissing(outcome))
        co_return;
    throw failure("delete", outcome.errorText);
}

} // namespace velmora
