// The program settings rules without widgets, on a real settings file: first use, saving a template,
// the delete refusal, the assignments, clear-all keeping the profile, logo copies made twice in a
// row, a settings file that cannot be written, the voice stored and restored, the laboratories.
#include "core/network/server_call_failure.h"
#include "core/services/arabic_tts_service.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_program_settings.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "support/recording_platform.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Both types travel through QVariant as test columns, the optional strings for expected errors and
// stored values, the voice for the one expected on opening.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(velmora::IraqiVoice)

namespace {

// The id 7 comes back in the file name of the clinic logo, clinic_logo_7.png, and the user as a
// whole is the source of the profile on first use.
UserModel doctorUser() {
    UserModel u;
    u.id = 7;
    u.name = u"سارة"_s;
    u.phone = u"07700000000"_s;
    u.role = u"doctor"_s;
    u.doctor = DoctorInfo{3, u"عيادة النور"_s};
    return u;
}

// A file that cannot be opened reads as empty, so comparing it with expected bytes fails in the
// ordinary way.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when all bytes were accepted. Writing an empty array also succeeds, as 0 == 0, and leaves
// an empty file; the test with the unwritable settings uses that.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The settings services on one settings file, with a recording speech engine.
struct Env {
    // Members are destroyed in reverse order, so the folder goes last, after the services that use
    // files in it. For the same reason storage stands before the two stores built on it, and
    // speech before the tts service that is given its address.
    QTemporaryDir dir;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<PrintTemplateStore> templates;
    std::unique_ptr<DesktopClinicProfileStore> profiles;
    test::RecordingSpeech speech;
    std::unique_ptr<ArabicTtsService> tts;

    // Without an argument the settings file lies in the temporary folder, so every test starts
    // with no stored settings. A test passes its own path to get a file that cannot be written.
    explicit Env(QString settingsPath = {}) {
        if (settingsPath.isEmpty())
            settingsPath = dir.filePath(u"settings.ini"_s);
        storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(), settingsPath);
        // Blocks until the asynchronous start of the storage is finished; the stores created next
        // are built on a storage that is ready.
        QCoro::waitFor(storage->init());
        templates = std::make_unique<PrintTemplateStore>(*storage);
        profiles = std::make_unique<DesktopClinicProfileStore>(*storage);
        // Of the three platform pointers just the speech one is set, so whatever the service says
        // ends up in the recording, where tests can read it.
        tts =
            std::make_unique<ArabicTtsService>(AzureSpeechSettings{}, TtsPlatform{nullptr, &speech, nullptr});
        tts->setCacheFolder(dir.filePath(u"tts"_s));
    }
    // Runs before any member is destroyed, so events still queued are delivered while the services
    // exist.
    ~Env() { QCoreApplication::processEvents(); }
    // Makes a new settings object over the same services and opens it. A second call therefore
    // shows what a later opening reads from storage, without anything the first object kept in
    // memory. Tests declare the result after Env, so it is destroyed before the services.
    std::unique_ptr<DesktopProgramSettings> opened() {
        auto s = std::make_unique<DesktopProgramSettings>(doctorUser(), *storage, *templates, *profiles, *tts,
                                                          dir.filePath(u"support"_s));
        s->open();
        return s;
    }
    // Has to name the same folder that opened() passes in. An empty name gives the folder itself,
    // which the upload test uses to list its files.
    QString supportFile(const QString &name) const { return dir.filePath(u"support/"_s + name); }
};

// Awaits a task that has to succeed and returns its result. It stops the whole run on failure,
// because the QVERIFY macros return without a value and cannot be used in a function that must
// return one.
template <class T> T value(QCoro::Task<T> task) {
    auto out = test::await(std::move(task));
    if (!out.ok())
        qFatal("task failed");
    return *out.value;
}

// awaitVoid hands back the exception of a failed task, so a null pointer means success.
void done(QCoro::Task<void> task) {
    QVERIFY(!test::awaitVoid(std::move(task)));
}

// Starts from the built-in default, so the fields not given here hold real default values when the
// template is stored and loaded again.
PrintTemplateModel tpl(const QString &id, const QString &name, const QString &watermark) {
    PrintTemplateModel t = PrintTemplateModel::builtInDefault();
    t.id = id;
    t.name = name;
    t.watermarkText = watermark;
    return t;
}

} // namespace

// Every test builds its own Env with its own folder, so no settings carry over and the tests may
// run in any order. Within a test the usual course is to seed the storage, open the settings, act
// on them, and then compare both the object and what was stored.
class TstProgramSettings : public QObject {
    Q_OBJECT
  private slots:
    void firstUseEditsTheBuiltInDefaultAsAnExistingTemplate() {
        Env env;
        auto s = env.opened();
        QCOMPARE(s->templates(), QList<PrintTemplateModel>{PrintTemplateModel::builtInDefault()});
        // Being an existing template matters for the save below: it replaces the entry with id
        // "default" and leaves one template, where a new one would be added under an id made from
        // the clock value.
        QVERIFY(!s->isNew());
        QCOMPARE(s->editingTemplate()->id, u"default"_s);
        QCOMPARE(s->editor().name, u"افتراضي"_s);
        QCOMPARE(s->previewKind(), u"وصفة طبية"_s);
        QCOMPARE(s->samplePatient(), u"محمد أحمد"_s);
        for (const QString &id : s->assignments())
            QCOMPARE(id, u"default"_s);
        QCOMPARE(s->profile(), DesktopClinicProfile::fromUser(doctorUser()));
        QCOMPARE(s->labs().size(), 2);
        QCOMPARE(s->labs()[0].name, u"مختبر النور"_s);
        QCOMPARE(s->labs()[1].name, u"مختبر الأمل"_s);

        // The result is the error text, so an empty optional means that the template was saved.
        QCOMPARE(value(s->saveCurrentTemplate(1700000000000)), std::optional<QString>());
        const QList<PrintTemplateModel> stored = env.templates->loadTemplates();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].id, u"default"_s);
        QVERIFY(env.storage->getDesktopPrintTemplatesJson().has_value());
    }

    // The editor as typed → what "حفظ القالب" stores (or its refusal).
    void saveTemplate_data() {
        // The columns fall into what is typed, the expected refusal, and the expected stored
        // template with the length of the list afterwards.
        QTest::addColumn<bool>("asNew");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("watermark");
        QTest::addColumn<QString>("header");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<QString>("storedWatermark");
        QTest::addColumn<std::optional<QString>>("storedHeader");
        QTest::addColumn<int>("count");
        const auto none = std::optional<QString>();
        QTest::newRow("blank name refused")
            << true << u"   "_s << u"x"_s << u""_s << std::optional<QString>(u"أدخل اسم القالب"_s) << u""_s
            << u""_s << none << 1;
        // The id is the passed time written as text. Name, watermark and header line lose their
        // outer spaces, and the count is 2 because the default template stays in the list beside
        // the new one.
        QTest::newRow("new, trimmed, clock id")
            << true << u"  مختبري "_s << u" ع "_s << u" سطر "_s << none << u"1700000000123"_s << u"ع"_s
            << std::optional<QString>(u"سطر"_s) << 2;
        // The two blank fields end differently: an empty watermark becomes a dash, which means no
        // watermark, while a header line of spaces is stored as absent.
        QTest::newRow("empty watermark stored as dash") << true << u"بلا علامة"_s << u""_s << u"  "_s << none
                                                        << u"1700000000123"_s << u"—"_s << none << 2;
        // The id "default" is kept and the time passed to the save has no effect on it, so the
        // list still has one entry.
        QTest::newRow("existing replaced in place")
            << false << u"معدل"_s << u"م"_s << u""_s << none << u"default"_s << u"م"_s << none << 1;
    }
    void saveTemplate() {
        QFETCH(bool, asNew);
        QFETCH(QString, name);
        QFETCH(QString, watermark);
        QFETCH(QString, header);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, storedId);
        QFETCH(QString, storedWatermark);
        QFETCH(std::optional<QString>, storedHeader);
        QFETCH(int, count);
        Env env;
        auto s = env.opened();
        if (asNew)
            s->newTemplate();
        s->editor().name = name;
        s->editor().watermark = watermark;
        s->editor().headerLine = header;
        QCOMPARE(value(s->saveCurrentTemplate(1700000000123)), error);
        // A refusal leaves the storage untouched and the editor in its new-template state. The
        // row's stored values have no meaning then, so the test ends here.
        if (error) {
            QVERIFY(!env.storage->getDesktopPrintTemplatesJson().has_value()); // nothing written
            QVERIFY(s->isNew());
            return;
        }
        const QList<PrintTemplateModel> stored = env.templates->loadTemplates();
        QCOMPARE(stored.size(), count);
        // New templates are appended, so the saved one is last; in the replacing row it is the
        // single entry and therefore last as well.
        QCOMPARE(stored.last().id, storedId);
        QCOMPARE(stored.last().name, name.trimmed());
        QCOMPARE(stored.last().watermarkText, storedWatermark);
        QCOMPARE(stored.last().headerLine, storedHeader);
        // After the save the editor works on the stored template under its new id, so the state is
        // the same as if an existing template had been opened.
        QVERIFY(!s->isNew());
        QCOMPARE(s->editingTemplate()->id, storedId);
        QCOMPARE(s->templates(), stored);
    }

    void previewTemplateFollowsTheEditor() {
        Env env;
        auto s = env.opened();
        s->newTemplate();
        QCOMPARE(s->editor().watermark, u"وصفة طبية"_s);
        // The fields are given in the order name, watermark, header line, footer, logo switch;
        // everything is blank or off except the footer.
        s->editor() = DesktopTemplateEditor{u""_s, u""_s, u""_s, u"فوتر "_s, false};
        const PrintTemplateModel t = s->previewTemplate();
        QCOMPARE(t.id, u"preview"_s);
        QCOMPARE(t.name, u"معاينة"_s);
        QCOMPARE(t.watermarkText, u"—"_s);
        QVERIFY(!t.watermarkOn()); // no watermark drawn
        // The preview keeps the footer as typed, including the space at its end, while a blank
        // name is replaced by a fixed one and a blank header line becomes absent.
        QCOMPARE(t.footerNote, u"فوتر "_s);
        QVERIFY(!t.showLogo);
        QVERIFY(!t.headerLine);
    }

    void deleteIsRefusedForTheLastTemplate() {
        Env env;
        auto s = env.opened();
        // The refusal is returned as the text to show; an empty optional means that deleting is
        // allowed, as in the next test with two templates.
        QCOMPARE(s->deleteRefusal(), std::optional<QString>(u"يجب الإبقاء على قالب واحد على الأقل"_s));
        // Even when asked directly, the only template stays.
        done(s->deleteTemplate(u"default"_s));
        QCOMPARE(s->templates().size(), 1);
        QCOMPARE(DesktopProgramSettings::deleteQuestion(s->templates()[0]), u"حذف القالب «افتراضي»؟"_s);
    }

    void deletingTheEditedTemplateLeavesItsAssignmentStored() {
        Env env;
        // Templates and assignment are stored before opened(), because opening is what reads them.
        done(env.templates->saveTemplates({tpl(u"a"_s, u"أ"_s, u"A"_s), tpl(u"b"_s, u"ب"_s, u"B"_s)}));
        done(env.storage->setDesktopPrintAssignLab(u"b"_s));
        auto s = env.opened();
        // Positions in the assignments are fixed: 0 prescription, 1 laboratory, 2 imaging, 3
        // ultrasound.
        QCOMPARE(s->assignments()[1], u"b"_s);
        s->loadTemplateToEditor(s->templates()[1], false);
        QVERIFY(!s->deleteRefusal());
        done(s->deleteTemplate(u"b"_s));
        QCOMPARE(env.templates->loadTemplates().size(), 1);
        QCOMPARE(s->editingTemplate()->id, u"a"_s); // the first remaining one
        // The stored id now points to a template that no longer exists. That is allowed because
        // readers handle it: both the settings and templateFor() fall back to the first template,
        // so "b" resolves to "a".
        QCOMPARE(env.storage->getDesktopPrintAssignLab(), std::optional<QString>(u"b"_s));
        QCOMPARE(s->assignments()[1], u"a"_s); // the dropdown shows the first template
        QCOMPARE(env.templates->templateFor(DesktopPrintAssignment::lab).id, u"a"_s);
    }

    void assignmentsAreStoredAndAnEmptyOneRemovesItsKey() {
        Env env;
        done(env.templates->saveTemplates({tpl(u"a"_s, u"أ"_s, u"A"_s), tpl(u"b"_s, u"ب"_s, u"B"_s)}));
        // Ultrasound gets a value first, so that its missing key at the end proves a removal and
        // not merely that nothing was written.
        done(env.storage->setDesktopPrintAssignUltrasound(u"a"_s));
        auto s = env.opened();
        s->setAssignment(0, u"b"_s);
        s->setAssignment(1, u"a"_s);
        s->setAssignment(2, u"b"_s);
        s->setAssignment(3, QString());
        done(s->saveAssignments());
        // The following QSettings object reads the file itself, so pending changes have to be on
        // disk first.
        QVERIFY(env.storage->flush());
        QSettings disk(env.dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
        QCOMPARE(disk.value(u"desktop_print_assign_rx"_s).toString(), u"b"_s);
        QCOMPARE(disk.value(u"desktop_print_assign_lab"_s).toString(), u"a"_s);
        QCOMPARE(disk.value(u"desktop_print_assign_imaging"_s).toString(), u"b"_s);
        QVERIFY(!disk.contains(u"desktop_print_assign_ultrasound"_s));
        QCOMPARE(env.templates->templateFor(DesktopPrintAssignment::prescription).watermarkText, u"B"_s);
    }

    void clearAllKeepsTheClinicProfile() {
        Env env;
        auto s = env.opened();
        s->profile().clinicName = u"عيادة الشفاء"_s;
        s->profile().bookingNumber = u"0780"_s;
        done(s->saveProfile());
        s->newTemplate();
        s->editor().name = u"خاص"_s;
        // With 42 as the time the new template gets the id "42", which the assignment below refers
        // to. Clearing then has both a template and an assignment to remove.
        QVERIFY(!value(s->saveCurrentTemplate(42)));
        s->setAssignment(0, u"42"_s);
        done(s->saveAssignments());

        done(s->clearAllLocalPrintData());
        QCOMPARE(s->templates(), QList<PrintTemplateModel>{PrintTemplateModel::builtInDefault()});
        QCOMPARE(s->editingTemplate()->id, u"default"_s);
        QVERIFY(!s->isNew());
        // Both keys are removed, not overwritten with defaults, so the storage is back in the
        // state of a first use as far as printing goes.
        QVERIFY(!env.storage->getDesktopPrintTemplatesJson());
        QVERIFY(!env.storage->getDesktopPrintAssignRx());
        // Loaded again from the store, so the kept values are shown to be in storage and not just
        // in the open settings object.
        const DesktopClinicProfile kept = env.profiles->load(doctorUser());
        QCOMPARE(kept.clinicName, u"عيادة الشفاء"_s);
        QCOMPARE(kept.bookingNumber, u"0780"_s);
        QCOMPARE(s->profile(), kept);
        QVERIFY(DesktopProgramSettings::clearAllQuestion().endsWith(u"»."_s + u"\n\n"_s + u"هل تتابع؟"_s));
    }

    // Each upload copies onto the same fixed name: the second must replace the first, and picking
    // the copy itself must leave it whole.
    void logoUploadsInARow_data() {
        QTest::addColumn<bool>("lab");
        QTest::newRow("clinic logo") << false;
        QTest::newRow("laboratory logo") << true;
    }
    void logoUploadsInARow() {
        QFETCH(bool, lab);
        Env env;
        auto s = env.opened();
        // Index 1 is what the laboratory's file is named after, lab_logo_1.png, whereas the
        // clinic's file is named after the user's id.
        s->selectLab(1);
        const QString first = env.dir.filePath(u"first.png"_s);
        const QString second = env.dir.filePath(u"second.png"_s);
        // The bytes are no real pictures: adopting a logo copies the file and does not need to
        // decode it. The two texts differ so that each copy can be told from the other.
        QVERIFY(writeFile(first, QByteArray("first image")));
        QVERIFY(writeFile(second, QByteArray("the second image")));
        const auto adopt = [&](const QString &path) {
            return lab ? s->adoptLabLogo(path) : s->adoptClinicLogo(path);
        };
        const auto logo = [&] { return lab ? s->labs()[1].logoPath : s->profile().logoPath; };
        const QString target = env.supportFile(lab ? u"lab_logo_1.png"_s : u"clinic_logo_7.png"_s);

        QCOMPARE(adopt(first), std::optional<QString>());
        QCOMPARE(logo(), std::optional<QString>(target));
        QCOMPARE(readAll(target), QByteArray("first image"));
        QCOMPARE(adopt(second), std::optional<QString>());
        QCOMPARE(readAll(target), QByteArray("the second image"));
        // Source and target are the same file here. Removing the target before copying would
        // destroy the source, so the contents are compared again afterwards.
        QCOMPARE(adopt(target), std::optional<QString>());
        QCOMPARE(readAll(target), QByteArray("the second image"));
        QCOMPARE(QDir(env.supportFile({})).entryList(QDir::Files).size(), 1); // no temporary left

        // A source that does not exist gives an error text and changes nothing: the path set by
        // the earlier upload is still in place.
        const std::optional<QString> error = adopt(env.dir.filePath(u"gone.png"_s));
        QVERIFY(error);
        const QString prefix = lab ? u"تعذّر حفظ شعار المختبر: "_s : u"تعذّر حفظ الشعار: "_s;
        QVERIFY2(error->startsWith(prefix), qPrintable(*error));
        QVERIFY(error->size() > prefix.size() + 3);       // the reason follows
        QCOMPARE(logo(), std::optional<QString>(target)); // the previous logo stays
        // Uploading a clinic logo changes the profile in memory; it reaches the storage through
        // saveProfile, which this test does not call.
        if (!lab) {
            QVERIFY(env.storage->getDesktopClinicProfileJson() == std::nullopt); // not saved by the upload
            s->removeLogo();
            QVERIFY(!s->profile().logoPath);
        }
    }

    void anUnwritableSettingsFileFailsTheSave() {
        QTemporaryDir holder;
        // A plain file stands where the settings file would need a folder, so the path below it
        // cannot be created on any platform, whatever rights the user has.
        const QString blocker = holder.filePath(u"blocked"_s);
        QVERIFY(writeFile(blocker, {}));
        Env env(blocker + u"/s.ini"_s); // below a plain file: nothing can be written
        auto s = env.opened();
        s->profile().clinicName = u"ع"_s;
        // Has to be announced before the call that logs it. Each announcement covers a single
        // message and fails the test if it does not come, so it is repeated before the second
        // save.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"writing the preferences to .* failed"_s));
        const std::exception_ptr error = test::awaitVoid(s->saveProfile());
        // The failure must arrive as an AppException with a message that can be shown, not just as
        // any exception.
        const std::optional<AppException> app = test::errorAs<AppException>(error);
        QVERIFY(app);
        QVERIFY(!app->message().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"writing the preferences to .* failed"_s));
        QVERIFY(test::errorAs<AppException>(test::awaitVoid(s->saveAssignments())));
    }

    void voiceIsStoredAndRestored_data() {
        // Pairs the stored text with the voice expected on opening. The male voice is recognised
        // by its short word and by its full name; with nothing stored the female voice is used.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<IraqiVoice>("opened");
        QTest::newRow("nothing") << std::optional<QString>() << IraqiVoice::ranaFemale;
        QTest::newRow("male") << std::optional<QString>(u"male"_s) << IraqiVoice::basselMale;
        QTest::newRow("Bassel's name")
            << std::optional<QString>(u"ar-IQ-BasselNeural"_s) << IraqiVoice::basselMale;
        QTest::newRow("female") << std::optional<QString>(u"female"_s) << IraqiVoice::ranaFemale;
    }
    void voiceIsStoredAndRestored() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(IraqiVoice, opened);
        Env env;
        if (stored)
            done(env.storage->setDesktopPreferredIraqiVoice(*stored));
        // The service is first set to the opposite voice, so finding the expected one afterwards
        // proves that opening applied it.
        env.tts->setVoice(opened == IraqiVoice::ranaFemale ? IraqiVoice::basselMale : IraqiVoice::ranaFemale);
        auto s = env.opened();
        QCOMPARE(s->voice(), opened);
        QCOMPARE(env.tts->voice(), opened);
        QCOMPARE(env.storage->getDesktopPreferredIraqiVoice(), stored); // opening stores nothing

        // Chosen, not saved: the service speaks with it, the next opening reads the stored one.
        const IraqiVoice other =
            opened == IraqiVoice::ranaFemale ? IraqiVoice::basselMale : IraqiVoice::ranaFemale;
        s->chooseVoice(other);
        QCOMPARE(env.tts->voice(), other);
        // This second opening also puts the service back to the stored voice, which is why the
        // voice is chosen once more before it is saved.
        QCOMPARE(env.opened()->voice(), opened);

        s->chooseVoice(other);
        done(s->saveVoice());
        // Saving writes the short word, male or female, even in the row where the full voice name
        // had been stored before.
        QCOMPARE(env.storage->getDesktopPreferredIraqiVoice(),
                 std::optional<QString>(other == IraqiVoice::basselMale ? u"male"_s : u"female"_s));
        // The next storage reads the same file, so the change has to be on disk before it starts.
        QVERIFY(env.storage->flush());
        // A restart: a new storage on the same file.
        StorageService restarted(std::make_unique<MemorySecureStore>(), env.dir.filePath(u"settings.ini"_s));
        QCoro::waitFor(restarted.init());
        PrintTemplateStore templates(restarted);
        DesktopClinicProfileStore profiles(restarted);
        ArabicTtsService tts(AzureSpeechSettings{}, TtsPlatform{nullptr, &env.speech, nullptr});
        DesktopProgramSettings again(doctorUser(), restarted, templates, profiles, tts);
        again.open();
        QCOMPARE(again.voice(), other);
        QCOMPARE(tts.voice(), other);
    }

    void voicePreviewGreetsThePrintNameOrAhmad() {
        Env env;
        auto s = env.opened();
        // A name of spaces counts as missing and the greeting uses أحمد instead. The names are
        // taken from the profile as edited, without saving it first, and are read again at each
        // preview.
        s->profile().doctorDisplayName = u"  "_s;
        s->profile().clinicName = u"النور"_s;
        QVERIFY(value(s->previewVoice()));
        QCOMPARE(env.speech.spoken.size(), size_t(1));
        QCOMPARE(env.speech.spoken[0].text,
                 u"شلونك دكتور أحمد، أهلاً وسهلاً بيك في النور. بالتوفيق إن شاء الله."_s);
        s->profile().doctorDisplayName = u"سامر"_s;
        QVERIFY(value(s->previewVoice()));
        QVERIFY(env.speech.spoken.back().text.startsWith(u"شلونك دكتور سامر، "_s));
        // The comparison is relative because the previews may already have stopped the engine;
        // just the further stop caused by stopVoice matters.
        const int stopsBefore = env.speech.stops;
        s->stopVoice();
        QVERIFY(env.speech.stops > stopsBefore);
    }

    void laboratories() {
        Env env;
        auto s = env.opened();
        // Adding also selects the new entry: the list grows from 2 to 3 and the selection moves to
        // index 2, which the edit below then changes.
        s->addLab();
        QCOMPARE(s->labs().size(), 3);
        QCOMPARE(s->selectedLab(), 2);
        QCOMPARE(s->labs()[2], (DesktopLabEntry{u"مختبر جديد"_s, {}, std::nullopt, {}}));
        s->editSelectedLab(u"مختبر بغداد"_s, u"0790"_s, u"صباحاً"_s);
        QCOMPARE(s->labs()[2].name, u"مختبر بغداد"_s);
        QVERIFY(s->removeLab(2)); // the selection pointed past the end: it moves to the last
        QCOMPARE(s->selectedLab(), 1);
        // With two entries left and index 1 selected, removing index 0 leaves one entry, so the
        // selection has to become 0.
        QVERIFY(s->removeLab(0));
        QCOMPARE(s->selectedLab(), 0);
        // The refusal is reported by returning false, and the list is left as it is.
        QVERIFY(!s->removeLab(0)); // the last one stays
        QCOMPARE(s->labs().size(), 1);
        // Nothing of the list is stored.
        QCOMPARE(env.opened()->labs().size(), 2);
    }
};

// Starts a QCoreApplication without any GUI, which is enough because these rules use no widgets;
// the test therefore needs no display.
QTEST_GUILESS_MAIN(TstProgramSettings)
#include "tst_program_settings.moc"
