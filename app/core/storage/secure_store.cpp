#include "secure_store.h"

#include <QCoroSignal>
#include <QDebug>
#include <qt6keychain/keychain.h>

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
bool isBackendMissing(QKeychain::Error e) {
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError;
}
} // namespace

void KeychainSecureStore::switchToFallback(const QString &reason) {
    if (!m_fallbackActive) {
        // The reason never contains the secret itself.
        qWarning().noquote() << "SecureStore: no keychain backend (" << reason
                             << "); secrets are kept in memory for this session only";
    }
    m_fallbackActive = true;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString &key) {
    if (m_fallbackActive)
        co_return co_await m_fallback.read(key);
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const auto error = job->error();
    if (error == QKeychain::NoError)
        co_return job->textData();
    if (error == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (isBackendMissing(error)) {
        switchToFallback(job->errorString());
        co_return co_await m_fallback.read(key);
    }
    throw std::runtime_error("keychain read failed: " + job->errorString().toStdString());
}

QCoro::Task<void> KeychainSecureStore::write(const QString &key, const QString &value) {
    if (m_fallbackActive) {
        co_await m_fallback.write(key, value);
        co_return;
    }
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const auto error = job->error();
    if (error == QKeychain::NoError)
        co_return;
    if (isBackendMissing(error)) {
        switchToFallback(job->errorString());
        co_await m_fallback.write(key, value);
        co_return;
    }
    throw std::runtime_error("keychain write failed: " + job->errorString().toStdString());
}

QCoro::Task<void> KeychainSecureStore::remove(const QString &key) {
    co_await m_fallback.remove(key);
    if (m_fallbackActive)
        co_return;
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const auto error = job->error();
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        co_return;
    if (isBackendMissing(error)) {
        switchToFallback(job->errorString());
        co_return;
    }
    throw std::runtime_error("keychain delete failed: " + job->errorString().toStdString());
}

} // namespace velmora
