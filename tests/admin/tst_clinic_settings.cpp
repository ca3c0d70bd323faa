// The clinic page's data flow and rules, without widgets: the schedule read tolerantly from the
// doctor's profile, the derived figures, the save body, and the reception switch against the simulator.
#include "admin_test_env.h"
#include "features/doctor_desktop/repository/desktop_clinic_settings.h"
#include "features/doctors/doctor_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Writes a week as one line to compare, a sign for on or off and then the hours, as in
// "+09:00-17:00 -09:00-17:00". Days that are off keep their hours in the text, so the tests also
// cover the times hidden behind an off switch.
QString hoursText(const QList<ClinicDay> &days) {
    QStringList out;
    for (const ClinicDay &d : days)
        out << (d.enabled ? u"+"_s : u"-"_s) + DesktopClinicSettings::timeText(d.start) + u"-"_s +
                   DesktopClinicSettings::timeText(d.end);
    return out.join(u' ');
}

} // namespace

// Qt Test runs each slot with a matching _data slot once per row of that table; the slots without
// one run once.
class TstClinicSettings : public QObject {
    Q_OBJECT
  private slots:
    void schedule_data() {
        QTest::addColumn<QString>("profile"); // the "data" object, as JSON
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("workingDays");
        QTest::addColumn<QString>("weeklyLabel");
        QTest::addColumn<int>("duration");

        // The default week, Saturday to Friday: six days on and Friday off, with hours all the
        // same. Whatever the profile leaves out or garbles is expected to fall back to its part of
        // this.
        const QString std6 = u"+09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 "
                             "-09:00-17:00"_s;
        // Six days of 8 hours make 48, and the default length is 15 minutes.
        QTest::newRow("no working_hours") << u"{}"_s << std6 << 6 << u"48 ساعة"_s << 15;
        // A list in place of the schedule is ignored as a whole, while the length beside it is
        // still read, even as text: "20" gives 20.
        QTest::newRow("working_hours not an object")
            << u"{\"working_hours\": [1,2], \"appointment_duration\": \"20\"}"_s << std6 << 6 << u"48 ساعة"_s
            << 20;
        // A day that is not an object falls back to that day's defaults, and a length that is no
        // number falls back to 15.
        QTest::newRow("a day given as text, a length abc")
            << u"{\"working_hours\": {\"sat\": \"open\"}, \"appointment_duration\": \"abc\"}"_s << std6 << 6
            << u"48 ساعة"_s << 15;
        // Saturday's 8:30 is padded and 25:99 is clamped to 23:59, which makes 15:29. Sunday's
        // unreadable start and null end take the defaults. Friday's "true" is text and not a
        // boolean, so the day stays off but keeps its own hours. The total is 15:29 + 5 × 8:00 =
        // 55:29. A length of 20.5 is not a whole number and gives 15.
        QTest::newRow("clamped and unparsable times")
            << u"{\"working_hours\": {\"sat\": {\"enabled\": true, \"start\": \"8:30\", \"end\": \"25:99\"},"
               " \"sun\": {\"enabled\": true, \"start\": \"abc\", \"end\": null},"
               " \"fri\": {\"enabled\": \"true\", \"start\": \"10:00\", \"end\": \"12:00\"}},"
               " \"appointment_duration\": 20.5}"_s
            << u"+08:30-23:59 +09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 -10:00-12:00"_s
            << 6 << u"55:29 ساعة"_s << 15;
        // Saturday's times are kept as read and not swapped. The day still counts as a working
        // day, but adds 0 minutes instead of a negative span.
        QTest::newRow("end before start counts nothing")
            << u"{\"working_hours\": {\"sat\": {\"enabled\": true, \"start\": \"17:00\", \"end\": \"09:00\"},"
               " \"sun\": {\"enabled\": false}, \"mon\": {\"enabled\": false}, \"tue\": {\"enabled\": false},"
               " \"wed\": {\"enabled\": false}, \"thu\": {\"enabled\": false}, \"fri\": {\"enabled\": false}}}"_s
            << u"+17:00-09:00 -09:00-17:00 -09:00-17:00 -09:00-17:00 -09:00-17:00 -09:00-17:00 -09:00-17:00"_s
            << 1 << u"0 ساعة"_s << 15;
    }
    void schedule() {
        QFETCH(QString, profile);
        const auto data = parseJson(profile);
        // The parse result is an optional and is dereferenced below, so a broken row must stop
        // here.
        QVERIFY(data && data->is_object());
        // The same path as a real load after the network: JSON to the doctor's profile, then the
        // profile to the page's state.
        const DesktopClinicState state =
            DesktopClinicSettings::stateFromProfile(DoctorProfileData::fromJson(*data));
        QFETCH(QString, days);
        QCOMPARE(hoursText(state.days), days);
        QFETCH(int, workingDays);
        QCOMPARE(DesktopClinicSettings::workingDays(state.days), workingDays);
        QFETCH(QString, weeklyLabel);
        QCOMPARE(DesktopClinicSettings::weeklyHoursLabel(DesktopClinicSettings::weeklyMinutes(state.days)),
                 weeklyLabel);
        QFETCH(int, duration);
        QCOMPARE(state.appointmentDuration, duration);
        // No row gives an address or an availability flag, so the same two fallbacks hold for the
        // whole table: a dash and closed.
        QCOMPARE(state.address, u"—"_s);
        QVERIFY(state.available == false);
    }

    void weeklyLabels() {
        QList<ClinicDay> six = DesktopClinicSettings::defaultDays();
        // This sets Friday's end too, but Friday is off and must not count: 6 × 4:30 = 27:00, and
        // the label drops the zero minutes.
        for (ClinicDay &d : six)
            d.end = QTime(13, 30);
        QCOMPARE(DesktopClinicSettings::weeklyHoursLabel(DesktopClinicSettings::weeklyMinutes(six)),
                 u"27 ساعة"_s);
        QList<ClinicDay> five = DesktopClinicSettings::defaultDays();
        // Index 5 is Thursday. Five days of 3:10 are left, 15:50 in all, so here the label keeps
        // its minutes.
        five[5].enabled = false;
        for (ClinicDay &d : five)
            d.end = QTime(12, 10);
        QCOMPARE(DesktopClinicSettings::weeklyHoursLabel(DesktopClinicSettings::weeklyMinutes(five)),
                 u"15:50 ساعة"_s);
    }

    // Bodies the repository refuses, and the page's one error text for all of them.
    void badProfileAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("repositoryError");
        QTest::newRow("plain text") << QByteArray("<html>oops</html>")
                                    << u"Exception: استجابة غير صالحة من الخادم"_s;
        // The answer reports success, yet without an object under data there is no profile to
        // read, so the repository throws.
        QTest::newRow("data a list") << QByteArray(R"({"success":true,"data":[]})")
                                     << u"Exception: لا توجد بيانات ملف في الاستجابة"_s;
        QTest::newRow("data null") << QByteArray(R"({"success":true,"data":null})")
                                   << u"Exception: لا توجد بيانات ملف في الاستجابة"_s;
    }
    void badProfileAnswers() {
        QFETCH(QByteArray, body);
        test::AdminEnv o;
        // Two answers are spoiled, because the profile is read twice: once straight from the
        // repository and once through the settings. With one, the second read would succeed.
        o.server.failNextRaw(u"doctor/profile"_s, 2, 200, body, u"application/json"_s, u"GET"_s);
        auto &repo = sl().get<DoctorRepository>();
        const auto direct = test::await(repo.getDoctorProfile());
        // Gives null when the error is of another type, so the check below also fixes the
        // exception's class.
        const auto error = test::errorAs<AppException>(direct.error);
        QVERIFY(error);
        QFETCH(QString, repositoryError);
        QCOMPARE(error->toString(), repositoryError);

        DesktopClinicSettings settings(repo);
        const auto load = test::await(settings.load());
        // A failed load is not a failed task: load catches the repository's exception and returns
        // a value with an error text and no state. The page shows that one text whatever the cause
        // was.
        QVERIFY(load.ok() && !load.value->state);
        QCOMPARE(*load.value->error, u"تعذر تحميل بيانات العيادة الفعلية."_s);
    }

    void loadsTheSeededClinic() {
        test::AdminEnv o;
        DesktopClinicSettings settings(sl().get<DoctorRepository>());
        const auto load = test::await(settings.load());
        QVERIFY(load.ok() && load.value->state);
        const DesktopClinicState &s = *load.value->state;
        QVERIFY(s.available);
        QCOMPARE(s.address, u"بغداد - المنصور، شارع 14 رمضان"_s);
        QCOMPARE(s.phone, u"07801234567"_s);
        // Friday is not in the server's schedule: off by default.
        QCOMPARE(hoursText(s.days), u"+09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 +09:00-17:00 "
                                    "+09:00-13:30 -09:00-17:00"_s);
    }

    void saveSendsEveryDayInOrderWithAKey() {
        test::AdminEnv o;
        DesktopClinicSettings settings(sl().get<DoctorRepository>());
        QList<ClinicDay> days = DesktopClinicSettings::defaultDays();
        // A one-digit hour and minute, to show that the times go out padded as 08:05.
        days[0].start = QTime(8, 5);
        // Friday is off by default; switching it on and shortening it shows that the body carries
        // the given days and not the defaults.
        days[6].enabled = true;
        days[6].end = QTime(12, 0);
        const auto saved = test::await(settings.save(20, days));
        QVERIFY(saved.ok());
        // The value is an optional error text, and an empty one means the save went through. On
        // failure the text itself is printed.
        QVERIFY2(!*saved.value, qPrintable(saved.value->value_or(QString())));

        const QList<Json> puts = o.requests(u"PUT"_s, u"doctor/profile"_s);
        QCOMPARE(puts.size(), 1);
        // The key travels beside the body and not inside it, so it does not appear in the text
        // compared below.
        QVERIFY(!jsonText(puts.first(), "idempotency_key").isEmpty());
        const Json &body = jsonAt(puts.first(), "body");
        // Compared as text, because the order of the keys is part of the check: the length first,
        // then the days from sat to fri. Sorted keys would put fri first and fail.
        const std::string expectedOrder =
            R"({"appointment_duration":20,"working_hours":{"sat":{"enabled":true,"start":"08:05","end":"17:00"},"sun":{"enabled":true,"start":"09:00","end":"17:00"},"mon":{"enabled":true,"start":"09:00","end":"17:00"},"tue":{"enabled":true,"start":"09:00","end":"17:00"},"wed":{"enabled":true,"start":"09:00","end":"17:00"},"thu":{"enabled":true,"start":"09:00","end":"17:00"},"fri":{"enabled":true,"start":"09:00","end":"12:00"}}})";
        QCOMPARE(body.dump(), expectedOrder);

        const Json profile = jsonAt(o.server.state(), "doctor_profile");
        QCOMPARE(_jsonInt(jsonAt(profile, "appointment_duration")), 20);
        QCOMPARE(jsonText(jsonAt(jsonAt(profile, "working_hours"), "fri"), "end"), u"12:00"_s);
    }

    void refusedSaveShowsTheServersWords() {
        test::AdminEnv o;
        DesktopClinicSettings settings(sl().get<DoctorRepository>());
        // A length of 0 is refused. The result is still ok() but holds a text, made of the page's
        // fixed opening and the reason.
        const auto saved = test::await(settings.save(0, DesktopClinicSettings::defaultDays()));
        QVERIFY(saved.ok() && *saved.value);
        QCOMPARE(**saved.value, u"تعذر حفظ التعديلات: مدة الموعد يجب أن تكون عدداً أكبر من صفر"_s);
        // The refused save must leave the stored length at its seeded 15.
        QCOMPARE(_jsonInt(jsonAt(jsonAt(o.server.state(), "doctor_profile"), "appointment_duration")), 15);
    }

    // All rows call toggle(false, true): the wish is closed and the value before it is open.
    // "shown" is what the page ends up with and "serverFlag" what the simulator holds; the two
    // must agree in each row.
    void toggle_data() {
        QTest::addColumn<QString>("fault"); // "", "no-flag", "500"
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("serverFlag");
        QTest::addColumn<QString>("error");
        QTest::newRow("flips") << QString() << false << false << QString();
        // The answer lacks the flag and nothing was flipped: the profile tells the truth.
        QTest::newRow("answer without is_available") << u"no-flag"_s << true << true << QString();
        // On a refusal the page goes back to the second argument, open, and gets an error text to
        // show.
        QTest::newRow("refused") << u"500"_s << true << true << u"تعذر تغيير حالة الاستقبال: تعطل الخادم"_s;
    }
    void toggle() {
        QFETCH(QString, fault);
        test::AdminEnv o;
        // This canned success replaces the real handling, so the flag on the server stays true and
        // the answer has nothing to read it from. Taking the wish for granted would show closed
        // here.
        if (fault == u"no-flag"_s)
            o.server.failNext(u"doctor/toggle-availability"_s, 1, 200,
                              Json{{"success", true}, {"data", Json::object()}});
        else if (fault == u"500"_s)
            o.server.failNext(u"doctor/toggle-availability"_s, 1, 500,
                              Json{{"success", false}, {"message", "تعطل الخادم"}});
        DesktopClinicSettings settings(sl().get<DoctorRepository>());
        const auto toggled = test::await(settings.toggle(false, true));
        QVERIFY(toggled.ok());
        QFETCH(bool, shown);
        QCOMPARE(toggled.value->available, shown);
        QFETCH(QString, error);
        QCOMPARE(toggled.value->error.value_or(QString()), error);
        const Json flag = jsonAt(jsonAt(o.server.state(), "doctor_profile"), "is_available");
        QFETCH(bool, serverFlag);
        QCOMPARE(flag.get<bool>(), serverFlag);
        // One request per toggle, also after the refusal: the settings do not send it again by
        // themselves.
        const QList<Json> posts = o.requests(u"POST"_s, u"doctor/toggle-availability"_s);
        QCOMPARE(posts.size(), 1);
        QVERIFY(!jsonText(posts.first(), "idempotency_key").isEmpty());
    }

    // Qt re-sends a request whose answer was lost; the key keeps the clinic from flipping back.
    void aLostToggleAnswerFlipsOnce() {
        // The drop hits the answer and not the work, so the server has already flipped to closed
        // when the request comes again. Without the key the second one would flip true to false
        // and back to true; with it, both sides end on false.
        test::AdminEnv o;
        o.server.dropNext(u"doctor/toggle-availability"_s, 1, true);
        DesktopClinicSettings settings(sl().get<DoctorRepository>());
        const auto toggled = test::await(settings.toggle(false, true));
        QVERIFY(toggled.ok());
        QCOMPARE(toggled.value->available, false);
        QCOMPARE(jsonAt(jsonAt(o.server.state(), "doctor_profile"), "is_available").get<bool>(), false);
    }
};

// Starts a core application with an event loop for the network but no window system, as nothing
// here needs widgets.
QTEST_GUILESS_MAIN(TstClinicSettings)
#include "tst_clinic_settings.moc"
