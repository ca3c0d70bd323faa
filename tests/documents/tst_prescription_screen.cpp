// The prescription screen with its widgets, against the clinic server simulator: which buttons the
// typed fields allow, the preview following the typing once the typing pauses, the two layouts, the
// save messages with the fields kept, the printer picker closed without a choice, and the sheet saved
// as a PDF file instead of printed (also with no printer installed), written whole.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "documents_test_env.h"
#include "features/doctor_desktop/printing/sheet_file_export.h"
#include "features/doctor_desktop/screens/documents/desktop_prescription_screen.h"
#include "features/doctor_desktop/widgets/sheet_print_flow.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"
#include "printing/sheet_pdf_reader.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The save dialog of the file dialog plug-in, answered by the test.
struct AnsweringFileDialogs : FileDialogPlatform {
    // Empty stands for a dialog closed without a choice; a path stands for the file the doctor
    // picked.
    std::optional<QString> answer;
    // The names offered so far, one for each time the save dialog opened. An empty list proves
    // that it never did.
    QStringList suggested;
    std::optional<QString> pickImage(QWidget *, const QString &) override { return std::nullopt; }
    std::optional<QString> pickSavePath(QWidget *, const QString &, const QString &suggestedName,
                                        const QString &) override {
        // Noted before the answer is given, so a dialog that is closed again still counts as
        // opened.
        suggested << suggestedName;
        return answer;
    }
};

// Finds a widget by object name at any depth below root. It does not return null: a missing name
// or a wrong type ends the whole run through qFatal, so callers can use the result at once.
// Renaming an object in the screen therefore stops this test program.
template <class T> T *child(QWidget &root, const QString &name) {
    T *w = root.findChild<T *>(name);
    if (!w)
        qFatal("missing widget %s", qPrintable(name));
    return w;
}

// Types into the four fields and waits for the redraw the typing schedules.
void type(DesktopPrescriptionScreen &s, const QString &patient, const QString &reason,
          const QString &diagnosis, const QString &medications) {
    // Read before the first edit, so the wait below can tell the redraw caused by this typing from
    // earlier ones. It asks for more than before and not for an exact count.
    const int before = s.redrawCount();
    child<QLineEdit>(s, u"prescriptionPatient"_s)->setText(patient);
    child<QPlainTextEdit>(s, u"prescriptionVisitReason"_s)->setPlainText(reason);
    child<QPlainTextEdit>(s, u"prescriptionDiagnosis"_s)->setPlainText(diagnosis);
    child<QPlainTextEdit>(s, u"prescriptionMedications"_s)->setPlainText(medications);
    // The buttons and the preview are looked at right after this helper, so it must not return
    // while the redraw timer is still running.
    QVERIFY(test::waitUntil([&s, before] { return s.redrawCount() > before; }));
}

QPushButton *button(DesktopPrescriptionScreen &s, const QString &name) {
    return child<QPushButton>(s, name);
}

// A file that cannot be opened reads as empty, which then fails the check for the PDF header.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstPrescriptionScreen : public QObject {
    Q_OBJECT
    AnsweringFileDialogs m_files;

  private slots:
    // The theme belongs to the application, so it is applied once, before the first screen is
    // built.
    void initTestCase() { DesktopTheme::apply(*qApp); }
    // The last message, the dialog hook and the platform services are shared by the whole process.
    // They are reset before each test, so that "no message was shown" or "one request was made"
    // speaks of this test alone.
    void init() {
        MessageBar::clearLastShown();
        Dialogs::resetTestHook();
        // With the hook on, dialogs are recorded in its requests and answered from its lists, so
        // no window waits for a click.
        Dialogs::testHook().enabled = true;
        // Drops the answer and the names left by the test before. The address stays the same, so
        // the pointer set on the next line sees whatever answer a test puts in later.
        m_files = {};
        platform().fileDialogs = &m_files;
        // No printing service, as on a machine without a printer; saving as a file then has to
        // work without one.
        platform().printing = nullptr;
    }
    // The platform keeps a bare pointer to a member of this object, so it is taken back after each
    // test and cannot outlive it.
    void cleanup() {
        Dialogs::resetTestHook();
        platform().fileDialogs = nullptr;
    }

    // The enabled column covers Save and Print together, since both follow the same rule. The body
    // column shows that the preview follows the fields even when the form is not complete.
    void buttonsFollowTheFields_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("body");
        QTest::newRow("name only") << QStringList{u"مريم"_s, {}, {}, {}} << false
                                   << u"ابدأ بكتابة التشخيص أو العلاج\nلتظهر هنا في الفيلموره"_s;
        QTest::newRow("name and medications")
            << QStringList{u"مريم"_s, {}, {}, u"دواء"_s} << true << u"الدواء والتعليمات:\nدواء"_s;
        QTest::newRow("visit reason only")
            << QStringList{u"مريم"_s, u"صداع"_s, {}, {}} << false << u"سبب الزيارة:\nصداع"_s;
        QTest::newRow("no name") << QStringList{u"  "_s, {}, u"زكام"_s, {}} << false << u"التشخيص:\nزكام"_s;
    }
    void buttonsFollowTheFields() {
        QFETCH(QStringList, fields);
        QFETCH(bool, enabled);
        QFETCH(QString, body);
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, fields[0], fields[1], fields[2], fields[3]);
        QCOMPARE(button(screen, u"prescriptionSave"_s)->isEnabled(), enabled);
        QCOMPARE(button(screen, u"prescriptionPrint"_s)->isEnabled(), enabled);
        // Clear is there for an incomplete form as well, so it does not follow the rule for Save
        // and Print.
        QVERIFY(button(screen, u"prescriptionClear"_s)->isEnabled());
        QCOMPARE(screen.preview()->content().body, body);
        QCOMPARE(screen.preview()->content().patientName,
                 fields[0].trimmed().isEmpty() ? u"اسم المريض"_s : fields[0].trimmed());
        QCOMPARE(screen.preview()->content().title, u"وصفة طبية"_s);
        // None of the fields asks for an age, so the sheet shows a dash in its place.
        QCOMPARE(screen.preview()->content().age, u"—"_s);
        if (!enabled) {
            // Pressed anyway (the keyboard, say): the reason, nothing sent.
            QVERIFY(!test::awaitVoid(screen._saveToServer()));
            QCOMPARE(MessageBar::lastShown()->text, u"يرجى إدخال اسم المريض والتشخيص أو الدواء"_s);
            // The outbox is checked too, since a save that went offline by mistake would leave no
            // trace on the server.
            QVERIFY(env.queuedPrescriptions().empty());
        }
    }

    // Eight keystrokes in two fields have to end in one redraw: each starts the pause again, and
    // only the last one runs out.
    void typingRedrawsOnceAfterThePause() {
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        screen.show();
        auto *patient = child<QLineEdit>(screen, u"prescriptionPatient"_s);
        QTest::keyClicks(patient, u"Salma"_s);
        QTest::keyClicks(child<QPlainTextEdit>(screen, u"prescriptionDiagnosis"_s), u"flu"_s);
        // Still 0 and still the placeholder, because the keys were sent faster than the pause of
        // 280 ms.
        QCOMPARE(screen.redrawCount(), 0);
        QCOMPARE(screen.preview()->content().patientName, u"اسم المريض"_s);
        QVERIFY(screen.redrawTimer()->isActive());
        QCOMPARE(screen.redrawTimer()->interval(), 280);
        QVERIFY(test::waitUntil([&] { return screen.redrawCount() == 1; }));
        QCOMPARE(screen.preview()->content().patientName, u"Salma"_s);
        QVERIFY(button(screen, u"prescriptionSave"_s)->isEnabled());
        // 400 ms is longer than the pause of 280 ms, so a second redraw still waiting would have
        // run by now and made the count 2.
        QTest::qWait(400);
        QCOMPARE(screen.redrawCount(), 1);
    }

    void narrowWindowStacksPreviewAboveForm() {
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        // The two widths, 1300 here and 900 below, lie on either side of the point where the
        // layout changes. If that point moves, they have to stay on their own sides of it.
        screen.resize(1300, 900);
        screen.show();
        // Panel positions mean nothing before the window has been laid out, so the test waits
        // until it is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(screen.sideBySide());
        auto *form = child<QWidget>(screen, u"prescriptionFormPanel"_s);
        auto *preview = child<QWidget>(screen, u"prescriptionPreviewPanel"_s);
        // x() and y() count from the parent widget, so these comparisons hold as long as both
        // panels sit in the same parent.
        QCOMPARE(form->y(), preview->y());
        QVERIFY(form->x() > preview->x()); // right to left: the form at the right
        screen.resize(900, 900);
        // Lets the event loop deliver the resize and the new layout before the positions are read.
        QTest::qWait(50);
        QVERIFY(!screen.sideBySide());
        // When stacked, the preview keeps a set height, so it does not fight the form for the 900
        // pixels of the window.
        QCOMPARE(preview->height(), 520);
        QVERIFY(preview->y() < form->y());
    }

    void saveShowsTheRoadAndKeepsTheFields_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("message");
        QTest::newRow("online") << true << u"✓ تم حفظ الوصفة في النظام"_s;
        QTest::newRow("offline") << false << u"تم حفظ الوصفة محلياً. ستُرفع تلقائياً عند عودة الإنترنت."_s;
    }
    void saveShowsTheRoadAndKeepsTheFields() {
        QFETCH(bool, online);
        QFETCH(QString, message);
        test::OnlineDocuments o;
        o.env->setOnline(online);
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, u" نور الهدى "_s, {}, u"حساسية"_s, u"Loratadine 10mg"_s);
        // The delay gives the test time to see the busy state before the answer comes. It is set
        // after the typing and only for the prescriptions path.
        o.server.setLatency(300, u"doctor/prescriptions"_s);
        auto saving = screen._saveToServer();
        // Offline there is no request to wait for, so the save may be over before anyone could
        // look at the busy state.
        if (online) {
            QVERIFY(test::waitUntil([&] { return screen.isSaving(); }));
            // The lookup goes by QPushButton, and the cast relies on the screen making this one a
            // ProgressButton.
            auto *save = static_cast<ProgressButton *>(button(screen, u"prescriptionSave"_s));
            QVERIFY(save->isBusy());
            QCOMPARE(save->busyText(), u"جارٍ الحفظ..."_s);
            QVERIFY(!button(screen, u"prescriptionPrint"_s)->isEnabled());
            QVERIFY(!button(screen, u"prescriptionClear"_s)->isEnabled());
        }
        // awaitVoid gives back the error, so the negation means that the save ended without one.
        // The task is moved because the wait takes it over.
        QVERIFY(!test::awaitVoid(std::move(saving)));
        QCOMPARE(MessageBar::lastShown()->text, message);
        // A save into the outbox is a success for the doctor as well, so both rows expect the same
        // kind.
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::success);
        QVERIFY(!screen.isSaving());
        QVERIFY(button(screen, u"prescriptionSave"_s)->isEnabled());
        // The field keeps the spaces as they were typed; only the body that was sent is trimmed,
        // as the lookup by the bare name below shows.
        QCOMPARE(child<QLineEdit>(screen, u"prescriptionPatient"_s)->text(), u" نور الهدى "_s);
        QCOMPARE(child<QPlainTextEdit>(screen, u"prescriptionDiagnosis"_s)->toPlainText(), u"حساسية"_s);
        // The prescription is in exactly one place: on the server and not queued when online,
        // queued and not on the server when offline.
        QCOMPARE(o.prescriptionsNamed(u"نور الهدى"_s).size(), std::size_t(online ? 1 : 0));
        QCOMPARE(o.env->queuedPrescriptions().size(), std::size_t(online ? 0 : 1));
    }

    // Closing the screen while the save runs: the save still completes, its message is dropped.
    void leavingDuringTheSave() {
        test::OnlineDocuments o;
        auto screen = std::make_unique<DesktopPrescriptionScreen>(test::doctorUser());
        type(*screen, u"مغادرة"_s, {}, u"ت"_s, {});
        o.server.setLatency(300, u"doctor/prescriptions"_s);
        auto saving = screen->_saveToServer();
        // Waits for the save to be under way, so the screen is destroyed in the middle of it and
        // not before it began.
        QVERIFY(test::waitUntil([&] { return screen->isSaving(); }));
        // The task is still held here and goes on without its screen. After this point the save
        // must not touch the screen or its widgets, which is why it may show no message.
        screen.reset();
        QVERIFY(!test::awaitVoid(std::move(saving)));
        QVERIFY(!MessageBar::lastShown());
        QCOMPARE(o.prescriptionsNamed(u"مغادرة"_s).size(), std::size_t(1));
    }

    void pickerClosedPrintsNothing() {
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, u"مريم"_s, {}, u"زكام"_s, {});
        // No printer answer was set, so the hook takes the picker as closed. That is a change of
        // mind and not a failure: no error, no message, and the printing state is left again.
        QVERIFY(!test::awaitVoid(screen._printA5()));
        QVERIFY(!MessageBar::lastShown());
        QVERIFY(!screen.isPrinting());
        const auto &requests = Dialogs::testHook().requests;
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].kind, u"printer"_s);
        QCOMPARE(requests[0].title, u"اختر الطابعة"_s);
        // No printing service: saving as a file is still offered.
        QCOMPARE(requests[0].buttons, QStringList{savePdfChoiceLabel()});
        // The save dialog comes only after the PDF choice, so it must not have opened.
        QVERIFY(m_files.suggested.isEmpty());
    }

    void savesTheSheetAsAPdfFile() {
        test::DocumentsEnv env;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"rx.pdf"_s);
        {
            // An older file stands at the chosen path, to show that saving replaces it. The inner
            // block closes it before the export writes there.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older file, longer than nothing") > 0);
        }
        m_files.answer = path;
        // The picker is answered with the PDF entry, which leads on to the save dialog and the
        // path set above.
        Dialogs::testHook().printerAnswers = {savePdfChoiceLabel()};
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, u" رهف / سالم: "_s, u"صداع"_s, u"شقيقة"_s, u"Sumatriptan 50mg"_s);
        QVERIFY(!test::awaitVoid(screen._printA5()));
        QCOMPARE(MessageBar::lastShown()->text, u"تم حفظ الملف: "_s + path);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::success);
        // Slash and colon are dropped from the name. The two spaces left in the middle become one
        // hyphen and the outer ones vanish, so the parts join as title, underscore, name.
        QCOMPARE(m_files.suggested, QStringList{u"وصفة-طبية_رهف-سالم.pdf"_s});
        const QByteArray pdf = readAll(path);
        QVERIFY(pdf.startsWith("%PDF"));
        // Asks the written file for its page size, so a preview or a printer default of another
        // size cannot hide a wrong sheet.
        QVERIFY2(test::sheetPageSize(pdf).contains(u"(A5)"_s), qPrintable(test::sheetPageSize(pdf)));
        const QString text = test::sheetText(pdf);
        // The searched words go through normalisedText, so that Arabic letters compare with the
        // text read back from the PDF.
        QVERIFY(text.contains(test::normalisedText(u"شقيقة"_s)));
        QVERIFY(text.contains(test::normalisedText(u"Sumatriptan"_s)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"rx.pdf"_s}); // no temporary left
        QVERIFY(!screen.isPrinting());
    }

    void pdfThatCannotBeWrittenIsAFailure() {
        test::DocumentsEnv env;
        QTemporaryDir dir;
        // The folder does not exist, so the file cannot be created there. The export must not make
        // the folder by itself either.
        m_files.answer = dir.filePath(u"missing-folder/rx.pdf"_s);
        Dialogs::testHook().printerAnswers = {savePdfChoiceLabel()};
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, u"مريم"_s, {}, u"زكام"_s, {});
        QVERIFY(!test::awaitVoid(screen._printA5()));
        // Only the beginning is compared, since the reason behind it comes from the failed write.
        // The failure reaches the doctor as a message and the task itself ends without an error.
        QVERIFY(MessageBar::lastShown()->text.startsWith(u"تعذّرت الطباعة: "_s));
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        QVERIFY(!QFile::exists(*m_files.answer));
    }

    void saveDialogClosedWritesNothing() {
        test::DocumentsEnv env;
        // The PDF entry is chosen but m_files has no answer, so the picker is passed and the save
        // dialog is the one closed.
        Dialogs::testHook().printerAnswers = {savePdfChoiceLabel()};
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, u"مريم"_s, {}, u"زكام"_s, {});
        QVERIFY(!test::awaitVoid(screen._printA5()));
        // One suggested name proves that the dialog did open, which tells this case from the
        // closed picker.
        QCOMPARE(m_files.suggested.size(), 1);
        QVERIFY(!MessageBar::lastShown());
        QVERIFY(!screen.isPrinting());
    }

    // The rules for a name built from parts: spaces inside a part become hyphens, refused
    // characters are removed and not replaced, and the parts left over are joined with an
    // underscore.
    void suggestedFileNames_data() {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringList{u"تحويل-مختبر"_s, u"علي حسن"_s} << u"تحويل-مختبر_علي-حسن.pdf"_s;
        QTest::newRow("refused characters") << QStringList{u"a/b\\c:d*e?f\"g<h>i|j"_s} << u"abcdefghij.pdf"_s;
        // Parts with nothing left after cleaning are skipped together with their underscore, so
        // only x remains.
        QTest::newRow("dots and empties") << QStringList{u".."_s, u"  "_s, u"x"_s} << u"x.pdf"_s;
        // When no part survives, a fixed name stands in, so the dialog does not offer a bare
        // ".pdf".
        QTest::newRow("nothing left") << QStringList{u"///"_s} << u"document.pdf"_s;
        QTest::newRow("control characters") << QStringList{u"a\nb\tc"_s} << u"abc.pdf"_s;
        // The limit is 120 characters before the extension: 300 letters are cut to 120, and ".pdf"
        // makes 124.
        QTest::newRow("long") << QStringList{QString(300, u'ع')} << QString(120, u'ع') + u".pdf"_s;
    }
    void suggestedFileNames() {
        QFETCH(QStringList, parts);
        QFETCH(QString, name);
        QCOMPARE(sanitizedPdfFileName(parts), name);
    }

    void clearEmptiesEveryField() {
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        type(screen, u"مريم"_s, u"صداع"_s, u"زكام"_s, u"دواء"_s);
        QTest::mouseClick(button(screen, u"prescriptionClear"_s), Qt::LeftButton);
        QCOMPARE(screen.form().patientName, QString());
        QCOMPARE(screen.form().medications, QString());
        QVERIFY(!screen.form().complete());
        // Checked right after the click without waiting for a redraw, so clearing has to update
        // the buttons at once and not after the typing pause.
        QVERIFY(!button(screen, u"prescriptionSave"_s)->isEnabled());
        QCOMPARE(MessageBar::lastShown()->text, u"تم مسح جميع الحقول"_s);
    }
};

QTEST_MAIN(TstPrescriptionScreen)
#include "tst_prescription_screen.moc"
