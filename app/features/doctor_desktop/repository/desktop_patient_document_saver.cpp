/*
 * Saves one patient document in a fixed order: the server or outbox first, then the patient's
 * queue entry, then the local history. saveHistoryRecord drives the three steps and m_progress
 * remembers, for one content signature, which of them finished and which keys they used. A server
 * or history failure ends the save and keeps that progress for a retry, while a queue failure
 * merely adds a note to the result. Once the history is written, the signature is stored and the
 * progress dropped.
 */
#include "desktop_patient_document_saver.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"

#include <QDebug>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

PatientDocumentRecord trimmed(const PatientDocumentRecord &record) {
    return {record.context.trimmed(), record.diagnosis.trimmed(), record.treatment.trimmed()};
}

// Lets an empty field reach the prescription body as absent rather than as empty text.
std::optional<QString> nonEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

std::shared_ptr<DesktopPatientDocumentSaver>
DesktopPatientDocumentSaver::create(Services services, UserModel user, DoctorPatientProfile patient,
                                    PatientDocKind kind, std::optional<std::int64_t> queueEntryId) {
    // The constructor is private, which rules out std::make_shared. The object must be owned by a
    // shared_ptr from the start, because saveHistoryRecord calls shared_from_this, which throws
    // without one.
    return std::shared_ptr<DesktopPatientDocumentSaver>(
        new DesktopPatientDocumentSaver(services, std::move(user), std::move(patient), kind, queueEntryId));
}

DesktopPatientDocumentSaver::DesktopPatientDocumentSaver(Services services, UserModel user,
                                                         DoctorPatientProfile patient, PatientDocKind kind,
                                                         std::optional<std::int64_t> queueEntryId)
    : m_services(services), m_user(std::move(user)), m_patient(std::move(patient)), m_kind(kind),
      m_queueEntryId(queueEntryId) {}

bool DesktopPatientDocumentSaver::canSave(const PatientDocumentRecord &record) {
    const PatientDocumentRecord t = trimmed(record);
    // One filled field is enough; text made of spaces counts as empty.
    return !t.context.isEmpty() || !t.diagnosis.isEmpty() || !t.treatment.isEmpty();
}

QString DesktopPatientDocumentSaver::kindName(PatientDocKind kind) {
    switch (kind) {
    case PatientDocKind::prescription:
        return u"prescription"_s;
    case PatientDocKind::lab:
        return u"lab"_s;
    case PatientDocKind::xray:
        return u"xray"_s;
    case PatientDocKind::ultrasound:
        break;
    }
    return u"ultrasound"_s;
}

// JSON quoting keeps the field borders. For a lab document, context "ab" gives ["lab","ab","",""]
// while context "a" with diagnosis "b" gives ["lab","a","b",""]; plain joining would make the two
// equal. Trimming first means that added outer spaces do not count as a change.
QString DesktopPatientDocumentSaver::signature(PatientDocKind kind, const PatientDocumentRecord &record) {
    const PatientDocumentRecord t = trimmed(record);
    Json parts = Json::array();
    for (const QString &part : {kindName(kind), t.context, t.diagnosis, t.treatment})
        parts.push_back(toStd(part));
    return toJsonText(parts);
}

void DesktopPatientDocumentSaver::markSaved(const PatientDocumentRecord &record) {
    m_lastSavedSignature = signature(m_kind, record);
}

QCoro::Task<PatientDocumentSaveReport>
DesktopPatientDocumentSaver::saveHistoryRecord(PatientDocumentRecord record) {
    using Result = PatientDocumentSaveReport::Result;
    const auto self = shared_from_this(); // the dialog may close while this waits
    record = trimmed(record);
    if (!canSave(record))
        co_return PatientDocumentSaveReport{Result::nothingToSave, u"اكتب تشخيصاً أو علاجاً أولاً قبل الحفظ."_s};
    // Nothing is awaited between this test and setting m_saving, so a second call on the same
    // thread cannot slip in between. Each exit after that point has to clear the flag, or later
    // saves would report busy.
    if (m_saving)
        co_return PatientDocumentSaveReport{Result::busy, {}};
    const QString sig = signature(m_kind, record);
    if (m_lastSavedSignature == sig)
        co_return PatientDocumentSaveReport{Result::alreadySaved, u"تم حفظ نفس المحتوى مسبقاً في السجل."_s};

    m_saving = true;
    // Changed content is a new action: nothing of an earlier, unfinished save counts for it.
    if (!m_progress || m_progress->signature != sig) {
        m_progress = Progress{};
        m_progress->signature = sig;
    }

    Attempt<std::optional<QString>> server;
    // On a retry after a failed history write the server step is already done. Its stored note is
    // reused, so the final message still tells what happened to the prescription.
    if (m_progress->serverDone)
        server.value = m_progress->serverNote;
    else
        server = co_await attempt(_serverStep(record));
    if (!server.ok()) {
        m_saving = false;
        // A server failure gets a message made for users; any other failure shows its own text.
        // m_progress stays, so the next try with the same content can continue from it.
        const TaskFailure &failure = *server.failure;
        co_return PatientDocumentSaveReport{Result::failed, failure.serverCall
                                                                ? serverErrorUserMessage(*failure.serverCall)
                                                                : u"تعذر حفظ السجل: "_s + failure.text};
    }
    std::optional<QString> note = *server.value;

    // A queue entry that did not move does not stop the save: the history is still written and the
    // user is told in the note, on a line of its own if the server step left one.
    if (!co_await _queueStep()) {
        note = note && !note->isEmpty() ? *note + u"\n"_s + u"تعذر تحديث حالة الطابور الآن."_s
                                        : u"تم حفظ السجل، لكن تعذر تحديث حالة الطابور الآن."_s;
    }

    // Comes last, so a failure here leaves the earlier steps marked as done and a retry with the
    // same content does not send the prescription again.
    const Attempt<void> written = co_await attempt(_historyStep(record));
    m_saving = false;
    if (!written.ok()) {
        qDebug().noquote() << "DesktopPatientDocumentSaver: history write failed:" << written.failure->text;
        co_return PatientDocumentSaveReport{Result::failed, u"تعذر حفظ السجل: "_s + written.failure->text};
    }
    // From here the same content is answered with alreadySaved. Dropping the progress also drops
    // its keys, so the next document gets new ones.
    m_lastSavedSignature = sig;
    m_progress.reset();
    if (!note)
        co_return PatientDocumentSaveReport{Result::saved, u"تم حفظ التشخيص والعلاج في سجل المريض ✓"_s};
    co_return PatientDocumentSaveReport{Result::saved,
                                        u"تم حفظ التشخيص في السجل المحلي ✓"_s + u"\n"_s + *note};
}

QCoro::Task<std::optional<QString>> DesktopPatientDocumentSaver::_serverStep(PatientDocumentRecord record) {
    std::optional<QString> note;
    // Only a prescription is sent or queued here. For the other kinds the step just picks a note,
    // depending on the connection.
    if (m_kind == PatientDocKind::prescription) {
        if (!m_progress->prescriptionKey)
            m_progress->prescriptionKey = IdempotencyKey::create();
        // The key is stored in m_progress before the call, so a retry uses the same one unless the
        // call below discards it.
        const IdempotencyKey key = *m_progress->prescriptionKey;
        note = co_await _syncWindowsPrescriptionCloud(record, key);
    } else if (!m_services.status.online()) {
        note = u"لا يوجد إنترنت — يُحفظ التحويل في السجل المحلي (JSON على الجهاز) حتى يتوفر الاتصال لاحقاً."_s;
    }
    // Reached only if nothing was thrown, so a refused prescription leaves the step open for the
    // next try.
    m_progress->serverDone = true;
    m_progress->serverNote = note;
    co_return note;
}

QCoro::Task<std::optional<QString>>
DesktopPatientDocumentSaver::_syncWindowsPrescriptionCloud(PatientDocumentRecord record, IdempotencyKey key) {
    Json body = DoctorDesktopPrescriptionsRepository::buildWritePrescriptionBody(
        nonEmpty(record.diagnosis), nonEmpty(record.treatment), m_patient.name, nonEmpty(record.context),
        m_patient.id);
    const QString queuedNote = u"تم وضع الوصفة في طابور المزامنة (ستُرفع عند عودة الإنترنت)."_s;
    if (m_patient.id < 0) {
        // A registration still in the outbox: only the sync worker knows the server's id once the
        // registration has gone, so the prescription waits behind it with the provisional id.
        Json linked = Json::object();
        // Copies the body and adds the patient's provisional id when "paper_size" comes by, so it
        // relies on the body having that key.
        for (auto it = body.begin(); it != body.end(); ++it) {
            linked[it.key()] = it.value();
            if (it.key() == "paper_size")
                linked["patient_user_id"] = m_patient.id;
        }
        co_await m_services.outbox.enqueueWritePrescription(std::move(linked), key);
        co_return queuedNote;
    }
    if (!m_services.status.online()) {
        co_await m_services.outbox.enqueueWritePrescription(std::move(body), key);
        co_return queuedNote;
    }
    // The body is passed without std::move because the outbox fallback below still needs it.
    Attempt<std::int64_t> written = co_await attempt(m_services.prescriptions.writePrescription(body, key));
    if (written.ok())
        co_return u"تم حفظ الوصفة على الخادم ✓"_s;
    if (!written.failure->serverCall || !isOfflineLike(*written.failure->serverCall)) {
        // The server answered (a refusal, an unreadable answer) and would answer this key the same
        // way again: the next try is a new request.
        m_progress->prescriptionKey.reset();
        // Ends this coroutine. The exception passes through _serverStep and is caught by the
        // attempt in saveHistoryRecord, which turns it into a failed report.
        written.failure->rethrow();
    }
    // A time-out may come after the server stored it: the row keeps the key, so the replay is
    // answered with that prescription instead of making a second one.
    co_await m_services.outbox.enqueueWritePrescription(std::move(body), key);
    co_return u"تعذر الاتصال بالخادم — تمت جدولة رفع الوصفة للمزامنة لاحقاً."_s;
}

QCoro::Task<bool> DesktopPatientDocumentSaver::_queueStep() {
    // No entry, an id of 0 or below and an entry moved by an earlier try all count as success,
    // without a request.
    if (!m_queueEntryId || *m_queueEntryId <= 0 || m_progress->queueDone)
        co_return true;
    const std::int64_t id = *m_queueEntryId;
    // The role chooses between two sets of endpoints, and the document kind between done and
    // referred.
    const bool secretary = m_user.role == u"secretary"_s;
    QString path;
    if (m_kind == PatientDocKind::prescription)
        path = secretary ? ApiEndpoints::secretaryMarkQueueDone(id) : ApiEndpoints::markQueueDone(id);
    else
        path = secretary ? ApiEndpoints::secretaryMarkQueueReferred(id) : ApiEndpoints::markQueueReferred(id);
    if (!m_progress->queueKey)
        m_progress->queueKey = IdempotencyKey::create();
    const IdempotencyKey key = *m_progress->queueKey;
    const Attempt<ApiResponse> moved = co_await attempt(m_services.api.put(path, std::nullopt, key));
    if (!moved.ok()) {
        qDebug().noquote() << "DesktopPatientDocumentSaver: queue entry not moved:" << moved.failure->text;
        // Without an answer the key is kept: the server may have applied the move, and the same
        // key lets the retry be recognised as the same request.
        if (m_progress && moved.failure->serverCall && moved.failure->serverCall->response())
            m_progress->queueKey.reset(); // answered: a retry is a new request
        co_return false;
    }
    if (m_progress)
        m_progress->queueDone = true;
    co_return true;
}

QCoro::Task<void> DesktopPatientDocumentSaver::_historyStep(PatientDocumentRecord record) {
    // One clock reading serves both the id and the creation time, so the two agree. Patient 42 at
    // 1700000000000 ms gets the id "42_1700000000000"; the milliseconds tell apart several entries
    // of one patient.
    const QDateTime now = Clock::instance().now();
    PatientMedicalRecordEntry entry;
    entry.id = QString::number(m_patient.id) + u"_"_s + QString::number(now.toMSecsSinceEpoch());
    entry.patientId = m_patient.id;
    entry.docType = patientDocKindInfo(m_kind).label;
    entry.createdAt = localTimestampText(now.toLocalTime());
    entry.diagnosis = record.diagnosis;
    entry.treatment = record.treatment;
    entry.context = record.context;
    co_await m_services.history.addRecord(std::move(entry));
}

} // namespace velmora
