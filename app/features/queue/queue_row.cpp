/*
 * Reads single fields out of untyped queue rows and sums rows up by status. Ids pass through one
 * conversion rule, where 0 means no usable id, and the pending check builds on that id. The text
 * readers supply a fallback for display, so screens need not test for missing keys.
 */
#include "queue_row.h"

#include <cmath>
#include <limits>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

std::int64_t queueIdFromValue(const Json &value) {
    if (value.is_null() || value.is_discarded())
        return 0;
    // Tested before the general integer case, which is also true for unsigned values; without this
    // order a number above the signed maximum would turn into a negative id and pass for an
    // offline row.
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? 0 : std::int64_t(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // 12.9 gives 12 and -0.7 gives 0. The range is checked before the cast because converting
        // an out-of-range double to an integer is undefined.
        const double t = std::trunc(value.get<double>());
        // 2^63 itself does not fit; -2^63 does.
        if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0)
            return 0;
        return std::int64_t(t);
    }
    // The text "17.0" is cut to "17" and gives 17.
    const QString text = jsonTextForm(value);
    const qsizetype dot = text.indexOf(u'.');
    return parseDecimalInt(dot < 0 ? text : text.left(dot)).value_or(0);
}

std::int64_t queueRowId(const Json &row) {
    // A row with `id` 0 and `queue_id` 42 gives 42; a negative `id` is kept and `queue_id` is not
    // looked at.
    const std::int64_t id = queueIdFromValue(jsonAt(row, "id"));
    return id != 0 ? id : queueIdFromValue(jsonAt(row, "queue_id"));
}

bool queueRowIsLocalPending(const Json &row) {
    const Json &pending = jsonAt(row, "desktop_pending_outbox_id");
    if (!pending.is_null() && !pending.is_discarded())
        return true;
    return queueRowId(row) < 0;
}

QString queueRowStatus(const Json &row) {
    return jsonText(row, "status");
}

std::optional<QString> queueStatusLabel(const QString &status) {
    if (status == QueueStatus::waiting)
        return u"في الانتظار"_s;
    if (status == QueueStatus::called)
        return u"تم النداء"_s;
    if (status == QueueStatus::inExam)
        return u"داخل الفحص"_s;
    if (status == QueueStatus::done)
        return u"مكتمل"_s;
    if (status == QueueStatus::left)
        return u"غادر"_s;
    return std::nullopt;
}

QString queueRowNumberText(const Json &row) {
    return jsonOptText(row, "queue_number").value_or(u"—"_s);
}

QString queueRowPatientName(const Json &row) {
    return jsonOptText(jsonAt(row, "patient"), "name").value_or(u"مريض"_s);
}

QString queueRowPatientPhone(const Json &row) {
    return jsonText(jsonAt(row, "patient"), "phone");
}

QMap<QString, int> queueCounts(const QueueRows &rows) {
    // The keys are set up front, so an empty list still reports each of them as 0. Rows with
    // another status, such as `left` or `referred`, raise only the total: waiting, called and left
    // give total 3 and waiting 2.
    QMap<QString, int> counts{
        {u"total"_s, int(rows.size())}, {u"waiting"_s, 0}, {u"in_exam"_s, 0}, {u"done"_s, 0}};
    for (const Json &row : rows) {
        if (!row.is_object())
            continue;
        const QString status = queueRowStatus(row);
        if (status == QueueStatus::waiting || status == QueueStatus::called)
            ++counts[u"waiting"_s];
        else if (status == QueueStatus::inExam)
            ++counts[u"in_exam"_s];
        else if (status == QueueStatus::done)
            ++counts[u"done"_s];
    }
    return counts;
}

} // namespace velmora
