// One key per user action. Every attempt of the action carries it as `Idempotency-Key`, and when the
// action falls back to the outbox the row takes it as its id, so the replay sends the same key again:
// a request the server applied once (its answer lost) is not applied a second time.
#pragma once

#include <QString>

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
    bool operator==(const IdempotencyKey &) const = default;

  private:
    explicit IdempotencyKey(QString text) : m_text(std::move(text)) {}
    QString m_text;
};

} // namespace velmora
