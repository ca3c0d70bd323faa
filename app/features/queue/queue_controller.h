// Today's queue as a state holder: loads it and counts it. No desktop screen subscribes to it (the
// queue screen uses the repository directly); it exists for the service registry's users.
#pragma once

#include "queue_row.h"

#include <QCoroTask>
#include <QObject>

#include <variant>

namespace velmora {

class QueueRepository;

struct QueueLoading {
    bool operator==(const QueueLoading &) const = default;
};
struct QueueLoaded {
    QueueRows rows;
    QMap<QString, int> counts;
    bool operator==(const QueueLoaded &) const = default;
};
struct QueueError {
    QString message;
    bool operator==(const QueueError &) const = default;
};
using QueueState = std::variant<QueueLoading, QueueLoaded, QueueError>;

struct LoadTodayQueue {
    bool operator==(const LoadTodayQueue &) const = default;
};
using QueueEvent = std::variant<LoadTodayQueue>;

class QueueController : public QObject {
    Q_OBJECT
  public:
    // Starts in QueueLoading and loads at once.
    explicit QueueController(QueueRepository &repository, bool isSecretary = false,
                             QObject *parent = nullptr);

    const QueueState &state() const { return m_state; }
    void add(const QueueEvent &event);

  signals:
    void stateChanged(const velmora::QueueState &state);

  private:
    void emitState(QueueState state);
    QCoro::Task<void> onLoadTodayQueue();

    QueueRepository &m_repository;
    bool m_isSecretary;
    QueueState m_state = QueueLoading{};
};

} // namespace velmora
