/*
 * Produces the rows of today's queue and carries the call, start-exam and done actions to the
 * server or the outbox. A load takes server rows or the saved copy, then lays the outbox's pending
 * changes over them, so a change still waiting does not vanish from view on a reload. An action
 * first picks its road, and on the queued roads the outbox write comes before the row patch and
 * the saved copy. The two stores may be null, and failures come back as values in the result
 * structs. The coroutines that resume into member state hold a shared pointer to the loader, or
 * run under a caller that does.
 */
#include "desktop_queue_loader.h"

#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/queue/queue_repository.h"

#include <QDebug>

#include <algorithm>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The three endings are glued straight onto the action's message, so each brings its own leading
// space and dash.
const QString kLocalOnlyEnding = u" — مُسجَّل على الجهاز فقط حتى يُرفع ملف المريض ويُنشأ دوره على الخادم."_s;
const QString kOfflineEnding = u" — سيتم المزامنة مع الخادم عند عودة الإنترنت."_s;
const QString kLaterEnding = u" — سيتم المزامنة لاحقاً."_s;
const QString kActionFailed = u"تعذر تنفيذ الإجراء: "_s;

QString loadError(const QString &detail) {
    return u"تعذر تحميل طابور اليوم.\n"_s + detail;
}

// A failure that carries a server call gets the user-facing wording; one without it, such as the
// exception thrown when there is no outbox, falls back to its own text.
QString failureDetail(const TaskFailure &failure) {
    return failure.serverCall ? serverErrorUserMessage(*failure.serverCall) : failure.text;
}

// No answer, an offline-like one (but a 401, which means the session), or a server error: the saved
// copy is worth showing.
bool allowsSavedCopy(const ServerCallFailure &failure) {
    // An absent status means no HTTP answer came back at all, so there is no refusal to respect.
    const std::optional<int> status = failure.statusCode();
    if (!status)
        return true;
    // A 401 skips this return and then misses the range below, so it ends as false: 503 allows the
    // copy, 401 does not.
    if (isOfflineLike(failure) && *status != 401)
        return true;
    return *status >= 500 && *status <= 599;
}

// An empty result marks a type that does not move a queue entry; the merge skips such rows.
std::optional<QString> statusOfOutboxType(const QString &type) {
    if (type == DesktopOutboxTypes::queueCall)
        return QueueStatus::called;
    if (type == DesktopOutboxTypes::queueStartExam)
        return QueueStatus::inExam;
    if (type == DesktopOutboxTypes::queueMarkDone)
        return QueueStatus::done;
    return std::nullopt;
}

// Accepts the id as a number or as numeric text. Zero stands for a missing or unreadable id, which
// is why the merge asks for an id above zero.
std::int64_t queueIdOfOutboxRow(const Json &row) {
    return jsonIntOrNumericText(jsonAt(jsonAt(row, "payload"), "queue_id")).value_or(0);
}

} // namespace

QString desktopQueueActionStatus(DesktopQueueAction action) {
    switch (action) {
    case DesktopQueueAction::call:
        return QueueStatus::called;
    case DesktopQueueAction::startExam:
        return QueueStatus::inExam;
    case DesktopQueueAction::markDone:
        return QueueStatus::done;
    }
    // Reached only by a value outside the three enumerators; it keeps every path returning a
    // status.
    return QueueStatus::done;
}

std::shared_ptr<DesktopQueueLoader> DesktopQueueLoader::create(QueueRepository &repository,
                                                               DesktopSyncStatusService &status,
                                                               DesktopOutboxStore *outbox,
                                                               DesktopOfflineSnapshotStore *snapshots,
                                                               std::int64_t userId, bool isSecretary) {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because the coroutines call shared_from_this, which throws on an object no shared_ptr owns.
    return std::shared_ptr<DesktopQueueLoader>(
        new DesktopQueueLoader(repository, status, outbox, snapshots, userId, isSecretary));
}

DesktopQueueLoader::DesktopQueueLoader(QueueRepository &repository, DesktopSyncStatusService &status,
                                       DesktopOutboxStore *outbox, DesktopOfflineSnapshotStore *snapshots,
                                       std::int64_t userId, bool isSecretary)
    : m_repository(repository), m_status(status), m_outbox(outbox), m_snapshots(snapshots), m_userId(userId),
      m_isSecretary(isSecretary) {}

QueueRows DesktopQueueLoader::patchStatus(const QueueRows &rows, std::int64_t queueId,
                                          const QString &status) {
    QueueRows out = rows;
    for (Json &row : out) {
        // The object test comes first, so a stray non-object entry is passed over instead of being
        // indexed by key. There is no early exit: duplicates of an id are all changed, and an
        // unknown id gives back an equal copy.
        if (row.is_object() && queueRowId(row) == queueId)
            row["status"] = toStd(status);
    }
    return out;
}

QString DesktopQueueLoader::snapshotText(const QString &account, const QueueRows &rows) {
    Json doc = Json::object();
    // The account goes into the document itself because readSavedCopy compares it before trusting
    // the rows.
    doc["account"] = toStd(account);
    doc["rows"] = Json(rows);
    doc["saved_at"] = toStd(nowLocalTimestampText());
    return toJsonText(doc);
}

QCoro::Task<std::optional<QueueRows>> DesktopQueueLoader::readSavedCopy() {
    // The coroutine frame holds only a bare this pointer. This copy keeps the loader alive if the
    // page drops its own pointer during a wait.
    const auto self = shared_from_this();
    if (!m_snapshots)
        co_return std::nullopt;
    const QString key = DesktopOfflineSnapshotStore::queueTodayKey(m_userId, m_isSecretary);
    const QString account = DesktopOfflineSnapshotStore::accountKey(m_userId, m_isSecretary);
    // The attempt wrapper turns a thrown storage error into a value, so an unreadable copy ends
    // like an absent one: logged, then nullopt.
    Attempt<std::optional<QString>> text = co_await attempt(m_snapshots->get(key));
    if (!text.ok()) {
        qDebug().noquote() << "DesktopQueueLoader: saved copy unreadable:" << text.failure->text;
        co_return std::nullopt;
    }
    if (!*text.value || (*text.value)->isEmpty())
        co_return std::nullopt;
    const std::optional<Json> doc = parseJson(**text.value);
    // Text that does not parse, a document that is no object, and one written for another user or
    // role are all treated as no copy.
    if (!doc || !doc->is_object() || jsonTextForm(jsonAt(*doc, "account")) != account)
        co_return std::nullopt;
    const Json &rows = jsonAt(*doc, "rows");
    if (!rows.is_array())
        co_return std::nullopt;
    // The rows are copied out because the reference points into the parsed document, which ends
    // with this coroutine.
    QueueRows out(rows.begin(), rows.end());
    co_return out;
}

QCoro::Task<void> DesktopQueueLoader::saveCopy(QueueRows rows) {
    const auto self = shared_from_this();
    if (!m_snapshots)
        co_return;
    const QString key = DesktopOfflineSnapshotStore::queueTodayKey(m_userId, m_isSecretary);
    const QString text = snapshotText(DesktopOfflineSnapshotStore::accountKey(m_userId, m_isSecretary), rows);
    const Attempt<void> saved = co_await attempt(m_snapshots->put(key, text));
    if (!saved.ok())
        qDebug().noquote() << "DesktopQueueLoader: saved copy not written:" << saved.failure->text;
}

QCoro::Task<std::vector<Json>> DesktopQueueLoader::_pendingQueueChanges() {
    const auto self = shared_from_this();
    std::vector<Json> out;
    if (!m_outbox)
        co_return out;
    QStringList statuses;
    // Only rows in the pending state count; an outbox row in any other state is neither laid over
    // the queue nor able to hold back a new action.
    statuses << DesktopOutboxStatus::pending;
    QStringList types;
    types << DesktopOutboxTypes::queueCall << DesktopOutboxTypes::queueStartExam
          << DesktopOutboxTypes::queueMarkDone;
    for (const QString &type : types) {
        // One query per type returns the changes grouped by type, not by time, hence the sort at
        // the end. A failing query is not caught here: both callers wrap this coroutine in an
        // attempt.
        std::vector<Json> rows = co_await m_outbox->listRowsByTypeAndStatuses(type, statuses);
        for (Json &row : rows) {
            // The flag must equal this role as a JSON boolean, so a payload without it belongs to
            // neither role and is left out.
            if (jsonAt(jsonAt(row, "payload"), "is_secretary") == Json(m_isSecretary))
                out.push_back(std::move(row));
        }
    }
    // Oldest first, as the sync worker sends them; the row ids begin with their time.
    std::stable_sort(out.begin(), out.end(), [](const Json &a, const Json &b) {
        // Times are compared as text, which is chronological only while they share one fixed-width
        // format. Equal times fall back to the row id.
        const QString ca = jsonText(a, "created_at"), cb = jsonText(b, "created_at");
        return ca != cb ? ca < cb : jsonText(a, "id") < jsonText(b, "id");
    });
    co_return out;
}

QCoro::Task<QueueRows> DesktopQueueLoader::mergePendingChanges(QueueRows rows) {
    const auto self = shared_from_this();
    Attempt<std::vector<Json>> pending = co_await attempt(_pendingQueueChanges());
    // Without the pending changes the rows are still worth showing, so they go back as they came.
    if (!pending.ok()) {
        qDebug().noquote() << "DesktopQueueLoader: pending queue changes unavailable:"
                           << pending.failure->text;
        co_return rows;
    }
    // Changes are applied in order and the last one wins: for entry 7 a pending call followed by a
    // pending done first gives called, then done. Reversing the order would leave the entry at
    // called.
    for (const Json &change : *pending.value) {
        const std::optional<QString> status = statusOfOutboxType(jsonText(change, "type"));
        const std::int64_t queueId = queueIdOfOutboxRow(change);
        if (status && queueId > 0)
            rows = patchStatus(rows, queueId, *status);
    }
    co_return rows;
}

QCoro::Task<std::optional<DesktopQueueLoad>> DesktopQueueLoader::load(StillWanted stillWanted) {
    const auto self = shared_from_this();
    DesktopQueueLoad out;
    // The saved copy may already contain patches from earlier actions; laying the same pending
    // changes over it again sets the same statuses, so the repeat does no harm.
    if (!m_status.online()) {
        std::optional<QueueRows> copy = co_await readSavedCopy();
        if (!stillWanted())
            co_return std::nullopt;
        if (!copy) {
            out.source = DesktopQueueLoad::Source::offlineNoCopy;
            co_return out;
        }
        out.rows = co_await mergePendingChanges(std::move(*copy));
        if (!stillWanted())
            co_return std::nullopt;
        out.source = DesktopQueueLoad::Source::savedCopy;
        co_return out;
    }

    Attempt<QueueFetch> fetched = co_await attempt(m_repository.fetchTodayQueue(m_isSecretary));
    if (!stillWanted())
        co_return std::nullopt;
    if (fetched.ok()) {
        // A body that was no list is shown as an empty day but never replaces the saved copy.
        if (fetched.value->wellFormed) {
            // Saved before the merge, so this copy holds what the server said and not the local
            // overlay; the overlay is worked out anew at each load. The rows are copied here
            // because the merge below takes them by move.
            co_await saveCopy(fetched.value->rows);
            if (!stillWanted())
                co_return std::nullopt;
        }
        out.rows = co_await mergePendingChanges(std::move(fetched.value->rows));
        if (!stillWanted())
            co_return std::nullopt;
        out.source = DesktopQueueLoad::Source::server;
        co_return out;
    }

    const TaskFailure &failure = *fetched.failure;
    // A failure without a server call never leads to the saved copy, and neither does a refusal
    // such as a 401: both end in the failed source below.
    if (failure.serverCall && allowsSavedCopy(*failure.serverCall)) {
        std::optional<QueueRows> copy = co_await readSavedCopy();
        if (!stillWanted())
            co_return std::nullopt;
        if (copy) {
            out.rows = co_await mergePendingChanges(std::move(*copy));
            if (!stillWanted())
                co_return std::nullopt;
            out.source = DesktopQueueLoad::Source::savedCopy;
            co_return out;
        }
    }
    // Also reached when a copy was allowed but none could be read. The result then carries the
    // original fetch error and no rows.
    out.source = DesktopQueueLoad::Source::failed;
    out.error = loadError(failureDetail(failure));
    co_return out;
}

QCoro::Task<void> DesktopQueueLoader::_enqueue(DesktopQueueAction action, std::int64_t queueId,
                                               std::optional<IdempotencyKey> key) {
    // Throws instead of returning quietly, so that act reports a failed action and does not patch
    // rows for a change that was stored nowhere.
    if (!m_outbox)
        throw AppException(u"قاعدة البيانات المحلية غير متاحة"_s);
    switch (action) {
    case DesktopQueueAction::call:
        co_await m_outbox->enqueueQueueCall(m_isSecretary, queueId, std::move(key));
        break;
    case DesktopQueueAction::startExam:
        co_await m_outbox->enqueueQueueStartExam(m_isSecretary, queueId, std::move(key));
        break;
    case DesktopQueueAction::markDone:
        co_await m_outbox->enqueueQueueMarkDone(m_isSecretary, queueId, std::move(key));
        break;
    }
}

// Takes no shared pointer of its own: act awaits it and holds one. Exceptions pass through to the
// attempt in act, which decides between queueing and failing.
QCoro::Task<void> DesktopQueueLoader::_online(DesktopQueueAction action, std::int64_t queueId,
                                              IdempotencyKey key) {
    switch (action) {
    case DesktopQueueAction::call:
        co_await m_repository.callPatient(queueId, m_isSecretary, std::move(key));
        break;
    case DesktopQueueAction::startExam:
        co_await m_repository.startExam(queueId, m_isSecretary, std::move(key));
        break;
    case DesktopQueueAction::markDone:
        co_await m_repository.markDone(queueId, m_isSecretary, std::move(key));
        break;
    }
}

// Applied to the rows of the moment and saved at once: leaving the page during the announcement that
// follows must not lose the change.
QCoro::Task<QueueRows> DesktopQueueLoader::_patchAndSave(std::int64_t queueId, QString status,
                                                         RowsNow rowsNow) {
    const auto self = shared_from_this();
    // The rows are asked for here, after the caller's waits, so a reload that finished meanwhile
    // is not overwritten with the rows from the moment of the press.
    QueueRows rows = patchStatus(rowsNow(), queueId, status);
    co_await saveCopy(rows);
    co_return rows;
}

QCoro::Task<DesktopQueueActionResult> DesktopQueueLoader::act(DesktopQueueAction action, std::int64_t queueId,
                                                              bool localPending, QString message,
                                                              RowsNow rowsNow) {
    const auto self = shared_from_this();
    const QString status = desktopQueueActionStatus(action);
    DesktopQueueActionResult out;
    // One key for the whole user action: the online attempt and the outbox row that may follow it.
    const IdempotencyKey key = IdempotencyKey::create();

    // Neither the server nor the outbox is told on this road, and the key goes unused. The patch
    // lives only in the rows and the saved copy, so a later well-formed server load replaces it.
    if (localPending) {
        out.rows = co_await _patchAndSave(queueId, status, rowsNow);
        out.road = DesktopQueueActionResult::Road::localOnly;
        out.notice = message + kLocalOnlyEnding;
        co_return out;
    }

    std::optional<DesktopQueueActionResult::Road> queued;
    if (!m_status.online()) {
        queued = DesktopQueueActionResult::Road::offline;
    } else {
        // An earlier change of this entry still waits: this one goes behind it, or the server would
        // see them in the wrong order (an offline call arriving after an online done).
        Attempt<std::vector<Json>> pending = co_await attempt(_pendingQueueChanges());
        // If the outbox cannot be read, the action counts as having nothing ahead of it and goes
        // online. A null outbox gives an empty list, with the same effect.
        if (pending.ok() &&
            std::any_of(pending.value->begin(), pending.value->end(),
                        [queueId](const Json &row) { return queueIdOfOutboxRow(row) == queueId; }))
            queued = DesktopQueueActionResult::Road::behindPending;
    }

    if (!queued) {
        // The key is passed as a copy, not moved, because the outbox row below may still need the
        // same one.
        const Attempt<void> sent = co_await attempt(_online(action, queueId, key));
        if (sent.ok()) {
            out.road = DesktopQueueActionResult::Road::online;
            out.notice = message;
            co_return out;
        }
        const TaskFailure &failure = *sent.failure;
        // An absent status compares unequal to 401, so a call with no answer can be queued. A 401,
        // or a failure that is not offline-like, is reported at once and leaves nothing in the
        // outbox.
        if (failure.serverCall && isOfflineLike(*failure.serverCall) &&
            failure.serverCall->statusCode() != 401) {
            queued = DesktopQueueActionResult::Road::afterFailure;
        } else {
            out.road = DesktopQueueActionResult::Road::failed;
            out.notice = kActionFailed + failureDetail(failure);
            co_return out;
        }
    }

    // Queued before any row is patched: if this fails, the rows and the saved copy stay untouched
    // and the page shows no change that would never be sent.
    const Attempt<void> enqueued = co_await attempt(_enqueue(action, queueId, key));
    if (!enqueued.ok()) {
        out.road = DesktopQueueActionResult::Road::failed;
        out.notice = kActionFailed + failureDetail(*enqueued.failure);
        co_return out;
    }
    out.rows = co_await _patchAndSave(queueId, status, rowsNow);
    out.road = *queued;
    // Only the offline road promises a sync when the internet returns; the other two queued roads
    // were taken while the status said online, so they say just later.
    out.notice =
        message + (*queued == DesktopQueueActionResult::Road::offline ? kOfflineEnding : kLaterEnding);
    co_return out;
}

} // namespace velmora
