// One key per user action. Every attempt of the action carries it as `Idempotency-Key`, and when the
// action falls back to the outbox the row takes it as its id, so the replay sends the same key again:
// a request the server applied once (its answer lost) is not applied a second time.
#pragma once

#include <QString>

#include <memory>

namespace velmora {

class IdempotencyKey {
  public:
    static constexpr const char *kHeader = "Idempotency-Key";

    // `<microseconds since the epoch>_<secure random 0..2147483646>`: the outbox row id format, whose
    // leading number also gives a queued registration its provisional patient id.
    static IdempotencyKey create();
    // A key made earlier (an outbox row id on replay).
    static IdempotencyKey fromText(QString text) { return IdempotencyKey(std::move(text)); }

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    bool operator==(const IdempotencyKey &other) const { return m_text == other.m_text; }

    // Whether a request carrying this key has left this computer (ApiClient notes it, and every copy
    // of the key sees it). Such an action may have been applied although no answer came back; the
    // outbox keeps that fact on the row it queues for the action, so the replay checks first.
    bool wasSent() const { return *m_sent; }
    void noteSent() const { *m_sent = true; }

  private:
    explicit IdempotencyKey(QString text) : m_text(std::move(text)) {}
    QString m_text;
    std::shared_ptr<bool> m_sent = std::make_shared<bool>(false);
};

} // namespace velmora
