// Today's queue rows as the server sends them. Rows stay untyped JSON everywhere (screen, saved copy)
// so that keys the client does not know survive a save and reload; these functions read them.
#pragma once

#include "core/utils/json.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

using QueueRows = std::vector<Json>;

namespace QueueStatus {
inline const QString waiting = QStringLiteral("waiting");
inline const QString called = QStringLiteral("called");
inline const QString inExam = QStringLiteral("in_exam");
inline const QString done = QStringLiteral("done");
inline const QString referred = QStringLiteral("referred");
inline const QString left = QStringLiteral("left");
} // namespace QueueStatus

// The row id rule: null gives 0, an integer is taken unchanged, another number is truncated toward
// zero, anything else is read from its text form up to the first "." as a decimal integer. A value
// beyond 64 bits, or text that is not a number, gives 0.
std::int64_t queueIdFromValue(const Json &value);
// `id` by the rule, else `queue_id` when `id` gives 0. 0: the row cannot be acted on.
std::int64_t queueRowId(const Json &row);
// Stands for a registration made offline: `desktop_pending_outbox_id` set (not null), or a negative id.
bool queueRowIsLocalPending(const Json &row);
// `status` as text: missing or null give the empty text; another value its text form.
QString queueRowStatus(const Json &row);
// The Arabic label of a status; absent for `referred` and anything unknown.
std::optional<QString> queueStatusLabel(const QString &status);
// What people see: the number's text form or "—", the patient's name or "مريض", the phone or "".
QString queueRowNumberText(const Json &row);
QString queueRowPatientName(const Json &row);
QString queueRowPatientPhone(const Json &row);

// `total` (every element), `waiting` (waiting and called), `in_exam`, `done`; elements that are not
// objects count only toward `total`.
QMap<QString, int> queueCounts(const QueueRows &rows);

} // namespace velmora
