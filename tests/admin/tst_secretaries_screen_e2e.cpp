// The secretaries page against the simulator: what it shows, the add form's checks (pre-answered,
// so no modal loop), switching, removing, the server's refusal in its own words, and a failed load
// with its retry.
#include "admin_test_env.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/screens/secretaries/desktop_secretaries_screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The values are the indexes of the pages in the screen's stacked widget, from 0 to 4, so this
// order must follow the order of the pages there.
enum Page { loadingPage, errorPage, emptyPage, noMatchPage, listPage };

struct Run {
    test::AdminEnv env{test::AdminEnv::nobody};
    test::DevServer &server = env.server;
    std::unique_ptr<DesktopSecretariesScreen> screen;

    // The dialog hook and the last message are shared by the whole program. A message left from an
    // earlier test would end the waits on lastShown() at once, before this test's own message.
    Run() {
        server.reset();
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
        env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
    }
    // The screen goes first, while the server and session still exist, and then the recorded
    // dialogs are cleared for the next test.
    ~Run() {
        screen.reset();
        Dialogs::resetTestHook();
    }
    // Includes the wait for the first load, so a fault meant for that load must be set before the
    // call.
    void open() {
        screen = std::make_unique<DesktopSecretariesScreen>();
        screen->resize(1000, 700);
        screen->show();
        settle();
    }
    // Waits until nothing is loading and nothing is busy.
    void settle() {
        // A timeout records a failure and returns from this helper; the calling test goes on to
        // its next line.
        QVERIFY(test::waitUntil([&] { return screen && !screen->isLoading() && !screen->isBusy(); }, 15000));
        // A short turn of the event loop lets work that is still queued finish.
        QTest::qWait(20);
    }
    // The labels as shown, in the order total, active, suspended.
    QStringList figures() {
        return {screen->figureLabel(0)->text(), screen->figureLabel(1)->text(),
                screen->figureLabel(2)->text()};
    }
    // Looks in the rows the screen holds, not on the server, so waiting on it means waiting for
    // the list to be reloaded. Zero stands for no such phone.
    std::int64_t idOf(const QString &phone) {
        for (const auto &r : screen->rows())
            if (r.phone == phone)
                return r.id;
        return 0;
    }
    // The card must exist. Where the list may be in the middle of a reload, the caller checks
    // card(id) first.
    QString stateOf(std::int64_t id) {
        return screen->card(id)->findChild<QLabel *>(u"secretaryState"_s)->text();
    }
    // Counts attempts to create an account. A switch posts to a path ending in /toggle and a
    // sign-in to /auth/login, so neither is included.
    int postCount() {
        int n = 0;
        for (const Json &entry : server.log())
            n +=
                jsonText(entry, "method") == u"POST"_s && jsonText(entry, "path").endsWith(u"/secretaries"_s);
        return n;
    }
};

} // namespace

class TestSecretariesScreenE2e : public QObject {
    Q_OBJECT
  private slots:
    void showsTheClinicsSecretaries() {
        Run run;
        run.open();
        QCOMPARE(run.screen->content()->currentIndex(), int(listPage));
        QCOMPARE(run.figures(), (QStringList{u"1"_s, u"1"_s, u"0"_s}));
        QCOMPARE(run.screen->listCountLabel()->text(), u"1 سكرتير"_s);
        // The cards are found by id, and the id is looked up by the seeded secretary's phone.
        const std::int64_t id = run.idOf(QString::fromLatin1(test::DevServer::secretaryPhone));
        QVERIFY(id > 0);
        QCOMPARE(run.stateOf(id), u"نشط"_s);
        QCOMPARE(run.screen->card(id)->findChild<QPushButton *>(u"secretaryToggle"_s)->toolTip(),
                 u"إيقاف الحساب"_s);

        // Part of a phone finds the row, a miss shows the no-match page; the figures stay.
        run.screen->searchField()->setText(u"000000"_s);
        QCOMPARE(run.screen->content()->currentIndex(), int(listPage));
        // The filter works on rows already loaded, so the page changes within setText() and no
        // wait is needed.
        run.screen->searchField()->setText(u"nobody"_s);
        QCOMPARE(run.screen->content()->currentIndex(), int(noMatchPage));
        // The figures count all rows, not the filtered ones, so they stay at 1, 1, 0 with nothing
        // shown.
        QCOMPARE(run.figures(), (QStringList{u"1"_s, u"1"_s, u"0"_s}));
    }

    void shortPasswordKeepsTheFormOpen() {
        Run run;
        run.open();
        run.server.clearLog();
        const QStringList typed{u"سارة كريم"_s, u"07711115555"_s, u"1234567"_s};
        // The answer must be queued before the click, or the form would open a modal loop and hold
        // up the test. The flag stands for pressing save.
        Dialogs::preAnswerForm({{typed, true}});
        QTest::mouseClick(run.screen->addButton(), Qt::LeftButton);
        // first() below needs a recorded request, so the test waits for one.
        QVERIFY(test::waitUntil([] { return !Dialogs::testHook().requests.isEmpty(); }));
        run.settle();
        const Dialogs::Request &request = Dialogs::testHook().requests.first();
        QCOMPARE(request.kind, u"form"_s);
        QCOMPARE(request.title, u"إضافة سكرتير جديد"_s);
        QCOMPARE(request.buttons, (QStringList{u"حفظ السكرتير"_s, u"إلغاء"_s}));
        // The refused form keeps what was typed.
        QCOMPARE(request.values, typed);
        // One entry per field in the order name, phone, password, empty where the field is fine.
        // Seven characters fail only the last.
        QCOMPARE(request.errors, (QStringList{QString(), QString(), u"كلمة المرور 8 أحرف على الأقل"_s}));
        // The check is made in the form, so the short password does not lead to a request.
        QCOMPARE(run.postCount(), 0);
    }

    void addSwitchAndRemove() {
        Run run;
        run.open();
        const QString phone = u"07711116666"_s, password = u"sirr-kalima"_s;
        // The first save is refused by the form; the second, corrected, goes out.
        Dialogs::preAnswerForm(
            {{{u"نور"_s, phone, u"short"_s}, true}, {{u"نور علي"_s, phone, password}, true}});
        QTest::mouseClick(run.screen->addButton(), Qt::LeftButton);
        // The phone shows up in the screen's rows after the account is created and the list has
        // been loaded again.
        QVERIFY(test::waitUntil([&] { return run.idOf(phone) > 0; }, 15000));
        run.settle();
        // The refused save and the corrected one are recorded as separate requests.
        QCOMPARE(Dialogs::testHook().requests.size(), 2);
        QCOMPARE(MessageBar::lastShown()->text, u"تمت إضافة السكرتير بنجاح"_s);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::success);
        QCOMPARE(run.figures(), (QStringList{u"2"_s, u"2"_s, u"0"_s}));
        QCOMPARE(run.server.loginToken(phone, password).isEmpty(), false);

        const std::int64_t id = run.idOf(phone);
        QTest::mouseClick(run.screen->card(id)->findChild<QPushButton *>(u"secretaryToggle"_s),
                          Qt::LeftButton);
        // The card can be missing while the list is rebuilt, so it is checked before its label is
        // read.
        QVERIFY(
            test::waitUntil([&] { return run.screen->card(id) && run.stateOf(id) == u"موقوف"_s; }, 15000));
        run.settle();
        // Still two accounts, with one moved from active to suspended.
        QCOMPARE(run.figures(), (QStringList{u"2"_s, u"1"_s, u"1"_s}));
        const Json login{{"phone", toStd(phone)}, {"password", toStd(password)}};
        // Asks the server itself, so the switch is shown to have taken effect beyond the label on
        // the card.
        QCOMPARE(run.server.request("POST", u"/api/v1/auth/login"_s, toJsonBytes(login)).first, 403);

        // Removal asks for confirmation, so a yes is queued before the click. The switch above had
        // no such answer, as it acts at once.
        Dialogs::preAnswer({true});
        QTest::mouseClick(run.screen->card(id)->findChild<QPushButton *>(u"secretaryRemove"_s),
                          Qt::LeftButton);
        // Zero from idOf() means the row has left the screen's list.
        QVERIFY(test::waitUntil([&] { return run.idOf(phone) == 0; }, 15000));
        run.settle();
        // The confirmation comes after the two form requests in the record, so it is the last one.
        const Dialogs::Request &confirm = Dialogs::testHook().requests.last();
        QCOMPARE(confirm.title, u"تأكيد الحذف"_s);
        // The question names the account as saved, "نور علي", not the name from the refused first
        // try.
        QCOMPARE(confirm.text, u"هل أنت متأكد من حذف/فك ارتباط\nنور علي؟\nلا يمكن التراجع عن هذا الإجراء."_s);
        QCOMPARE(confirm.buttons, (QStringList{u"حذف"_s, u"إلغاء"_s}));
        QCOMPARE(MessageBar::lastShown()->text, u"تم حذف السكرتير بنجاح"_s);
    }

    void phoneInUseInTheServersWords() {
        Run run;
        run.open();
        // All three values pass the form's own checks, so the refusal has to come from the server.
        Dialogs::preAnswerForm(
            {{{u"سارة"_s, QString::fromLatin1(test::DevServer::patientPhone), u"12345678"_s}, true}});
        QTest::mouseClick(run.screen->addButton(), Qt::LeftButton);
        // Run cleared the last message, so any message now is the outcome of this add.
        QVERIFY(test::waitUntil([] { return MessageBar::lastShown().has_value(); }, 15000));
        run.settle();
        QCOMPARE(MessageBar::lastShown()->text, u"تعذرت الإضافة: رقم الهاتف مسجل مسبقاً"_s);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        // The refused account does not appear in the list, which still holds the seeded secretary.
        QCOMPARE(run.screen->rows().size(), 1);
    }

    void failedSwitchSaysWhy() {
        Run run;
        run.open();
        const std::int64_t id = run.idOf(QString::fromLatin1(test::DevServer::secretaryPhone));
        // The path names this account's switch, so reading the list still works and only the
        // toggle fails, once.
        run.server.failNext(u"doctor/secretaries/"_s + QString::number(id) + u"/toggle"_s, 1, 500,
                            Json{{"success", false}, {"message", "<b>عطل</b> في الخادم"}});
        QTest::mouseClick(run.screen->card(id)->findChild<QPushButton *>(u"secretaryToggle"_s),
                          Qt::LeftButton);
        QVERIFY(test::waitUntil([] { return MessageBar::lastShown().has_value(); }, 15000));
        run.settle();
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        // The tags stay in the message text as the server sent them, neither removed nor escaped.
        QVERIFY2(MessageBar::lastShown()->text.contains(u"<b>عطل</b> في الخادم"_s),
                 qPrintable(MessageBar::lastShown()->text));
        // After the failure the card still shows the state the server holds.
        QCOMPARE(run.stateOf(id), u"نشط"_s);
    }

    void failedLoadAndRetry() {
        Run run;
        // One failure, set before the screen opens: the first load uses it up and the retry gets
        // the normal answer.
        run.server.failNextRaw(u"doctor/secretaries"_s, 1, 502, "<html>bad gateway</html>", u"text/html"_s);
        run.open();
        QCOMPARE(run.screen->content()->currentIndex(), int(errorPage));
        // The user sees a fixed text here, not the body of the 502 page.
        QCOMPARE(run.screen->loadError(), std::optional<QString>(u"تعذر تحميل قائمة السكرتارية."_s));
        QTest::mouseClick(run.screen->retryButton(), Qt::LeftButton);
        run.settle();
        // A successful retry leaves the error page and shows the seeded secretary in the list.
        QCOMPARE(run.screen->content()->currentIndex(), int(listPage));
    }
};

// The screen is made of widgets, so this test needs a full QApplication, unlike the one for the
// page's logic.
QTEST_MAIN(TestSecretariesScreenE2e)
#include "tst_secretaries_screen_e2e.moc"
