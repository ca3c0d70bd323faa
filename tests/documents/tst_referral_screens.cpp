// The three referral screens with their widgets: the library and choices filling the type field and
// showing what is chosen, the reasons when a referral cannot be printed, the picker closed without a
// choice, and the sheet (saved as a PDF) reading the template and clinic profile at print time.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "documents_test_env.h"
#include "features/doctor_desktop/screens/documents/desktop_referral_screen.h"
#include "features/doctor_desktop/widgets/sheet_print_flow.h"
#include "printing/sheet_pdf_reader.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Drives the referral screens through their setters, named child widgets and test hooks, so no
// real printer or file window is needed. Each test builds a DocumentsEnv and then a screen, which
// is therefore destroyed before the environment it works with. Clicks and setType change the type
// field, and the tests read back type, chosenChoices and the buttons. Printing tests await
// _printA5 and judge the outcome by the message bar, the recorded dialog requests or the saved
// file.
Q_DECLARE_METATYPE(DesktopReferralKind)

namespace {

// Answers file requests at once instead of opening a window: an image request gets nothing, a save
// request gets whatever the test put in answer.
struct AnsweringFileDialogs : FileDialogPlatform {
    // Empty until a test sets it, so by default a save request receives no path.
    std::optional<QString> answer;
    std::optional<QString> pickImage(QWidget *, const QString &) override { return std::nullopt; }
    std::optional<QString> pickSavePath(QWidget *, const QString &, const QString &,
                                        const QString &) override {
        return answer;
    }
};

std::unique_ptr<DesktopReferralScreen> make(DesktopReferralKind kind) {
    switch (kind) {
    case DesktopReferralKind::lab:
        return std::make_unique<DesktopLabReferralScreen>(test::doctorUser());
    case DesktopReferralKind::xray:
        return std::make_unique<DesktopImagingReferralScreen>(test::doctorUser());
    case DesktopReferralKind::ultrasound:
        return std::make_unique<DesktopUltrasoundReferralScreen>(test::doctorUser());
    }
    // Reached only by a value outside the three cases. Callers dereference the result directly, so
    // a new kind needs its own case above.
    return nullptr;
}

// Matches the button's "choice" property, not its visible caption, so the text must be exactly the
// stored value.
QPushButton *choice(DesktopReferralScreen &s, const QString &text) {
    for (QPushButton *b : s.findChildren<QPushButton *>(u"referralChoice"_s))
        if (b->property("choice").toString() == text)
            return b;
    // qFatal ends the whole run and does not return, which is why callers click the result without
    // a null check.
    qFatal("no choice %s", qPrintable(text));
}

QPushButton *printButton(DesktopReferralScreen &s) {
    return s.findChild<QPushButton *>(u"referralPrint"_s);
}

} // namespace

// init and cleanup run around every data row, not just every function. m_files is a member because
// platform() keeps its address for the length of a test.
class TstReferralScreens : public QObject {
    Q_OBJECT
    AnsweringFileDialogs m_files;

  private slots:
    void initTestCase() { DesktopTheme::apply(*qApp); }
    void init() {
        // The last message outlives a screen; one left from an earlier test would break the check
        // that a closed picker shows nothing.
        MessageBar::clearLastShown();
        Dialogs::resetTestHook();
        // Switched on after the reset, so the reset cannot undo it.
        Dialogs::testHook().enabled = true;
        // Forgets the save path of the previous row while the object keeps its address.
        m_files = {};
        platform().fileDialogs = &m_files;
        platform().printing = nullptr;
    }
    void cleanup() {
        Dialogs::resetTestHook();
        platform().fileDialogs = nullptr;
    }

    // The lab field holds a list joined by "، ". A click appends a missing entry and leaves a
    // present one alone: CBC, then ESR, gives "CBC…، ESR…", and further clicks on either change
    // nothing.
    void labLibraryOnlyEverAdds() {
        test::DocumentsEnv env;
        DesktopLabReferralScreen screen(test::doctorUser());
        const QString cbc = u"CBC - صورة دم كاملة"_s, esr = u"ESR - سرعة الترسيب"_s;
        screen.setType(cbc);
        QCOMPARE(screen.chosenChoices(), QStringList{cbc});
        QTest::mouseClick(choice(screen, esr), Qt::LeftButton);
        QCOMPARE(screen.type(), cbc + u"، "_s + esr);
        QTest::mouseClick(choice(screen, esr), Qt::LeftButton);
        QTest::mouseClick(choice(screen, cbc), Qt::LeftButton);
        QCOMPARE(screen.type(), cbc + u"، "_s + esr);
        QCOMPARE(screen.chosenChoices(), (QStringList{cbc, esr}));
        // A click normally toggles a checkable button off, so this proves that the checked state
        // follows the field's text.
        QVERIFY(choice(screen, esr)->isChecked());

        // A Latin comma typed by hand also separates entries: ESR is recognised after it and not
        // added twice. The free text before it stays in the field but is not reported as a choice.
        screen.setType(u"طلب خاص, "_s + esr);
        QTest::mouseClick(choice(screen, esr), Qt::LeftButton);
        QCOMPARE(screen.type(), u"طلب خاص, "_s + esr);
        QCOMPARE(screen.chosenChoices(), QStringList{esr});

        // Spaces alone count as empty, so the clicked entry stands by itself with no separator in
        // front.
        screen.setType(u"   "_s);
        QTest::mouseClick(choice(screen, esr), Qt::LeftButton);
        QCOMPARE(screen.type(), esr);

        // The small clear button beside the label shows while the field has text.
        auto *clearType = screen.findChild<QPushButton *>(u"referralClearType"_s);
        // The screen is never shown, so isVisible would be false for every child; isHidden tells
        // whether the button itself was hidden.
        QVERIFY(!clearType->isHidden());
        clearType->click();
        QCOMPARE(screen.type(), QString());
        QVERIFY(clearType->isHidden());
        QVERIFY(screen.chosenChoices().isEmpty());
    }

    // On these two screens a click overwrites the field, typed text included, so at most the
    // clicked choice remains.
    void imagingAndUltrasoundReplaceTheType() {
        test::DocumentsEnv env;
        DesktopImagingReferralScreen imaging(test::doctorUser());
        imaging.setType(u"شيء آخر"_s);
        QTest::mouseClick(choice(imaging, u"سونار (Ultrasound)"_s), Qt::LeftButton);
        QCOMPARE(imaging.type(), u"سونار (Ultrasound)"_s);
        QCOMPARE(imaging.chosenChoices(), QStringList{u"سونار (Ultrasound)"_s});

        DesktopUltrasoundReferralScreen ultrasound(test::doctorUser());
        ultrasound.setType(u"سونار  بطن"_s);
        // The two spaces between the words matter: this text equals no choice, so none is reported
        // as chosen.
        QVERIFY(ultrasound.chosenChoices().isEmpty());
        QTest::mouseClick(choice(ultrasound, u"سونار حمل"_s), Qt::LeftButton);
        QCOMPARE(ultrasound.type(), u"سونار حمل"_s);
        QCOMPARE(ultrasound.chosenChoices(), QStringList{u"سونار حمل"_s});
    }

    void notPrintable_data() {
        QTest::addColumn<DesktopReferralKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("lab") << DesktopReferralKind::lab << u"يرجى إدخال اسم المريض ونوع الفحص"_s;
        QTest::newRow("xray") << DesktopReferralKind::xray << u"يرجى إدخال اسم المريض ونوع الأشعة"_s;
        QTest::newRow("ultrasound") << DesktopReferralKind::ultrasound
                                    << u"يرجى إدخال اسم المريض ونوع السونار"_s;
    }
    // The patient is filled in and the type is only spaces, so the blank type alone must block
    // printing.
    void notPrintable() {
        QFETCH(DesktopReferralKind, kind);
        QFETCH(QString, message);
        test::DocumentsEnv env;
        auto screen = make(kind);
        screen->findChild<QLineEdit *>(u"referralPatient"_s)->setText(u"علي"_s);
        screen->setType(u"  "_s);
        QVERIFY(!printButton(*screen)->isEnabled());
        // Called directly because the disabled button cannot be clicked; _printA5 has to make the
        // same check itself. A refusal is reported by message, not as an error from the task.
        QVERIFY(!test::awaitVoid(screen->_printA5()));
        QCOMPARE(MessageBar::lastShown()->text, message);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        // The refusal comes before the printer picker, so no dialog was asked for.
        QVERIFY(Dialogs::testHook().requests.isEmpty());
        screen->setType(u"x"_s);
        QVERIFY(printButton(*screen)->isEnabled());
        screen->findChild<QPlainTextEdit *>(u"referralDetails"_s)->setPlainText(u"صائم"_s);
        // The counter follows the details field: "صائم" has four characters.
        QCOMPARE(screen->findChild<QLabel *>(u"referralCounter"_s)->text(), u"4 حرف"_s);
    }

    void pickerClosedPrintsNothing() {
        test::DocumentsEnv env;
        DesktopUltrasoundReferralScreen screen(test::doctorUser());
        screen.findChild<QLineEdit *>(u"referralPatient"_s)->setText(u"علي"_s);
        screen.setType(u"سونار بطن"_s);
        // No printer answer was queued in init or here, so the picker closes without a choice.
        QVERIFY(!test::awaitVoid(screen._printA5()));
        QVERIFY(!MessageBar::lastShown());
        // The printing state must be released on this early exit too, not only after a finished
        // print.
        QVERIFY(!screen.isPrinting());
        // Exactly one request shows that the fields passed the check and that nothing was asked
        // after the picker closed.
        QCOMPARE(Dialogs::testHook().requests.size(), 1);
        QCOMPARE(Dialogs::testHook().requests[0].title, u"اختر الطابعة"_s);
    }

    // The template assigned to the kind and the clinic profile are read when printing, not when the
    // screen opened; the fields keep their text.
    void printReadsTemplateAndProfileAtPrintTime_data() {
        QTest::addColumn<DesktopReferralKind>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("lab") << DesktopReferralKind::lab << u"CBC - صورة دم كاملة"_s
                             << QStringList{u"تحويل مختبر"_s, u"صورة دم كاملة"_s};
        // The kind decides the headings, not the chosen type: an ultrasound type on the imaging
        // screen still prints the imaging title and label.
        QTest::newRow("imaging with an ultrasound type")
            << DesktopReferralKind::xray << u"سونار (Ultrasound)"_s
            << QStringList{u"تحويل أشعة"_s, u"نوع الأشعة"_s, u"Ultrasound"_s};
        QTest::newRow("ultrasound") << DesktopReferralKind::ultrasound << u"سونار الكلى"_s
                                    << QStringList{u"تحويل سونار"_s, u"نوع السونار"_s, u"سونار الكلى"_s};
    }
    void printReadsTemplateAndProfileAtPrintTime() {
        QFETCH(DesktopReferralKind, kind);
        QFETCH(QString, type);
        QFETCH(QStringList, printed);
        test::DocumentsEnv env;
        auto screen = make(kind);
        screen->findChild<QLineEdit *>(u"referralPatient"_s)->setText(u" كريم ناصر "_s);
        screen->setType(type);

        // Changed in the settings after the screen opened.
        PrintTemplateModel t = PrintTemplateModel::builtInDefault();
        // A separate id lets the assignment below select this template rather than the built-in
        // one saved beside it.
        t.id = u"t2"_s;
        t.name = u"قالب الإحالة"_s;
        t.footerNote = u"ملاحظة القالب الجديد"_s;
        QVERIFY(!test::awaitVoid(env.templates->saveTemplates({PrintTemplateModel::builtInDefault(), t})));
        // Each kind has its own assignment setting, so only the one for the screen under test is
        // changed.
        switch (kind) {
        case DesktopReferralKind::lab:
            QVERIFY(!test::awaitVoid(env.storage->setDesktopPrintAssignLab(u"t2"_s)));
            break;
        case DesktopReferralKind::xray:
            QVERIFY(!test::awaitVoid(env.storage->setDesktopPrintAssignImaging(u"t2"_s)));
            break;
        case DesktopReferralKind::ultrasound:
            QVERIFY(!test::awaitVoid(env.storage->setDesktopPrintAssignUltrasound(u"t2"_s)));
            break;
        }
        // Loaded before editing, so the save changes the clinic name and keeps the other profile
        // fields.
        DesktopClinicProfile profile = env.profiles->load(test::doctorUser());
        profile.clinicName = u"عيادة الفرات"_s;
        QVERIFY(!test::awaitVoid(env.profiles->save(profile)));

        // The folder is deleted with this object, so it must live until the PDF has been read.
        QTemporaryDir dir;
        // The path and the printer answer must both be in place before _printA5 runs, as they are
        // consumed during the call.
        m_files.answer = dir.filePath(u"referral.pdf"_s);
        Dialogs::testHook().printerAnswers = {savePdfChoiceLabel()};
        QVERIFY(!test::awaitVoid(screen->_printA5()));
        QCOMPARE(MessageBar::lastShown()->text, u"تم حفظ الملف: "_s + *m_files.answer);
        QFile f(*m_files.answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = test::sheetText(f.readAll());
        // Fragments are normalised before the search, and a failure prints the missing one with
        // the sheet's whole text.
        for (const QString &p :
             printed + QStringList{u"عيادة الفرات"_s, u"ملاحظة القالب الجديد"_s, u"كريم ناصر"_s})
            QVERIFY2(text.contains(test::normalisedText(p)), qPrintable(p + u" missing from "_s + text));
        QCOMPARE(screen->type(), type);
        QVERIFY(!screen->isPrinting());
    }

    void clearEmptiesTheFields() {
        test::DocumentsEnv env;
        DesktopImagingReferralScreen screen(test::doctorUser());
        screen.findChild<QLineEdit *>(u"referralPatient"_s)->setText(u"علي"_s);
        screen.setType(u"ماموغرام"_s);
        screen.findChild<QPushButton *>(u"referralClear"_s)->click();
        QCOMPARE(screen.patient(), QString());
        QCOMPARE(screen.type(), QString());
        QCOMPARE(MessageBar::lastShown()->text, u"تم مسح جميع الحقول"_s);
    }
};

// Supplies main and the application object; the .moc include below is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TstReferralScreens)
#include "tst_referral_screens.moc"
