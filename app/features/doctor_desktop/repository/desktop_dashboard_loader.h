// What the dashboard shows besides its drawing: the figures read from the server (four reads one
// after another, each failure leaving only its own figures at zero), the number reading rules, the
// time texts, the rating row, the tip of the day and the support links. No widgets.
#pragma once

#include "core/utils/json.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

class ApiClient;

// All zero until loaded.
struct DesktopDashboardData {
    std::int64_t patients = 0;
    std::int64_t todayAppointments = 0;
    std::int64_t waiting = 0;
    std::int64_t unreadNotifications = 0;
    double rating = 0;
    std::int64_t systemPatients = 0;
    std::int64_t subscribedDoctors = 0;
    bool operator==(const DesktopDashboardData &) const = default;
};

enum class DashboardSupportCard { none, technical, inquiry, whatsApp };

struct DesktopDashboardTip {
    QString title;
    QString text;
};

class DesktopDashboardLoader {
  public:
    using Keys = std::vector<const char *>;

    // The first key the object contains decides, even when its value is null; no key gives 0.
    static std::int64_t pickInteger(const Json &object, const Keys &keys);
    // The first source whose pickInteger is above 0; else 0.
    static std::int64_t pickIntegerInSources(const std::vector<const Json *> &sources, const Keys &keys);
    // "rating", then "average_rating": a number as is, anything else parsed from its text form.
    static double pickReal(const Json &object);
    // An object unchanged; anything else an empty object.
    static Json asObject(const Json &value);

    // The figures from the answers of the four reads; an absent answer is a failed read.
    // `appointments` is read only when the dashboard names no appointment count for today.
    static DesktopDashboardData compose(const std::optional<Json> &dashboardBody,
                                        const std::optional<Json> &statsBody,
                                        const std::optional<Json> &unreadBody,
                                        const std::optional<Json> &appointmentsBody, const QDate &today);
    // Whether the fourth read is needed, given the dashboard answer (absent when it failed).
    static bool needsAppointmentsList(const std::optional<Json> &dashboardBody);
    // Entries of a "data" list whose date (local) is `today`; 0 when "data" is not a list.
    static std::int64_t countDatedOn(const Json &appointmentsBody, const QDate &today);

    // Never throws: every failed read leaves its figures at 0.
    static QCoro::Task<DesktopDashboardData> load(ApiClient &api, QDate today);

    // A rating that is not finite counts as 0.
    static double usableRating(double rating);
    static QString ratingText(double rating);
    // Rounded half away from zero, within 0 … 5.
    static int filledStars(double rating);
    static QString ratingVerdict(double rating);

    static QString greeting(int hour);
    static QString weekdayName(const QDate &date);
    static QString clockText(const QTime &time);
    static QString dateText(const QDate &date);

    // A fixed generator seeded with the day of the month: the same tip all day.
    static int tipIndex(int dayOfMonth);
    static DesktopDashboardTip tipOfDay(const QDate &date);

    // Digits only; a leading 0 (of more than one digit) becomes 964.
    static QString internationalNumber(const QString &phone);
    // What a card's action opens; absent when the value it needs is empty.
    static std::optional<QUrl> supportLink(DashboardSupportCard card, const QString &phone,
                                           const QString &telegramHandle);
};

} // namespace velmora
