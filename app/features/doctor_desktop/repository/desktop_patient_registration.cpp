/*
 * Checks the registration form, supplies its small helpers (password, quick choices, age) and
 * sends a new patient to the server or to the outbox. submit takes the online or the offline road
 * and reports which one it ended on. A failure that looks like a lost connection leads to _queue
 * with the same key, and other failures become a message for the user. _queue writes the outbox
 * row first and then shows the patient in the local queue snapshot under that row's id.
 */
#include "desktop_patient_registration.h"

#include "core/network/server_error_messages.h"
#include "di/service_locator.h"
#include "doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// The context holds plain pointers, and a running submit works on a copy of them. Both services
// must therefore outlive each submit, even when this object is already gone.
DesktopPatientRegistration::DesktopPatientRegistration(DoctorPatientsRepository &repository,
                                                       DesktopSyncStatusService &status, std::int64_t userId,
                                                       bool isSecretary)
    : m_context{&repository, &status, userId, isSecretary} {}

// ---- Form rules ----

DesktopRegistrationErrors DesktopPatientRegistration::validate(const QString &name, const QString &phone,
                                                               const QString &email) {
    // The fields are checked independently, so one pass can report all three errors together.
    DesktopRegistrationErrors errors;
    if (name.trimmed().isEmpty())
        errors.name = u"الاسم مطلوب"_s;
    // Measures length alone, after trimming: 7 characters are refused and 8 pass.
    if (phone.trimmed().size() < 8)
        errors.phone = u"أدخل رقماً صحيحاً"_s;
    // The address is optional. If there is one, the only demand is an "@".
    const QString trimmedEmail = email.trimmed();
    if (!trimmedEmail.isEmpty() && !trimmedEmail.contains(u'@'))
        errors.email = u"بريد غير صالح"_s;
    return errors;
}

QString DesktopPatientRegistration::newPassword() {
    QString out;
    out.reserve(kPasswordLength);
    // Uses the operating system's random source rather than a seeded generator, whose output could
    // be repeated. bounded excludes its upper limit, so each index lies between 0 and the
    // alphabet's size minus 1.
    QRandomGenerator *rng = QRandomGenerator::system();
    for (int i = 0; i < kPasswordLength; ++i)
        out.append(kPasswordAlphabet.at(
            static_cast<qsizetype>(rng->bounded(static_cast<quint32>(kPasswordAlphabet.size())))));
    return out;
}

int DesktopPatientRegistration::passwordStrength(const QString &password) {
    if (password.isEmpty())
        return 0;
    static const QRegularExpression upper(u"[A-Z]"_s);
    static const QRegularExpression digit(u"[0-9]"_s);
    static const QRegularExpression special(u"[!@#$%^&*(),.?\":{}|<>]"_s);
    // Five tests give a point each and the sum is capped at 4. "abc123" gets one for 6 characters
    // and one for a digit, so 2; "Abcdef123!" passes all five and ends at 4.
    int score = 0;
    if (password.size() >= 6)
        ++score;
    if (password.size() >= 10)
        ++score;
    if (password.contains(upper))
        ++score;
    if (password.contains(digit))
        ++score;
    if (password.contains(special))
        ++score;
    return std::min(score, 4);
}

QString DesktopPatientRegistration::passwordStrengthLabel(int score) {
    switch (score) {
    case 1:
        return u"ضعيفة جداً"_s;
    case 2:
        return u"ضعيفة"_s;
    case 3:
        return u"متوسطة"_s;
    case 4:
        return u"قوية"_s;
    default:
        return u"فارغ"_s;
    }
}

bool DesktopPatientRegistration::isQuickChoiceSelected(const QString &text, const QString &choice) {
    // A plain substring test on the free text, so a choice typed by hand shows as selected too.
    return text.contains(choice);
}

QString DesktopPatientRegistration::toggleQuickChoice(const QString &text, const QString &choice) {
    if (isQuickChoiceSelected(text, choice)) {
        // The pattern takes the comma in front along with the choice, in its Arabic or Latin form,
        // and removes every occurrence. escape makes characters with a meaning in regular
        // expressions match literally.
        const QRegularExpression match(u"[،,]?\\s*"_s + QRegularExpression::escape(choice));
        QString out = QString(text).remove(match).trimmed();
        // Removing the first entry leaves the comma of the second at the start: "A، B" without A
        // becomes "، B", and this cuts it down to "B".
        if (out.startsWith(u"،"_s) || out.startsWith(u","_s))
            out = out.mid(1).trimmed();
        return out;
    }
    const QString t = text.trimmed();
    return t.isEmpty() ? choice : t + u"، "_s + choice;
}

int DesktopPatientRegistration::ageOn(const QDate &birth, const QDate &today) {
    int age = today.year() - birth.year();
    // Takes a year off until the birthday is reached. Born on 15 June 2000, a patient is 23 on 14
    // June 2024 and 24 a day later. Someone born on 29 February turns a year older on 1 March in a
    // common year.
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    return age;
}

const QStringList &DesktopPatientRegistration::allergyChoices() {
    static const QStringList choices{u"البنسلين"_s, u"المكسرات"_s,   u"لاكتوز"_s,
                                     u"جلوتين"_s,   u"غبار الطلع"_s, u"المأكولات البحرية"_s};
    return choices;
}

const QStringList &DesktopPatientRegistration::chronicDiseaseChoices() {
    static const QStringList choices{u"ضغط الدم"_s, u"السكري"_s,     u"الربو"_s,
                                     u"القلب"_s,    u"الروماتيزم"_s, u"الغدة الدرقية"_s};
    return choices;
}

// ---- Failures ----

QString DesktopPatientRegistration::printableError(const TaskFailure &failure) {
    if (failure.serverCall) {
        QString text = u"ServerCallFailure: "_s + failure.serverCall->message().value_or(QString());
        // The status has to be part of the text, because _failureMessage finds 422 and 401 by
        // searching for them in it.
        if (const auto status = failure.serverCall->statusCode())
            text += u" (HTTP "_s + QString::number(*status) + u")"_s;
        return text;
    }
    return failure.text;
}

bool DesktopPatientRegistration::isLikelyOfflineError(const TaskFailure &failure) {
    if (failure.serverCall) {
        // Time-outs count as offline although the server may have received the request; submit can
        // queue it regardless, since the row carries the same key. The remaining kinds go on to
        // the text test below.
        switch (failure.serverCall->kind()) {
        case FailureKind::connectionError:
        case FailureKind::connectionTimeout:
        case FailureKind::receiveTimeout:
        case FailureKind::sendTimeout:
            return true;
        default:
            break;
        }
    }
    // Failures that carry no such kind are recognised by their wording, lower-cased so that
    // capitals do not matter.
    const QString text = printableError(failure).toLower();
    return text.contains(u"socketexception"_s) || text.contains(u"failed host lookup"_s) ||
           text.contains(u"network is unreachable"_s);
}

QString DesktopPatientRegistration::_failureMessage(const TaskFailure &failure) {
    const QString printable = printableError(failure);
    if (printable.contains(u"422"_s))
        return u"تحقق من البيانات (الهاتف أو البريد مكرر)."_s;
    if (printable.contains(u"401"_s))
        return u"انتهت الجلسة، سجّل الدخول من جديد."_s;
    return u"تعذر الحفظ. تحقق من الاتصال بالخادم."_s;
}

std::optional<QString> DesktopPatientRegistration::queueText(const DoctorPatientCreateResult &result) {
    // No number means no queue line at all. Otherwise queuedNow separates a number given by this
    // registration from a turn the patient already had.
    if (!result.queueNumber)
        return std::nullopt;
    return result.queuedNow ? u"رقم الدور: "_s + QString::number(*result.queueNumber)
                            : u"له دور فعال مسبقاً: "_s + QString::number(*result.queueNumber);
}

// ---- The road ----

QCoro::Task<void> DesktopPatientRegistration::_queue(Context context, Json body, IdempotencyKey key) {
    auto &outbox = sl().get<DesktopOutboxStore>();
    const QString rowId = co_await outbox.enqueueCreatePatient(body, context.isSecretary, std::move(key));
    // The snapshot entry is tied to the row by its id, so an empty id adds nothing. If the
    // snapshot write throws, the caller sees a failed queueing even though the row was returned.
    if (!rowId.isEmpty()) {
        co_await appendLocalPendingPatientToQueueSnapshot(context.userId, rowId, context.isSecretary,
                                                          jsonText(body, "name").trimmed(),
                                                          jsonText(body, "phone").trimmed());
    }
}

QCoro::Task<DesktopRegistrationOutcome> DesktopPatientRegistration::submit(Json body,
                                                                           IdempotencyKey key) const {
    // Copied before the first wait: the owner may be gone when an answer comes.
    const Context context = m_context;
    using Road = DesktopRegistrationOutcome::Road;
    DesktopRegistrationOutcome outcome;

    // When the status says offline, no request is tried and the registration goes straight to the
    // outbox.
    if (!context.status->online()) {
        // Body and key are copied, not moved, because the second try below needs them again with
        // the same key.
        const Attempt<void> queued = co_await attempt(_queue(context, body, key));
        if (queued.ok()) {
            outcome.road = Road::queuedOffline;
            outcome.message =
                u"تم حفظ طلب إضافة المريض محلياً وأُضيف للطابور كـ «في الانتظار». سيُرفع تلقائياً عند عودة الإنترنت."_s;
            co_return outcome;
        }
        // The outbox's own failure is read like any other.
        if (!isLikelyOfflineError(*queued.failure)) {
            outcome.road = Road::failed;
            outcome.message = _failureMessage(*queued.failure);
            co_return outcome;
        }
        // A failure that looks like no connection: one more try through the fallback below.
        const Attempt<void> again = co_await attempt(_queue(context, body, key));
        // If the second try fails as well, the message stays empty and the road alone tells the
        // caller that nothing was confirmed as queued.
        outcome.road = again.ok() ? Road::queuedAfterConnectionFailure : Road::connectionFailureNotQueued;
        if (again.ok())
            outcome.message = u"تعذر الاتصال بالخادم. تم حفظ الطلب محلياً وأُضيف للطابور وسيُرفع لاحقاً."_s;
        co_return outcome;
    }

    Attempt<DoctorPatientCreateResult> online =
        co_await attempt(context.repository->createPatientWithBody(body, context.isSecretary, key));
    if (online.ok()) {
        outcome.road = Road::created;
        outcome.created = std::move(online.value);
        co_return outcome;
    }
    // Anything but a connection failure goes back to the user instead of into the outbox, for
    // example a 422 over a phone number in use.
    if (!isLikelyOfflineError(*online.failure)) {
        outcome.road = Road::failed;
        outcome.message = _failureMessage(*online.failure);
        co_return outcome;
    }
    // No server reached: the same key goes with the row, so the replay cannot double a registration
    // the server did apply before the answer was lost.
    const Attempt<void> queued = co_await attempt(_queue(context, body, std::move(key)));
    // The reason is logged here because the outcome carries only the road, with no message.
    if (!queued.ok()) {
        qDebug() << "DesktopPatientRegistration: queueing the registration failed:" << queued.failure->text;
        outcome.road = Road::connectionFailureNotQueued;
        co_return outcome;
    }
    outcome.road = Road::queuedAfterConnectionFailure;
    outcome.message = u"تعذر الاتصال بالخادم. تم حفظ الطلب محلياً وأُضيف للطابور وسيُرفع لاحقاً."_s;
    co_return outcome;
}

} // namespace velmora
