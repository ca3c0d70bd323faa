/*
 * Turns the prescription form into its preview, request body and print sheet, and saves that body
 * either on the server or in the outbox. An online save goes to the server first and is queued
 * only if the failure looks like a lost connection; an offline save goes straight to the outbox.
 * The body and idempotency key given to `save` are used unchanged on both roads, and the outcome
 * carries the road taken and the line for the user.
 */
#include "desktop_prescription_saver.h"

#include "core/network/server_error_messages.h"
#include "doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QDebug>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Trims first, so text made only of spaces counts as absent.
std::optional<QString> nonEmpty(const QString &text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

// A name with either a diagnosis or medications is enough. A name with only a visit reason is not.
bool DesktopPrescriptionForm::complete() const {
    return !patientName.trimmed().isEmpty() &&
           (!diagnosis.trimmed().isEmpty() || !medications.trimmed().isEmpty());
}

// Sections keep a fixed order and blank ones are skipped with their heading. A diagnosis and
// medications without a visit reason give two sections with one empty line between them. The hint
// text appears only when all three are blank.
QString DesktopPrescriptionForm::previewText() const {
    QStringList sections;
    if (const auto v = nonEmpty(visitReason))
        sections << u"سبب الزيارة:"_s + u'\n' + *v;
    if (const auto d = nonEmpty(diagnosis))
        sections << u"التشخيص:"_s + u'\n' + *d;
    if (const auto m = nonEmpty(medications))
        sections << u"الدواء والتعليمات:"_s + u'\n' + *m;
    if (sections.isEmpty())
        return u"ابدأ بكتابة التشخيص أو العلاج"_s + u'\n' + u"لتظهر هنا في الفيلموره"_s;
    return sections.join(u"\n\n"_s);
}

QString DesktopPrescriptionForm::previewPatientName() const {
    return nonEmpty(patientName).value_or(u"اسم المريض"_s);
}

// Blank optional fields are passed as absent, not as empty text. The name is passed even when
// blank, so complete() has to be checked beforehand.
Json DesktopPrescriptionForm::body() const {
    return DoctorDesktopPrescriptionsRepository::buildWritePrescriptionBody(
        nonEmpty(diagnosis), nonEmpty(medications), patientName.trimmed(), nonEmpty(visitReason));
}

BandedPrescriptionContent DesktopPrescriptionForm::bandedSheet(const DesktopClinicProfile &profile,
                                                               const PrintTemplateModel &tmpl) const {
    BandedPrescriptionContent c;
    c.profile = profile;
    c.printTemplate = tmpl;
    c.patientName = patientName.trimmed();
    c.visitReason = visitReason.trimmed();
    c.diagnosis = diagnosis.trimmed();
    c.medications = medications.trimmed();
    return c;
}

// Only addresses are kept, and save() copies them. The three objects must therefore outlive any
// save still waiting, even if the saver itself does not.
DesktopPrescriptionSaver::DesktopPrescriptionSaver(DoctorDesktopPrescriptionsRepository &repository,
                                                   DesktopOutboxStore &outbox,
                                                   DesktopSyncStatusService &status)
    : m_context{&repository, &outbox, &status} {}

// A receive timeout counts as offline although the server may already have applied the request,
// which is why the queued row must reuse the key.
bool DesktopPrescriptionSaver::isOfflineFailure(const TaskFailure &failure) {
    if (failure.serverCall) {
        switch (failure.serverCall->kind()) {
        case FailureKind::connectionError:
        case FailureKind::connectionTimeout:
        case FailureKind::receiveTimeout:
        case FailureKind::sendTimeout:
            return true;
        // Other kinds of server-call failure are not ruled out yet: their text still goes through
        // the check below.
        default:
            break;
        }
    }
    // Lowered once so that the match ignores case: "Failed host lookup: example" counts as
    // offline.
    const QString text = failure.text.toLower();
    return text.contains(u"socketexception"_s) || text.contains(u"failed host lookup"_s) ||
           text.contains(u"network is unreachable"_s);
}

QString DesktopPrescriptionSaver::failureMessage(const TaskFailure &failure) {
    if (failure.serverCall)
        return serverErrorUserMessage(*failure.serverCall);
    return failure.text.isEmpty() ? u"تعذر حفظ الوصفة"_s : failure.text;
}

QCoro::Task<DesktopPrescriptionSaveOutcome> DesktopPrescriptionSaver::save(Json body,
                                                                           IdempotencyKey key) const {
    // Copied before the first wait: the owner may be gone when an answer comes.
    const Context context = m_context;
    using Road = DesktopPrescriptionSaveOutcome::Road;
    DesktopPrescriptionSaveOutcome outcome;

    std::optional<TaskFailure> failure;
    if (context.status->online()) {
        // `body` and `key` are passed without a move because the fallback below may need both
        // again.
        Attempt<std::int64_t> online = co_await attempt(context.repository->writePrescription(body, key));
        if (online.ok()) {
            outcome.road = Road::saved;
            outcome.id = online.value;
            outcome.message = u"✓ تم حفظ الوصفة في النظام"_s;
            co_return outcome;
        }
        failure = std::move(online.failure);
    } else {
        const Attempt<void> queued = co_await attempt(context.outbox->enqueueWritePrescription(body, key));
        if (queued.ok()) {
            outcome.road = Road::queuedOffline;
            outcome.message = u"تم حفظ الوصفة محلياً. ستُرفع تلقائياً عند عودة الإنترنت."_s;
            co_return outcome;
        }
        failure = queued.failure;
    }
    // Every path that reaches this line has set `failure`. A refusal that does not look like a
    // lost connection ends here with its message, is not queued, and leaves the outcome's road at
    // its default.
    if (!isOfflineFailure(*failure)) {
        outcome.message = failureMessage(*failure);
        co_return outcome;
    }
    // The same key goes with the row: the replay is recognised if the server applied the POST.
    const Attempt<void> queued =
        co_await attempt(context.outbox->enqueueWritePrescription(body, std::move(key)));
    if (!queued.ok()) {
        qDebug() << "DesktopPrescriptionSaver: queueing the prescription failed:" << queued.failure->text;
        // The user is told why the outbox failed, not about the connection failure before it,
        // since the outbox was the last place the prescription could have been kept.
        outcome.message = failureMessage(*queued.failure);
        co_return outcome;
    }
    outcome.road = Road::queuedAfterConnectionFailure;
    outcome.message = u"تعذر الاتصال بالخادم. تم حفظ الوصفة محلياً وسيُرفع لاحقاً."_s;
    co_return outcome;
}

} // namespace velmora
