// Real print jobs through a private cupsd to the cups-pdf queue VelmoraPDF: the job carries the kind's
// name, the printed page is A5 and looks like the directly built PDF; a queue that rejects jobs, an
// unknown printer and a missing font are failures with their reason, never success.
#include "cups_jobs.h"
#include "features/doctor_desktop/printing/desktop_print_job.h"
#include "qt_printing_platform.h"
#include "sheet_pdf_reader.h"
#include "support/test_helpers.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using test::differingPixels;
using test::JobInfo;
using test::newestJob;
using test::printedPdf;
using test::runCupsTool;

namespace {

// The tests print through QtPrintingPlatform and compare the PDF that the queue wrote with one
// rendered directly from the same sheet. sheetFor() gives a function that prepares the sheet;
// printSheet() and directPdf() each call it, so both start from equal content. initTestCase() has
// to point CUPS at the private server before any printer is asked for. The tests share one queue
// and recognise their own job by an id higher than the newest one before it, so they cannot run
// side by side on that queue.
DesktopClinicProfile profile() {
    DesktopClinicProfile p;
    p.clinicName = u"عيادة الرافدين"_s;
    p.doctorDisplayName = u"زينب علي"_s;
    p.phone = u"07712345678"_s;
    p.clinicAddress = u"الموصل"_s;
    return p;
}

enum class Kind { prescription, lab, xray, ultrasound, banded };

// Returns a function instead of a finished painter, so that preparation happens inside
// printSheet() and its errors end up in the report. The lambdas copy what they capture, since they
// run after this call has returned. A value outside the enum gives an empty function, which must
// not be called.
std::function<SheetPainter()> sheetFor(Kind kind, const QString &diagnosis) {
    const PrintTemplateModel tmpl = PrintTemplateModel::builtInDefault();
    switch (kind) {
    case Kind::prescription:
        return [=] {
            return prepareVelmoraSheet(prescriptionSheet(profile(), diagnosis, u"دواء مرتين يوميا"_s,
                                                         u"حسين جابر — 0770"_s, tmpl, _fallbackUser(),
                                                         u"حمى"_s));
        };
    case Kind::lab:
        return [=] {
            return prepareVelmoraSheet(
                labReferralSheet(profile(), diagnosis, u"CBC"_s, u"حسين جابر"_s, tmpl, _fallbackUser()));
        };
    case Kind::xray:
    case Kind::ultrasound:
        return [=] {
            return prepareVelmoraSheet(imagingReferralSheet(
                profile(), u"صدر"_s, diagnosis, u"حسين جابر"_s,
                kind == Kind::xray ? u"تحويل أشعة"_s : u"تحويل سونار"_s, tmpl, _fallbackUser()));
        };
    case Kind::banded:
        return [=] {
            BandedPrescriptionContent c;
            c.profile = profile();
            c.patientName = u"حسين جابر"_s;
            c.diagnosis = diagnosis;
            c.medications = u"دواء مرتين يوميا"_s;
            return prepareBandedPrescriptionSheet(c);
        };
    }
    return {};
}

QByteArray directPdf(const std::function<SheetPainter()> &sheet) {
    auto out = test::await(renderSheetPdf(sheet(), defaultSheetPageFormat()));
    if (!out.ok())
        qFatal("direct build failed");
    return *out.value;
}

} // namespace

class TstSheetPrint : public QObject {
    Q_OBJECT
    QtPrintingPlatform m_printing;

  private slots:
    void initTestCase() {
        const QString server = test::fixtureCupsServer();
        QVERIFY2(!server.isEmpty(), "the cups fixture did not record its socket");
        // Set before the first printer query, so that the CUPS client library talks to the private
        // server and not to the machine's own.
        qputenv("CUPS_SERVER", server.toUtf8());
        // Exactly one printer with this name also proves that the fixture's server is the one
        // answering. A failure here stops the remaining tests, so no job can reach a real printer.
        QVERIFY(m_printing.printerNames() == std::vector<QString>{u"VelmoraPDF"_s});
        QCOMPARE(m_printing.defaultPrinterName(), u"VelmoraPDF"_s);
    }

    void printerOrder() {
        // The default printer comes first and the rest follow without regard to case: a
        // case-sensitive sort would put Office before alpha and b.
        QCOMPARE(orderPrinters({u"b"_s, u"Zeta"_s, u"alpha"_s, u"Office"_s}, u"Zeta"_s),
                 (QStringList{u"Zeta"_s, u"alpha"_s, u"b"_s, u"Office"_s}));
        QCOMPARE(orderPrinters({u"b"_s, u"a"_s}, QString()), (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(availablePrinters(&m_printing), QStringList{u"VelmoraPDF"_s});
        QVERIFY(availablePrinters(nullptr).isEmpty());
    }

    void printsEveryKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("jobName");
        QTest::newRow("prescription sheet") << int(Kind::prescription) << u"وصفة-طبية"_s;
        QTest::newRow("lab") << int(Kind::lab) << u"تحويل-مختبر"_s;
        QTest::newRow("x-ray") << int(Kind::xray) << u"تحويل-اشعة"_s;
        QTest::newRow("ultrasound") << int(Kind::ultrasound) << u"تحويل-سونار"_s;
        QTest::newRow("banded prescription") << int(Kind::banded) << u"وصفة-طبية"_s;
    }
    void printsEveryKind() {
        QFETCH(int, kind);
        QFETCH(QString, jobName);
        const auto sheet = sheetFor(Kind(kind), u"التهاب القصبات"_s);
        // With no job yet the id is 0, so any first job counts as new.
        const int before = newestJob().value_or(JobInfo{}).id;
        const PrintReport report = printSheet(&m_printing, u"VelmoraPDF"_s, jobName, sheet);
        QVERIFY2(report.status == PrintStatus::sent, qPrintable(report.error));
        const std::optional<JobInfo> job = newestJob();
        QVERIFY(job && job->id > before);
        QCOMPARE(job->title, jobName);
        const QByteArray printed = printedPdf(job->id);
        QVERIFY2(!printed.isEmpty(), "cups-pdf wrote no file");
        QVERIFY2(test::sheetPageSize(printed).contains(u"(A5)"_s), qPrintable(test::sheetPageSize(printed)));

        // The printed page looks like the directly built one (a one-pixel shift allowed); a sheet
        // with one other diagnosis does not.
        const QImage paper = test::sheetRaster(printed);
        const int same = differingPixels(paper, test::sheetRaster(directPdf(sheet)));
        // Same kind, other diagnosis: this shows that the comparison can notice a single changed
        // line at all.
        const int other =
            differingPixels(paper, test::sheetRaster(directPdf(sheetFor(Kind(kind), u"كسر"_s))));
        qInfo() << "differing pixels: same sheet" << same << "other diagnosis" << other << paper.size();
        // cups-pdf's Ghostscript writes a 421 x 595 pt page and snaps thin rules on its own grid: a
        // few thousand edge pixels of half a million differ for the very same sheet (measured 2300 to
        // 2800). One changed diagnosis line adds a few hundred (measured 260 to 300).
        QVERIFY2(same < paper.width() * paper.height() / 100, qPrintable(QString::number(same)));
        // The one percent limit alone could not tell the sheets apart: 2,800 plus 260 is still
        // below it. Only the increase over the same sheet reveals the other text.
        QVERIFY2(other - same > 150, qPrintable(QString::number(other - same)));
    }

    void rejectingQueueIsAFailure() {
        runCupsTool(u"cupsreject"_s, {u"-r"_s, u"maintenance"_s, u"VelmoraPDF"_s});
        const PrintReport report =
            printSheet(&m_printing, u"VelmoraPDF"_s, u"وصفة-طبية"_s, sheetFor(Kind::banded, u"ت"_s));
        // The queue is opened again before the checks, because a failed check leaves the function
        // at once and the later tests would find the queue still rejecting.
        runCupsTool(u"cupsaccept"_s, {u"VelmoraPDF"_s});
        QCOMPARE(report.status, PrintStatus::failed);
        QVERIFY2(!report.error.isEmpty(), "no reason given");
        QVERIFY(printFailureMessage(report).startsWith(u"تعذّرت الطباعة: "_s));
    }

    void unknownPrinterAndMissingFontFail() {
        PrintReport gone = printSheet(&m_printing, u"VelmoraGone"_s, u"job"_s, sheetFor(Kind::lab, u"ت"_s));
        QCOMPARE(gone.status, PrintStatus::failed);
        // The reason has to name the printer that was asked for.
        QVERIFY(gone.error.contains(u"VelmoraGone"_s));

        const int before = newestJob().value_or(JobInfo{}).id;
        SheetAssets noFont;
        noFont.regularFont = u"/nonexistent/Cairo-Regular.ttf"_s;
        // The font error is thrown while printSheet() runs this function, so it has to come back
        // as a failed report that names the file, not as an exception.
        const PrintReport report = printSheet(&m_printing, u"VelmoraPDF"_s, u"وصفة-طبية"_s, [noFont] {
            return prepareBandedPrescriptionSheet(BandedPrescriptionContent(), noFont);
        });
        QCOMPARE(report.status, PrintStatus::failed);
        QVERIFY(report.error.contains(u"Cairo-Regular.ttf"_s));
        QCOMPARE(newestJob().value_or(JobInfo{}).id, before); // nothing was sent
    }
};

QTEST_MAIN(TstSheetPrint)
#include "tst_sheet_print.moc"
