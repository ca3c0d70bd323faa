// The clinic page against the simulator: the length chooser and the time pickers through the dialog
// hook, edits kept on the page until saved (and after a refused save), and the reception switch that
// shows the new value at once and comes back on failure. Offscreen.
#include "admin_test_env.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/clinic/desktop_clinic_screen.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives the first widget of that name that is neither hidden itself nor inside a hidden parent
// below root, and null when there is none. Tests that expect a control to be gone rely on the
// null; the others dereference the result, so the control must be on show at that point.
template <class W> W *child(QWidget &root, const QString &name) {
    for (W *w : root.findChildren<W *>(name)) {
        if (!w->isHidden() && w->isVisibleTo(&root))
            return w;
    }
    return nullptr;
}

// The environment is declared before the screen, so it exists before the screen starts loading and
// is destroyed after it.
struct Page {
    test::AdminEnv online;
    std::unique_ptr<DesktopClinicScreen> screen;
    Page() {
        // The dialog hook and the last message are static and outlive a test. A leftover answer or
        // request from an earlier test would shift the queues and the counts checked below.
        Dialogs::resetTestHook();
        Dialogs::testHook().enabled = true;
        MessageBar::clearLastShown();
        screen = std::make_unique<DesktopClinicScreen>();
        screen->resize(1000, 900);
        screen->show();
        // Loading runs through the event loop, so the tests must not touch the page before it
        // ends. A QVERIFY here would leave only the constructor and the test would go on with an
        // unloaded page; qFatal stops the run.
        if (!test::settled([&] { return !screen->isLoading(); }))
            qFatal("clinic did not load");
    }
    ~Page() { Dialogs::resetTestHook(); }
};

} // namespace

class TstClinicScreen : public QObject {
    Q_OBJECT
  private slots:
    void chooserAndPickersEditTheScheduleUntilSaved() {
        Page p;
        // The seeded week is five days of 8:00 and a Thursday of 4:30, so 40:00 + 4:30 = 44:30,
        // with Friday off.
        QCOMPARE(child<QLabel>(*p.screen, u"weeklyHoursCardValue"_s)->text(), u"44:30 ساعة"_s);
        QCOMPARE(child<QLabel>(*p.screen, u"workingDaysCardValue"_s)->text(), u"6 من 7"_s);

        // The answer is an index from 0 into the lengths 5, 10, 15, 20, 30, 45, 60, so 4 picks 30.
        // It is queued before the click, so it is there when the chooser asks.
        Dialogs::testHook().choices.push_back(4); // 30
        child<QPushButton>(*p.screen, u"durationCard"_s)->click();
        QVERIFY(test::settled([&] { return p.screen->clinicState().appointmentDuration == 30; }));
        // Taken as a copy, because later dialogs append to the same list.
        const Dialogs::Request chooser = Dialogs::testHook().requests.last();
        QCOMPARE(chooser.kind, u"choose"_s);
        QCOMPARE(chooser.title, u"مدة الفحص"_s);
        QCOMPARE(chooser.text, u"اختر مدة الفحص الافتراضية للمواعيد"_s);
        QCOMPARE(chooser.buttons.join(u','),
                 u"5 دقيقة,10 دقيقة,15 دقيقة,20 دقيقة,30 دقيقة,45 دقيقة,60 دقيقة"_s);
        QCOMPARE(child<QLabel>(*p.screen, u"durationCardValue"_s)->text(), u"30 دقيقة"_s);

        // A closed chooser changes nothing.
        child<QPushButton>(*p.screen, u"durationCard"_s)->click();
        // No answer is queued this time, which the hook treats as closing the dialog. There is no
        // change to wait for, so the test waits for the second request and then a little longer,
        // giving a wrong edit time to show up.
        QVERIFY(test::settled([&] { return Dialogs::testHook().requests.size() == 2; }));
        QTest::qWait(20);
        QCOMPARE(p.screen->clinicState().appointmentDuration, 30);

        Dialogs::testHook().times.push_back(QTime(8, 15));
        child<QPushButton>(*p.screen, u"dayStart_sat"_s)->click();
        // Days run from Saturday at index 0 to Friday at index 6.
        QVERIFY(test::settled([&] { return p.screen->clinicState().days.at(0).start == QTime(8, 15); }));
        // A time picker's request carries the time it opened with, here the start before the edit.
        QCOMPARE(Dialogs::testHook().requests.last().buttons, QStringList{u"09:00"_s});
        // A cancelled picker changes nothing.
        child<QPushButton>(*p.screen, u"dayEnd_sat"_s)->click();
        // Two choosers and two pickers so far make four requests.
        QVERIFY(test::settled([&] { return Dialogs::testHook().requests.size() == 4; }));
        QTest::qWait(20);
        QCOMPARE(p.screen->clinicState().days.at(0).end, QTime(17, 0));
        QCOMPARE(child<QLabel>(*p.screen, u"dayHours_sat"_s)->text(), u"من 08:15 إلى 17:00"_s);

        // Friday on.
        child<QCheckBox>(*p.screen, u"daySwitch_fri"_s)->click();
        // The server's schedule has no Friday, so the hours that appear with the switch come from
        // the page's defaults.
        QVERIFY(test::settled([&] { return p.screen->clinicState().days.at(6).enabled; }));
        QCOMPARE(child<QLabel>(*p.screen, u"activeDaysBadge"_s)->text(), u"7 أيام نشطة"_s);
        QVERIFY(child<QLabel>(*p.screen, u"dayHours_fri"_s)->text().startsWith(u"من "_s));
        // Nothing was sent yet.
        QVERIFY(p.online.requests(u"PUT"_s, u"doctor/profile"_s).isEmpty());

        child<QPushButton>(*p.screen, u"saveScheduleButton"_s)->click();
        // Saving must already be under way when the click returns; otherwise the wait on the next
        // line could end before the save had begun.
        QVERIFY(p.screen->isSaving());
        QVERIFY(test::settled([&] { return !p.screen->isSaving(); }));
        QCOMPARE(MessageBar::lastShown()->text, u"تم حفظ جدول دوام العيادة بنجاح"_s);
        // Read from the simulator's own state, so this proves what was stored and not just what
        // the page shows.
        const Json profile = jsonAt(p.online.server.state(), "doctor_profile");
        QCOMPARE(_jsonInt(jsonAt(profile, "appointment_duration")), 30);
        const Json &hours = jsonAt(profile, "working_hours");
        QCOMPARE(jsonText(jsonAt(hours, "sat"), "start"), u"08:15"_s);
        QVERIFY(jsonAt(jsonAt(hours, "fri"), "enabled").get<bool>());
    }

    void aRefusedSaveKeepsTheEdits() {
        Page p;
        // Index 1 is Sunday, which is on in the seeded week.
        p.screen->setDayEnabled(1, false);
        // Fails one PUT only. The page's load uses the same path with GET and has already finished
        // inside Page.
        p.online.server.failNext(u"doctor/profile"_s, 1, 500,
                                 Json{{"success", false}, {"message", "خطأ داخلي"}}, u"PUT"_s);
        p.screen->saveSchedule();
        QVERIFY(test::settled([&] { return !p.screen->isSaving(); }));
        QCOMPARE(MessageBar::lastShown()->text, u"تعذر حفظ التعديلات: خطأ داخلي"_s);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        QVERIFY(!p.screen->clinicState().days.at(1).enabled);
        // A day that is off offers no start button, so the lookup gives null. This shows the page
        // was still drawn from the edit after the refusal.
        QVERIFY(!child<QPushButton>(*p.screen, u"dayStart_sun"_s));
        // The save button must come back to life, or the kept edits could not be sent again.
        QVERIFY(child<QPushButton>(*p.screen, u"saveScheduleButton"_s)->isEnabled());
    }

    void theSwitchShowsTheWishAtOnceAndComesBackOnFailure() {
        Page p;
        // The delay keeps the request in flight, so the checks right after the click see the wish
        // and not the answer.
        p.online.server.setLatency(300, u"/api/v1/doctor/toggle"_s);
        // One failure only: the first click is refused and the second one gets through.
        p.online.server.failNext(u"doctor/toggle-availability"_s, 1, 500,
                                 Json{{"success", false}, {"message", "تعذر"}});
        child<QCheckBox>(*p.screen, u"availabilitySwitch"_s)->click();
        QVERIFY(!p.screen->clinicState().available);
        QVERIFY(!child<QCheckBox>(*p.screen, u"availabilitySwitch"_s)->isChecked());
        // The switch is locked while the request runs, so a second click cannot start another
        // toggle on top of it.
        QVERIFY(!child<QCheckBox>(*p.screen, u"availabilitySwitch"_s)->isEnabled());
        QCOMPARE(child<QLabel>(*p.screen, u"availabilityTitle"_s)->text(), u"الاستقبال مغلق"_s);
        // After the refusal the state and the checkbox must both return to open, the value from
        // before the click.
        QVERIFY(test::settled([&] { return !p.screen->isToggling(); }));
        QVERIFY(p.screen->clinicState().available);
        QVERIFY(child<QCheckBox>(*p.screen, u"availabilitySwitch"_s)->isChecked());
        QCOMPARE(MessageBar::lastShown()->text, u"تعذر تغيير حالة الاستقبال: تعذر"_s);

        child<QCheckBox>(*p.screen, u"availabilitySwitch"_s)->click();
        QVERIFY(test::settled([&] { return !p.screen->isToggling(); }));
        QVERIFY(!p.screen->clinicState().available);
        QCOMPARE(MessageBar::lastShown()->text, u"تم إغلاق الاستقبال"_s);
    }

    void aFailedLoadOffersRetry() {
        // Page is not used here, because the fault has to be in place before the screen is built
        // and Page builds the environment and the screen in one go.
        test::AdminEnv o;
        // Only the first read fails, so the retry button below gets the real profile.
        o.server.failNextRaw(u"doctor/profile"_s, 1, 502, "<html>bad gateway</html>", u"text/html"_s);
        DesktopClinicScreen screen;
        screen.show();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QCOMPARE(screen.errorText().value_or(QString()), u"تعذر تحميل بيانات العيادة الفعلية."_s);
        QVERIFY(!child<QWidget>(screen, u"clinicContent"_s));
        child<QPushButton>(screen, u"messageBlockButton"_s)->click();
        QVERIFY(test::settled([&] { return !screen.isLoading(); }));
        QVERIFY(!screen.errorText());
        QVERIFY(child<QWidget>(screen, u"clinicContent"_s));
    }
};

QTEST_MAIN(TstClinicScreen)
#include "tst_clinic_screen.moc"
