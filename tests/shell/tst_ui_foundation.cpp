// The pieces every screen builds on: the theme, the floating message bar and the dialog wrapper.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/modal_layer.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {
// The colour of the window's last frame at `point` (logical), read from its backing store.
QColor framePixel(QWidget &window, QPoint point) {
    const auto *frame = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
    return frame ? frame->pixelColor(point * frame->devicePixelRatio()) : QColor();
}
} // namespace

class TstUiFoundation : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void init() {
        Dialogs::resetTestHook();
        MessageBar::clearLastShown();
    }

    // The theme changes application-wide state, so most checks here read the application's
    // defaults instead of a styled widget.
    void themeAppliesFontDirectionAndLocale() {
        QVERIFY(QFontDatabase::families().contains(u"Cairo"_s));
        QLabel label(u"تسجيل الدخول"_s);
        // QFontInfo reports the font actually in use, not the one asked for, so a silent fallback
        // to another family would show here.
        QCOMPARE(QFontInfo(label.font()).family(), u"Cairo"_s);
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(QLocale().language(), QLocale::Arabic);
        QCOMPARE(QLocale().territory(), QLocale::Iraq);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(u"#F1F5F9"_s));
        QCOMPARE(theme().primary, QColor(u"#1D4ED8"_s));
        // Applying twice installs nothing twice and keeps the result.
        DesktopTheme::apply(*qApp);
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
    }

    void numberControlsShowWesternDigits() {
        // The Arabic locale alone would print Arabic-Indic digits.
        QVERIFY(QLocale().toString(123) != u"123"_s);
        // The check before this makes the result meaningful: the default locale really prints 123
        // with other digits, so a plain "123" in the spin box must come from the theme's own
        // handling.
        QSpinBox spin;
        spin.setRange(0, 1000);
        spin.setValue(123);
        spin.show();
        QCOMPARE(spin.text(), u"123"_s);
    }

    // A duration of -1 stands for "none given" and is turned into the default by the test itself.
    void messageBarKindsReplaceAndExpire_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("success, default") << int(MessageKind::success) << -1;
        QTest::newRow("error, custom") << int(MessageKind::error) << 5000;
        QTest::newRow("info, custom") << int(MessageKind::info) << 3000;
    }
    void messageBarKindsReplaceAndExpire() {
        QFETCH(int, kind);
        QFETCH(int, durationMs);
        QWidget window;
        window.resize(900, 600);
        // The window is declared first on purpose. Locals are destroyed in reverse order, so the
        // bar goes before its parent; the other way round the parent would try to delete an object
        // on the stack.
        FloatingMessageBar bar(&window);
        window.show();
        // Creating the bar is enough to make it the one the static calls use.
        QCOMPARE(MessageBar::bar(), &bar);

        // An earlier message of another text has to be on screen, otherwise the replacement below
        // would prove nothing.
        MessageBar::showError(u"أول رسالة"_s);
        const QString text = u"تم حفظ النسخة الاحتياطية:\n/tmp/copy.db"_s;
        // For example -1 gives kDefaultDurationMs, while 5000 stays 5000.
        const int expected = durationMs < 0 ? MessageBar::kDefaultDurationMs : durationMs;
        // The default row goes through the short call without a duration, so the default argument
        // is covered too; the other rows pass theirs.
        if (kind == int(MessageKind::success) && durationMs < 0)
            MessageBar::showSuccess(text);
        else
            MessageBar::show(text, MessageKind(kind), durationMs);

        // The new message replaced the first one, line break included.
        QVERIFY(bar.isShowing());
        QCOMPARE(bar.text(), text);
        QCOMPARE(int(bar.kind()), kind);
        QCOMPARE(MessageBar::lastShown()->text, text);
        QCOMPARE(MessageBar::lastShown()->durationMs, expected);
        QCOMPARE(bar.hideTimer()->interval(), expected);
        QVERIFY(bar.hideTimer()->isActive());
        // It sits at the bottom of the window, inside it.
        QVERIFY(bar.geometry().bottom() < window.height());
        // The window is 600 high, so the bar's top edge must lie below 300.
        QVERIFY(bar.geometry().top() > window.height() / 2);

        // Restarting the bar's own timer at 0 takes the normal expiry path without waiting the
        // full 3 or 5 seconds.
        bar.hideTimer()->start(0);
        QVERIFY(test::waitUntil([&] { return !bar.isShowing(); }));
    }

    void messageBarActionAndHideCurrent() {
        QWidget window;
        window.resize(900, 600);
        FloatingMessageBar bar(&window);
        window.show();
        int runs = 0;
        MessageBar::show(u"تعذر الاتصال"_s, MessageKind::error, 4000, u"إعادة المحاولة"_s, [&] { ++runs; });
        QVERIFY(bar.actionButton()->isVisible());
        QCOMPARE(bar.actionButton()->text(), u"إعادة المحاولة"_s);
        // The message and its action are written in white on the coloured bar.
        const QImage drawn = bar.grab().toImage();
        const auto brightestIn = [&](const QWidget *part) {
            return test::brightestGrey(drawn, QRect(part->mapTo(&bar, QPoint(0, 0)), part->size()));
        };
        QLabel *message = nullptr;
        for (QLabel *label : bar.findChildren<QLabel *>())
            if (label->text() == u"تعذر الاتصال"_s)
                message = label;
        QVERIFY(message);
        QVERIFY(brightestIn(message) > 200);
        QVERIFY(brightestIn(bar.actionButton()) > 200);
        QTest::mouseClick(bar.actionButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(!bar.isShowing());

        // A later message without an action shows no button.
        MessageBar::showSuccess(u"تم"_s);
        QVERIFY(!bar.actionButton()->isVisible());
        MessageBar::hideCurrent();
        QVERIFY(!bar.isShowing());
        QVERIFY(!bar.hideTimer()->isActive());
    }

    // A sticky message outlives its duration until its action or its close button; the grey kind and
    // an explicit colour paint the bar.
    void messageBarStickyAndColours() {
        QWidget window;
        window.resize(900, 600);
        FloatingMessageBar bar(&window);
        window.show();
        int runs = 0;
        // In order: the action's label, its callback, sticky, and the background colour that
        // overrides the one of the kind.
        MessageOptions options{u"حفظ بالسجل"_s, [&] { ++runs; }, true, QColor(0x05, 0x96, 0x69)};
        MessageBar::show(u"تم إرسال الملف للطباعة ✓"_s, MessageKind::success, 4000, options);
        QVERIFY(bar.isShowing() && bar.isSticky());
        // The 4000 passed above is ignored for a sticky message: no timer runs.
        QVERIFY(!bar.hideTimer()->isActive());
        QVERIFY(bar.closeButton()->isVisible());
        QCOMPARE(bar.background(), QColor(0x05, 0x96, 0x69));
        QVERIFY(MessageBar::lastShown()->sticky);
        QTest::qWait(50);
        QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
        QVERIFY(!bar.isShowing());
        // Closing only dismisses the message; the action runs only from its own button, as the
        // second round shows.
        QCOMPARE(runs, 0);

        MessageBar::show(u"تم إرسال الملف للطباعة ✓"_s, MessageKind::success, 4000, options);
        QTest::mouseClick(bar.actionButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(!bar.isShowing());

        // Follows a sticky, coloured message on the same bar, so it also proves that stickiness,
        // close button and colour do not carry over.
        MessageBar::show(u"تم إلغاء الطباعة"_s, MessageKind::neutral, 2000);
        QVERIFY(!bar.isSticky() && !bar.closeButton()->isVisible());
        QCOMPARE(bar.background(), QColor(0x64, 0x74, 0x8B));
        QCOMPARE(bar.hideTimer()->interval(), 2000);
    }

    // A dialog laid over the window has a bar of its own: while it is shown, messages appear on it
    // (the window's bar would be hidden beneath), replacing what the window's bar showed; once it is
    // closed, the window's bar takes them again.
    void messageBarOfADialogOverTheWindow() {
        QWidget window;
        window.resize(900, 600);
        FloatingMessageBar rootBar(&window);
        window.show();
        MessageBar::showInfo(u"قبل الحوار"_s);
        QVERIFY(rootBar.isShowing());

        auto *dialog = new QDialog(&window);
        dialog->resize(860, 560);
        auto *dialogBar = new FloatingMessageBar(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(MessageBar::bar(), dialogBar);
        MessageBar::showSuccess(u"تم إرسال الملف للطباعة ✓"_s);
        QVERIFY(dialogBar->isVisible());
        QCOMPARE(dialogBar->text(), u"تم إرسال الملف للطباعة ✓"_s);
        QVERIFY(!rootBar.isShowing());
        QVERIFY(dialog->rect().contains(dialogBar->geometry()));

        dialog->close();
        QCOMPARE(MessageBar::bar(), &rootBar);
        MessageBar::showSuccess(u"بعد الحوار"_s);
        QVERIFY(rootBar.isShowing());
        delete dialog;
        QCOMPARE(MessageBar::bar(), &rootBar);
    }

    void messageWithoutWindowIsRecorded() {
        // Holds because the bars of the other tests are locals and are gone when their tests
        // return.
        QVERIFY(!MessageBar::bar());
        MessageBar::showError(u"لا توجد نافذة"_s, 2500);
        // Compares the whole record: the message is kept even with no bar to show it, with no
        // action, not sticky and no colour.
        QCOMPARE(*MessageBar::lastShown(),
                 (ShownMessage{u"لا توجد نافذة"_s, MessageKind::error, 2500, {}, false, std::nullopt}));
        MessageBar::hideCurrent(); // nothing to hide, nothing breaks
    }

    // The layer dims what the window showed, once: a repaint beneath it (a label that changes under the
    // barrier) must not darken the frame again, and a window that changes size keeps a barrier.
    void modalLayerDimsTheWindowOnce() {
        QWidget window;
        window.setPalette(QPalette(Qt::white));
        window.setAutoFillBackground(true);
        window.resize(320, 240);
        auto *below = new QLabel(u"تحت"_s, &window);
        below->setGeometry(0, 0, 320, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const auto shown = [&] { return framePixel(window, QPoint(300, 220)); };
        QCOMPARE(shown(), QColor(Qt::white));

        auto *card = new QWidget;
        card->setFixedSize(100, 50);
        card->setPalette(QPalette(Qt::red));
        card->setAutoFillBackground(true);
        QPointer<ModalLayer> layer = new ModalLayer(below, card);
        QVERIFY(test::waitUntil([&] { return shown() != QColor(Qt::white); }));
        const QColor dimmed = shown();
        QVERIFY(dimmed.lightness() < 200);
        for (int i = 0; i < 3; ++i) {
            below->setText(QString::number(i));
            window.update(); // the whole window beneath the barrier asks to be painted again
            QTest::qWait(30);
        }
        QCOMPARE(shown(), dimmed);
        // The card shrinks: where it stood, the dimmed window shows again, not what the card drew.
        const auto at = [&](QPoint p) { return framePixel(window, p); };
        const QPoint formerlyCard = card->geometry().topLeft() + QPoint(4, 4);
        QCOMPARE(at(formerlyCard), QColor(Qt::red));
        card->setFixedSize(40, 20);
        layer->recentre();
        QVERIFY(!card->geometry().contains(formerlyCard));
        QVERIFY(test::waitUntil([&] { return at(formerlyCard) != QColor(Qt::red); }));
        QCOMPARE(at(formerlyCard), dimmed);
        // Nothing of the card is left along its former edges either, whatever the pixel ratio.
        const auto *frame = dynamic_cast<const QImage *>(window.backingStore()->paintDevice());
        QVERIFY(frame);
        const auto onDevice = [&](const QRect &logical) {
            const qreal r = frame->devicePixelRatio();
            return QRectF(QPointF(logical.topLeft()) * r, QSizeF(logical.size()) * r)
                .toAlignedRect()
                .adjusted(-1, -1, 1, 1);
        };
        const QRect former = onDevice(QRect(formerlyCard - QPoint(4, 4), QSize(100, 50)));
        const QRect now = onDevice(card->geometry());
        const auto off = [&](const QColor &c) {
            return qAbs(c.red() - dimmed.red()) > 8 || qAbs(c.green() - dimmed.green()) > 8 ||
                   qAbs(c.blue() - dimmed.blue()) > 8;
        };
        int leftOver = 0;
        for (int y = former.top(); y <= former.bottom(); ++y)
            for (int x = former.left(); x <= former.right(); ++x)
                if (!now.contains(x, y) && frame->rect().contains(x, y) && off(frame->pixelColor(x, y)))
                    ++leftOver;
        QCOMPARE(leftOver, 0);

        window.resize(360, 260);
        QTest::qWait(50);
        QCOMPARE(layer->geometry(), window.rect());
        QCOMPARE(shown(), dimmed); // the translucent barrier over the white window again
        layer->clickOutside();
        QTRY_VERIFY(layer.isNull());
    }

    // Built to be opened later, a layer and its card are laid out but nothing shows, takes focus or
    // dims the window until `open`; one closed before that never shows.
    void modalLayerOpenedLater_data() {
        QTest::addColumn<bool>("closedFirst");
        QTest::newRow("opened") << false;
        QTest::newRow("closed before opening") << true;
    }
    void modalLayerOpenedLater() {
        QFETCH(bool, closedFirst);
        QWidget window;
        window.setPalette(QPalette(Qt::white));
        window.setAutoFillBackground(true);
        window.resize(320, 240);
        auto *input = new QSpinBox(&window);
        input->setGeometry(0, 0, 100, 30);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        input->setFocus();
        QCoreApplication::processEvents();
        const auto shown = [&] { return framePixel(window, QPoint(300, 220)); };
        QCOMPARE(shown(), QColor(Qt::white));

        auto *card = new QWidget;
        card->setFixedSize(100, 50);
        QPointer<ModalLayer> layer = new ModalLayer(&window, card, ModalLayer::Opening::later);
        QSignalSpy finished(layer.data(), &ModalLayer::finished);
        QTest::qWait(50);
        QVERIFY(!layer->isVisible());
        QVERIFY(input->hasFocus());
        QCOMPARE(shown(), QColor(Qt::white));
        // Laid out already, and kept so while the window changes size.
        QCOMPARE(card->geometry(), QRect(110, 95, 100, 50));
        window.resize(360, 260);
        QTest::qWait(50);
        QCOMPARE(layer->geometry(), window.rect());
        QCOMPARE(card->geometry(), QRect(130, 105, 100, 50));

        if (closedFirst) {
            layer->close(ModalLayer::kOutside);
            layer->open();
            QTRY_VERIFY(layer.isNull());
            QCOMPARE(finished.count(), 1);
            QVERIFY(input->hasFocus());
            QCOMPARE(shown(), QColor(Qt::white));
            return;
        }
        layer->open();
        QVERIFY(layer->isVisible() && card->isVisible());
        QVERIFY(layer->hasFocus());
        QVERIFY(test::waitUntil([&] { return shown() != QColor(Qt::white); }));
        layer->close(ModalLayer::kOutside);
        QTRY_VERIFY(layer.isNull());
        QCOMPARE(finished.count(), 1);
        // Focus goes back to where it was when the layer opened.
        QVERIFY(input->hasFocus());
    }

    void preAnsweredConfirmationsTakeTheQueueInOrder() {
        // Two answers for three questions: the first two calls use them up in order, and the third
        // finds the queue empty.
        Dialogs::preAnswer({true, false});
        QWidget parent;
        const auto first = test::await(Dialogs::confirm(&parent, u"عنوان"_s, u"نص"_s, u"نعم"_s, u"لا"_s));
        const auto second = test::await(Dialogs::confirm(&parent, u"عنوان"_s, u"نص"_s, u"نعم"_s, u"لا"_s));
        const auto third = test::await(Dialogs::confirm(&parent, u"عنوان"_s, u"نص"_s, u"نعم"_s, u"لا"_s));
        QCOMPARE(*first.value, true);
        QCOMPARE(*second.value, false);
        QCOMPARE(*third.value, false); // an empty queue answers no
        QVERIFY(!test::awaitVoid(Dialogs::info(&parent, u"حول البرنامج"_s, u"نص"_s)));
        const auto &requests = Dialogs::testHook().requests;
        // The three confirmations and the info box are all recorded, in call order, whether or not
        // an answer was waiting.
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests[0].buttons, (QStringList{u"نعم"_s, u"لا"_s}));
        QCOMPARE(requests[3].kind, u"info"_s);
        QCOMPARE(requests[3].title, u"حول البرنامج"_s);
    }

    // The real time picker reads left to right in the right-to-left window: hours, then minutes.
    void realTimePickerHoursFirst() {
        QWidget parent;
        parent.setLayoutDirection(Qt::RightToLeft);
        parent.show();
        std::optional<std::optional<QTime>> answer;
        auto run = [](QWidget *p, std::optional<std::optional<QTime>> *out) -> QCoro::Task<void> {
            *out = co_await Dialogs::pickTime(p, u"السبت — من"_s, QTime(9, 0));
        };
        run(&parent, &answer);
        auto *edit = parent.findChild<QTimeEdit *>(u"dialogTime"_s);
        QVERIFY(edit);
        QCOMPARE(edit->text(), u"09:00"_s);
        QCOMPARE(edit->sectionAt(0), QDateTimeEdit::HourSection);
        QTest::mouseClick(parent.findChild<QDialog *>()->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(test::waitUntil([&] { return answer.has_value(); }));
    }

    // The real dialog: buttons answer, any other way of closing is no, and a parent that goes away
    // ends the wait instead of leaving it hanging.
    void realConfirmationDialog_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes button") << u"yes"_s << true;
        QTest::newRow("no button") << u"no"_s << false;
        QTest::newRow("escape") << u"escape"_s << false;
        QTest::newRow("parent destroyed") << u"parent"_s << false;
    }
    void realConfirmationDialog() {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        // Allocated on the heap so that the "parent destroyed" row can delete it while the dialog
        // is open.
        auto *parent = new QWidget;
        parent->show();
        std::optional<bool> answer;
        // The pointers are passed as parameters because a coroutine copies those into its frame;
        // captures would belong to the lambda object instead. Both targets must outlive the wait.
        auto run = [](QWidget *p, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await Dialogs::confirm(p, u"تسجيل الخروج"_s, u"هل تريد تسجيل الخروج الآن؟"_s, u"خروج"_s,
                                             u"إلغاء"_s);
        };
        // Not awaited: the call runs up to the point where it waits for the answer and returns, so
        // the dialog can be looked up right after it.
        run(parent, &answer);
        QDialog *dialog = parent->findChild<QDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(dialog->findChild<QLabel *>(u"dialogText"_s)->text(), u"هل تريد تسجيل الخروج الآن؟"_s);
        if (how == u"yes"_s)
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogYes"_s), Qt::LeftButton);
        else if (how == u"no"_s)
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogNo"_s), Qt::LeftButton);
        else if (how == u"escape"_s)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            delete parent;
        // The empty optional separates "still waiting" from "no", so a confirmation that hangs
        // fails here instead of passing as a refusal.
        QVERIFY(test::waitUntil([&] { return answer.has_value(); }));
        QCOMPARE(*answer, expected);
        // In the "parent" row it has already been deleted above.
        if (how != u"parent"_s)
            delete parent;
    }
};

QTEST_MAIN(TstUiFoundation)
#include "tst_ui_foundation.moc"
