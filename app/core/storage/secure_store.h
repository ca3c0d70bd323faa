// The operating system's protected credential storage, as the module sees it.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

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

// QtKeychain (Credential Manager, Keychain, Secret Service). When no backend answers, secrets stay
// in memory for the session and a warning is logged; they are never written in the clear.
class KeychainSecureStore : public SecureStore {
  public:
    explicit KeychainSecureStore(QString service);
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

    bool usingMemoryFallback() const { return m_fallbackActive; }

  private:
    void switchToFallback(const QString &reason);

    QString m_service;
    bool m_fallbackActive = false;
    MemorySecureStore m_fallback;
};

} // namespace velmora
