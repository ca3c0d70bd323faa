// What the waiting-room display shows: the patient called last, large, and the five called before.
// It follows the calls made on this computer and the calls made at another desk, which it sees as
// rows that turned `called` between two loads of today's queue.
#pragma once

#include "queue_row.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <cstdint>
#include <optional>

namespace velmora {

class WaitingRoomBoard : public QObject {
    Q_OBJECT
  public:
    struct Call {
        std::int64_t id = 0;
        QString numberText;
        QString name;
        bool operator==(const Call &) const = default;
    };
    static constexpr int kRecent = 5;

    explicit WaitingRoomBoard(QObject *parent = nullptr);

    // A call announced here (also a repeated call): it becomes the current one.
    void recordCall(const Call &call);
    // A load of the queue. The first only learns the statuses; later ones take, in list order, the
    // rows that are `called` now and were not before.
    void followLoad(const QueueRows &rows);
    // A new signed-in user or day: nothing called yet, no statuses known.
    void clear();

    std::optional<Call> current() const;
    // The calls before the current one, newest first, at most kRecent.
    QList<Call> recent() const;

  signals:
    void changed();

  private:
    bool _push(const Call &call);

    QList<Call> m_calls; // newest first, the current one included
    QHash<std::int64_t, QString> m_statuses;
    bool m_loaded = false;
};

} // namespace velmora
