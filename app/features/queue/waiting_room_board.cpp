/*
 * Keeps a short list of called patients, newest first, fed by direct announcements and by
 * comparing each queue load with the statuses of the one before. Both routes end in `_push`, which
 * decides whether the list changed, and listeners are signalled only then.
 */
#include "waiting_room_board.h"

namespace velmora {

WaitingRoomBoard::WaitingRoomBoard(QObject *parent) : QObject(parent) {}

bool WaitingRoomBoard::_push(const Call &call) {
    if (call.id == 0)
        return false;
    // An identical call already on top changes nothing; the same id with a new name or number goes
    // on and replaces the old entry.
    if (!m_calls.isEmpty() && m_calls.first() == call)
        return false;
    // A patient called again moves to the top instead of showing twice.
    m_calls.removeIf([&](const Call &c) { return c.id == call.id; });
    m_calls.prepend(call);
    // Six entries stay: the current call and five recent ones.
    while (m_calls.size() > kRecent + 1)
        m_calls.removeLast();
    return true;
}

void WaitingRoomBoard::recordCall(const Call &call) {
    // The load that follows shows the row called; it must not count as a second call.
    if (call.id != 0)
        m_statuses.insert(call.id, QueueStatus::called);
    if (_push(call))
        emit changed();
}

void WaitingRoomBoard::followLoad(const QueueRows &rows) {
    QHash<std::int64_t, QString> statuses;
    bool moved = false;
    for (const Json &row : rows) {
        const std::int64_t id = queueRowId(row);
        // When an id occurs twice in a load, its first row decides.
        if (id == 0 || statuses.contains(id))
            continue;
        const QString status = queueRowStatus(row);
        statuses.insert(id, status);
        // A row that was absent from the previous load and arrives already called counts as a new
        // call. If two rows turn called in one load, the later one in the list ends on top.
        if (m_loaded && status == QueueStatus::called && m_statuses.value(id) != QueueStatus::called)
            moved |= _push(Call{id, queueRowNumberText(row), queueRowPatientName(row)});
    }
    // The old map is replaced whole, so ids missing from this load are forgotten. It is stored
    // before the signal, so a listener finds the board up to date.
    m_statuses = std::move(statuses);
    m_loaded = true;
    if (moved)
        emit changed();
}

void WaitingRoomBoard::clear() {
    const bool hadCalls = !m_calls.isEmpty();
    m_calls.clear();
    m_statuses.clear();
    m_loaded = false;
    if (hadCalls)
        emit changed();
}

std::optional<WaitingRoomBoard::Call> WaitingRoomBoard::current() const {
    if (m_calls.isEmpty())
        return std::nullopt;
    return m_calls.first();
}

QList<WaitingRoomBoard::Call> WaitingRoomBoard::recent() const {
    return m_calls.mid(1, kRecent);
}

} // namespace velmora
