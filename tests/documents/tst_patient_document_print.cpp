// The patient document dialog prints through a private cupsd to the cups-pdf queue VelmoraPDF: for
// every kind the job carries the kind's name, the page is A5 and the sheet says what was typed with
// the patient line (name — phone) as the patient; the message offers "حفظ بالسجل", which saves.
// Offscreen; no clinic server (the prescription falls back to the outbox).
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/printing/velmora_pdf_builder.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/patient_document_dialog.h"
#include "patients/patients_test_env.h"
#include "printing/cups_jobs.h"
#include "printing/sheet_pdf_reader.h"
#include "qt_printing_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Pixels of `a` that differ (any channel by more than 48) from every pixel of `b` within one pixel,
// with `b` moved by (ox, oy) first.
int differingPixelsMoved(const QImage &a, const QImage &b, int ox, int oy) {
    auto close = [](QRgb x, QRgb y) {
        return std::abs(qRed(x) - qRed(y)) <= 48 && std::abs(qGreen(x) - qGreen(y)) <= 48 &&
               std::abs(qBlue(x) - qBlue(y)) <= 48;
    };
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy) {
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int xx = x + dx + ox, yy = y + dy + oy;
                    if (xx >= 0 && yy >= 0 && xx < b.width() && yy < b.height())
                        matched = close(p, b.pixel(xx, yy));
                }
            }
            n += !matched;
        }
    }
    return n;
}

// The least of the above over small moves: Ghostscript's page (421 x 595 pt) places the sheet a
// pixel or two off the directly built one.
int leastDifferingPixels(const QImage &a, const QImage &b) {
    if (std::abs(a.width() - b.width()) > 3 || std::abs(a.height() - b.height()) > 3)
        return a.width() * a.height();
    int least = a.width() * a.height();
    for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -2; ox <= 2; ++ox)
            least = std::min(least, differingPixelsMoved(a, b, ox, oy));
    return least;
}

// The sheet of `kind` built directly, with what the dialog was given.
QImage directSheet(PatientDocKind kind, const QString &typed, const QString &patientName) {
    const DesktopClinicProfile profile = DesktopClinicProfile::fromUser(test::doctorUser());
    const PrintTemplateModel tmpl = PrintTemplateModel::builtInDefault();
    VelmoraSheetContent content;
    switch (kind) {
    case PatientDocKind::prescription:
        content = prescriptionSheet(profile, {}, typed, patientName, tmpl, _fallbackUser(), {});
        break;
    case PatientDocKind::lab:
        content = labReferralSheet(profile, typed, {}, patientName, tmpl, _fallbackUser());
        break;
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        content = imagingReferralSheet(profile, {}, typed, patientName, patientDocKindInfo(kind).label, tmpl,
                                       _fallbackUser());
        break;
    }
    auto pdf = test::await(renderSheetPdf(prepareVelmoraSheet(content), defaultSheetPageFormat()));
    return pdf.ok() ? test::sheetRaster(*pdf.value) : QImage();
}

DoctorPatientProfile patient() {
    DoctorPatientProfile p;
    p.id = 12;
    p.name = u"حسين جابر"_s;
    p.phone = u"07701234567"_s;
    return p;
}

} // namespace

class TstPatientDocumentPrint : public QObject {
    Q_OBJECT
    QtPrintingPlatform m_printing;
    PlatformServices m_services;

  private slots:
    void initTestCase() {
        const QString server = test::fixtureCupsServer();
        QVERIFY2(!server.isEmpty(), "the cups fixture did not record its socket");
        qputenv("CUPS_SERVER", server.toUtf8());
        m_services.printing = &m_printing;
        setPlatform(&m_services);
    }
    void cleanupTestCase() { setPlatform(nullptr); }

    void printsEveryKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("jobName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed"); // into the kind's main field
        QTest::newRow("prescription") << int(PatientDocKind::prescription) << u"وصفة-طبية"_s << u"وصفة طبية"_s
                                      << u"باراسيتامول مرتين يوميا"_s;
        QTest::newRow("lab") << int(PatientDocKind::lab) << u"تحويل-مختبر"_s << u"تحويل مختبر"_s
                             << u"فحص ما قبل العملية"_s;
        QTest::newRow("x-ray") << int(PatientDocKind::xray) << u"تحويل-اشعة"_s << u"تحويل أشعة"_s
                               << u"سعال مزمن"_s;
        QTest::newRow("ultrasound") << int(PatientDocKind::ultrasound) << u"تحويل-سونار"_s << u"تحويل سونار"_s
                                    << u"اشتباه حصوات"_s;
    }
    void printsEveryKind() {
        QFETCH(int, kind);
        QFETCH(QString, jobName);
        QFETCH(QString, title);
        QFETCH(QString, typed);
        test::PatientsEnv env;
        sl().registerInstance(std::make_unique<DoctorDesktopPrescriptionsRepository>(*env.api));
        sl().registerInstance(std::make_unique<PrintTemplateStore>(*env.storage));
        sl().registerInstance(std::make_unique<DesktopClinicProfileStore>(*env.storage));
        Dialogs::resetTestHook();
        Dialogs::testHook().enabled = true;
        QWidget window;
        window.resize(1400, 900);
        auto *bar = new FloatingMessageBar(&window);
        window.show();
        auto *dialog = new DesktopPatientDocumentDialog(PatientDocKind(kind), patient(),
                                                        PrintTemplateModel::builtInDefault(), std::nullopt,
                                                        test::doctorUser(), std::nullopt, &window);
        dialog->open();
        dialog->setFieldText(patientDocPrimaryField(PatientDocKind(kind)), typed);

        // The picker closed: nothing is sent and nothing is said.
        const int before = test::newestJob().value_or(test::JobInfo{}).id;
        MessageBar::clearLastShown();
        QVERIFY(!test::awaitVoid(dialog->_printA5()));
        QCOMPARE(Dialogs::testHook().requests.back().title, u"اختر الطابعة"_s);
        QCOMPARE(Dialogs::testHook().requests.back().buttons,
                 (QStringList{u"VelmoraPDF"_s, u"حفظ كملف PDF"_s}));
        QVERIFY(!MessageBar::lastShown());
        QCOMPARE(test::newestJob().value_or(test::JobInfo{}).id, before);

        Dialogs::testHook().printerAnswers.push_back(u"VelmoraPDF"_s);
        QVERIFY(!test::awaitVoid(dialog->_printA5()));
        const auto shown = MessageBar::lastShown();
        QVERIFY(shown);
        QCOMPARE(shown->text, u"تم إرسال الملف للطباعة ✓"_s);
        QCOMPARE(shown->actionLabel, u"حفظ بالسجل"_s);
        QVERIFY(shown->sticky);
        QCOMPARE(shown->background, std::optional<QColor>(QColor(0x05, 0x96, 0x69)));
        // On the dialog itself: the window's bar lies beneath it.
        QVERIFY(MessageBar::bar() != bar && MessageBar::bar()->window() == dialog);
        QVERIFY(MessageBar::bar()->isVisible());

        const std::optional<test::JobInfo> job = test::newestJob();
        QVERIFY(job && job->id > before);
        QCOMPARE(job->title, jobName);
        const QByteArray printed = test::printedPdf(job->id);
        QVERIFY2(!printed.isEmpty(), "cups-pdf wrote no file");
        QVERIFY2(test::sheetPageSize(printed).contains(u"(A5)"_s), qPrintable(test::sheetPageSize(printed)));
        // The printed page looks like the sheet built directly from what was typed with the patient
        // line as the patient's name (a shift of a pixel or two allowed); without the phone it does not.
        const QImage paper = test::sheetRaster(printed);
        const int same = leastDifferingPixels(
            paper, directSheet(PatientDocKind(kind), typed, u"حسين جابر — 07701234567"_s));
        const int other =
            leastDifferingPixels(paper, directSheet(PatientDocKind(kind), typed, u"حسين جابر"_s));
        qInfo() << "differing pixels: same sheet" << same << "name without phone" << other;
        QVERIFY2(same < paper.width() * paper.height() / 100, qPrintable(QString::number(same)));
        QVERIFY2(other - same > 150, qPrintable(QString::number(other - same)));

        // The message's action saves to the record, through the same guard as the button.
        QSignalSpy saved(dialog, &DesktopPatientDocumentDialog::saveFinished);
        QTest::mouseClick(MessageBar::bar()->actionButton(), Qt::LeftButton);
        QVERIFY(saved.count() > 0 || saved.wait(15000));
        QVERIFY(MessageBar::lastShown()->text.startsWith(u"تم حفظ التشخيص"_s));
        QCOMPARE(sl().get<PatientMedicalHistoryStore>().loadForPatient(12).size(), 1);

        // Without anything to save, no action and a short message.
        dialog->setFieldText(patientDocPrimaryField(PatientDocKind(kind)), {});
        Dialogs::testHook().printerAnswers.push_back(u"VelmoraPDF"_s);
        QVERIFY(!test::awaitVoid(dialog->_printA5()));
        QCOMPARE(MessageBar::lastShown()->actionLabel, QString());
        QCOMPARE(MessageBar::lastShown()->durationMs, 2000);
        test::printedPdf(test::newestJob()->id); // the queue finishes before the next row
        Dialogs::resetTestHook();
        delete dialog;
    }
};

QTEST_MAIN(TstPatientDocumentPrint)
#include "tst_patient_document_print.moc"
