/*
 * Swaps the password in an outbox payload for an encrypted field and back, and removes the field
 * when the key or the data does not allow the swap. The payload functions are static and never
 * wait: the caller first gets the key from key() or existingKey() and passes it in. Both go
 * through _load, which remembers the key, or that there is none, and lets one caller at a time
 * talk to the secure store. They differ on failure: key() logs it and returns nothing,
 * existingKey() lets the exception through.
 */
#include "desktop_outbox_password_cipher.h"

#include "core/storage/secure_store.h"

#include <QCoroSignal>
#include <QDebug>

#include <sodium.h>

#include <stdexcept>
#include <string>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QString desktopOutboxPasswordLostMessage() {
    return u"تعذر استرجاع كلمة المرور المحفوظة لهذا التسجيل (مفتاح الحماية غير متوفر)؛ سيُرسل بدونها وسيُنشئ الخادم كلمة مرور جديدة."_s;
}

QString desktopOutboxPasswordKeyUnavailableMessage() {
    return u"تعذر الوصول إلى مخزن المفاتيح لفتح كلمة المرور المحفوظة لهذا التسجيل؛ ستُعاد المحاولة في المزامنة التالية."_s;
}

namespace {

constexpr const char *kPasswordField = "password";

bool sodiumReady() {
    // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so both
    // good answers pass. The static keeps the first result for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Replaces `from` by `to` (with `value`) at the same position, so the body keeps its key order.
void renameInPlace(Json &object, const std::string &from, const std::string &to, Json value) {
    // Rebuilt because a key cannot be renamed where it stands. A field already named `to` is
    // dropped, so the name occurs once, at the position of `from`.
    Json rebuilt = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == from)
            rebuilt[to] = value;
        else if (it.key() != to)
            rebuilt[it.key()] = std::move(it.value());
    }
    object = std::move(rebuilt);
}

Json *bodyOf(Json &payload) {
    if (!payload.is_object())
        return nullptr;
    auto it = payload.find("body");
    if (it == payload.end() || !it->is_object())
        return nullptr;
    return &*it;
}

std::optional<QByteArray> seal(const QByteArray &plain, const QByteArray &key) {
    if (!sodiumReady() || key.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    // Layout: 24 bytes of nonce, 16 of authentication tag, then as many bytes as the plain text.
    // The password "abc" is 5 bytes as JSON text with its quotes, so 45 bytes come out.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // Each call draws a new nonce, since one must not be used twice under the same key. Equal
    // passwords therefore seal to different bytes.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    if (crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char *>(plain.constData()),
                              static_cast<unsigned long long>(plain.size()), nonce,
                              reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> open(const QByteArray &sealed, const QByteArray &key) {
    if (!sodiumReady() || key.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the size computed below from going negative; exactly 40 bytes would be an empty plain
    // text.
    if (sealed.size() < overhead)
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    // The length passed covers tag and ciphertext, for 45 sealed bytes 21. The call fails when the
    // tag does not match, that is with another key or changed bytes.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return std::nullopt;
    return plain;
}

} // namespace

DesktopOutboxPasswordCipher::DesktopOutboxPasswordCipher(SecureStore *secure, QObject *parent)
    : QObject(parent), m_secure(secure) {}

QCoro::Task<std::optional<QByteArray>> DesktopOutboxPasswordCipher::key(bool createWhenMissing) {
    std::optional<QByteArray> loaded;
    try {
        loaded = co_await _load(createWhenMissing);
    } catch (const std::exception &e) {
        qWarning().noquote() << "DesktopOutboxPasswordCipher: secure store unavailable:" << e.what();
    }
    co_return loaded;
}

QCoro::Task<std::optional<QByteArray>> DesktopOutboxPasswordCipher::existingKey() {
    co_return co_await _load(false);
}

QCoro::Task<std::optional<QByteArray>> DesktopOutboxPasswordCipher::_load(bool createWhenMissing) {
    // One read at a time: two callers creating a key each would leave rows sealed with a lost key.
    while (m_loading)
        co_await qCoro(this, &DesktopOutboxPasswordCipher::keyLoadFinished);
    // A copy: GCC 12 moves from a member named in co_return.
    if (m_key) {
        // Callers get copies, so what they do with the key leaves the cached one untouched.
        std::optional<QByteArray> cached = m_key;
        co_return cached;
    }
    // A remembered "no key" answers callers that only want to read; one that may create a key goes
    // on and skips the second read.
    if (!m_secure || !sodiumReady() || (m_knownMissing && !createWhenMissing))
        co_return std::nullopt;

    m_loading = true;
    std::exception_ptr failure;
    try {
        if (!m_knownMissing) {
            // Throws when the store fails: only its answer "no such entry" counts as missing.
            const std::optional<QString> stored = co_await m_secure->read(kKeyName);
            if (stored) {
                // An entry that does not decode to exactly 32 bytes is treated as missing, so a
                // caller that may create a key then writes a new one under the same name.
                const QByteArray decoded = QByteArray::fromBase64(stored->toLatin1());
                if (decoded.size() == crypto_secretbox_KEYBYTES)
                    m_key = decoded;
                else
                    qWarning()
                        << "DesktopOutboxPasswordCipher: stored key is malformed; treating it as missing";
            }
            if (!m_key)
                m_knownMissing = true;
        }
        if (!m_key && createWhenMissing) {
            QByteArray fresh(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
            randombytes_buf(fresh.data(), static_cast<size_t>(fresh.size()));
            // Stored before it is cached: if the write throws, m_key stays empty and nothing gets
            // sealed with a key that was never saved.
            co_await m_secure->write(kKeyName, QString::fromLatin1(fresh.toBase64()));
            m_key = fresh;
            m_knownMissing = false;
        }
    } catch (...) {
        // Not cached: a store that answers later is asked again.
        failure = std::current_exception();
    }
    // Cleared before the signal, because the waiters test it again when they wake, and cleared
    // after a failure too, or they would wait forever.
    m_loading = false;
    emit keyLoadFinished();
    if (failure)
        std::rethrow_exception(failure);
    std::optional<QByteArray> loaded = m_key;
    co_return loaded;
}

DesktopOutboxPasswordCipher::SealResult
DesktopOutboxPasswordCipher::sealPayload(Json &payload, const std::optional<QByteArray> &key) {
    Json *body = bodyOf(payload);
    if (!body)
        return SealResult::unchanged;
    auto it = body->find(kPasswordField);
    if (it == body->end() || it->is_null())
        return SealResult::unchanged;
    // Sealed as JSON text and not as the bare string, so that opening restores the same JSON type,
    // for example a number.
    const QByteArray plain = toJsonBytes(*it);
    std::optional<QByteArray> sealed = key ? seal(plain, *key) : std::nullopt;
    if (!sealed) {
        // The rest of the body stays, so the registration can still be sent.
        body->erase(kPasswordField);
        return SealResult::passwordDropped;
    }
    renameInPlace(*body, kPasswordField, kSealedField, Json(sealed->toBase64().toStdString()));
    return SealResult::sealed;
}

DesktopOutboxPasswordCipher::SealResult
DesktopOutboxPasswordCipher::openPayload(Json &payload, const std::optional<QByteArray> &key) {
    Json *body = bodyOf(payload);
    if (!body)
        return SealResult::unchanged;
    auto it = body->find(kSealedField);
    if (it == body->end())
        return SealResult::unchanged;
    // Stays empty without a key, when the field is not a string, when opening fails or when the
    // plain text is not JSON; each of these ends in passwordDropped.
    std::optional<Json> value;
    if (key && it->is_string()) {
        const QByteArray sealed = QByteArray::fromBase64(QByteArray::fromStdString(it->get<std::string>()));
        if (auto plain = open(sealed, *key))
            value = parseJson(*plain);
    }
    if (!value) {
        body->erase(kSealedField);
        return SealResult::passwordDropped;
    }
    renameInPlace(*body, kSealedField, kPasswordField, std::move(*value));
    // In this direction the result means that the password was opened and is back under its plain
    // name.
    return SealResult::sealed;
}

bool DesktopOutboxPasswordCipher::hasSealedPassword(const Json &payload) {
    const Json &body = jsonAt(payload, "body");
    return body.is_object() && body.contains(kSealedField);
}

} // namespace velmora
