// The doctor's notification sender against the simulator: the lists and templates it shows, choosing
// recipients with real clicks, templates with one and with two patients chosen, sending to some or to
// everyone, the checks that send nothing, a refused send and a lost answer that keep everything, and
// failed reloads that keep the lists.
#include <QFloat16> // complete before QCOMPARE weighs its qfloat16 overloads against JSON values

#include "admin_test_env.h"
#include "core/constants/desktop_theme.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "features/doctor_desktop/screens/actions/desktop_doctor_notifications_screen.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

using Screen = DesktopDoctorNotificationsScreen;

// What one test needs: its own server environment, the screen, and helpers that act through real
// clicks. The environment is declared before the screen, so it is destroyed after it. Building a
// Run does not open the screen, which leaves a test room to arm server failures before the first
// load.
struct Run {
    test::AdminEnv env;
    std::unique_ptr<Screen> screen;

    // The last message is shared by all screens. Clearing it here keeps an earlier test's message
    // from being taken for this one's, and send() depends on that.
    Run() { MessageBar::clearLastShown(); }
    void open() {
        screen = std::make_unique<Screen>();
        screen->resize(1200, 900);
        screen->show();
        settle();
    }
    // Waits until neither a load nor a send is running; both matter, because a successful send is
    // followed by a reload of the recipients. The short extra wait lets the event loop finish
    // pending layout work before rows are clicked. A failed check marks the test as failed but
    // returns only from this helper.
    void settle() {
        QVERIFY(test::waitUntil([&] { return !screen->isLoading() && !screen->isSending(); }, 15000));
        QTest::qWait(20);
    }
    // Clicks the shown row of a patient, as the doctor would.
    void clickPatient(std::int64_t id) {
        QListWidget *list = screen->patientList();
        for (int i = 0; i < list->count(); ++i) {
            // Rows carry their patient's id under Qt::UserRole + 1, so a row is found by id and
            // not by a name that two patients could share.
            if (list->item(i)->data(Qt::UserRole + 1).toLongLong() == id) {
                // The row has to be scrolled into view first, or its centre could lie outside the
                // visible part and the click would miss it.
                list->scrollToItem(list->item(i));
                // Item views take mouse input on their viewport, and visualItemRect() is given in
                // the viewport's coordinates, so both belong to the same widget.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(i)).center());
                return;
            }
        }
        QFAIL("the patient is not shown");
    }
    void showAllPatients() { QTest::mouseClick(screen->tabButton(1), Qt::LeftButton); }
    // Reads the current state at every call, so after a reload it gives the new list. Tests copy
    // out the ids they still need later.
    const QList<DoctorPatientTarget> &linked() const { return screen->state().targets().linkedPatients; }
    // Finds the first template that does, or does not, contain the placeholder and returns the
    // chip at the same index, as chips and templates run in the same order. Returns null when
    // there is no such template.
    QPushButton *chip(bool withName) {
        const QStringList &templates = screen->state().targets().templates;
        for (qsizetype i = 0; i < templates.size(); ++i)
            if (templates.at(i).contains(u"{name}"_s) == withName)
                return screen->templateChips().at(i);
        return nullptr;
    }
    // Presses the button and waits for the whole send. A quick send may be over before the first
    // look, so a shown message also counts as a start; this works only while no older message is
    // present. settle() then covers the rest, including the reload.
    void send() {
        QVERIFY(screen->sendButton()->isEnabled());
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        QVERIFY(test::waitUntil([&] { return screen->isSending() || MessageBar::lastShown(); }, 15000));
        settle();
    }
    // The POST requests that were logged, refused and dropped ones included. Compare sent(), which
    // holds only what the simulator applied.
    QList<Json> sends() { return env.requests(u"POST"_s, u"doctor/notifications/send"_s); }
    Json sent() { return jsonAt(jsonAt(env.server.state(), "notifications"), "sent"); }
    // How many notifications the doctor's sends left in each patient's list.
    QMap<std::int64_t, int> delivered() {
        // Patients who received nothing have no entry, so the size of the map is the number of
        // patients reached. A new key starts at 0 and becomes 1 with its first notification.
        QMap<std::int64_t, int> out;
        const Json state = env.server.state();
        for (const Json &n : jsonAt(jsonAt(state, "notifications"), "all"))
            if (jsonText(n, "type") == u"doctor_message"_s)
                ++out[_jsonInt(jsonAt(n, "user_id"))];
        return out;
    }
    // With no message shown this gives an empty one, so a comparison fails with readable values
    // instead of reading a missing message.
    ShownMessage last() const { return MessageBar::lastShown().value_or(ShownMessage{}); }
};

} // namespace

// Every test makes its own Run, so choices, messages and server state do not carry over. The slots
// ending in _data supply the rows for the test of the same name.
class TestNotificationsScreenE2e : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }

    void showsTheServersLists() {
        Run run;
        run.open();
        const DoctorNotificationTargets &t = run.screen->state().targets();
        // The two lists must differ in size, or the counts below could not tell the tabs apart.
        QVERIFY(!t.upcomingPatients.isEmpty() && t.linkedPatients.size() > t.upcomingPatients.size());
        QCOMPARE(run.screen->figureLabel(0)->text(), QString::number(t.upcomingPatients.size()));
        QCOMPARE(run.screen->figureLabel(1)->text(), QString::number(t.linkedPatients.size()));
        QCOMPARE(run.screen->figureLabel(2)->text(), u"0"_s);
        QVERIFY(run.screen->templatesCard()->isVisible());
        QCOMPARE(run.screen->templateChips().size(), t.templates.size());
        // Each template's text, cut to its chip, fits inside it in the chip's own (bold) font.
        for (QPushButton *chip : run.screen->templateChips()) {
            // A button writes a literal ampersand as two, so the pair is turned back into one
            // before measuring what is really drawn.
            const QString text = QString(chip->text()).replace(u"&&"_s, u"&"_s);
            // Leaves 24 pixels of the chip's width free of text: a chip 200 wide may hold at most
            // 176 pixels.
            QVERIFY2(chip->fontMetrics().horizontalAdvance(text) <= chip->width() - 24, qPrintable(text));
        }
        QCOMPARE(run.screen->titleField()->text(), u"تذكير بموعد"_s);
        QCOMPARE(run.screen->patientList()->count(), t.upcomingPatients.size());
        QCOMPARE(run.screen->tabButton(1)->text(),
                 u"كل المرضى ("_s + QString::number(t.linkedPatients.size()) + u')');
        // Nothing chosen and no text: the button waits.
        QVERIFY(!run.screen->sendButton()->isEnabled());
        QVERIFY(!run.screen->recipientsBadge()->isVisible());
        run.showAllPatients();
        QCOMPARE(run.screen->patientList()->count(), t.linkedPatients.size());
        // No listed patient matches this text. The page for a search without results is a
        // different one from the page for a doctor without patients.
        run.screen->searchField()->setText(u"zzzz"_s);
        QCOMPARE(run.screen->recipientsPages()->currentIndex(), int(Screen::noMatchPage));
    }

    void templateWithOneAndWithTwoChosen() {
        Run run;
        run.open();
        run.showAllPatients();
        // These are copies, so they stay valid whatever the screen does with its list afterwards.
        const DoctorPatientTarget first = run.linked().at(0), second = run.linked().at(1);
        QPushButton *named = run.chip(true);
        QVERIFY(named);
        // The chip's position gives its template, whose uncut text is needed because the chip
        // itself may show a shortened one.
        const QString tpl =
            run.screen->state().targets().templates.at(run.screen->templateChips().indexOf(named));

        run.clickPatient(first.id);
        QCOMPARE(run.screen->state().selectedIds(), (QList<std::int64_t>{first.id}));
        // The name is put in when the chip is pressed, so the patient has to be chosen before this
        // click.
        QTest::mouseClick(named, Qt::LeftButton);
        QString expected = tpl;
        expected.replace(u"{name}"_s, first.name);
        QCOMPARE(run.screen->bodyField()->toPlainText(), expected);
        QVERIFY(!expected.contains(u"{name}"_s));

        run.clickPatient(second.id);
        // With two patients chosen no single name fits, so pressing the same chip again replaces
        // the body with the template, {name} still in it.
        QTest::mouseClick(named, Qt::LeftButton);
        QCOMPARE(run.screen->bodyField()->toPlainText(), tpl);
        QCOMPARE(run.screen->recipientsBadge()->text(), u"2 مستلم"_s);
        QCOMPARE(run.screen->bodyLengthLabel()->text(), QString::number(tpl.size()) + u" حرف"_s);
        // A template without the placeholder is used as it is.
        QTest::mouseClick(run.chip(false), Qt::LeftButton);
        QVERIFY(!run.screen->bodyField()->toPlainText().isEmpty());
    }

    void sendToChosenPatientsInOrder() {
        Run run;
        run.open();
        run.showAllPatients();
        // The first and third patients are taken and the second is left out, so that its unchanged
        // count can be checked after the send.
        const std::int64_t a = run.linked().at(0).id, c = run.linked().at(2).id;
        // The third patient is clicked before the first, so the request must list the ids in click
        // order, c and then a, and not in list order.
        run.clickPatient(c);
        run.clickPatient(a);
        // The spaces around the text show the difference between field and request: the body is
        // sent trimmed, while the field keeps what was typed.
        run.screen->bodyField()->setPlainText(u"  موعدك غداً  "_s);
        // Forgets the first load, so the single targets request counted below is the reload after
        // the send.
        run.env.server.clearLog();
        run.send();
        QCOMPARE(
            run.last(),
            (ShownMessage{
                u"تم إرسال الإشعار إلى 2 مريض"_s, MessageKind::success, MessageBar::kDefaultDurationMs, {}}));
        const QList<Json> sends = run.sends();
        QCOMPARE(sends.size(), 1);
        // The whole JSON text is compared, which fixes the order of the fields and the ids as
        // numbers too.
        QCOMPARE(
            toJsonText(jsonAt(sends.first(), "body")),
            u"{\"title\":\"تذكير بموعد\",\"body\":\"موعدك غداً\",\"send_to_all\":false,\"patient_ids\":["_s +
                QString::number(c) + u',' + QString::number(a) + u"]}"_s);
        QVERIFY(!jsonText(sends.first(), "idempotency_key").isEmpty());
        // Recipients reloaded with their grown counts; the texts stay, the choice is cleared.
        QCOMPARE(run.env.requests(u"GET"_s, u"notifications/targets"_s).size(), 1);
        QCOMPARE(run.linked().at(0).sentNotificationsCount, 1);
        QCOMPARE(run.linked().at(1).sentNotificationsCount, 0);
        QVERIFY(run.screen->state().selectedIds().isEmpty());
        QCOMPARE(run.screen->titleField()->text(), u"تذكير بموعد"_s);
        QCOMPARE(run.screen->bodyField()->toPlainText(), u"  موعدك غداً  "_s);
        QCOMPARE(run.screen->figureLabel(2)->text(), u"0"_s);
    }

    void sendToEveryone() {
        Run run;
        run.open();
        run.showAllPatients();
        // One patient is chosen first, so the switch has a choice to clear.
        run.clickPatient(run.linked().at(0).id);
        QTest::mouseClick(run.screen->sendToAllSwitch(), Qt::LeftButton);
        QVERIFY(run.screen->sendToAllSwitch()->isChecked());
        QVERIFY(run.screen->state().selectedIds().isEmpty());
        QVERIFY(!run.screen->searchField()->isEnabled());
        QCOMPARE(run.screen->recipientsPages()->currentIndex(), int(Screen::sendToAllPage));
        QCOMPARE(run.screen->figureLabel(2)->text(), u"الجميع"_s);
        // Called directly because the list page is hidden now and has no row to click.
        run.screen->togglePatient(run.linked().at(1).id); // a click on a row does nothing now
        QVERIFY(run.screen->state().selectedIds().isEmpty());
        const QString everyone = QString::number(run.linked().size());
        QCOMPARE(run.screen->recipientsBadge()->text(), u"للجميع ("_s + everyone + u')');
        run.screen->bodyField()->setPlainText(u"العيادة مغلقة يوم الجمعة"_s);
        QCOMPARE(run.screen->sendButton()->text(), u"إرسال الإشعار للجميع"_s);

        run.send();
        QCOMPARE(run.last().text, u"تم إرسال الإشعار إلى كل المرضى المرتبطين"_s);
        const Json body = jsonAt(run.sends().first(), "body");
        QCOMPARE(jsonAt(body, "send_to_all"), Json(true));
        // The list of ids is sent as an empty array, not left out; send_to_all alone tells the
        // server to reach everyone.
        QCOMPARE(jsonAt(body, "patient_ids"), Json::array());
        // One entry for every linked patient and, by the loop below, a count of 1 in each: nobody
        // is missed and nobody gets it twice.
        QCOMPARE(run.delivered().size(), run.linked().size());
        for (int count : run.delivered())
            QCOMPARE(count, 1);
        // Off again: nothing chosen, the list and the search come back.
        QTest::mouseClick(run.screen->sendToAllSwitch(), Qt::LeftButton);
        QVERIFY(run.screen->state().selectedIds().isEmpty());
        QVERIFY(run.screen->searchField()->isEnabled());
        QCOMPARE(run.screen->recipientsPages()->currentIndex(), int(Screen::listPage));
    }

    void checksSendNothing_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("notice");
        // Each row breaks one condition only. Here the body is just spaces, which counts as no
        // text, while a title and a patient are present.
        QTest::newRow("no body") << u"تذكير"_s << u"   "_s << true << u"يرجى إدخال عنوان ونص الإشعار"_s;
        QTest::newRow("no title") << u" "_s << u"نص"_s << true << u"يرجى إدخال عنوان ونص الإشعار"_s;
        QTest::newRow("nobody chosen")
            << u"تذكير"_s << u"نص"_s << false << u"اختر مريضاً واحداً على الأقل أو فعّل خيار الإرسال للجميع"_s;
    }
    void checksSendNothing() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, choose);
        QFETCH(QString, notice);
        Run run;
        run.open();
        run.showAllPatients();
        if (choose)
            run.clickPatient(run.linked().at(0).id);
        run.screen->titleField()->setText(title);
        run.screen->bodyField()->setPlainText(body);
        QVERIFY(!run.screen->sendButton()->isEnabled());
        // The button is disabled, so a click would never reach the check. Running _send() directly
        // shows that it refuses by itself, and waitFor() keeps the event loop going until it is
        // done.
        QCoro::waitFor(run.screen->_send());
        QCOMPARE(run.last(), (ShownMessage{notice, MessageKind::error, MessageBar::kDefaultDurationMs, {}}));
        QVERIFY(run.sends().isEmpty());
    }

    void aRefusedSendKeepsEverything() {
        Run run;
        run.open();
        run.showAllPatients();
        const std::int64_t a = run.linked().at(1).id;
        run.clickPatient(a);
        run.screen->bodyField()->setPlainText(u"نص"_s);
        // Fails one POST only, so the first load is untouched. Had the screen tried again after
        // the 500, the second attempt would have been applied, and the empty sent list checked at
        // the end rules that out.
        run.env.server.failNext(u"doctor/notifications/send"_s, 1, 500, Json{{"message", "boom"}}, u"POST"_s);
        run.send();
        QCOMPARE(
            run.last(),
            (ShownMessage{u"فشل إرسال الإشعار"_s, MessageKind::error, MessageBar::kDefaultDurationMs, {}}));
        QCOMPARE(run.screen->state().selectedIds(), (QList<std::int64_t>{a}));
        QCOMPARE(run.screen->titleField()->text(), u"تذكير بموعد"_s);
        QCOMPARE(run.screen->bodyField()->toPlainText(), u"نص"_s);
        QVERIFY(run.screen->sendButton()->isEnabled());
        QCOMPARE(run.sent(), Json::array());
    }

    // The server applies the send, then the connection drops before any answer byte, three times
    // (Qt re-sends once by itself). Every attempt carries the press's key, so each patient gets one
    // notification, and the doctor is told it failed with everything kept for another try.
    void aLostAnswerStillDeliversOnce_data() {
        QTest::addColumn<bool>("serverIgnoresKey");
        QTest::addColumn<int>("copies");
        QTest::newRow("the key is honoured") << false << 1;
        // What a send without a key would do: every attempt that reached the server delivers again.
        QTest::newRow("a server blind to the key") << true << 2;
    }
    void aLostAnswerStillDeliversOnce() {
        QFETCH(bool, serverIgnoresKey);
        QFETCH(int, copies);
        Run run;
        // Set before anything is sent, so every attempt of this run meets the same server
        // behaviour.
        run.env.server.setIgnoreIdempotencyKey(serverIgnoresKey);
        run.open();
        run.showAllPatients();
        const std::int64_t a = run.linked().at(0).id, b = run.linked().at(3).id;
        run.clickPatient(a);
        run.clickPatient(b);
        run.screen->bodyField()->setPlainText(u"تذكير بالموعد"_s);
        // The POST is applied first and its connection dropped afterwards, so the server has done
        // the work while the screen sees only a failure.
        run.env.server.dropNext(u"doctor/notifications/send"_s, 3, /*afterApply=*/true, u"POST"_s);
        run.send();
        QCOMPARE(run.last().text, u"فشل إرسال الإشعار"_s);
        const QList<Json> attempts = run.sends();
        // The exact number of attempts is left to the network layer. Two are enough to prove that
        // a repeat happened, without which the shared key would mean nothing.
        QVERIFY(attempts.size() >= 2);
        for (const Json &attempt : attempts)
            QCOMPARE(jsonText(attempt, "idempotency_key"), jsonText(attempts.first(), "idempotency_key"));
        // With the key honoured, a and b have one notification each. With the key ignored, two
        // applied sends give each of them two, four in all. The exact map also shows that no other
        // patient was reached.
        QCOMPARE(run.delivered(), (QMap<std::int64_t, int>{{a, copies}, {b, copies}}));
        // Counts applied sends and not recipients, so it is 1 or 2 although two patients were
        // chosen.
        QCOMPARE(run.sent().size(), size_t(copies));
        QCOMPARE(run.screen->state().selectedIds(), (QList<std::int64_t>{a, b}));
        QCOMPARE(run.screen->bodyField()->toPlainText(), u"تذكير بالموعد"_s);
    }

    // Three ways for a reload to go wrong: an error status, a success status whose body is not
    // JSON, and a refusal in proper JSON. All three must end in the same message.
    void failedReloadsKeepTheLists_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::newRow("HTML 502") << 502 << QByteArray("<html>bad gateway</html>") << u"text/html"_s;
        QTest::newRow("not JSON with 200") << 200 << QByteArray("<html>portal</html>") << u"text/html"_s;
        QTest::newRow("signed out") << 401 << QByteArray(R"({"message":"Unauthenticated."})")
                                    << u"application/json"_s;
    }
    void failedReloadsKeepTheLists() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        Run run;
        run.open();
        // A copy taken before the failure, to be compared with the state afterwards.
        const DoctorNotificationTargets before = run.screen->state().targets();
        QVERIFY(!before.linkedPatients.isEmpty());
        run.showAllPatients();
        run.clickPatient(before.linkedPatients.at(0).id);
        // Armed after the first load has succeeded and for one GET only, so it hits the reload
        // started on the next line.
        run.env.server.failNextRaw(u"doctor/notifications/targets"_s, 1, status, body, contentType, u"GET"_s);
        QCoro::waitFor(run.screen->_loadTargets());
        QCOMPARE(
            run.last(),
            (ShownMessage{
                u"تعذر تحميل بيانات الإشعارات"_s, MessageKind::error, MessageBar::kDefaultDurationMs, {}}));
        QCOMPARE(run.screen->state().targets(), before);
        QVERIFY(!run.screen->loadingShown());
        QCOMPARE(run.screen->figureLabel(1)->text(), QString::number(before.linkedPatients.size()));
        QCOMPARE(run.screen->patientList()->count(), before.linkedPatients.size());
        // The choice survives a failed reload, unlike after a successful send, which clears it.
        QCOMPARE(run.screen->state().selectedIds(), (QList<std::int64_t>{before.linkedPatients.at(0).id}));
    }

    void firstLoadFailureShowsEmptyLists() {
        Run run;
        // Armed between building the Run and opening the screen, so the very first load fails and
        // there is no earlier list to keep.
        run.env.server.failNextRaw(u"doctor/notifications/targets"_s, 1, 502, "<html>x</html>",
                                   u"text/html"_s, u"GET"_s);
        run.open();
        QCOMPARE(run.last().text, u"تعذر تحميل بيانات الإشعارات"_s);
        // The page for having no patients is shown, not the one for a search without results, and
        // the templates card is hidden as there are no templates.
        QCOMPARE(run.screen->recipientsPages()->currentIndex(), int(Screen::emptyPage));
        QVERIFY(!run.screen->templatesCard()->isVisible());
        QCOMPARE(run.screen->tabButton(0)->text(), u"مواعيد قريبة (0)"_s);
    }
};

QTEST_MAIN(TestNotificationsScreenE2e)
#include "tst_notifications_screen_e2e.moc"
