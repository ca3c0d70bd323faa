// Today's queue on the server: the list and the three status changes, in the doctor's or the
// secretary's form of each path.
#pragma once

#include "core/network/idempotency_key.h"
#include "queue_row.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace velmora {

class ApiClient;

// A list as it came back, and whether it arrived as an array under `data`: only such a list may
// replace the saved copy (a 200 of HTML, or a `data` that is not a list, is no proof of an empty day).
struct QueueFetch {
    QueueRows rows;
    bool wellFormed = false;
};

class QueueRepository {
  public:
    explicit QueueRepository(ApiClient &api);

    // A copy of `data` when the body is an object whose `data` is an array; any other body gives an
    // empty list. Failed calls reach the caller.
    QCoro::Task<QueueRows> getTodayQueue(bool isSecretary);
    QCoro::Task<QueueFetch> fetchTodayQueue(bool isSecretary);
    // The list answer's reading, shared with the tests.
    static QueueFetch readTodayQueue(const Json &body);

    // The body of the answer is ignored; failed calls reach the caller. With a key, every attempt of
    // one user action carries the same `Idempotency-Key`.
    QCoro::Task<void> callPatient(std::int64_t id, bool isSecretary,
                                  std::optional<IdempotencyKey> key = std::nullopt);
    QCoro::Task<void> startExam(std::int64_t id, bool isSecretary,
                                std::optional<IdempotencyKey> key = std::nullopt);
    QCoro::Task<void> markDone(std::int64_t id, bool isSecretary,
                               std::optional<IdempotencyKey> key = std::nullopt);

    static QString _callPath(std::int64_t id, bool isSecretary);
    static QString _startPath(std::int64_t id, bool isSecretary);
    static QString _donePath(std::int64_t id, bool isSecretary);

  private:
    QCoro::Task<void> _put(QString path, std::optional<IdempotencyKey> key);

    ApiClient &m_api;
};

} // namespace velmora
