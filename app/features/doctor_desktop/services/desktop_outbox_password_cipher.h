// Keeps a registration's password out of the database in the clear: the value is sealed with
// libsodium's crypto_secretbox_easy under a random 32-byte key that lives in the secure store.
#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace velmora {

class SecureStore;

class DesktopOutboxPasswordCipher : public QObject {
    Q_OBJECT
  public:
    // Secure store entry of the key (base64 of 32 random bytes).
    static inline const QString kKeyName = QStringLiteral("desktop_outbox_password_key_v1");
    // Body key that replaces `password`, at the same position: base64 of nonce followed by ciphertext.
    static constexpr const char *kSealedField = "password_secretbox_v1";

    explicit DesktopOutboxPasswordCipher(SecureStore *secure, QObject *parent = nullptr);

    // Loads the key once (concurrent callers share one read). With `createWhenMissing` a key is
    // generated and stored only when the secure store answers that there is none; a store that
    // fails is asked again next time. Absent when no key can be had; never throws.
    QCoro::Task<std::optional<QByteArray>> key(bool createWhenMissing);
    // For opening sealed rows: absent only when the secure store says there is no key; a failing
    // store throws, so the rows wait for the next attempt instead of losing their passwords.
    QCoro::Task<std::optional<QByteArray>> existingKey();

    enum class SealResult { unchanged, sealed, passwordDropped };
    // Payload of a `create_patient` row: seals `body.password` in place. Without a key the password
    // is removed (the server then generates one) and `passwordDropped` is returned.
    static SealResult sealPayload(Json &payload, const std::optional<QByteArray> &key);
    // Opens a sealed `body` password in place. When it cannot be opened the sealed field is removed
    // and `passwordDropped` is returned.
    static SealResult openPayload(Json &payload, const std::optional<QByteArray> &key);
    // True when the payload carries a sealed password (so reading it needs the key).
    static bool hasSealedPassword(const Json &payload);

  signals:
    void keyLoadFinished();

  private:
    QCoro::Task<std::optional<QByteArray>> _load(bool createWhenMissing);

    SecureStore *m_secure;
    std::optional<QByteArray> m_key;
    bool m_knownMissing = false;
    bool m_loading = false;
};

// Shown as the row's last error when its password could not be kept or recovered.
QString desktopOutboxPasswordLostMessage();
// Shown as the row's last error while the secure store fails to hand out the key; the row waits.
QString desktopOutboxPasswordKeyUnavailableMessage();

} // namespace velmora
