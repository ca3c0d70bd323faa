// The program settings page driven like a user: tabs and live previews, the delete refusal and its
// question, two logo uploads in a row through the picker, a settings file that cannot be written
// (red bar), clear-all keeping the clinic profile, the Iraqi voice chosen, previewed, stored and
// restored, and a template assigned here whose watermark reaches a real print job (private cupsd,
// cups-pdf queue VelmoraPDF, read back with pdftotext). Offscreen.
#include "core/services/arabic_tts_service.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/printing/desktop_print_job.h"
#include "features/doctor_desktop/printing/velmora_pdf_builder.h"
#include "features/doctor_desktop/screens/settings/desktop_program_settings_screen.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"
#include "printing/sheet_pdf_reader.h"
#include "qt_printing_platform.h"
#include "support/recording_platform.h"
#include "support/test_helpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Drives the settings page through its named child widgets and its public methods, then checks the
// previews, the message bar, the stores and, in one test, a printed PDF. Each test builds an Env
// first, because the page takes its services from the global locator that Env fills, and the page
// must be destroyed before that Env. Saves, uploads and deletions finish asynchronously, so the
// tests wait on the message bar, the busy flag or the stored data before they compare. Questions
// and file pickers are answered in advance through the Dialogs test hook, which also records what
// was asked.
UserModel doctorUser() {
    UserModel u;
    // The id returns in the name of the logo copy, clinic_logo_7.png, which the upload test
    // compares.
    u.id = 7;
    u.name = u"سارة"_s;
    u.phone = u"07700000000"_s;
    u.role = u"doctor"_s;
    u.doctor = DoctorInfo{3, u"عيادة النور"_s};
    return u;
}

// True only when the file opens and the whole array was accepted. An empty array counts as success
// (0 == 0) and still creates the file, which is how the failed-write test makes its blocker.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fixtureCupsServer() {
    // The fixture leaves its server address in a file named server inside the folder given by the
    // environment variable. An unreadable file gives an empty string, which the print test reports
    // as a failure before it touches CUPS.
    QFile f(qEnvironmentVariable("VELMORA_CUPS_FIXTURE") + u"/server"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The address goes into CUPS_SERVER as it is, so a line end left in the file would become part
    // of it.
    return QString::fromUtf8(f.readAll()).trimmed();
}

int newestJobId() {
    cups_job_t *jobs = nullptr;
    // Asks for this user's jobs in all states, not just the active ones: a short job may already
    // be completed by the time the queue is read.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "VelmoraPDF", 1, CUPS_WHICHJOBS_ALL);
    // Takes the maximum, so the order of the list does not matter. With no jobs the result is 0,
    // which is below any real job id and so works as the "before" value on a fresh queue.
    int newest = 0;
    for (int i = 0; i < n; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return newest;
}

// The PDF cups-pdf wrote for job `id`, once whole.
QByteArray printedPdf(int id) {
    const QDir out(QDir::homePath() + u"/PDF"_s);
    QByteArray bytes;
    test::waitUntil(
        [&] {
            // The job id in the file name ties the PDF to this job, so output left by earlier runs
            // in the same folder is not picked up.
            const QStringList files = out.entryList({u"*-job_%1.pdf"_s.arg(id)}, QDir::Files);
            if (files.isEmpty())
                return false;
            QFile f(out.filePath(files.first()));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            bytes = f.readAll();
            // The file can be seen while it is still being written. The end marker shows that the
            // last bytes have arrived, and trimming allows for a line end after it.
            return bytes.trimmed().endsWith("%%EOF");
        },
        60000);
    return bytes;
}

// Pixels of `a` farther than `tolerance` (in any channel) from every pixel of `b` within one pixel.
int differingPixels(const QImage &a0, const QImage &b0, int tolerance) {
    // Both images become 32-bit RGB so that a scan line can be read as an array of QRgb below,
    // whatever format the rasteriser returned.
    const QImage a = a0.convertToFormat(QImage::Format_RGB32);
    const QImage b = b0.convertToFormat(QImage::Format_RGB32);
    // Only the area the two images share is compared, so a page that is a pixel larger from
    // rounding does not read outside the other one.
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    // The limit is inclusive and applies to each channel by itself: with a tolerance of 8, 255
    // against 247 is close and 255 against 246 is not.
    const auto close = [tolerance](QRgb x, QRgb y) {
        return std::abs(qRed(x) - qRed(y)) <= tolerance && std::abs(qGreen(x) - qGreen(y)) <= tolerance &&
               std::abs(qBlue(x) - qBlue(y)) <= tolerance;
    };
    int n = 0;
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Searches the 3 by 3 neighbourhood in `b`, cut off at the image edges, and stops at
            // the first match. Glyph edges that moved by one pixel between two renderings are
            // therefore not counted. The count is one-sided: it finds ink in `a` that `b` lacks,
            // so the order of the arguments matters.
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                const auto *other = reinterpret_cast<const QRgb *>(b.constScanLine(yy));
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int xx = x + dx;
                    matched = xx >= 0 && xx < w && close(row[x], other[xx]);
                }
            }
            n += !matched;
        }
    }
    return n;
}

// The registry the page looks its services up in, on a settings file of its own.
struct Env {
    // Holds the settings file, the speech cache and the page's support folder, and is removed with
    // the Env. As a member it outlives the destructor body, so the folder still exists while the
    // services are torn down.
    QTemporaryDir dir;
    // Records what would be spoken. The speech service keeps a pointer to it, so it has to outlive
    // that service; the destructor resets the locator before members are destroyed.
    test::RecordingSpeech speech;
    StorageService *storage = nullptr;
    ArabicTtsService *tts = nullptr;

    // Fills the locator from empty, so nothing carries over from the test before. The order
    // matters: storage is initialised and registered first because both stores are built on a
    // reference to it. A caller passes a path only to choose where the settings are written; the
    // other folders stay inside `dir`.
    explicit Env(QString settingsPath = {}) {
        if (settingsPath.isEmpty())
            settingsPath = dir.filePath(u"settings.ini"_s);
        sl().reset();
        auto s = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(), settingsPath);
        QCoro::waitFor(s->init());
        sl().registerInstance(std::move(s));
        storage = &sl().get<StorageService>();
        sl().registerInstance(std::make_unique<PrintTemplateStore>(*storage));
        sl().registerInstance(std::make_unique<DesktopClinicProfileStore>(*storage));
        sl().registerInstance(std::make_unique<ArabicTtsService>(AzureSpeechSettings{},
                                                                 TtsPlatform{nullptr, &speech, nullptr}));
        tts = &sl().get<ArabicTtsService>();
        tts->setCacheFolder(dir.filePath(u"tts"_s));
        Dialogs::resetTestHook();
        // From here on dialogs take their answers from the hook and are listed in its requests, so
        // an offscreen run does not stop at a question nobody can click.
        Dialogs::testHook().enabled = true;
        MessageBar::clearLastShown();
    }
    ~Env() {
        // Pending events are delivered while the services are still registered, since a handler
        // that runs after the reset would look them up in an empty locator.
        QCoreApplication::processEvents();
        Dialogs::resetTestHook();
        sl().reset();
    }
    // Builds a new page that loads its state from the current stores. Tests call it a second time
    // to see what a reopened page restores.
    std::unique_ptr<DesktopProgramSettingsScreen> screen() {
        auto s =
            std::make_unique<DesktopProgramSettingsScreen>(doctorUser(), nullptr, dir.filePath(u"support"_s));
        s->resize(1200, 700);
        return s;
    }
    PrintTemplateStore &templates() { return sl().get<PrintTemplateStore>(); }
    DesktopClinicProfileStore &profiles() { return sl().get<DesktopClinicProfileStore>(); }
};

// Waits until the latest bar has both this kind and this text, and returns false on timeout. A bar
// left from an earlier step also satisfies it, so a test that expects the same message twice has
// to clear the last one in between.
bool lastBarIs(MessageKind kind, const QString &text) {
    return test::waitUntil([&] {
        const std::optional<ShownMessage> m = MessageBar::lastShown();
        return m && m->kind == kind && m->text == text;
    });
}

// Finds a widget by object name and type. A missing one aborts the run with its name, so callers
// can use the result without a null check.
template <class W> W *child(QWidget *root, const QString &name) {
    W *w = root->findChild<W *>(name);
    if (!w)
        qFatal("no child %s", qPrintable(name));
    return w;
}

} // namespace

// QTest runs the private slots one by one. Each makes its own Env, so they do not depend on each
// other's settings; only the print test needs the CUPS fixture.
class TstProgramSettingsScreen : public QObject {
    Q_OBJECT
  private slots:
    void typingRedrawsThePreviews() {
        Env env;
        auto page = env.screen();
        QTabWidget *tabs = page->tabs();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), u"بيانات العيادة"_s);
        QCOMPARE(tabs->tabText(1), u"مصمم القوالب"_s);
        QCOMPARE(tabs->tabText(2), u"قوالب المختبرات"_s);

        // Opened from the user: the clinic name of the doctor record, the user's name.
        QCOMPARE(child<QLineEdit>(page.get(), u"clinicName"_s)->text(), u"عيادة النور"_s);
        QCOMPARE(page->clinicPreview()->content().profile.doctorDisplayName, u"سارة"_s);
        QCOMPARE(page->clinicPreview()->content().title, u"وصفة طبية"_s);
        QCOMPARE(page->clinicPreview()->content().patientName, u"محمد أحمد"_s);
        QCOMPARE(page->clinicPreview()->content().age, u"35"_s);

        // The previews are read right after each edit with no waiting, so the page has to update
        // them within the edit itself. Both the clinic tab and the designer tab must follow the
        // same field.
        auto *name = child<QLineEdit>(page.get(), u"clinicName"_s);
        name->clear();
        name->insert(u"عيادة الشفاء"_s);
        QCOMPARE(page->clinicPreview()->content().profile.clinicName, u"عيادة الشفاء"_s);
        QCOMPARE(page->designerPreview()->content().profile.clinicName, u"عيادة الشفاء"_s);

        // An emptied watermark field reaches the sheet as a dash, the same value the print test
        // uses for a sheet without its watermark. The second check reads the clinic tab's preview,
        // which also draws the template being edited.
        auto *watermark = child<QLineEdit>(page.get(), u"templateWatermark"_s);
        watermark->clear();
        QCOMPARE(page->designerPreview()->content().printTemplate.watermarkText, u"—"_s);
        watermark->insert(u"نسخة"_s);
        QCOMPARE(page->clinicPreview()->content().printTemplate.watermarkText, u"نسخة"_s);

        auto *kind = child<QComboBox>(page.get(), u"templatePreviewKind"_s);
        kind->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which QComboBox keeps for a choice made by the
        // user, so the test emits it itself. The same pair of calls appears wherever a combo box
        // is driven here.
        emit kind->activated(2);
        QCOMPARE(page->designerPreview()->content().title, u"تحويل أشعة"_s);
        QCOMPARE(child<QLabel>(page.get(), u"designerPreviewHeading"_s)->text(),
                 u"معاينة: تحويل أشعة — A5"_s);
        // insert() adds at the cursor, which stands after the sample name, so the preview shows
        // the old name followed by the new part.
        child<QLineEdit>(page.get(), u"samplePatient"_s)->insert(u" علي"_s);
        QCOMPARE(page->designerPreview()->content().patientName, u"محمد أحمد علي"_s);

        // The laboratories' preview follows the selected entry; a new one is selected.
        QCOMPARE(page->labPreview()->content().labName, std::optional<QString>(u"مختبر النور"_s));
        // The phone typed below must land in the new entry: the preview then shows exactly 0790,
        // with nothing left over from the laboratory selected before.
        page->addLab();
        QCOMPARE(page->labPreview()->content().labName, std::optional<QString>(u"مختبر جديد"_s));
        QCOMPARE(child<QLabel>(page.get(), u"labPreviewHeading"_s)->text(),
                 u"معاينة تحويل مختبر: مختبر جديد"_s);
        QTest::keyClicks(child<QLineEdit>(page.get(), u"labPhone"_s), u"0790"_s);
        QCOMPARE(page->labPreview()->content().labPhone, std::optional<QString>(u"0790"_s));
    }

    // Covers three outcomes in order: the last remaining template is refused without a question, a
    // cancelled question keeps both templates, and a confirmed one removes the second.
    void deleteIsRefusedThenAskedThenDone() {
        Env env;
        {
            auto page = env.screen();
            page->deleteTemplate(0);
            QVERIFY(lastBarIs(MessageKind::error, u"يجب الإبقاء على قالب واحد على الأقل"_s));
            QVERIFY(Dialogs::testHook().requests.isEmpty()); // refused before asking
        }
        // The second template is saved straight through the store, after the first page is gone.
        // The page opened next finds both when it loads.
        PrintTemplateModel second = PrintTemplateModel::builtInDefault();
        second.id = u"b"_s;
        second.name = u"قالب المختبر"_s;
        QVERIFY(
            !test::awaitVoid(env.templates().saveTemplates({PrintTemplateModel::builtInDefault(), second})));
        auto page = env.screen();
        // Answers are used in order, one per question: false cancels the first deletion and true
        // confirms the second.
        Dialogs::preAnswer({false, true});
        page->deleteTemplate(1);
        // A cancelled deletion has no stored change to wait for, so the end of the busy state is
        // the signal that the question has been handled.
        QVERIFY(test::waitUntil([&] { return !page->isBusy(); }));
        QCOMPARE(env.templates().loadTemplates().size(), 2); // "إلغاء" keeps it
        // value(0) gives an empty request if nothing was asked, so the comparisons below fail
        // normally instead of reading past the end of the list.
        const Dialogs::Request asked = Dialogs::testHook().requests.value(0);
        QCOMPARE(asked.title, u"تأكيد"_s);
        QCOMPARE(asked.text, u"حذف القالب «قالب المختبر»؟"_s);
        QCOMPARE(asked.buttons, (QStringList{u"تأكيد"_s, u"إلغاء"_s}));
        page->deleteTemplate(1);
        QVERIFY(test::waitUntil([&] { return env.templates().loadTemplates().size() == 1; }));
        // The row list is waited for separately from the store, because the widgets can change
        // later than the saved data.
        QVERIFY(test::waitUntil([&] { return page->findChildren<QWidget *>(u"templateRow"_s).size() == 1; }));
    }

    void twoLogoUploadsInARow() {
        Env env;
        auto page = env.screen();
        const QString first = env.dir.filePath(u"a.png"_s);
        const QString second = env.dir.filePath(u"b.png"_s);
        // The two pictures differ in size and colour, so their files differ and the byte
        // comparison shows which of them the copy holds.
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(first));
        QImage blue(50, 50, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(second));
        Dialogs::testHook().imageAnswers = {first, second};
        // Both uploads go to this one path, named after the user id. The second has to replace the
        // first file, and a copy that stops at an existing target would leave the red picture
        // there.
        const QString copy = env.dir.filePath(u"support/clinic_logo_7.png"_s);
        for (const QString &picked : {first, second}) {
            // Both passes end with the same message. Without clearing it, the second wait would
            // succeed at once on the first pass's bar, before the second copy was made.
            MessageBar::clearLastShown();
            page->uploadLogo();
            QVERIFY(lastBarIs(MessageKind::success, u"تم اختيار الشعار — اضغط حفظ بيانات العيادة"_s));
            QCOMPARE(readAll(copy), readAll(picked));
        }
        QCOMPARE(Dialogs::testHook().requests.size(), 2);
        QCOMPARE(Dialogs::testHook().requests[0].kind, u"image"_s);
        QCOMPARE(page->clinicPreview()->content().profile.logoPath, std::optional<QString>(copy));
        QVERIFY(!child<QLabel>(page.get(), u"clinicLogoBox"_s)->pixmap().isNull());
        // The page is never shown, so isVisible() would be false for all its children. isVisibleTo
        // asks whether the button would appear if the page did.
        QVERIFY(child<QPushButton>(page.get(), u"clinicLogoRemove"_s)->isVisibleTo(page.get()));
        QVERIFY(!env.storage->getDesktopClinicProfileJson()); // not saved by the upload

        // The picker closed: nothing changes.
        MessageBar::clearLastShown();
        // Both prepared picker answers are used up, so this third request returns without a file,
        // as when the user closes the picker.
        page->uploadLogo();
        QVERIFY(test::waitUntil([&] { return Dialogs::testHook().requests.size() == 3 && !page->isBusy(); }));
        QVERIFY(!MessageBar::lastShown());

        // Only this step stores the logo path: the profile loaded from the store now names the
        // copy made by the second upload.
        page->saveClinicProfile();
        QVERIFY(lastBarIs(MessageKind::success, u"تم حفظ بيانات العيادة ✓"_s));
        QCOMPARE(env.profiles().load(doctorUser()).logoPath, std::optional<QString>(copy));
    }

    void aFailedSettingsWriteShowsTheRedBar() {
        QTemporaryDir holder;
        const QString blocker = holder.filePath(u"blocked"_s);
        QVERIFY(writeFile(blocker, {}));
        Env env(blocker + u"/s.ini"_s);
        auto page = env.screen();
        // The warning is expected. Announcing it keeps it out of the log, and the test fails if it
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"writing the preferences to .* failed"_s));
        page->saveClinicProfile();
        // Waits for any bar instead of a fixed text, because the message ends with an error
        // detail; only its opening is compared below.
        QVERIFY(test::waitUntil([&] { return MessageBar::lastShown().has_value(); }));
        const ShownMessage shown = *MessageBar::lastShown();
        QCOMPARE(shown.kind, MessageKind::error);
        QVERIFY2(shown.text.startsWith(u"تعذّر الحفظ: "_s), qPrintable(shown.text));
        // A failed save must also end the busy state, or the page would stay blocked after the
        // error.
        QVERIFY(!page->isBusy());
    }

    // Stores a clinic name and a second template first, so the clearing has something to remove
    // and something it must leave alone.
    void clearAllKeepsTheProfile() {
        Env env;
        auto page = env.screen();
        auto *name = child<QLineEdit>(page.get(), u"clinicName"_s);
        name->setText(u"عيادة دجلة"_s);
        page->saveClinicProfile();
        QVERIFY(lastBarIs(MessageKind::success, u"تم حفظ بيانات العيادة ✓"_s));
        page->newTemplate();
        QCOMPARE(child<QLabel>(page.get(), u"templateEditorHeading"_s)->text(), u"قالب جديد"_s);
        child<QLineEdit>(page.get(), u"templateName"_s)->insert(u"خاص"_s);
        page->saveTemplate();
        QVERIFY(lastBarIs(MessageKind::success, u"تم حفظ القالب ✓"_s));
        // The heading changes from new to edit once the template is saved: the editor now holds a
        // stored template.
        QCOMPARE(child<QLabel>(page.get(), u"templateEditorHeading"_s)->text(), u"تعديل القالب"_s);
        QCOMPARE(env.templates().loadTemplates().size(), 2);

        Dialogs::preAnswer({true});
        page->clearAll();
        QVERIFY(lastBarIs(MessageKind::success,
                          u"تم مسح القوالب المحلية. يمكنك الآن إنشاء قالب جديد أو الحفظ."_s));
        QCOMPARE(Dialogs::testHook().requests.last().text, DesktopProgramSettings::clearAllQuestion());
        // After clearing, the store returns the built-in template alone, and the editor goes back
        // to it too, instead of keeping the fields of the deleted one.
        QCOMPARE(env.templates().loadTemplates(),
                 QList<PrintTemplateModel>{PrintTemplateModel::builtInDefault()});
        QCOMPARE(child<QLineEdit>(page.get(), u"templateName"_s)->text(), u"افتراضي"_s);
        // The clinic name is checked both in the store and in the open field, since clearing could
        // lose either one without the other.
        QCOMPARE(env.profiles().load(doctorUser()).clinicName, u"عيادة دجلة"_s);
        QCOMPARE(name->text(), u"عيادة دجلة"_s);
    }

    void voiceChosenPreviewedStoredAndRestored() {
        Env env;
        {
            auto page = env.screen();
            auto *choice = child<QComboBox>(page.get(), u"voiceChoice"_s);
            QCOMPARE(choice->count(), 2);
            QCOMPARE(choice->itemText(0), u"🎙️ رنا — عراقي نسائي"_s);
            QCOMPARE(choice->itemText(1), u"🎙️ باسل — عراقي رجالي"_s);
            QCOMPARE(choice->currentIndex(), 0);
            choice->setCurrentIndex(1);
            emit choice->activated(1);
            // Choosing a voice changes the running service so that a preview uses it, while the
            // stored preference stays empty until the save button is pressed.
            QCOMPARE(env.tts->voice(), IraqiVoice::basselMale); // at once, not stored
            QVERIFY(!env.storage->getDesktopPreferredIraqiVoice());

            // With the print name empty, the greeting falls back to a sample doctor's name, while
            // the clinic name still comes from the profile.
            child<QLineEdit>(page.get(), u"doctorPrintName"_s)->clear();
            child<QPushButton>(page.get(), u"voicePreview"_s)->click();
            QVERIFY(test::waitUntil([&] { return !env.speech.spoken.empty(); }));
            QVERIFY(env.speech.spoken.back().text.startsWith(
                u"شلونك دكتور أحمد، أهلاً وسهلاً بيك في عيادة النور."_s));

            child<QPushButton>(page.get(), u"voiceSave"_s)->click();
            QVERIFY(lastBarIs(MessageKind::success, u"تم حفظ اختيار الصوت العراقي ✓"_s));
            QCOMPARE(env.storage->getDesktopPreferredIraqiVoice(), std::optional<QString>(u"male"_s));
            // Compares with the count just before the click, so stops made earlier by the preview
            // or the save do not satisfy the check.
            const int stops = env.speech.stops;
            child<QPushButton>(page.get(), u"voiceStop"_s)->click();
            QVERIFY(env.speech.stops > stops);
        }
        // Puts the service back on the other voice after the first page has closed. If it is male
        // again below, the new page must have read that from the stored preference.
        env.tts->setVoice(IraqiVoice::ranaFemale);
        auto again = env.screen();
        QCOMPARE(child<QComboBox>(again.get(), u"voiceChoice"_s)->currentIndex(), 1);
        QCOMPARE(env.tts->voice(), IraqiVoice::basselMale);
    }

    // A template made and assigned to laboratory referrals on this page is the one a laboratory
    // sheet prints with, through the printing service to a real queue.
    void theAssignedWatermarkReachesThePrint() {
        const QString server = fixtureCupsServer();
        QVERIFY2(!server.isEmpty(), "the cups fixture did not record its socket");
        // libcups reads its server from this variable, so it is set before the first queue query
        // and before the printing platform is created.
        qputenv("CUPS_SERVER", server.toUtf8());
        Env env;
        auto page = env.screen();
        page->newTemplate();
        child<QLineEdit>(page.get(), u"templateName"_s)->insert(u"مختبر"_s);
        auto *watermark = child<QLineEdit>(page.get(), u"templateWatermark"_s);
        watermark->clear();
        QTest::keyClicks(watermark, u"LABSEAL"_s);
        // Without a clinic logo the built-in one would be the watermark: the text is wanted here.
        child<QCheckBox>(page.get(), u"templateShowLogo"_s)->setChecked(false);
        page->saveTemplate();
        QVERIFY(lastBarIs(MessageKind::success, u"تم حفظ القالب ✓"_s));
        auto *lab = child<QComboBox>(page.get(), u"templateAssignment1"_s);
        // The list holds the built-in template and the one just saved, so index 1 is the new one.
        QCOMPARE(lab->count(), 2);
        lab->setCurrentIndex(1);
        emit lab->activated(1);
        page->saveAssignments();
        QVERIFY(lastBarIs(MessageKind::success, u"تم حفظ ربط القوالب ✓"_s));

        QtPrintingPlatform printing;
        // Read from the store as the printing code would, not from the page's widgets. The
        // prescription check below shows that assigning one kind leaves the others on the default.
        const PrintTemplateModel assigned = env.templates().templateFor(DesktopPrintAssignment::lab);
        QCOMPARE(assigned.watermarkText, u"LABSEAL"_s);
        QCOMPARE(env.templates().templateFor(DesktopPrintAssignment::prescription).id, u"default"_s);
        const DesktopClinicProfile profile = env.profiles().load(doctorUser());
        // Returns a function that builds the sheet, with the profile and template captured by
        // value. The print job and the direct rendering thus use the same content and differ only
        // in the route they take.
        const auto sheet = [profile](PrintTemplateModel tmpl) {
            return [profile, tmpl] {
                return prepareVelmoraSheet(
                    labReferralSheet(profile, u"CBC"_s, u"دم"_s, u"حسين"_s, tmpl, _fallbackUser()));
            };
        };
        // Job ids grow, so an id above this one after printing belongs to a job created in
        // between.
        const int before = newestJobId();
        const PrintReport report = printSheet(&printing, u"VelmoraPDF"_s, u"تحويل-مختبر"_s, sheet(assigned));
        QVERIFY2(report.status == PrintStatus::sent, qPrintable(report.error));
        const int id = newestJobId();
        QVERIFY(id > before);
        const QByteArray printed = printedPdf(id);
        QVERIFY2(!printed.isEmpty(), "cups-pdf wrote no file");

        // The printed page carries no text layer (the glyphs arrive as outlines): it is compared with
        // the same sheet built directly, with the assigned template and with it less its watermark.
        // The watermark is drawn at 5% opacity, so the comparison is fine-grained (measured: 5600 pixels
        // off against the assigned template, 11200 against it without its watermark).
        const auto direct = [&](const PrintTemplateModel &tmpl) {
            const auto out = test::await(renderSheetPdf(sheet(tmpl)(), defaultSheetPageFormat()));
            return out.ok() ? *out.value : QByteArray();
        };
        const QByteArray withAssigned = direct(assigned);
        // The directly built PDF does have a text layer, so this proves that the reference sheet
        // carries the watermark before it is used for comparison.
        QVERIFY(test::sheetText(withAssigned).contains(u"LABSEAL"_s));
        const QImage paper = test::sheetRaster(printed);
        // The print route shifts and smooths the page a little, so even the matching sheet
        // differs; this count is the baseline. The tolerance has to stay below the watermark's
        // contrast: black at 5% on white is about 242, 13 away from 255, so 8 still sees it.
        const int same = differingPixels(paper, test::sheetRaster(withAssigned), 8);
        PrintTemplateModel unmarked = assigned;
        unmarked.watermarkText = u"—"_s;
        const int other = differingPixels(paper, test::sheetRaster(direct(unmarked)), 8);
        qInfo() << "pixels off: assigned template" << same << "the same without its watermark" << other;
        // Tests the gap between the counts, not either one alone, so rendering noise common to
        // both cancels out. With the measured values, 11200 - 5600 = 5600, well above 2000.
        // Without the watermark on paper, the unmarked sheet would match at least as well and the
        // gap would vanish.
        QVERIFY2(other - same > 2000, qPrintable(u"%1 vs %2"_s.arg(same).arg(other)));
    }
};

QTEST_MAIN(TstProgramSettingsScreen)
#include "tst_program_settings_screen.moc"
