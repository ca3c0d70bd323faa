/*
 * Reads today's queue and sends the status changes through the API client. A list goes from the
 * GET through `readTodayQueue`, which also judges its shape; the three status changes choose a
 * path by role and share `_put`.
 */
#include "queue_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"

namespace velmora {

QueueRepository::QueueRepository(ApiClient &api) : m_api(api) {}

QueueFetch QueueRepository::readTodayQueue(const Json &body) {
    QueueFetch out;
    const Json &data = jsonAt(body, "data");
    // An empty array under `data` is still well formed, so a day without patients can be told
    // apart from an unreadable answer: both have no rows, but only the first sets the flag.
    if (body.is_object() && data.is_array()) {
        out.rows.assign(data.begin(), data.end());
        out.wellFormed = true;
    }
    return out;
}

QCoro::Task<QueueFetch> QueueRepository::fetchTodayQueue(bool isSecretary) {
    const ApiResponse response = co_await m_api.get(ApiEndpoints::queueToday(isSecretary));
    co_return readTodayQueue(response.body);
}

QCoro::Task<QueueRows> QueueRepository::getTodayQueue(bool isSecretary) {
    // The `wellFormed` flag is dropped here. A caller that must know whether an empty list is real
    // has to use `fetchTodayQueue`.
    QueueFetch fetched = co_await fetchTodayQueue(isSecretary);
    QueueRows rows = std::move(fetched.rows);
    co_return rows;
}

QString QueueRepository::_callPath(std::int64_t id, bool isSecretary) {
    return isSecretary ? ApiEndpoints::secretaryCallPatient(id) : ApiEndpoints::callPatient(id);
}
QString QueueRepository::_startPath(std::int64_t id, bool isSecretary) {
    return isSecretary ? ApiEndpoints::secretaryStartExam(id) : ApiEndpoints::startExam(id);
}
QString QueueRepository::_donePath(std::int64_t id, bool isSecretary) {
    return isSecretary ? ApiEndpoints::secretaryMarkQueueDone(id) : ApiEndpoints::markQueueDone(id);
}

// Path and key are taken by value so that the coroutine owns them while it is suspended;
// references to the callers' temporaries could dangle.
QCoro::Task<void> QueueRepository::_put(QString path, std::optional<IdempotencyKey> key) {
    if (key)
        co_await m_api.put(path, std::nullopt, *key);
    else
        co_await m_api.put(path);
}

QCoro::Task<void> QueueRepository::callPatient(std::int64_t id, bool isSecretary,
                                               std::optional<IdempotencyKey> key) {
    co_await _put(_callPath(id, isSecretary), std::move(key));
}
QCoro::Task<void> QueueRepository::startExam(std::int64_t id, bool isSecretary,
                                             std::optional<IdempotencyKey> key) {
    co_await _put(_startPath(id, isSecretary), std::move(key));
}
QCoro::Task<void> QueueRepository::markDone(std::int64_t id, bool isSecretary,
                                            std::optional<IdempotencyKey> key) {
    co_await _put(_donePath(id, isSecretary), std::move(key));
}

} // namespace velmora
