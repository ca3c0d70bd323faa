// The prescription screen's live preview: from the end of the 280 ms typing pause to the sheet
// painted into a 559 x 794 image, against painting the same body text into such an image with a
// plain QPainter, in one run.
#include "bench_support.h"
#include "core/constants/desktop_theme.h"
#include "core/models/user_model.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/documents/desktop_prescription_screen.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 61;

using velmora::bench::median;

} // namespace

int main(int argc, char **argv) {
    // The platform is read when QApplication is constructed, so the default has to be in place
    // before that; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    DesktopTheme::apply(app);
    QTemporaryDir dir;

    // The profile refers to its logo by path, so a real PNG is written to the temporary folder,
    // which lasts until main returns.
    QImage logo(512, 512, QImage::Format_RGB32);
    logo.fill(QColor(0x1D, 0x4E, 0xD8));
    const QString logoPath = dir.filePath(u"logo.png"_s);
    logo.save(logoPath, "PNG");

    ServiceLocator &r = sl();
    bench::registerStorage(dir.path());
    r.registerInstance(std::make_unique<PrintTemplateStore>(r.get<StorageService>()));
    r.registerInstance(std::make_unique<DesktopClinicProfileStore>(r.get<StorageService>()));
    UserModel user;
    user.id = 1;
    user.name = u"زينب علي"_s;
    user.role = u"doctor"_s;
    // Starts from the user's own details, then sets the clinic name and logo. It is saved before
    // the screen is created, so the sheet can be drawn with them from the start.
    DesktopClinicProfile profile = DesktopClinicProfile::fromUser(user);
    profile.clinicName = u"عيادة الرافدين"_s;
    profile.logoPath = logoPath;
    QCoro::waitFor(r.get<DesktopClinicProfileStore>().save(profile));

    auto screen = std::make_unique<DesktopPrescriptionScreen>(user);
    screen->resize(1280, 900);
    screen->show();
    // These object names must match the ones the screen sets, as findChild finds nothing under any
    // other name.
    auto *patient = screen->findChild<QLineEdit *>(u"prescriptionPatient"_s);
    auto *diagnosis = screen->findChild<QPlainTextEdit *>(u"prescriptionDiagnosis"_s);
    auto *medications = screen->findChild<QPlainTextEdit *>(u"prescriptionMedications"_s);
    // Patient and medications stay the same for the whole run; only the diagnosis changes from
    // round to round.
    patient->setText(u"حسين جابر"_s);
    medications->setPlainText(
        u"Azithromycin 250mg — حبة يومياً لمدة 5 أيام\nParacetamol 500mg — عند الحاجة"_s);

    std::vector<double> previewMs, plainMs;
    QElapsedTimer t;
    // Has the size of the preview's sheet and is reused, so its allocation is not part of the
    // baseline.
    QImage plain(VelmoraPrintPreview::kSheetWidth, VelmoraPrintPreview::kSheetHeight,
                 QImage::Format_ARGB32_Premultiplied);
    for (int round = -5; round < kRounds; ++round) {
        // The round number makes the text differ each time, so no round can be served by a sheet
        // drawn for the previous one.
        diagnosis->setPlainText(u"التهاب القصبات الحاد، الجولة "_s + QString::number(round));
        // Comes after the edit, since typing is what starts the pause; a timer left running could
        // redraw a second time.
        screen->redrawTimer()->stop(); // the typing pause has run out
        t.start();
        // Directly connected slots finish inside this call, so renderSheet() below sees the new
        // text and both steps are timed together.
        QMetaObject::invokeMethod(screen->redrawTimer(), "timeout");
        const QImage image = screen->preview()->renderSheet();
        const double p = t.nsecsElapsed() / 1e6;

        // Read between the two timings, so the baseline paints the body the preview has just built
        // without paying for building it.
        const QString body = screen->preview()->content().body;
        t.start();
        plain.fill(Qt::white);
        {
            // The inner block destroys the painter, and so ends painting, before the clock is
            // read.
            QPainter painter(&plain);
            QFont font(u"Cairo"_s);
            font.setPixelSize(13);
            painter.setFont(font);
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            option.setWrapMode(QTextOption::WordWrap);
            // The width leaves equal margins: 559 - 2 × 16 = 527.
            painter.drawText(QRectF(16, 200, 527, 400), body, option);
        }
        const double b = t.nsecsElapsed() / 1e6;
        // The word looked for occurs only in the diagnosis, so finding it shows that the typed
        // field reached the sheet's body. Warm-up rounds are checked too.
        if (image.isNull() || !body.contains(u"الجولة"_s)) {
            std::fprintf(stderr, "preview_redraw: the preview did not follow the fields\n");
            return 1;
        }
        // Rounds -5 to -1 only warm up, which leaves 61 samples on each side.
        if (round >= 0) {
            previewMs.push_back(p);
            plainMs.push_back(b);
        }
    }
    const double value = median(previewMs), baseline = median(plainMs);
    std::printf(
        "preview_redraw: %.2f ms (ratio %.2f vs plain body text %.2f ms, target <= 3 and < 16.7 ms)\n", value,
        baseline > 0 ? value / baseline : 0.0, baseline);
    // The screen is destroyed and pending events handled while the stores it uses are still
    // registered.
    screen.reset();
    QCoreApplication::processEvents();
    sl().reset();
    return 0;
}
