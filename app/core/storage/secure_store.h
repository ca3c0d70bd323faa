// The operating system's protected credential storage, as the module sees it.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace QKeychain {
class Job;
}

namespace velmora {

class SecureStore {
  public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    virtual QCoro::Task<void> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<void> remove(const QString &key) = 0;
};

// Secrets for this process only; used by tests and as the keychain's fallback.
class MemorySecureStore : public SecureStore {
  public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

  private:
    QHash<QString, QString> m_values;
};

// QtKeychain (Credential Manager, Keychain, Secret Service). Only a missing backend (none on this
// system, no Secret Service on the session bus) keeps secrets in memory for the rest of the run, with
// a warning; they are never written in the clear. Any other keychain error fails that one call and
// the next call asks the keychain again: a key that may still exist is never taken for absent.
class KeychainSecureStore : public SecureStore {
  public:
    explicit KeychainSecureStore(QString service);
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

    bool usingMemoryFallback() const { return m_fallbackActive; }

    // Tests: the next jobs finish with these QtKeychain error codes instead of asking the keychain
    // (one code per job, in order; 0 lets that job through).
    void injectErrorsForTests(QList<int> errorCodes) { m_injectedErrors = std::move(errorCodes); }

  private:
    struct JobOutcome {
        int error = 0;
        QString errorText;
        QString text;
    };
    QCoro::Task<JobOutcome> run(QKeychain::Job *job);
    // True (and the store switched to memory) when `outcome` says there is no keychain at all.
    bool backendMissing(const JobOutcome &outcome);

    QString m_service;
    bool m_fallbackActive = false;
    MemorySecureStore m_fallback;
    QList<int> m_injectedErrors;
};

} // namespace velmora
