// Texts from the server reach the window as the server wrote them, never as rich text, and cut to a
// length the window lays out at once: the shell's user name, the dialogs and the message bar.
#include "core/constants/desktop_theme.h"
#include "core/network/server_error_messages.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "support/auth_test_env.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kHostile = u"<b>x</b><img src=\"file:///etc/hostname\"> &amp; د. علي"_s;

// What Qt draws for `text` shown in `format`: rich text when the format says so or when AutoText
// takes it for HTML (tooltips are always AutoText).
QString drawnText(const QString &text, Qt::TextFormat format = Qt::AutoText) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// About 10 MB of an Arabic server message.
QString hugeMessage() {
    return u"تعذر حفظ البيانات "_s.repeated(10 * 1024 * 1024 / 36);
}

void verifyCut(const QString &shown, const QString &original) {
    QVERIFY2(shown.toUcs4().size() <= kServerTextMaxCodePoints, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.endsWith(u"…"_s));
    QVERIFY(original.startsWith(shown.chopped(1)));
}

// Runs Dialogs::info with a real dialog under `parent` and hands the dialog to `check`.
void withInfoDialog(const QString &title, const QString &text, const std::function<void(QDialog *)> &check) {
    QWidget parent;
    parent.show();
    bool closed = false;
    auto run = [](QWidget *p, QString t, QString x, bool *done) -> QCoro::Task<void> {
        co_await Dialogs::info(p, t, x);
        *done = true;
    };
    run(&parent, title, text, &closed);
    auto *dialog = parent.findChild<QDialog *>();
    QVERIFY(dialog);
    check(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogClose"_s), Qt::LeftButton);
    QVERIFY(test::waitUntil([&] { return closed; }));
}

} // namespace

class TstServerTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<test::AuthRegistry> m_registry;
    std::unique_ptr<AuthController> m_auth;

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void init() {
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
        m_registry = std::make_unique<test::AuthRegistry>(test::refusedApiBase());
        m_auth = sl().create<AuthController>();
    }
    void cleanup() {
        m_auth.reset();
        m_registry.reset();
        Dialogs::resetTestHook();
    }

    void helpersShowTextsLiterally() {
        QLabel label;
        setPlainText(&label, kHostile);
        QCOMPARE(drawnText(label.text(), label.textFormat()), kHostile);
        QCOMPARE(drawnText(plainToolTip(kHostile)), kHostile);
        QCOMPARE(drawnText(plainToolTip(u"سطر أول\nسطر ثانٍ"_s)), u"سطر أول\nسطر ثانٍ"_s);
        QCOMPARE(plainToolTip(QString()), QString()); // no tooltip at all
        verifyCut(drawnText(plainToolTip(hugeMessage())), hugeMessage());
    }

    void shellShowsTheUserNameLiterally_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("doctor") << u"doctor"_s;
        QTest::newRow("secretary") << u"secretary"_s;
    }
    void shellShowsTheUserNameLiterally() {
        QFETCH(QString, role);
        UserModel user;
        user.id = 7;
        user.name = kHostile;
        user.role = role;
        DesktopShell shell(user, *m_auth);
        shell.resize(1280, 720);
        shell.show();

        auto *name = shell.findChild<QLabel *>(u"shellUserName"_s);
        QVERIFY(name);
        QCOMPARE(drawnText(name->text(), name->textFormat()), kHostile);
        auto *avatar = shell.findChild<QWidget *>(u"avatarBadge"_s);
        QVERIFY(avatar);
        QCOMPARE(drawnText(avatar->toolTip()), kHostile);
        // Nowhere else in the shell does the name turn into markup either.
        for (QLabel *label : shell.findChildren<QLabel *>())
            QCOMPARE(drawnText(label->text(), label->textFormat()).contains(u"<b>"_s),
                     label->text().contains(u"<b>"_s));
    }

    void dialogsShowTextsLiterally() {
        withInfoDialog(kHostile, kHostile, [](QDialog *dialog) {
            for (const QString &name : {u"dialogTitle"_s, u"dialogText"_s}) {
                auto *label = dialog->findChild<QLabel *>(name);
                QVERIFY(label);
                QCOMPARE(drawnText(label->text(), label->textFormat()), kHostile);
            }
        });
    }

    void messageBarShowsTextsLiterally() {
        QWidget window;
        window.resize(900, 600);
        FloatingMessageBar bar(&window);
        window.show();
        MessageBar::showError(kHostile);
        QStringList drawn;
        for (QLabel *label : bar.findChildren<QLabel *>()) // without the bar's own direction marks
            drawn << drawnText(label->text(), label->textFormat()).remove(QChar(0x200E));
        QVERIFY2(drawn.contains(kHostile), qPrintable(drawn.join(u'|')));
    }

    // A 10 MB "message" once held the window for seconds while the bar laid it out; the bar and the
    // dialogs cut whatever they get, as the message readers already do.
    void hugeTextsAreCutBeforeTheyAreShown() {
        const QString huge = hugeMessage();
        {
            QWidget window;
            window.resize(900, 600);
            FloatingMessageBar bar(&window);
            window.show();
            MessageBar::showError(huge);
            QVERIFY(bar.isShowing());
            verifyCut(bar.text(), huge);
            verifyCut(MessageBar::lastShown()->text, huge);
            bool labelCut = false;
            for (QLabel *label : bar.findChildren<QLabel *>())
                labelCut = labelCut || label->text() == bar.text();
            QVERIFY(labelCut);
        }
        withInfoDialog(huge, huge, [&](QDialog *dialog) {
            verifyCut(dialog->findChild<QLabel *>(u"dialogTitle"_s)->text(), huge);
            verifyCut(dialog->findChild<QLabel *>(u"dialogText"_s)->text(), huge);
        });
        Dialogs::preAnswer({true});
        QWidget parent;
        QVERIFY(*test::await(Dialogs::confirm(&parent, huge, huge, u"نعم"_s, u"لا"_s)).value);
        verifyCut(Dialogs::testHook().requests.back().title, huge);
        verifyCut(Dialogs::testHook().requests.back().text, huge);
    }
};

QTEST_MAIN(TstServerTexts)
#include "tst_server_texts.moc"
