#include "desktop_sync_worker.h"

#include "core/network/server_error_messages.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/utils/async.h"
#include "desktop_offline_snapshot_store.h"
#include "desktop_outbox_store.h"
#include "desktop_sync_status_service.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"

#include <QDebug>
#include <QPointer>

#include <cstdlib>
#include <limits>
#include <typeinfo>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

std::int64_t desktopSyntheticPatientUserIdFromOutboxId(const QString &outboxId) {
    if (outboxId.isEmpty())
        return -1;
    const qsizetype underscore = outboxId.indexOf(u'_');
    const QString head = underscore < 0 ? outboxId : outboxId.left(underscore);
    if (const auto parsed = parseDecimalInt(head);
        parsed && *parsed != 0 && *parsed != std::numeric_limits<std::int64_t>::min())
        return -std::llabs(*parsed);
    // Ids that do not start with a number: FNV-1a of the text, stable across runs, kept within the
    // integers a JSON number carries exactly.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : outboxId.toUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return -static_cast<std::int64_t>(hash % 9007199254740991ull + 1);
}

namespace {

bool isQueueType(const QString &type) {
    return type == DesktopOutboxTypes::queueCall || type == DesktopOutboxTypes::queueStartExam ||
           type == DesktopOutboxTypes::queueMarkDone;
}

// Error texts are kept to 2000 characters, marked as cut.
QString cutErrorText(const QString &text) {
    if (text.size() <= DesktopSyncWorker::kMaxErrorLength)
        return text;
    qsizetype n = DesktopSyncWorker::kMaxErrorLength;
    if (text.at(n - 1).isHighSurrogate())
        --n; // never split a character in two
    return text.left(n) + u"…"_s;
}

std::optional<std::int64_t> queueIdOf(const Json &payload) {
    return jsonIntOrNumericText(jsonAt(payload, "queue_id"));
}

AppException missingPart(const char *part) {
    return AppException(u"بيانات العملية المحلية ناقصة: "_s + QString::fromLatin1(part));
}

// A 4xx answer refuses the row for good, except an expired sign-in (401) and the answers that ask to
// come back later (408, 429).
bool isRefusal(int status) {
    return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
}

// Phones compared by their digits only, so spacing and Arabic-Indic digits do not matter.
QString phoneDigits(const QString &phone) {
    QString digits;
    for (const QChar c : phone) {
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
    }
    return digits;
}

// Resumes the awaiting coroutine from the event loop once the events already queued have run: a
// request handed to QNetworkAccessManager leaves only when the loop runs its start, so work done
// before that would hold it back.
class AfterQueuedEvents {
  public:
    explicit AfterQueuedEvents(QObject *context) : m_context(context) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        QMetaObject::invokeMethod(
            m_context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

  private:
    QObject *m_context;
};

// The row id is the key of the user action that made the row.
IdempotencyKey idempotency(const QString &rowId) {
    return IdempotencyKey::fromText(rowId);
}

} // namespace

DesktopSyncWorker::DesktopSyncWorker(DesktopOutboxStore &outbox, DesktopOfflineSnapshotStore &snapshots,
                                     DesktopSyncStatusService &status, ApiClient &api, QObject *parent)
    : QObject(parent), m_outbox(outbox), m_snapshots(snapshots), m_status(status), m_api(api) {
    m_timer.setInterval(kPeriod);
    connect(&m_timer, &QTimer::timeout, this, &DesktopSyncWorker::requestSync);
}

DesktopSyncWorker::~DesktopSyncWorker() {
    *m_alive = false;
    if (m_started)
        DesktopOutboxStore::setSyncRequestHook({});
}

void DesktopSyncWorker::start(ConnectivityPlatform *connectivity) {
    if (m_started)
        return;
    m_started = true;

    QPointer<DesktopSyncWorker> self(this);
    DesktopOutboxStore::setSyncRequestHook([self] {
        if (self)
            self->requestSync();
    });

    if (!connectivity)
        connectivity = platform().connectivity;
    if (connectivity) {
        std::weak_ptr<bool> alive = m_alive;
        try {
            connectivity->subscribe([this, alive](const std::vector<ConnectivityKind> &results) {
                const auto flag = alive.lock();
                if (!flag || !*flag)
                    return;
                // The platform repeats equal reports; only a real change starts a pass.
                if (m_lastConnectivity && *m_lastConnectivity == results)
                    return;
                m_lastConnectivity = results;
                requestSync();
            });
        } catch (const std::exception &e) {
            qDebug().noquote() << "DesktopSyncWorker: connectivity subscription failed:" << e.what();
        }
    }

    m_timer.start();

    spawn(nullptr, _bootstrapPendingBadge(), "DesktopSyncWorker: pending badge");
    requestSync();
}

void DesktopSyncWorker::requestSync() {
    // Fire and forget: nothing may escape into the event loop.
    [](DesktopSyncWorker *worker) -> QCoro::Task<void> {
        try {
            co_await worker->trySync();
        } catch (const std::exception &e) {
            qDebug().noquote() << "DesktopSyncWorker: pass ended with an error:" << exceptionText(e);
        } catch (...) {
            qDebug() << "DesktopSyncWorker: pass ended with an unknown error";
        }
    }(this);
}

// The outbox store owns the counts refresh; it never throws.
QCoro::Task<void> DesktopSyncWorker::_bootstrapPendingBadge() {
    co_await m_outbox.refreshCounts();
}

QCoro::Task<void> DesktopSyncWorker::_publishCounts() {
    co_await m_outbox.refreshCounts();
}

QCoro::Task<void> DesktopSyncWorker::trySync() {
    if (m_running)
        co_return;
    // Set before the first wait, so two triggers can never run passes side by side.
    m_running = true;

    if (!m_status.online()) {
        m_running = false;
        emit passFinished();
        co_return;
    }

    std::exception_ptr unexpected;
    bool looped = false;
    try {
        const int pending = co_await m_outbox.pendingCount();
        const int failed = co_await m_outbox.failedCount();
        m_status.setPendingOutgoing(pending);
        m_status.setFailedOutgoing(failed);
        if (pending < 1) {
            m_status.setSyncing(false);
            m_status.setFailedOutgoing(failed);
        } else {
            looped = true;
            m_status.setSyncing(true);
            co_await _runPass();
        }
    } catch (...) {
        unexpected = std::current_exception();
        looped = true;
    }
    m_running = false;
    if (looped) {
        m_status.setSyncing(false);
        co_await _publishCounts();
    }
    emit passFinished();
    if (unexpected)
        std::rethrow_exception(unexpected);
}

QCoro::Task<void> DesktopSyncWorker::_runPass() {
    // The row after the one being sent, read while its request is out; used only when nothing in
    // the outbox changed since but the sent row's own delete.
    std::optional<DesktopOutboxStore::EarlyRead> early;
    for (;;) {
        if (!m_status.online())
            co_return;

        std::optional<Json> next;
        std::optional<DesktopOutboxCorruptRowError> corrupt;
        const bool fromEarly = early && m_outbox.unchangedSince(early->mark);
        if (fromEarly)
            next = std::move(early->row);
        early.reset();
        try {
            if (!fromEarly)
                next = co_await m_outbox.peekNextPending();
        } catch (const DesktopOutboxCorruptRowError &e) {
            corrupt = e;
        }
        if (corrupt) {
            // Set aside as failed (kept, never deleted) so the rows behind it are not held back.
            qDebug().noquote() << "DesktopSyncWorker: outbox" << corrupt->rowId()
                               << "is unreadable:" << corrupt->message();
            DesktopOutboxRowUpdate update;
            update.status = DesktopOutboxStatus::failed;
            update.lastError = cutErrorText(corrupt->message());
            co_await m_outbox.updateRow(corrupt->rowId(), update);
            throw *corrupt;
        }
        if (!next)
            co_return;
        const Json &row = *next;
        const QString id = jsonText(row, "id");
        if (id.isEmpty())
            co_return;
        const QString type = jsonText(row, "type");
        const std::int64_t attemptsSoFar = parseDecimalInt(jsonText(row, "attempts")).value_or(0);

        if (isQueueType(type)) {
            const std::optional<std::int64_t> queueId = queueIdOf(jsonAt(row, "payload"));
            if (!queueId || *queueId < 1) {
                co_await m_outbox.removeById(id);
                const Json &raw = jsonAt(jsonAt(row, "payload"), "queue_id");
                qDebug().noquote() << (u"DesktopSyncWorker: dropped invalid queue outbox "_s + id +
                                       u" (queue_id="_s + (raw.is_null() ? u"null"_s : jsonTextForm(raw)) +
                                       u")"_s);
                continue;
            }
        }

        std::optional<ServerCallFailure> callFailure;
        std::optional<QString> otherError;
        // Started here, it runs up to its first wait: the request is on its way while the next row
        // is read.
        const QCoro::Task<void> push = _pushRow(row);
        if (!push.isReady())
            co_await AfterQueuedEvents(this);
        if (!push.isReady()) {
            try {
                early = co_await m_outbox.peekNextPendingAfter(id);
            } catch (...) {
                early.reset(); // read again after this row, where a failure takes its usual road
            }
        }
        try {
            co_await push;
        } catch (const ServerCallFailure &f) {
            callFailure = f;
        } catch (const std::exception &e) {
            otherError = exceptionText(e);
        }

        if (!callFailure && !otherError) {
            // The early read stays good through this row's own delete only.
            if (early)
                co_await m_outbox.removeById(id, early->mark);
            else
                co_await m_outbox.removeById(id);
            if (type == DesktopOutboxTypes::createPatient) {
                m_status.requestPatientsListRefresh();
                m_status.requestQueueListRefresh();
            } else if (isQueueType(type)) {
                m_status.requestQueueListRefresh();
            }
            continue;
        }

        const int attempts = static_cast<int>(attemptsSoFar + 1);
        if (callFailure) {
            if (isConnectionFailure(*callFailure)) {
                // No answer: the server is out of reach, which says nothing about the row. The pass
                // stops without counting an attempt; the next trigger tries again.
                if (callFailure->message()) {
                    DesktopOutboxRowUpdate update;
                    update.lastError = cutErrorText(*callFailure->message());
                    co_await m_outbox.updateRow(id, update);
                }
                co_return;
            }
            const std::optional<int> status = callFailure->statusCode();
            if (status == 401)
                co_return; // expired sign-in: the row waits, untouched, for the next trigger
            if (isRefusal(*status)) {
                const QString summary = _serverErrorSummary(*callFailure);
                DesktopOutboxRowUpdate update;
                update.lastError = cutErrorText(summary);
                update.status = DesktopOutboxStatus::failed;
                co_await m_outbox.updateRow(id, update);
                qDebug().noquote() << (u"DesktopSyncWorker: outbox "_s + id + u" failed ("_s +
                                       QString::number(*status) + u"): "_s + summary);
                continue; // one refused row does not block the rest
            }
            // The server answered but could not take it now (5xx, 408, 429): one attempt.
            DesktopOutboxRowUpdate update;
            update.attempts = attempts;
            if (callFailure->message())
                update.lastError = cutErrorText(*callFailure->message());
            if (attempts >= kMaxAttempts)
                update.status = DesktopOutboxStatus::failed;
            co_await m_outbox.updateRow(id, update);
            co_return;
        }

        DesktopOutboxRowUpdate update;
        update.attempts = attempts;
        update.lastError = cutErrorText(*otherError);
        if (attempts >= kMaxAttempts)
            update.status = DesktopOutboxStatus::failed;
        co_await m_outbox.updateRow(id, update);
        co_return;
    }
}

QCoro::Task<void> DesktopSyncWorker::_pushRow(const Json &row) {
    const QString type = jsonText(row, "type");
    if (type == DesktopOutboxTypes::createPatient)
        co_await _pushCreatePatient(row);
    else if (type == DesktopOutboxTypes::writePrescription)
        co_await _pushWritePrescription(row);
    else if (isQueueType(type))
        co_await _pushQueueOp(row, type);
    // Any other type has no call: deleted as if sent.
}

QCoro::Task<void> DesktopSyncWorker::_pushCreatePatient(const Json &row) {
    const Json &payload = jsonAt(row, "payload");
    if (!payload.is_object())
        throw missingPart("payload");
    const Json &body = jsonAt(payload, "body");
    if (!body.is_object())
        throw missingPart("body");
    const bool isSecretary = jsonAt(payload, "is_secretary") == Json(true);
    const QString rowId = jsonText(row, "id");
    if (jsonAt(payload, DesktopOutboxPayloadKeys::sent) == Json(true)) {
        // An earlier request of this registration went out and its answer may never have come; a
        // server that ignores the key would register the patient twice. Ask by phone first.
        if (const auto existing = co_await _findRegisteredPatient(body, isSecretary)) {
            qDebug().noquote() << (u"DesktopSyncWorker: outbox "_s + rowId +
                                   u" was already registered as patient "_s + QString::number(*existing));
            if (!rowId.isEmpty())
                co_await _storeResolvedPatientMapping(desktopSyntheticPatientUserIdFromOutboxId(rowId),
                                                      *existing);
            co_return;
        }
    } else if (!rowId.isEmpty()) {
        // Written before the request leaves, so that even a process killed while it waits for the
        // answer looks the phone up on its next try.
        co_await m_outbox.markSent(rowId);
    }
    const ApiResponse answer =
        co_await m_api.post(ApiEndpoints::patients(isSecretary), body, idempotency(rowId));
    if (rowId.isEmpty())
        co_return;
    const std::optional<std::int64_t> newId = _parseNewPatientUserIdFromResponse(answer.body);
    if (newId && *newId > 0)
        co_await _storeResolvedPatientMapping(desktopSyntheticPatientUserIdFromOutboxId(rowId), *newId);
}

QCoro::Task<std::optional<std::int64_t>> DesktopSyncWorker::_findRegisteredPatient(const Json &body,
                                                                                   bool isSecretary) {
    const QString phone = jsonText(body, "phone").trimmed();
    const QString digits = phoneDigits(phone);
    if (digits.isEmpty())
        co_return std::nullopt;
    DoctorPatientsRepository patients(m_api);
    // The patients of today's queue, then everyone else.
    for (const QString &scope : {u"active"_s, u"archive"_s}) {
        QList<DoctorPatientSummary> found;
        std::optional<ServerCallFailure> failure;
        try {
            found = co_await patients.listPatients(phone, scope, isSecretary);
        } catch (const ServerCallFailure &f) {
            failure = f;
        } catch (const AppException &e) {
            // An answer the client cannot read tells nothing either way: the registration goes out.
            qDebug().noquote() << "DesktopSyncWorker: patient lookup unreadable:" << e.toString();
            co_return std::nullopt;
        }
        if (failure) {
            // No answer, an expired sign-in or a server error: the row's usual road. A refusal of the
            // search itself (a server without it) leaves the key to guard the registration.
            const std::optional<int> status = failure->statusCode();
            if (status && isRefusal(*status))
                co_return std::nullopt;
            throw *failure;
        }
        for (const DoctorPatientSummary &p : std::as_const(found)) {
            if (p.id > 0 && phoneDigits(p.phone) == digits)
                co_return p.id;
        }
    }
    co_return std::nullopt;
}

std::optional<std::int64_t> DesktopSyncWorker::_parseNewPatientUserIdFromResponse(const Json &answer) {
    const Json &profile = jsonAt(jsonAt(answer, "data"), "profile");
    if (!answer.is_object() || !jsonAt(answer, "data").is_object() || !profile.is_object())
        return std::nullopt;
    return jsonIntOrNumericText(jsonAt(profile, "id"));
}

QCoro::Task<void> DesktopSyncWorker::_storeResolvedPatientMapping(std::int64_t provisionalId,
                                                                  std::int64_t serverId) {
    try {
        const std::optional<QString> text =
            co_await m_snapshots.get(DesktopSnapshotKeys::offlinePatientIdMap);
        Json map = Json::object();
        if (text) {
            if (auto decoded = parseJson(*text); decoded && decoded->is_object())
                map = std::move(*decoded);
        }
        map[toStd(QString::number(provisionalId))] = serverId;
        co_await m_snapshots.put(DesktopSnapshotKeys::offlinePatientIdMap, toJsonText(map));
    } catch (const std::exception &e) {
        qDebug().noquote() << (u"DesktopSyncWorker: store patient id map: "_s + exceptionText(e) + u"\n"_s +
                               QString::fromLatin1(typeid(e).name()));
    }
}

QCoro::Task<std::optional<std::int64_t>>
DesktopSyncWorker::_lookupResolvedPatientId(std::int64_t provisionalId) {
    try {
        const std::optional<QString> text =
            co_await m_snapshots.get(DesktopSnapshotKeys::offlinePatientIdMap);
        if (!text)
            co_return std::nullopt;
        const Json map = parseJson(*text).value_or(Json());
        co_return jsonIntOrNumericText(jsonAt(map, toStd(QString::number(provisionalId)).c_str()));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> DesktopSyncWorker::_pushWritePrescription(const Json &row) {
    const Json &payload = jsonAt(row, "payload");
    if (!payload.is_object())
        throw missingPart("payload");
    const Json &body = jsonAt(payload, "body");
    if (!body.is_object())
        throw missingPart("body");
    Json copy = body;
    const std::optional<std::int64_t> patientId = jsonIntOrNumericText(jsonAt(copy, "patient_user_id"));
    if (patientId && *patientId < 0) {
        // A provisional id: the registration it stood for has gone first. Without a server id (the
        // registration was refused or removed) the prescription goes by name, never with an id the
        // server would take for somebody else's.
        const std::optional<std::int64_t> resolved = co_await _lookupResolvedPatientId(*patientId);
        if (resolved && *resolved > 0)
            copy["patient_user_id"] = *resolved;
        else
            copy.erase("patient_user_id");
    }
    co_await m_api.post(ApiEndpoints::doctorPrescriptions, copy, idempotency(jsonText(row, "id")));
}

QCoro::Task<void> DesktopSyncWorker::_pushQueueOp(const Json &row, const QString &type) {
    const Json &payload = jsonAt(row, "payload");
    const std::optional<std::int64_t> queueId = queueIdOf(payload);
    if (!queueId)
        throw missingPart("queue_id");
    const bool isSecretary = jsonAt(payload, "is_secretary") == Json(true);
    QString path;
    if (type == DesktopOutboxTypes::queueCall)
        path =
            isSecretary ? ApiEndpoints::secretaryCallPatient(*queueId) : ApiEndpoints::callPatient(*queueId);
    else if (type == DesktopOutboxTypes::queueStartExam)
        path = isSecretary ? ApiEndpoints::secretaryStartExam(*queueId) : ApiEndpoints::startExam(*queueId);
    else
        path = isSecretary ? ApiEndpoints::secretaryMarkQueueDone(*queueId)
                           : ApiEndpoints::markQueueDone(*queueId);
    // Only the outcome decides what happens to the row: the entry the server sends back goes unread.
    co_await m_api.put(path, Json::object(), idempotency(jsonText(row, "id")),
                       ApiClient::Answer::outcomeOnly);
}

QString DesktopSyncWorker::_serverErrorSummary(const ServerCallFailure &failure) {
    const auto &response = failure.response();
    if (response) {
        if (auto text = serverBodyMessage(response->body))
            return *text;
    }
    if (failure.message()) {
        const QString text = failure.message()->trimmed();
        if (!text.isEmpty())
            return text;
    }
    if (!response)
        return u"خطأ شبكة"_s;
    return u"HTTP "_s + QString::number(response->statusCode);
}

} // namespace velmora
