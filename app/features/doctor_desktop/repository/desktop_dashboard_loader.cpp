/*
 * Collects the dashboard's figures from up to four requests and derives the short texts and links
 * shown around them. load awaits the reads in turn, reduces each failure to an absent body and
 * passes the bodies to compose, which does no network access and looks figures up through lists of
 * accepted key names. A figure of 0 also stands for "not reported", which is what triggers the
 * fallback to the appointments list. The class is all static functions without mutable shared
 * state, so each helper can be called alone.
 */
#include "desktop_dashboard_loader.h"

#include "core/models/appointment_model.h"
#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/utils/async.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <random>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kQueueStats = u"doctor/queue/stats"_s;
const QString kUnreadCount = u"notifications/unread-count"_s;
const QString kDoctorAppointments = u"doctor/appointments"_s;

// Order is preference in these lists, because pickInteger stops at the first key it finds. They
// hold raw pointers, so entries must be string literals or other text that lives as long as the
// list.
const DesktopDashboardLoader::Keys kTodayAppointmentKeys{"today_appointments", "appointments_today",
                                                         "appointments_count"};
const DesktopDashboardLoader::Keys kWaitingKeys{"waiting", "queue", "today_queue", "count"};
const DesktopDashboardLoader::Keys kPatientKeys{"patients_count", "total_patients", "patients"};
const DesktopDashboardLoader::Keys kSystemPatientKeys{
    "total_system_patients", "system_patients_count", "platform_patients_count", "global_patients_count",
    "all_patients_count",    "total_patients_system", "total_patients_all"};
const DesktopDashboardLoader::Keys kSubscribedDoctorKeys{"total_subscribed_doctors",
                                                         "subscribed_doctors_count",
                                                         "registered_doctors_count",
                                                         "platform_doctors_count",
                                                         "total_doctors",
                                                         "doctors_count",
                                                         "all_doctors_count"};

// The body of a successful read, or absent.
QCoro::Task<std::optional<Json>> readBody(ApiClient &api, QString path) {
    // `path` is taken by value and the task is kept in a local, so both live in the coroutine
    // frame while the request is pending.
    QCoro::Task<ApiResponse> request = api.get(path);
    const Attempt<ApiResponse> answer = co_await attempt(std::move(request));
    if (!answer.ok())
        co_return std::nullopt;
    co_return answer.value->body;
}

} // namespace

// A 0 can mean no object, no known key or a real zero; callers can't tell these apart. With
// kWaitingKeys, an object holding "waiting": 0 and "queue": 4 gives 0, since the later key is not
// consulted.
std::int64_t DesktopDashboardLoader::pickInteger(const Json &object, const Keys &keys) {
    if (!object.is_object())
        return 0;
    for (const char *key : keys) {
        if (object.contains(key))
            return _jsonInt(object.at(key));
    }
    return 0;
}

std::int64_t DesktopDashboardLoader::pickIntegerInSources(const std::vector<const Json *> &sources,
                                                          const Keys &keys) {
    for (const Json *source : sources) {
        const std::int64_t value = pickInteger(*source, keys);
        // A zero or negative value moves on to the next source, unlike the key rule within one
        // source: 0 in the first and 12 in the second gives 12. The pointers must not be null.
        if (value > 0)
            return value;
    }
    return 0;
}

double DesktopDashboardLoader::pickReal(const Json &object) {
    if (!object.is_object())
        return 0;
    // The first key present settles the result, so an unreadable "rating" gives 0 even if
    // "average_rating" holds 4.2.
    for (const char *key : {"rating", "average_rating"}) {
        if (!object.contains(key))
            continue;
        const Json &value = object.at(key);
        if (value.is_number())
            return value.get<double>();
        bool ok = false;
        const double parsed = jsonTextForm(value).trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

// Returns a copy, which lets compose keep a result whose source was a temporary in a nested call.
Json DesktopDashboardLoader::asObject(const Json &value) {
    return value.is_object() ? value : Json::object();
}

// Applies the same keys and the same zero test as compose, so the list is fetched when compose
// would use it: after a failed dashboard read, a missing count or a reported count of 0. Change
// both together.
bool DesktopDashboardLoader::needsAppointmentsList(const std::optional<Json> &dashboardBody) {
    const Json data = dashboardBody ? asObject(jsonAt(asObject(*dashboardBody), "data")) : Json::object();
    return pickInteger(data, kTodayAppointmentKeys) == 0;
}

std::int64_t DesktopDashboardLoader::countDatedOn(const Json &appointmentsBody, const QDate &today) {
    const Json &list = jsonAt(appointmentsBody, "data");
    if (!list.is_array())
        return 0;
    std::int64_t count = 0;
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        // A throwaway model with one field filled, used only to reach AppointmentModel's own date
        // parsing.
        AppointmentModel dated;
        dated.appointmentDate = jsonText(entry, "appointment_date");
        const QDateTime at = dated.parsedDate();
        // The conversion to local time comes before the comparison because it can change the day:
        // 22:30 UTC on the 4th is already the 5th at UTC+3. Entries without a valid date are
        // skipped.
        if (at.isValid() && at.toLocalTime().date() == today)
            ++count;
    }
    return count;
}

DesktopDashboardData DesktopDashboardLoader::compose(const std::optional<Json> &dashboardBody,
                                                     const std::optional<Json> &statsBody,
                                                     const std::optional<Json> &unreadBody,
                                                     const std::optional<Json> &appointmentsBody,
                                                     const QDate &today) {
    // Each layer is forced into an object before it is searched, so an absent body or an
    // unexpected shape ends in zeros.
    const Json body = dashboardBody ? asObject(*dashboardBody) : Json::object();
    const Json data = asObject(jsonAt(body, "data"));
    const Json stats = statsBody ? asObject(jsonAt(asObject(*statsBody), "data")) : Json::object();

    DesktopDashboardData out;
    if (unreadBody)
        out.unreadNotifications = _jsonInt(jsonAt(asObject(jsonAt(asObject(*unreadBody), "data")), "count"));
    out.todayAppointments = pickInteger(data, kTodayAppointmentKeys);
    if (out.todayAppointments == 0 && appointmentsBody)
        out.todayAppointments = countDatedOn(*appointmentsBody, today);
    out.waiting = pickInteger(stats, kWaitingKeys);
    out.patients = pickInteger(data, kPatientKeys);
    out.rating = pickReal(data);
    // The platform-wide totals are looked for inside "data" first and then at the top level of the
    // answer.
    out.systemPatients = pickIntegerInSources({&data, &body}, kSystemPatientKeys);
    out.subscribedDoctors = pickIntegerInSources({&data, &body}, kSubscribedDoctorKeys);
    return out;
}

// `api` is held by reference across the awaits, so the client must outlive the returned task. The
// dashboard read has to come before the decision on the fourth request.
QCoro::Task<DesktopDashboardData> DesktopDashboardLoader::load(ApiClient &api, QDate today) {
    const std::optional<Json> dashboard = co_await readBody(api, ApiEndpoints::doctorDashboard);
    const std::optional<Json> stats = co_await readBody(api, kQueueStats);
    const std::optional<Json> unread = co_await readBody(api, kUnreadCount);
    std::optional<Json> appointments;
    if (needsAppointmentsList(dashboard))
        appointments = co_await readBody(api, kDoctorAppointments);
    co_return compose(dashboard, stats, unread, appointments, today);
}

double DesktopDashboardLoader::usableRating(double rating) {
    return std::isfinite(rating) ? rating : 0.0;
}

// Not limited to 5, unlike filledStars: a rating of 7 reads 7.0 beside five stars.
QString DesktopDashboardLoader::ratingText(double rating) {
    return QString::number(usableRating(rating), 'f', 1);
}

// usableRating must run first, as clamping does not remove a NaN and converting one to int is
// undefined. 3.5 fills four stars, 4.4 also four.
int DesktopDashboardLoader::filledStars(double rating) {
    // std::round rounds halves away from zero; clamping first keeps huge values defined.
    return int(std::round(std::clamp(usableRating(rating), 0.0, 5.0)));
}

// Compares the unrounded rating, so 4.46 is printed as 4.5 but still gets the second verdict.
// Everything below 3, including no rating at all, gets the last text.
QString DesktopDashboardLoader::ratingVerdict(double rating) {
    const double r = usableRating(rating);
    if (r >= 4.5)
        return u"ممتاز ✨"_s;
    if (r >= 4.0)
        return u"جيد جداً"_s;
    if (r >= 3.0)
        return u"جيد"_s;
    return u"ابدأ الآن"_s;
}

// The hours 22 to 4 match no range and reach the last return.
QString DesktopDashboardLoader::greeting(int hour) {
    if (hour >= 5 && hour <= 11)
        return u"صباح الخير"_s;
    if (hour >= 12 && hour <= 16)
        return u"مساء الخير"_s;
    if (hour >= 17 && hour <= 21)
        return u"مساء النور"_s;
    return u"ليلة سعيدة"_s;
}

// Qt numbers the days from Monday as 1 to Sunday as 7. Sunday takes the return after the switch,
// as does the 0 of an invalid date.
QString DesktopDashboardLoader::weekdayName(const QDate &date) {
    switch (date.dayOfWeek()) {
    case 1:
        return u"الإثنين"_s;
    case 2:
        return u"الثلاثاء"_s;
    case 3:
        return u"الأربعاء"_s;
    case 4:
        return u"الخميس"_s;
    case 5:
        return u"الجمعة"_s;
    case 6:
        return u"السبت"_s;
    default:
        break;
    }
    return u"الأحد"_s;
}

// The C locale keeps the digits 0 to 9 and the separators fixed whatever the application's locale;
// dateText relies on the same.
QString DesktopDashboardLoader::clockText(const QTime &time) {
    return QLocale::c().toString(time, u"HH:mm:ss"_s);
}

QString DesktopDashboardLoader::dateText(const QDate &date) {
    return QLocale::c().toString(date, u"yyyy/MM/dd"_s);
}

// The standard fixes this generator's sequence, so a day gives the same index on every platform.
// Days 1, 2 and 3 produce 48271, 96542 and 144813, hence 1, 2 and 0, and the tips go on rotating
// in that order through the month.
int DesktopDashboardLoader::tipIndex(int dayOfMonth) {
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(dayOfMonth));
    return int(generator() % 3);
}

DesktopDashboardTip DesktopDashboardLoader::tipOfDay(const QDate &date) {
    switch (tipIndex(date.day())) {
    case 0:
        return {u"نصيحة اليوم"_s, u"استخدم الاختصارات لتسريع العمل — اضغط Ctrl+N لإضافة موعد جديد بسرعة."_s};
    case 1:
        return {u"هل تعلم؟"_s, u"يمكنك طباعة الوصفات بتصميمات مختلفة — راجع إعدادات الطباعة لتخصيصها."_s};
    default:
        break;
    }
    return {u"استفد أكثر"_s, u"فعّل الإشعارات للحصول على تنبيهات فورية بالمواعيد القادمة."_s};
}

// Drops spaces, a plus sign and any digit outside ASCII 0 to 9: "0770 000 0000" becomes
// 9647700000000, while a number already starting with +964 only loses its punctuation. A lone "0"
// is kept.
QString DesktopDashboardLoader::internationalNumber(const QString &phone) {
    QString digits;
    for (const QChar c : phone) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    if (digits.size() > 1 && digits.startsWith(u'0'))
        return u"964"_s + digits.mid(1);
    return digits;
}

std::optional<QUrl> DesktopDashboardLoader::supportLink(DashboardSupportCard card, const QString &phone,
                                                        const QString &telegramHandle) {
    switch (card) {
    case DashboardSupportCard::technical: {
        // Only spaces are taken out, so a leading plus or 0 stays in the number to dial, unlike
        // the WhatsApp link below.
        QString number = phone;
        number.remove(u' ');
        if (number.trimmed().isEmpty())
            return std::nullopt;
        return QUrl(u"tel:"_s + number.trimmed());
    }
    case DashboardSupportCard::inquiry: {
        QString handle = telegramHandle.trimmed();
        // Accepts the handle with or without its @; an "@" alone ends up empty and yields no link.
        if (handle.startsWith(u'@'))
            handle.remove(0, 1);
        if (handle.isEmpty())
            return std::nullopt;
        return QUrl(u"https://t.me/"_s + handle);
    }
    case DashboardSupportCard::whatsApp: {
        const QString number = internationalNumber(phone);
        if (number.isEmpty())
            return std::nullopt;
        return QUrl(u"https://wa.me/"_s + number);
    }
    case DashboardSupportCard::none:
        break;
    }
    return std::nullopt;
}

} // namespace velmora
