// The prescription screen printing through a private cupsd to the cups-pdf queue VelmoraPDF: the
// picker lists the queue, the job carries the prescription's name, the page is A5 with the typed
// texts on it; a queue that rejects jobs gives the failure message, never success.
#include "core/constants/desktop_theme.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "documents_test_env.h"
#include "features/doctor_desktop/screens/documents/desktop_prescription_screen.h"
#include "features/doctor_desktop/widgets/sheet_print_flow.h"
#include "printing/cups_jobs.h"
#include "printing/sheet_pdf_reader.h"
#include "qt_printing_platform.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

void fill(DesktopPrescriptionScreen &s) {
    s.findChild<QLineEdit *>(u"prescriptionPatient"_s)->setText(u"حسين جابر"_s);
    s.findChild<QPlainTextEdit *>(u"prescriptionDiagnosis"_s)->setPlainText(u"التهاب القصبات"_s);
    s.findChild<QPlainTextEdit *>(u"prescriptionMedications"_s)->setPlainText(u"Azithromycin 250mg"_s);
}

} // namespace

class TstPrescriptionPrint : public QObject {
    Q_OBJECT
    QtPrintingPlatform m_printing;

  private slots:
    void initTestCase() {
        DesktopTheme::apply(*qApp);
        const QString server = test::fixtureCupsServer();
        QVERIFY2(!server.isEmpty(), "the cups fixture did not record its socket");
        qputenv("CUPS_SERVER", server.toUtf8());
        platform().printing = &m_printing;
    }
    void init() {
        MessageBar::clearLastShown();
        Dialogs::resetTestHook();
        Dialogs::testHook().enabled = true;
        Dialogs::testHook().printerAnswers = {u"VelmoraPDF"_s};
    }
    void cleanupTestCase() {
        platform().printing = nullptr;
        Dialogs::resetTestHook();
    }

    void printsTheBandedSheetOnA5() {
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        fill(screen);
        const int before = test::newestJob().value_or(test::JobInfo{}).id;
        QVERIFY(!test::awaitVoid(screen._printA5()));
        QCOMPARE(Dialogs::testHook().requests.at(0).buttons,
                 (QStringList{u"VelmoraPDF"_s, savePdfChoiceLabel()}));
        QCOMPARE(MessageBar::lastShown()->text, u"تم إرسال الوصفة للطباعة بنجاح"_s);
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::success);
        QVERIFY(!screen.isPrinting());
        const std::optional<test::JobInfo> job = test::newestJob();
        QVERIFY(job && job->id > before);
        QCOMPARE(job->title, u"وصفة-طبية"_s);
        const QByteArray printed = test::printedPdf(job->id);
        QVERIFY2(!printed.isEmpty(), "cups-pdf wrote no file");
        QVERIFY2(test::sheetPageSize(printed).contains(u"(A5)"_s), qPrintable(test::sheetPageSize(printed)));
        // cups-pdf's Ghostscript keeps no text layer: the page is compared with the sheet built
        // directly from the same fields (a few thousand edge pixels differ for the same sheet), and
        // with one built from another diagnosis (a few hundred more).
        const QImage paper = test::sheetRaster(printed);
        auto direct = [&](const QString &diagnosis) {
            DesktopPrescriptionForm f = screen.form();
            f.diagnosis = diagnosis;
            const auto pdf = test::await(renderSheetPdf(
                prepareBandedPrescriptionSheet(f.bandedSheet(screen.profile(), screen.printTemplate())),
                defaultSheetPageFormat()));
            return test::sheetRaster(*pdf.value);
        };
        const int same = test::differingPixels(paper, direct(u"التهاب القصبات"_s));
        const int other = test::differingPixels(paper, direct(u"كسر في الساعد"_s));
        QVERIFY2(same < paper.width() * paper.height() / 100, qPrintable(QString::number(same)));
        QVERIFY2(other - same > 150, qPrintable(QString::number(other - same)));
    }

    void rejectingQueueShowsTheFailure() {
        test::DocumentsEnv env;
        DesktopPrescriptionScreen screen(test::doctorUser());
        fill(screen);
        test::runCupsTool(u"cupsreject"_s, {u"-r"_s, u"maintenance"_s, u"VelmoraPDF"_s});
        const auto error = test::awaitVoid(screen._printA5());
        test::runCupsTool(u"cupsaccept"_s, {u"VelmoraPDF"_s});
        QVERIFY(!error);
        const auto shown = MessageBar::lastShown();
        QVERIFY(shown);
        QVERIFY2(shown->text.startsWith(u"تعذّرت الطباعة: "_s), qPrintable(shown->text));
        QVERIFY(shown->text.size() > u"تعذّرت الطباعة: "_s.size()); // with the reason
        QCOMPARE(shown->kind, MessageKind::error);
        QVERIFY(!screen.isPrinting());
    }
};

QTEST_MAIN(TstPrescriptionPrint)
#include "tst_prescription_print.moc"
