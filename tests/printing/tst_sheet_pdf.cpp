// The A5 sheets as built PDFs, read back with poppler: what each kind says, what it leaves out, the
// logo and watermark rules, the page format, the fill rule, the second page, a missing font, the QR
// code as encoded and as printed, and a logo replaced between builds.
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/printing/velmora_pdf_builder.h"
#include "sheet_pdf_reader.h"
#include "support/test_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Selects the builder that build() calls. xray and ultrasound share one branch there, so on the
// sheet they differ only by the title in the SheetCase; banded has its own content struct and
// shows a shorter set of details than prescription.
enum class Kind { prescription, lab, xray, ultrasound, banded };

// Every contact field is filled and logoPath is left unset, so a test starts from a sheet with all
// its labels and no clinic logo, then clears or adds what it is about. The texts in texts_data()
// repeat these values, so change both together.
DesktopClinicProfile fullProfile() {
    DesktopClinicProfile p;
    p.clinicName = u"عيادة الشفاء"_s;
    p.doctorDisplayName = u"علي جواد"_s;
    p.clinicAddress = u"بغداد الكرادة"_s;
    p.email = u"clinic@example.com"_s;
    p.phone = u"07701234567"_s;
    p.bookingNumber = u"07809876543"_s;
    return p;
}

// showLogo only decides whether the built-in logo may stand in. A clinic logo from the profile is
// drawn even when it is false, as the first two rows of logoRules_data() expect.
PrintTemplateModel textWatermark(const QString &watermark, bool showLogo = false) {
    PrintTemplateModel t = PrintTemplateModel::builtInDefault();
    t.watermarkText = watermark;
    t.showLogo = showLogo;
    return t;
}

// One sheet to build, with defaults that already give a valid prescription apart from its body
// text. The three fields change meaning with the kind, and a kind ignores what it has no use for:
// title reaches only the imaging builder, field3 only the two prescriptions, and user every
// builder except the banded one.
struct SheetCase {
    Kind kind = Kind::prescription;
    DesktopClinicProfile profile = fullProfile();
    PrintTemplateModel tmpl = PrintTemplateModel::builtInDefault();
    UserModel user = _fallbackUser();
    QString patient = u"مريم كاظم"_s;
    QString field1; // visit reason / examination type / imaging type
    QString field2; // diagnosis / details / clinical reason
    QString field3; // medications
    QString title = u"تحويل أشعة"_s;
};

// Turns a case into PDF bytes, waiting for the asynchronous builder to finish. A failed build ends
// the whole test program through qFatal, because the QVERIFY macros return without a value and so
// cannot be used in a function that returns one. Tests that expect a failure therefore call the
// prepare functions directly.
QByteArray build(const SheetCase &c) {
    const QPageLayout format = defaultSheetPageFormat();
    test::Outcome<QByteArray> out;
    switch (c.kind) {
    case Kind::prescription:
        // The builders take the fields in different orders: here the diagnosis comes second and
        // the visit reason last, while the lab builder takes details before examination type and
        // the imaging builder type before reason. All are strings, so a swapped pair would compile
        // and show up only in the texts.
        out = test::await(buildPrescriptionPrintPdf(c.profile, c.field2, format, c.field3, c.patient, c.tmpl,
                                                    c.user, c.field1));
        break;
    case Kind::lab:
        out = test::await(
            buildLabReferralPrintPdf(c.profile, c.field2, c.field1, format, c.patient, c.tmpl, c.user));
        break;
    case Kind::xray:
    case Kind::ultrasound:
        out = test::await(buildImagingReferralPrintPdf(c.profile, format, c.field1, c.field2, c.patient,
                                                       c.title, c.tmpl, c.user));
        break;
    case Kind::banded: {
        BandedPrescriptionContent content;
        content.profile = c.profile;
        content.printTemplate = c.tmpl;
        content.patientName = c.patient;
        content.visitReason = c.field1;
        content.diagnosis = c.field2;
        content.medications = c.field3;
        out = test::await(buildBandedPrescriptionPdf(content, format));
        break;
    }
    }
    if (!out.ok()) {
        // The cast gives null when the error is of another type, hence the fallback word in the
        // message.
        const auto app = test::errorAs<AppException>(out.error);
        qFatal("build failed: %s", app ? qPrintable(app->toString()) : "unknown");
    }
    return *out.value;
}

// Pixels of exactly `color` (antialiased edges aside, a filled box gives thousands at 100 dpi).
int countColour(const QImage &image, QRgb color) {
    // The comparison is exact and masks out the top byte, so alpha does not matter but a shade one
    // step away is not counted. Edge pixels blended with the background drop out, which is why
    // callers compare with a lower bound, or with zero, and not with an exact area.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the row as QRgb needs an image of 32 bits per pixel; any other format would be
        // misread.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += (line[x] & 0xFFFFFF) == (color & 0xFFFFFF);
    }
    return n;
}

// Overwrites a file of the same name, since WriteOnly truncates; replacedLogoIsReadAgain() relies
// on that. The bytes are flushed when f is destroyed at the return. The directory is deleted with
// its QTemporaryDir, so dir must outlive every build that uses the returned path.
QString writeFile(QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// A plain one-colour PNG without alpha. A height of 0 gives a square: pngBytes(64) is 64 x 64,
// pngBytes(900, 450) is 900 x 450.
QByteArray pngBytes(int side, int height = 0) {
    QImage image(side, height > 0 ? height : side, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0x88, 0x44));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Lets a SheetCase travel through a QTest data column. The macro has to stand at global scope, so
// it comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(SheetCase)

class TstSheetPdf : public QObject {
    Q_OBJECT
  private slots:
    // Each case: the texts the sheet must show and the texts it must not show (normalised).
    void texts_data() {
        // The expected texts are searched for as substrings after normalisation, so white space in
        // them does not count, and a short text also matches inside a longer one. Choose absent
        // texts that no other part of the sheet contains.
        QTest::addColumn<SheetCase>("sheet");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        SheetCase full;
        full.field1 = u"صداع مستمر"_s;
        full.field2 = u"شقيقة"_s;
        full.field3 = u"باراسيتامول ٥٠٠ ملغ"_s;
        QTest::newRow("prescription, everything") << full
                                                  << QStringList{u"وصفة طبية"_s,
                                                                 u"عيادة الشفاء"_s,
                                                                 u"الطبيب: د. علي جواد"_s,
                                                                 u"الهاتف"_s,
                                                                 u"07701234567"_s,
                                                                 u"البريد"_s,
                                                                 u"clinic@example.com"_s,
                                                                 u"المريض: مريم كاظم"_s,
                                                                 u"سبب الزيارة"_s,
                                                                 u"صداع مستمر"_s,
                                                                 u"التشخيص"_s,
                                                                 u"شقيقة"_s,
                                                                 u"الدواء والتعليمات"_s,
                                                                 u"باراسيتامول ٥٠٠ ملغ"_s,
                                                                 u"د. علي جواد"_s,
                                                                 u"التوقيع"_s,
                                                                 u"للحجز"_s,
                                                                 u"07809876543"_s,
                                                                 u"العنوان: بغداد الكرادة"_s,
                                                                 u"هذه الوثيقة صادرة"_s,
                                                                 u"ZAN DOCTOR"_s,
                                                                 u"حمل تطبيق ZAN DOCTOR"_s}
                                                  << QStringList{u"توقيع الطبيب"_s};

        // Empty fields must take their headings with them. Most later rows copy this case, so they
        // differ from it only in the lines that follow the copy.
        SheetCase medsOnly;
        medsOnly.field3 = u"أموكسيسيلين"_s;
        QTest::newRow("prescription, medications only")
            << medsOnly << QStringList{u"الدواء والتعليمات"_s, u"أموكسيسيلين"_s}
            << QStringList{u"سبب الزيارة"_s, u"التشخيص"_s};

        // A name of blanks only counts as empty, and the sheet shows a dash in its place rather
        // than leaving the label out.
        SheetCase noPatient = medsOnly;
        noPatient.patient = u"   "_s;
        // The dash is a neutral character: pdftotext moves the colon; the runs are checked one by one.
        QTest::newRow("empty patient name")
            << noPatient << QStringList{u"المريض"_s, u"—"_s} << QStringList{u"مريم"_s};

        // The defaults leave both fields empty, so the two headings must go while title,
        // signature, app note and clinic name stay.
        SheetCase emptyLab;
        emptyLab.kind = Kind::lab;
        QTest::newRow("lab without type or details")
            << emptyLab
            << QStringList{u"تحويل مختبر"_s, u"التوقيع"_s, u"حمل تطبيق ZAN DOCTOR"_s, u"عيادة الشفاء"_s}
            << QStringList{u"نوع الفحص"_s, u"التشخيص والتفاصيل"_s};

        SheetCase lab;
        lab.kind = Kind::lab;
        lab.field1 = u"CBC"_s;
        lab.field2 = u"فقر دم"_s;
        QTest::newRow("lab") << lab
                             << QStringList{u"نوع الفحص"_s, u"CBC"_s, u"التشخيص والتفاصيل"_s, u"فقر دم"_s}
                             << QStringList{};

        // The label above field1 follows the title handed to the builder, which is what this row
        // and the next one check from both sides.
        SheetCase us;
        us.kind = Kind::ultrasound;
        us.title = u"تحويل سونار"_s;
        us.field1 = u"بطن"_s;
        us.field2 = u"ألم"_s;
        QTest::newRow("ultrasound title")
            << us << QStringList{u"تحويل سونار"_s, u"نوع السونار"_s, u"السبب السريري"_s}
            << QStringList{u"نوع الأشعة"_s};
        // A copy of us, its kind included. Both kinds run the same branch of build(), so only the
        // title makes this an x-ray sheet.
        SheetCase xray = us;
        xray.title = u"تحويل أشعة"_s;
        QTest::newRow("x-ray title") << xray << QStringList{u"تحويل أشعة"_s, u"نوع الأشعة"_s}
                                     << QStringList{u"نوع السونار"_s};

        // Without a name in the profile, and with the fallback user, the doctor line is left out
        // and the signature falls back to a general caption. That caption is the text the first
        // row requires to be absent.
        SheetCase noDoctor = medsOnly;
        noDoctor.profile.doctorDisplayName.clear();
        QTest::newRow("no doctor name with the fallback user")
            << noDoctor << QStringList{u"توقيع الطبيب"_s} << QStringList{u"الطبيب:"_s, u"د."_s};

        // The profile comes first and the signed-in user second. The display name is blanks and
        // not empty, so the row also checks that blanks do not block the fallback; the user's bare
        // name still gets the title in front.
        SheetCase userNames = medsOnly;
        userNames.profile.doctorDisplayName = u"  "_s;
        userNames.profile.clinicName.clear();
        userNames.user.name = u"كريم"_s;
        userNames.user.doctor = DoctorInfo{1, u"عيادة المستخدم"_s};
        QTest::newRow("names from the signed-in user")
            << userNames << QStringList{u"عيادة المستخدم"_s, u"الطبيب: د. كريم"_s} << QStringList{};

        // The absent text is the title twice. Normalisation drops the space between the two, so
        // the doubled title is found however it was spaced.
        SheetCase titled = medsOnly;
        titled.profile.doctorDisplayName = u"د. علي جواد"_s; // written with the title already
        QTest::newRow("print name already titled: the title once")
            << titled << QStringList{u"الطبيب: د. علي جواد"_s} << QStringList{u"د. د."_s};

        // With no clinic name in the profile or the user, the header shows a general word instead
        // of an empty line.
        SheetCase nowhere = medsOnly;
        nowhere.profile.clinicName.clear();
        QTest::newRow("no clinic name anywhere") << nowhere << QStringList{u"العيادة"_s} << QStringList{};

        // Clearing a number must remove its label too, while the address and the default footer
        // note stay.
        SheetCase addressNote = medsOnly;
        addressNote.profile.bookingNumber.clear();
        addressNote.profile.phone.clear();
        QTest::newRow("address and note, no booking")
            << addressNote << QStringList{u"العنوان: بغداد الكرادة"_s, u"هذه الوثيقة صادرة"_s}
            << QStringList{u"للحجز"_s, u"الهاتف"_s};

        // The template's own footer note replaces the default one, so part of the default wording
        // is listed as absent.
        SheetCase headerLine = medsOnly;
        headerLine.tmpl.headerLine = u"أخصائي الباطنية"_s;
        headerLine.tmpl.footerNote = u"يراجع بعد أسبوع"_s;
        QTest::newRow("template header line and footer note")
            << headerLine << QStringList{u"أخصائي الباطنية"_s, u"يراجع بعد أسبوع"_s}
            << QStringList{u"صادرة إلكترونيًا"_s};

        // The built-in logo is refused here and the profile has none, so the header shows the
        // letter V. The watermark word contains no V, so the two present texts cannot match each
        // other.
        SheetCase textMark = medsOnly;
        // Turned text comes out of pdftotext in no reliable order when Arabic; a Latin word does.
        textMark.tmpl = textWatermark(u"DRAFTCOPY"_s);
        QTest::newRow("text watermark without logo")
            << textMark << QStringList{u"DRAFTCOPY"_s, u"V"_s} << QStringList{};
        // A single dash as watermark text turns the watermark off; the header letter does not
        // depend on it.
        SheetCase dash = textMark;
        dash.tmpl.watermarkText = u"—"_s;
        QTest::newRow("watermark dash") << dash << QStringList{u"V"_s} << QStringList{u"DRAFTCOPY"_s};

        SheetCase latinFirst = medsOnly;
        latinFirst.field2 = u"COVID-19 التهاب رئوي"_s;
        // pdftotext gives mixed lines in visual run order: the runs are checked one by one.
        QTest::newRow("line starting in Latin")
            << latinFirst << QStringList{u"COVID-19"_s, u"التهاب رئوي"_s} << QStringList{};

        // Six repeats are far more than two header lines hold, and the ellipsis is the sign that
        // the name was cut and did not push the rest down.
        SheetCase longName = medsOnly;
        longName.profile.clinicName = QString(u"مركز الرعاية الطبية التخصصية المتكاملة "_s).repeated(6);
        QTest::newRow("clinic name cut after two lines with an ellipsis")
            << longName << QStringList{u"…"_s} << QStringList{};

        // The banded sheet leaves out the signature caption, app note, e-mail and address, but
        // keeps the phone number, without its symbol, and the booking number.
        SheetCase banded;
        banded.kind = Kind::banded;
        banded.field1 = u"حمى"_s;
        banded.field2 = u"التهاب لوزتين"_s;
        banded.field3 = u"أزيثرومايسين"_s;
        banded.tmpl.headerLine = u"استشاري أطفال"_s;
        QTest::newRow("banded prescription")
            << banded << QStringList{u"وصفة طبية"_s,
                                     u"عيادة الشفاء"_s,
                                     u"استشاري أطفال"_s,
                                     u"د. علي جواد"_s,
                                     u"07701234567"_s,
                                     u"المريض: مريم كاظم"_s,
                                     u"سبب الزيارة"_s,
                                     u"حمى"_s,
                                     u"التشخيص"_s,
                                     u"التهاب لوزتين"_s,
                                     u"الدواء والتعليمات"_s,
                                     u"أزيثرومايسين"_s,
                                     u"للحجز"_s,
                                     u"07809876543"_s,
                                     u"هذه الوثيقة صادرة"_s}
            << QStringList{u"التوقيع"_s, u"حمل تطبيق"_s, u"clinic@example.com"_s, u"العنوان"_s, u"📞"_s};

        // Every fallback at once: general clinic word, signature caption, dash for the patient and
        // the letter V for the logo. The booking label must not appear without a number.
        SheetCase bandedEmpty;
        bandedEmpty.kind = Kind::banded;
        bandedEmpty.profile = DesktopClinicProfile();
        bandedEmpty.patient.clear();
        bandedEmpty.field3 = u"فيتامين"_s;
        QTest::newRow("banded with the empty profile")
            << bandedEmpty << QStringList{u"العيادة"_s, u"توقيع الطبيب"_s, u"المريض"_s, u"—"_s, u"V"_s}
            << QStringList{u"للحجز"_s};
    }
    void texts() {
        QFETCH(SheetCase, sheet);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // One build serves all checks of the row. Every row must fit on one page, so keep new
        // texts short; longer bodies are covered by longMedicationsContinueOnASecondPage().
        const QByteArray pdf = build(sheet);
        QCOMPARE(test::sheetPageCount(pdf), 1);
        const QString text = test::sheetText(pdf);
        for (const QString &p : present)
            QVERIFY2(text.contains(test::normalisedText(p)), qPrintable(p + u" missing from: "_s + text));
        for (const QString &a : absent)
            QVERIFY2(!text.contains(test::normalisedText(a)), qPrintable(a + u" present in: "_s + text));
    }

    void pageIsA5() {
        SheetCase c;
        c.field3 = u"دواء"_s;
        // The two layouts are separate builders, so each is checked. pdfinfo adds the paper name
        // in brackets only when the size in points matches a paper it knows.
        for (Kind k : {Kind::prescription, Kind::banded}) {
            c.kind = k;
            QVERIFY2(test::sheetPageSize(build(c)).contains(u"(A5)"_s),
                     qPrintable(test::sheetPageSize(build(c))));
        }
    }

    // A large logo reaches the PDF at 300 dpi for the header box it fills, once for header and
    // watermark; a small one as it is.
    void logoResolution_data() {
        QTest::addColumn<QSize>("file");
        QTest::addColumn<QSize>("drawn");
        // 234 pixels at 300 dpi are 234 / 300 x 72 = 56.16 points, the height the header gives the
        // logo. The next row keeps its 2:1 shape, so 900 x 450 becomes 468 x 234, and 100 x 80 is
        // already below the limit and must not be enlarged.
        QTest::newRow("large square") << QSize(1000, 1000) << QSize(234, 234);
        QTest::newRow("large and wide") << QSize(900, 450) << QSize(468, 234);
        QTest::newRow("small") << QSize(100, 80) << QSize(100, 80);
    }
    void logoResolution() {
        QFETCH(QSize, file);
        QFETCH(QSize, drawn);
        QTemporaryDir dir;
        SheetCase c;
        c.field3 = u"دواء"_s;
        // A watermark text other than the dash switches the watermark on; with a usable clinic
        // logo the faded logo is drawn in place of the text, which gives the second picture
        // counted below.
        c.tmpl = textWatermark(u"سري"_s);
        c.profile.logoPath = writeFile(dir, u"logo.png"_s, pngBytes(file.width(), file.height()));
        for (Kind k : {Kind::prescription, Kind::banded}) {
            c.kind = k;
            QList<test::SheetImage> images = test::sheetImages(build(c));
            images.removeIf([](const test::SheetImage &i) { return i.bits == 1; }); // the QR code
            QCOMPARE(images.size(), 2);
            // Both draws must point at the same PDF object, which shows that the pixels are stored
            // once and not once per use.
            QCOMPARE(images[0].object, images[1].object);
            // The two draws may have different sizes on the page and so different resolutions from
            // the same pixels. Only the higher one has to reach 300.
            int finest = 0;
            for (const test::SheetImage &image : images) {
                QCOMPARE(image.size, drawn);
                finest = std::max(finest, image.ppi);
            }
            // A small file keeps its own pixels, so its printed resolution depends on the file and
            // is not checked.
            if (file != drawn)
                QVERIFY2(finest >= 300, qPrintable(QString::number(finest)));
        }
    }

    // Logo rules, counted as pictures drawn: header and faded watermark, or none.
    void logoRules_data() {
        QTest::addColumn<int>("logo"); // 0 none, 1 a real PNG, 2 a file that is no image, 3 a missing file
        QTest::addColumn<bool>("showLogo");
        QTest::addColumn<QString>("watermark");
        QTest::addColumn<int>("sheetImages");
        QTest::addColumn<int>("bandedImages");
        QTest::addColumn<bool>("monogram");
        QTest::newRow("clinic logo, watermark on") << 1 << false << u"سري"_s << 2 << 2 << false;
        QTest::newRow("clinic logo, watermark off") << 1 << false << u"—"_s << 1 << 1 << false;
        // An unreadable logo file counts as no logo and does not fail the build. The built-in logo
        // then takes its place in header and watermark, but only on the sheet: the banded layout
        // never gets it in these rows, hence 2 and 0.
        QTest::newRow("not an image, built-in allowed") << 2 << true << u"سري"_s << 2 << 0 << false;
        // With neither logo to draw, the header falls back to the letter V and the watermark to
        // its text, so no picture is counted. The monogram column describes the ordinary sheet
        // only; the banded one is checked for its picture count alone.
        QTest::newRow("not an image, built-in refused") << 2 << false << u"سري"_s << 0 << 0 << true;
        QTest::newRow("missing file, built-in allowed") << 3 << true << u""_s << 1 << 0 << false;
        QTest::newRow("no logo, built-in refused") << 0 << false << u"سري"_s << 0 << 0 << true;
    }
    void logoRules() {
        QFETCH(int, logo);
        QFETCH(bool, showLogo);
        QFETCH(QString, watermark);
        QFETCH(int, sheetImages);
        QFETCH(int, bandedImages);
        QFETCH(bool, monogram);
        QTemporaryDir dir;
        SheetCase c;
        c.field3 = u"دواء"_s;
        c.tmpl = textWatermark(watermark, showLogo);
        if (logo == 1)
            c.profile.logoPath = writeFile(dir, u"logo.png"_s, pngBytes(64));
        else if (logo == 2)
            c.profile.logoPath = writeFile(dir, u"logo.png"_s, "not an image at all");
        else if (logo == 3)
            c.profile.logoPath = dir.filePath(u"gone.png"_s);
        const QByteArray sheet = build(c);
        QCOMPARE(test::sheetPictureCount(sheet), sheetImages);
        // The letter V can stand for the monogram because no other text of this case contains a
        // capital V. Keep it so when changing the profile or the watermarks.
        QCOMPARE(test::sheetText(sheet).contains(u"V"_s), monogram);
        // With a faded logo the watermark text is not drawn.
        if (!watermark.isEmpty() && sheetImages == 2)
            QVERIFY(!test::sheetText(sheet).contains(test::normalisedText(watermark)));
        // The same case, logo file included, is built again as a banded sheet, so the two counts
        // differ only through the layout.
        c.kind = Kind::banded;
        QCOMPARE(test::sheetPictureCount(build(c)), bandedImages);
    }

    // The prescription's medication box is outlined only; the referrals' boxes are filled.
    void bodyBoxFill() {
        SheetCase rx;
        rx.field3 = u"دواء"_s;
        SheetCase lab;
        lab.kind = Kind::lab;
        lab.field2 = u"تفاصيل"_s;
        const QImage rxPage = test::sheetRaster(build(rx));
        const QImage labPage = test::sheetRaster(build(lab));
        // Zero is strict: one pixel of the fill colour fails. The outline check that follows is
        // needed beside it, since a box that was not drawn at all would also give zero.
        QCOMPARE(countColour(rxPage, qRgb(0xEF, 0xF6, 0xFF)), 0);
        QVERIFY(countColour(rxPage, qRgb(0xBF, 0xDB, 0xFE)) > 100); // the outline
        QVERIFY(countColour(labPage, qRgb(0xEC, 0xFD, 0xF5)) > 2000);
        // The banded sheet's bands.
        SheetCase banded = rx;
        banded.kind = Kind::banded;
        const QImage bandedPage = test::sheetRaster(build(banded));
        // At the default 100 dpi an A5 page is about 583 x 827 = 482,000 pixels, so 5,000 is about
        // 1 % of the page and 20,000 about 4 %. The bounds only tell a filled band from stray
        // pixels.
        QVERIFY(countColour(bandedPage, qRgb(0x06, 0x0D, 0x1F)) > 5000);
        QVERIFY(countColour(bandedPage, qRgb(0x14, 0x2B, 0x55)) > 20000);
    }

    // Text that does not fit shrinks, then continues on a second page that repeats the header and
    // the patient strip; the signature closes the last page. Nothing is cut.
    void longMedicationsContinueOnASecondPage() {
        // Both prescription layouts must break the page in the same way.
        for (Kind kind : {Kind::prescription, Kind::banded}) {
            SheetCase c;
            c.kind = kind;
            QStringList lines;
            for (int i = 1; i <= 22; ++i)
                lines << u"دواء رقم %1 مرتين يوميا"_s.arg(i);
            c.field3 = lines.join(u'\n');
            const QByteArray pdf = build(c);
            QCOMPARE(test::sheetPageCount(pdf), 2);
            const QString first = test::sheetText(pdf, 1);
            const QString second = test::sheetText(pdf, 2);
            for (const QString &page : {first, second}) {
                QVERIFY(page.contains(test::normalisedText(u"عيادة الشفاء"_s)));
                QVERIFY(page.contains(test::normalisedText(u"المريض: مريم كاظم"_s)));
            }
            for (int i = 1; i <= 22; ++i) {
                const QString line = test::normalisedText(u"دواء رقم %1 مرتين"_s.arg(i));
                // The two results must differ, so a line on both pages fails just as a line on
                // neither does.
                QVERIFY2(first.contains(line) != second.contains(line), qPrintable(QString::number(i)));
            }
            QVERIFY(first.contains(test::normalisedText(u"دواء رقم 1 مرتين"_s)));
            QVERIFY(second.contains(test::normalisedText(u"دواء رقم 22 مرتين"_s)));
            const QString signature = test::normalisedText(u"د. علي جواد"_s);
            // The header names the doctor on every page; the signature adds a second mention on the last.
            QCOMPARE(first.count(signature), 1);
            QCOMPARE(second.count(signature), 2);
        }
        // A few more lines than one page holds at full size only shrink.
        SheetCase c;
        // Twelve lines must stay on one page, and the last one is looked for because it would be
        // the first to be lost if the text were cut instead of shrunk.
        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << u"سطر %1"_s.arg(i);
        c.field3 = lines.join(u'\n');
        QCOMPARE(test::sheetPageCount(build(c)), 1);
        QVERIFY(test::sheetText(build(c)).contains(test::normalisedText(u"سطر 12"_s)));
    }

    // Calls the prepare functions directly, since they throw at once and allow the font paths to
    // be replaced. The message must name the font file, so that the failure can be traced to it.
    void missingFontFailsTheBuild() {
        QTemporaryDir dir;
        SheetAssets assets;
        assets.boldFont = dir.filePath(u"Cairo-Bold.ttf"_s);
        VelmoraSheetContent content = prescriptionSheet(
            fullProfile(), {}, u"دواء"_s, u"م"_s, PrintTemplateModel::builtInDefault(), _fallbackUser(), {});
        bool failed = false;
        try {
            prepareVelmoraSheet(content, assets);
        } catch (const AppException &e) {
            failed = e.message().contains(u"Cairo-Bold.ttf"_s);
        }
        QVERIFY(failed);
        // A file that is not a font fails too.
        assets.boldFont = writeFile(dir, u"bad.ttf"_s, "not a font");
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 prepareBandedPrescriptionSheet(BandedPrescriptionContent(), assets));
        // A font file that served one build and is gone by the next fails that one.
        assets.boldFont = dir.filePath(u"copy.ttf"_s);
        // The copy is used for one good build first and then removed. The second call must fail
        // even though the same path worked a moment ago, so a font kept from the earlier build may
        // not hide the loss.
        QVERIFY(QFile::copy(SheetAssets().boldFont, assets.boldFont));
        prepareVelmoraSheet(content, assets);
        QVERIFY(QFile::remove(assets.boldFont));
        // The flag is still true from the first check; without this reset the last check would
        // pass even if nothing were thrown.
        failed = false;
        try {
            prepareVelmoraSheet(content, assets);
        } catch (const AppException &e) {
            failed = e.message().contains(u"copy.ttf"_s);
        }
        QVERIFY(failed);
    }

    // The QR code's image holds exactly its modules, one pixel each, for codes of several sizes.
    void qrImageHoldsTheModules_data() {
        QTest::addColumn<QString>("text");
        // The rows cover different grid sizes. One letter fits the smallest code, 21 x 21 modules;
        // the long address is 39 + 120 = 159 bytes and needs 49 x 49.
        QTest::newRow("download page") << appDownloadPageUrl();
        QTest::newRow("one letter") << u"x"_s;
        QTest::newRow("long address") << u"https://clinic.example.iq/app-download?"_s + QString(120, u'a');
    }
    void qrImageHoldsTheModules() {
        QFETCH(QString, text);
        // The expected code is encoded here a second time with the same text and error correction
        // level. Encoding gives the same modules for the same input, so a change of level in
        // qrCodeImage() has to be made here and in printedQrCodeIsSharpAndExact() too.
        const qrcodegen::QrCode qr =
            qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::LOW);
        const QImage image = qrCodeImage(text);
        // The image is as wide as the code has modules, so it carries no white margin of its own.
        QCOMPARE(image.size(), QSize(qr.getSize(), qr.getSize()));
        // One bit per pixel is also how the logo tests tell the QR code from a picture.
        QCOMPARE(image.format(), QImage::Format_Mono);
        for (int y = 0; y < qr.getSize(); ++y) {
            for (int x = 0; x < qr.getSize(); ++x) {
                const QRgb expected = qr.getModule(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                // pixel() looks the bit up in the colour table, so this checks the real colours
                // and not just the bit values.
                QVERIFY2(image.pixel(x, y) == expected, qPrintable(u"%1,%2"_s.arg(x).arg(y)));
            }
        }
    }

    // As printed at 300 and 600 dpi: the code reads back as the download page, and every module is
    // a sharp square of the code's grid, about 44 points wide in all, in the footer's left corner.
    void printedQrCodeIsSharpAndExact_data() {
        QTest::addColumn<int>("dpi");
        QTest::newRow("300 dpi") << 300;
        QTest::newRow("600 dpi") << 600;
    }
    void printedQrCodeIsSharpAndExact() {
        QFETCH(int, dpi);
        SheetCase c;
        c.field3 = u"دواء"_s;
        const QImage page = test::sheetRaster(build(c), dpi);
        // Comparing whole lists also fails when a second code is found on the page.
        QCOMPARE(test::qrCodeTexts(page), QStringList{appDownloadPageUrl()});

        // Only the code is pure black (the sheet's inks are slate and navy).
        auto black = [](QRgb c) { return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8; };
        auto white = [](QRgb c) { return qRed(c) > 247 && qGreen(c) > 247 && qBlue(c) > 247; };
        // Starts empty and grows by every black pixel found in the lower quarter and left third of
        // the page. The large corner squares of a QR code touch all four of its sides, so the
        // result is the exact outline of the code.
        QRect code;
        for (int y = page.height() * 3 / 4; y < page.height(); ++y)
            for (int x = 0; x < page.width() / 3; ++x)
                if (black(page.pixel(x, y)))
                    code |= QRect(x, y, 1, 1);
        // Pixels back to points. At 300 dpi a width of 183 pixels is 183 x 72 / 300 = 43.92
        // points; widths from 180 to 183 pass, and at 600 dpi those from 359 to 366.
        const qreal side = code.width() * 72.0 / dpi;
        QVERIFY2(code.width() == code.height() && side > 43 && side <= 44,
                 qPrintable(u"%1 x %2 px"_s.arg(code.width()).arg(code.height())));
        // A grey pixel inside the outline would mean the small image was smoothed when it was
        // enlarged, which blurs the module edges.
        for (int y = code.top(); y <= code.bottom(); ++y)
            for (int x = code.left(); x <= code.right(); ++x)
                QVERIFY2(black(page.pixel(x, y)) || white(page.pixel(x, y)),
                         qPrintable(u"grey at %1,%2"_s.arg(x).arg(y)));

        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(appDownloadPageUrl().toUtf8().constData(),
                                                                   qrcodegen::QrCode::Ecc::LOW);
        const int n = qr.getSize();
        // Usually not a whole number, so cell positions are computed from the code's left and top
        // edge each time instead of adding up rounded steps.
        const qreal pitch = qreal(code.width()) / n;
        for (int my = 0; my < n; ++my) {
            for (int mx = 0; mx < n; ++mx) {
                // The module's inner part, a pixel clear of the edges where rounding may fall.
                const QRectF cell(code.left() + mx * pitch, code.top() + my * pitch, pitch, pitch);
                // Shrinks twice, since toAlignedRect() rounds outwards. With 29 modules over 183
                // pixels the pitch is 6.31; module 1 spans 6.31 to 12.62, shrinks to 7.31 to
                // 11.62, is rounded to pixels 7 to 11, and leaves 8 to 10 to be tested.
                const QRect inner = cell.adjusted(1, 1, -1, -1).toAlignedRect().adjusted(1, 1, -1, -1);
                for (int y = inner.top(); y <= inner.bottom(); ++y)
                    for (int x = inner.left(); x <= inner.right(); ++x)
                        QVERIFY2(black(page.pixel(x, y)) == qr.getModule(mx, my),
                                 qPrintable(u"module %1,%2 at %3,%4"_s.arg(mx).arg(my).arg(x).arg(y)));
            }
        }
    }

    // The logo file is read again when it is replaced, also between two builds of one process.
    void replacedLogoIsReadAgain() {
        QTemporaryDir dir;
        // A local version of pngBytes() with a free colour, because the test tells the two files
        // apart by colour alone.
        auto logo = [&](QColor color) {
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(color);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        SheetCase c;
        c.field3 = u"دواء"_s;
        c.profile.logoPath = writeFile(dir, u"logo.png"_s, logo(Qt::red));
        // The header logo's centre: 44 pt from the right edge, 42 pt from the top, at 100 dpi.
        auto headerPixel = [&] {
            const QImage page = test::sheetRaster(build(c));
            return page.pixel(qRound((419.528 - 44) * 100 / 72), qRound(42 * 100 / 72.0));
        };
        // Wide limits, so that small colour shifts in scaling and rendering do not matter.
        auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
        auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; };
        QVERIFY(red(headerPixel()));
        // The repeat has the file unchanged and must give the same logo, before the file is
        // replaced under the same path.
        QVERIFY(red(headerPixel()));
        writeFile(dir, u"logo.png"_s, logo(Qt::blue));
        QFile file(*c.profile.logoPath);
        // Setting the time needs an open file. ReadWrite keeps the content, whereas WriteOnly
        // would empty the new logo.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The rewrite may follow so quickly that both files carry the same modification time.
        // Moving it five seconds ahead makes the replacement visible to a check by time.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(blue(headerPixel()));
    }

    // Only the path is fixed here; the host may change without touching this test.
    void downloadPagePath() { QVERIFY(QUrl(appDownloadPageUrl()).path() == u"/app-download"_s); }
};

// Runs the slots in the order they are declared, each one once for every row of its matching _data
// slot.
QTEST_MAIN(TstSheetPdf)
#include "tst_sheet_pdf.moc"
