/*
 * Loads what the patients page shows, as values that hold either content or an error text. The
 * list and file loads look at the online state once, ask the server or the saved copy, store a
 * fresh server answer, and fall back to the saved copy when the failure allows it. Registrations
 * waiting in the outbox are added to the list after that and are never written to the cache. The
 * page's `stillWanted` callback is asked after the waits, so a stale load ends with nothing
 * instead of a late result. Each coroutine holds a shared pointer to the loader while it runs.
 */
#include "desktop_patients_loader.h"

#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "features/doctor_desktop/services/print_template_store.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the trimmed text, or nothing when the key yields no text or only spaces: "  Sami " becomes
// "Sami" and "   " becomes nothing.
std::optional<QString> nonBlankText(const Json &object, const char *key) {
    auto text = jsonOptText(object, key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

QString listLoadError(const QString &detail) {
    return u"تعذر تحميل قائمة المرضى.\n"_s + detail;
}
QString detailLoadError(const QString &detail) {
    return u"تعذر تحميل ملف المريض.\n"_s + detail;
}

// The user's line for a failed load: the server's words for a server call, else the printable form.
QString failureDetail(const TaskFailure &failure) {
    return failure.serverCall ? serverErrorUserMessage(*failure.serverCall) : failure.text;
}

// A failure that did not come from a server call never leads to the saved copy. For the rest, the
// status code and the failure itself decide.
bool allowsCacheTry(const TaskFailure &failure) {
    return failure.serverCall &&
           desktopPatientsAllowOfflineCacheTry(failure.serverCall->statusCode(), *failure.serverCall);
}

} // namespace

std::shared_ptr<DesktopPatientsLoader>
DesktopPatientsLoader::create(DoctorPatientsRepository &repository, DesktopSyncStatusService &status,
                              DesktopOutboxStore *outbox, DoctorPatientsCache cache, bool isSecretary,
                              DesktopPatientsLocalStores local) {
    // The constructor is private, which std::make_shared cannot reach, hence the plain `new`. The
    // object must belong to a shared_ptr from the start, because the coroutines call
    // shared_from_this(), which throws on an object that none owns.
    return std::shared_ptr<DesktopPatientsLoader>(
        new DesktopPatientsLoader(repository, status, outbox, std::move(cache), isSecretary, local));
}

// The repository, the status service, the outbox and the local stores are borrowed. The shared
// pointer a running load holds keeps the loader alive but not these, so they must outlive any load
// still waiting.
DesktopPatientsLoader::DesktopPatientsLoader(DoctorPatientsRepository &repository,
                                             DesktopSyncStatusService &status, DesktopOutboxStore *outbox,
                                             DoctorPatientsCache cache, bool isSecretary,
                                             DesktopPatientsLocalStores local)
    : m_repository(repository), m_status(status), m_outbox(outbox), m_cache(std::move(cache)),
      m_isSecretary(isSecretary), m_local(local) {}

QCoro::Task<std::optional<DesktopPatientsList>>
DesktopPatientsLoader::loadList(QString scope, QString searchText, StillWanted stillWanted) {
    const auto self = shared_from_this(); // the page may drop its loader while this waits
    // The offline road makes no server call. It differs from the fallback further down only in the
    // error text used when there is nothing to show.
    if (!m_status.online()) {
        auto cached = co_await m_cache.readPatientsCacheForCurrentQuery(scope, searchText);
        if (!stillWanted())
            co_return std::nullopt;
        // Named first: GCC 12 mishandles `co_return co_await` with temporaries in the operand.
        const QString noCopy =
            u"لا يوجد اتصال بالإنترنت، ولم تُحمَّل قائمة المرضى مسبقاً على هذا الجهاز.\nاتصل مرة واحدة على الأقل (زر تحديث) ليُحفظ نسخة للاطلاع دون إنترنت."_s;
        std::optional<DesktopPatientsList> shown =
            co_await _cachedListOrError(std::move(cached), searchText, noCopy, stillWanted);
        co_return shown;
    }

    Attempt<QList<DoctorPatientSummary>> fetched =
        co_await attempt(m_repository.listPatients(searchText, scope, m_isSecretary));
    // Asked before the save, so an answer the page no longer wants is not written to the cache
    // either.
    if (!stillWanted())
        co_return std::nullopt;
    if (fetched.ok()) {
        // Saved under the text and scope it was fetched for, so the cache never pairs a list with a
        // search it does not answer.
        co_await m_cache.savePatientsCacheAfterSuccess(scope, searchText, *fetched.value);
        if (!stillWanted())
            co_return std::nullopt;
        DesktopPatientsList out;
        // Merged after the save and only into the result. The saved copy holds server rows alone,
        // so a registration that has left the outbox cannot linger in it. The move also has to
        // come after the save, which still reads the fetched list.
        out.rows = co_await mergeLocalPendingCreates(std::move(*fetched.value), searchText);
        if (!stillWanted())
            co_return std::nullopt;
        co_return out;
    }
    const TaskFailure &failure = *fetched.failure;
    // Only failures that pass this check may be answered from the saved copy. Any other is shown
    // as an error even if a copy exists.
    if (allowsCacheTry(failure)) {
        auto cached = co_await m_cache.readPatientsCacheForCurrentQuery(scope, searchText);
        if (!stillWanted())
            co_return std::nullopt;
        // Shown only when there is neither a saved list nor a matching pending registration.
        // Otherwise the failure text is dropped and `fromCache` is the page's one sign that the
        // server did not answer.
        const QString error = listLoadError(failureDetail(failure));
        std::optional<DesktopPatientsList> shown =
            co_await _cachedListOrError(std::move(cached), searchText, error, stillWanted);
        co_return shown;
    }
    // Pending registrations are left out here, since a list with an error carries no rows.
    DesktopPatientsList out;
    out.error = listLoadError(failureDetail(failure));
    co_return out;
}

// Tells a saved list that is empty from no saved list at all. A saved empty list with nothing
// pending gives zero rows, `fromCache` set and no error. No saved list with one pending
// registration gives that one row, also marked `fromCache`. No saved list and nothing pending
// gives `errorWhenEmpty`.
QCoro::Task<std::optional<DesktopPatientsList>>
DesktopPatientsLoader::_cachedListOrError(std::optional<QList<DoctorPatientSummary>> cached,
                                          QString searchText, QString errorWhenEmpty,
                                          StillWanted stillWanted) {
    const auto self = shared_from_this();
    const bool hadCache = cached.has_value();
    auto merged =
        co_await mergeLocalPendingCreates(cached.value_or(QList<DoctorPatientSummary>()), searchText);
    if (!stillWanted())
        co_return std::nullopt;
    DesktopPatientsList out;
    if (hadCache || !merged.isEmpty()) {
        out.rows = std::move(merged);
        out.fromCache = true;
    } else {
        out.error = errorWhenEmpty;
    }
    co_return out;
}

QCoro::Task<QList<DoctorPatientSummary>>
DesktopPatientsLoader::mergeLocalPendingCreates(QList<DoctorPatientSummary> list, QString searchText) {
    const auto self = shared_from_this();
    if (!m_outbox)
        co_return list;
    // Built before the co_await: GCC 12 cannot keep a braced list's array in a coroutine frame.
    QStringList statuses;
    // Failed rows are read along with pending ones, so a registration whose sync failed stays
    // visible in the list, marked by `pendingSyncFailed`.
    statuses << DesktopOutboxStatus::pending << DesktopOutboxStatus::failed;
    const Attempt<std::vector<Json>> outboxRows =
        co_await attempt(m_outbox->listRowsByTypeAndStatuses(DesktopOutboxTypes::createPatient, statuses));
    if (!outboxRows.ok()) {
        qDebug() << "DesktopPatientsLoader: pending registrations unavailable:" << outboxRows.failure->text;
        co_return list;
    }
    QList<DoctorPatientSummary> pending;
    const QString q = searchText.trimmed();
    for (const Json &row : *outboxRows.value) {
        auto summary = summaryFromOutboxRow(row);
        if (!summary)
            continue;
        // `list` was already fetched or read for this search, but the outbox rows come unfiltered,
        // so the search is applied to them here. A blank search keeps them all.
        if (!q.isEmpty() && !DoctorPatientsCache::matchesSearch(summary->name, summary->phone, q))
            continue;
        pending.append(std::move(*summary));
    }
    if (pending.isEmpty())
        co_return list;
    // The server already knows a patient whose phone it lists.
    QSet<QString> phones;
    phones.reserve(list.size());
    for (const auto &row : list) {
        const QString phone = row.phone.trimmed();
        if (!phone.isEmpty())
            phones.insert(phone);
    }
    // Phones are compared as exact text, trimmed on both sides (summaryFromOutboxRow trims the
    // pending one). " 0555" in the list hides a pending "0555", while "+0555" would not. Two
    // pending rows that share a phone both stay, because the set holds only phones from `list`.
    pending.removeIf([&phones](const DoctorPatientSummary &row) { return phones.contains(row.phone); });
    // Appending `list` to `pending`, not the reverse, puts the waiting registrations on top and
    // leaves the order within `list` as it was.
    pending.append(std::move(list));
    co_return pending;
}

// Follows the same roads as loadList for one patient. The history is read from the local stores on
// each of them, so it accompanies a saved file as well as a fresh one.
QCoro::Task<std::optional<DesktopPatientFile>> DesktopPatientsLoader::loadDetail(std::int64_t patientId,
                                                                                 StillWanted stillWanted) {
    const auto self = shared_from_this();
    DesktopPatientFile out;
    if (!m_status.online()) {
        auto cached = co_await m_cache.readPatientDetailCache(patientId);
        if (!stillWanted())
            co_return std::nullopt;
        if (!cached) {
            out.error =
                u"لا يوجد اتصال، ولم يُحمَّل ملف هذا المريض مسبقاً على هذا الجهاز.\nافتح الملف مرة وأنت متصل ليُحفظ للاطلاع أوفلاين."_s;
        } else {
            out.detail = std::move(cached);
            out.fromCache = true;
            out.history = co_await historyForPatient(patientId);
            if (!stillWanted())
                co_return std::nullopt;
        }
        co_return out;
    }

    Attempt<DoctorPatientDetail> fetched =
        co_await attempt(m_repository.getPatient(patientId, m_isSecretary));
    if (!stillWanted())
        co_return std::nullopt;
    if (fetched.ok()) {
        // Has to precede the move into `out.detail` below, after which `fetched.value` no longer
        // holds the file.
        co_await m_cache.savePatientDetailCache(patientId, *fetched.value);
        if (!stillWanted())
            co_return std::nullopt;
        out.detail = std::move(fetched.value);
        out.history = co_await historyForPatient(patientId);
        if (!stillWanted())
            co_return std::nullopt;
        co_return out;
    }
    const TaskFailure &failure = *fetched.failure;
    if (allowsCacheTry(failure)) {
        auto cached = co_await m_cache.readPatientDetailCache(patientId);
        if (!stillWanted())
            co_return std::nullopt;
        // Without a saved copy, control falls through to the server's error at the end, so the
        // user reads why the call failed and not the offline text.
        if (cached) {
            out.detail = std::move(cached);
            out.fromCache = true;
            out.history = co_await historyForPatient(patientId);
            if (!stillWanted())
                co_return std::nullopt;
            co_return out;
        }
    }
    out.error = detailLoadError(failureDetail(failure));
    co_return out;
}

QCoro::Task<std::optional<DesktopPatientFile>>
DesktopPatientsLoader::loadPendingDetail(QString outboxId, StillWanted stillWanted) {
    const auto self = shared_from_this();
    Attempt<std::optional<Json>> row;
    if (m_outbox)
        row = co_await attempt(m_outbox->getRowById(outboxId));
    if (!stillWanted())
        co_return std::nullopt;
    DesktopPatientFile out;
    if (!row.ok()) {
        out.error = detailLoadError(row.failure->text);
    } else if (!row.value || !*row.value) {
        // There are two layers of optional here: the outer is the attempt's value, the inner is
        // empty when no row has this id. Both must be checked before the double dereference below.
        out.error = u"لم يُعثر على الطلب المحلي أو اكتملت مزامنته — حدّث القائمة."_s;
    } else {
        const Json &found = **row.value;
        out.detail = detailFromCreatePatientOutbox(found);
        const auto lastError = jsonOptText(found, "last_error");
        // The error is passed on only for a row whose status is failed. A row that is pending
        // again may still carry the text of an earlier try, which is not shown in the file.
        if (jsonText(found, "status") == DesktopOutboxStatus::failed && lastError && !lastError->isEmpty())
            out.registrationLastError = lastError;
    }
    co_return out;
}

QCoro::Task<QList<PatientMedicalRecordEntry>>
DesktopPatientsLoader::historyForPatient(std::int64_t patientId) {
    const auto self = shared_from_this();
    QList<PatientMedicalRecordEntry> records;
    if (!m_local.history)
        co_return records;
    try {
        records = m_local.history->loadForPatient(patientId);
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopPatientsLoader: history unreadable:" << exceptionText(e);
        co_return records;
    }
    // Only a positive id can be the target of the id map, so a provisional patient gets just the
    // records stored under its own id.
    if (!m_local.snapshots || patientId <= 0)
        co_return records;
    // Records written while the patient's registration waited in the outbox stay under its
    // provisional id; the sync worker's map says which provisional ids became this patient.
    const Attempt<std::optional<QString>> mapText =
        co_await attempt(m_local.snapshots->get(DesktopSnapshotKeys::offlinePatientIdMap));
    if (!mapText.ok() || !mapText.value || !*mapText.value)
        co_return records;
    const std::optional<Json> map = parseJson(**mapText.value);
    if (!map || !map->is_object())
        co_return records;
    bool merged = false;
    // Keys are provisional ids as text and values are server ids. With {"-17": 42, "-3": 50} and
    // patient 42, the records stored under -17 are added and those under -3 are left alone.
    // Several keys may lead to one patient, so the loop does not stop at the first match.
    for (auto it = map->begin(); it != map->end(); ++it) {
        if (jsonIntOrNumericText(it.value()) != patientId)
            continue;
        const std::optional<std::int64_t> provisional = parseDecimalInt(QString::fromStdString(it.key()));
        // Provisional ids are negative. Skipping zero, positive and unparsable keys keeps records
        // stored under a server id from being mixed in or added twice.
        if (!provisional || *provisional >= 0)
            continue;
        records.append(m_local.history->loadForPatient(*provisional));
        merged = true;
    }
    if (merged) {
        // Needed only after a merge, since the appended groups break the newest-first order. Being
        // stable, the sort keeps records with equal times in the order they were added, the
        // patient's own first.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
    }
    co_return records;
}

DesktopDocumentSetup DesktopPatientsLoader::loadDocumentSetup(const UserModel &user) const {
    DesktopDocumentSetup setup;
    if (m_local.templates)
        setup.templates = m_local.templates->loadTemplates();
    // Covers a missing template store as well as one that holds no templates.
    if (setup.templates.isEmpty())
        setup.templates = {PrintTemplateModel::builtInDefault()};
    if (m_local.profiles)
        setup.profile = m_local.profiles->load(user); // else the empty profile
    return setup;
}

PrintTemplateModel
DesktopPatientsLoader::preselectedTemplate(PatientDocKind kind,
                                           const QList<PrintTemplateModel> &templates) const {
    // Without a template store there is no assignment, and the choice rests on `templates` alone.
    const auto assigned =
        m_local.templates ? m_local.templates->assignedId(patientDocKindInfo(kind).assignment) : std::nullopt;
    return initialTemplateSelection(templates, assigned);
}

std::optional<DoctorPatientSummary> DesktopPatientsLoader::summaryFromOutboxRow(const Json &row) {
    const auto id = jsonOptText(row, "id");
    if (!id || id->isEmpty())
        return std::nullopt;
    const Json &payload = jsonAt(row, "payload");
    const Json &body = jsonAt(payload, "body");
    if (!payload.is_object() || !body.is_object())
        return std::nullopt;
    const auto name = nonBlankText(body, "name");
    const auto phone = nonBlankText(body, "phone");
    if (!name || !phone)
        return std::nullopt;
    DoctorPatientSummary s;
    // detailFromCreatePatientOutbox derives its id through the same function, so the list row and
    // the opened file agree on it.
    s.id = desktopSyntheticPatientUserIdFromOutboxId(*id);
    s.name = *name;
    s.phone = *phone;
    s.email = jsonOptText(body, "email");
    // The time the outbox row was created stands in for the last interaction.
    s.lastInteractionAt = jsonOptText(row, "created_at");
    s.inActiveWorkflow = false;
    // The page needs this to open the entry: loadPendingDetail finds the row by its outbox id, not
    // by the synthetic patient id.
    s.pendingOutboxId = *id;
    s.pendingSyncFailed = jsonText(row, "status") == DesktopOutboxStatus::failed;
    s.pendingSyncLastError = jsonOptText(row, "last_error");
    return s;
}

// Unlike summaryFromOutboxRow, this turns no row away. A row without an id gets -1, which, being
// negative, cannot be taken for a server patient.
DoctorPatientDetail DesktopPatientsLoader::detailFromCreatePatientOutbox(const Json &row) {
    const QString id = jsonText(row, "id");
    const Json &body = jsonAt(jsonAt(row, "payload"), "body");
    DoctorPatientDetail d;
    d.profile.id = id.isEmpty() ? -1 : desktopSyntheticPatientUserIdFromOutboxId(id);
    d.profile.name = jsonText(body, "name");
    d.profile.phone = jsonText(body, "phone");
    d.profile.email = jsonOptText(body, "email");
    d.profile.isActive = true;
    DoctorPatientMedical m;
    // The medical fields come from the same request body as the name and phone, so the file shows
    // what was entered at registration.
    m.readMedicalFields(body);
    d.profile.patient = m;
    return d;
}

} // namespace velmora
