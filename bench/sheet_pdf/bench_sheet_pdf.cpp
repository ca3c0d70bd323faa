// A full prescription sheet (every section, a 512 x 512 PNG logo in the header and as watermark, the
// QR code) built into PDF bytes, against a bare QPdfWriter A5 page with the same texts drawn by a
// plain QPainter, alternated in one run.
#include "bench_support.h"
#include "core/models/desktop_clinic_profile.h"
#include "features/doctor_desktop/printing/velmora_pdf_builder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Counts the measured rounds only; with the warm-up, each side is built 44 times.
constexpr int kRounds = 41;

using velmora::bench::median;

// Draws each text in its own box on a single page and returns the finished PDF. The bytes are
// collected in memory, so no file writing enters the time.
QByteArray barePage(const QStringList &texts) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(defaultSheetPageFormat());
    // With no margins, the writer's width and height cover the full page, and the fractions below
    // are shares of the whole sheet.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font(u"Cairo"_s);
    font.setPointSizeF(11);
    p.setFont(font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WordWrap);
    const QRectF page(0, 0, writer.width(), writer.height());
    qreal y = page.height() * 0.05;
    const qreal line = page.height() / 40;
    for (const QString &t : texts) {
        // A box is three lines high but the next starts 1.5 lines lower, so boxes overlap when a
        // text wraps far. With a line of 2.5% of the height, nine texts start at 5%, 8.75% and so
        // on to 35%, well within the page.
        p.drawText(QRectF(page.width() * 0.05, y, page.width() * 0.9, line * 3), t, option);
        y += line * 1.5;
    }
    // Ending the painter completes the document in the buffer; before this the bytes are not a
    // whole PDF.
    p.end();
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    // Must happen before QGuiApplication is constructed, which is when the platform plugin is
    // chosen. A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drops Qt's own messages; the results and the error below go through printf and fprintf and
    // still appear.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QGuiApplication app(argc, argv);
    // Fonts can be added only once the application object exists. barePage then asks for the
    // family by name.
    QFontDatabase::addApplicationFont(u":/assets/fonts/Cairo-Regular.ttf"_s);
    QFontDatabase::addApplicationFont(u":/assets/fonts/Cairo-Bold.ttf"_s);
    QTemporaryDir dir;

    // A photographic-like logo: a gradient with noise compresses about as badly as a real one.
    QImage logo(512, 512, QImage::Format_RGB32);
    // Each channel wraps at 256, which gives sharp jumps between neighbours. At x = 100, y = 10,
    // red is 710 % 256 = 198, green is 80 and blue is 100 ^ 10 = 110.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            logo.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 3 + x / 2) % 256, (x ^ y) % 256));
    const QString logoPath = dir.filePath(u"logo.png"_s);
    // The profile carries only this path, so the temporary folder has to outlive the builds.
    logo.save(logoPath, "PNG");

    DesktopClinicProfile profile;
    profile.clinicName = u"عيادة الرافدين التخصصية"_s;
    profile.doctorDisplayName = u"زينب علي الموسوي"_s;
    profile.clinicAddress = u"بغداد - الكرادة - شارع 62"_s;
    profile.email = u"clinic@example.iq"_s;
    profile.phone = u"07712345678"_s;
    profile.bookingNumber = u"07801234567"_s;
    profile.logoPath = logoPath;
    PrintTemplateModel tmpl = PrintTemplateModel::builtInDefault();
    tmpl.headerLine = u"أخصائية الأمراض الباطنية والقلبية"_s;
    UserModel user;
    user.id = 1;
    user.name = profile.doctorDisplayName;
    const QString diagnosis = u"التهاب القصبات الحاد مع سعال جاف وحرارة"_s;
    const QString medications =
        u"Azithromycin 250mg — حبة يومياً لمدة 5 أيام\nParacetamol 500mg — عند الحاجة\n"
        u"Salbutamol inhaler — بختين عند ضيق التنفس"_s;
    const QString patient = u"حسين جابر — 07701112233"_s;
    const QString reason = u"سعال وحرارة منذ ثلاثة أيام"_s;
    const QStringList texts{
        profile.clinicName, profile.doctorDisplayName, *tmpl.headerLine, patient, reason, diagnosis,
        medications,        profile.clinicAddress,     tmpl.footerNote};

    std::vector<double> sheetMs, bareMs;
    QElapsedTimer t;
    qsizetype sheetBytes = 0;
    // Rounds -3 to -1 do the same work and the same checks, but their times are not kept.
    for (int round = -3; round < kRounds; ++round) { // three warm-up rounds
        t.start();
        // waitFor runs the build's coroutine to its end, so the time covers everything up to the
        // finished bytes.
        const QByteArray sheet = QCoro::waitFor(buildPrescriptionPrintPdf(
            profile, diagnosis, defaultSheetPageFormat(), medications, patient, tmpl, user, reason));
        const double s = t.nsecsElapsed() / 1e6;
        t.start();
        const QByteArray bare = barePage(texts);
        const double b = t.nsecsElapsed() / 1e6;
        // An empty result on either side ends the run without a figure, since its time would stand
        // for work that was not done.
        if (sheet.isEmpty() || bare.isEmpty()) {
            std::fprintf(stderr, "sheet_pdf: a build gave no bytes\n");
            return 1;
        }
        sheetBytes = sheet.size();
        if (round >= 0) {
            sheetMs.push_back(s);
            bareMs.push_back(b);
        }
    }
    const double value = median(sheetMs), baseline = median(bareMs);
    std::printf("sheet_pdf: %.2f ms (ratio %.2f vs bare QPdfWriter page %.2f ms, target <= 2; %lld bytes)\n",
                value, baseline > 0 ? value / baseline : 0.0, baseline, static_cast<long long>(sheetBytes));
    return 0;
}
