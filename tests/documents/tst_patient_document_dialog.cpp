// The patient document dialog opened from the patients page against the clinic server simulator:
// the in_exam patient's file, a card, the template picker, the save (prescription linked, entry done;
// a referral referred with nothing posted), the history shown once the dialog has closed, offline,
// the same content twice, a failed history write and its retry, and a saved record opened again.
// Offscreen.
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/screens/patients/desktop_patient_detail_panel.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/patient_document_dialog.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"
#include "patients/patients_test_env.h"
#include "patients/patients_ui_helpers.h"
#include "support/devserver_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Waits for the condition, then runs one more round of events whether it held or timed out, so
// work queued by the last change is handled before the caller looks at the widgets. The result is
// that of the wait, not of a second check.
bool settled(const std::function<bool()> &condition, int timeoutMs = 10000) {
    const bool ok = test::waitUntil(condition, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}

// The document dialog shown over `window` (a closed one may still wait for its deletion).
DesktopPatientDocumentDialog *shownDialog(QWidget *window) {
    DesktopPatientDocumentDialog *shown = nullptr;
    settled([&] {
        // Hidden dialogs are skipped because a closed one can still be a child of the window;
        // without this, reopening a record could return the old dialog. On a timeout the result
        // stays null, which callers check.
        for (auto *d : window->findChildren<DesktopPatientDocumentDialog *>())
            if (d->isVisible())
                shown = d;
        return shown != nullptr;
    });
    return shown;
}

// One complete run of the patients page: a reset simulator, a signed-in environment and a window
// holding the screen. The helpers drive it as a user would and read the outcome from the
// simulator's state and log. The order of use is openInExamPatient, openDocument, save, close,
// then reopenFromArchive. The members are declared in dependency order, so that the window goes
// before the environment and the environment before the server.
struct Page {
    test::DevServer server;
    std::unique_ptr<test::PatientsEnv> env;
    std::unique_ptr<QWidget> window;
    // The bar and the screen are children of the window, which deletes them; these pointers are
    // dead once the window is reset.
    FloatingMessageBar *bar = nullptr;
    DesktopPatientsScreen *screen = nullptr;
    // Both ids stay 0 when the simulator has no entry in_exam.
    std::int64_t queueId = 0;
    std::int64_t patientId = 0;
    QString patientName;

    // `beforeScreen`: changes to the registry before the page is made.
    explicit Page(std::function<void(ServiceLocator &)> beforeScreen = {}) {
        // The reset comes before the login and before the queue is read, so nothing an earlier
        // slot saved or finished carries over.
        server.reset();
        const QString token = server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                QString::fromLatin1(test::DevServer::doctorPassword));
        env = std::make_unique<test::PatientsEnv>(server.apiBase());
        env->signIn(token);
        ServiceLocator &r = sl();
        r.registerInstance(std::make_unique<DoctorDesktopPrescriptionsRepository>(*env->api));
        r.registerInstance(std::make_unique<PrintTemplateStore>(*env->storage));
        r.registerInstance(std::make_unique<DesktopClinicProfileStore>(*env->storage));
        // Runs after the default registrations, so it can put another instance in their place, and
        // before the screen is created, so the page works with the replacement from the start.
        if (beforeScreen)
            beforeScreen(r);
        // The dialog hook and the last message are shared by the whole process. Clearing them
        // keeps one slot's queued answers and messages out of the next; with the hook enabled,
        // pickers are answered from the queued presses.
        Dialogs::resetTestHook();
        Dialogs::testHook().enabled = true;
        MessageBar::clearLastShown();

        const Json state = server.state();
        for (const Json &q : jsonAt(state, "queue")) {
            // The loop does not stop at a match, so with several entries in_exam the last one is
            // taken.
            if (jsonText(q, "status") == u"in_exam"_s) {
                queueId = _jsonInt(jsonAt(q, "id"));
                patientId = _jsonInt(jsonAt(q, "patient_id"));
            }
        }
        window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        screen = new DesktopPatientsScreen(test::doctorUser(), window.get());
        screen->resize(1400, 900);
        bar = new FloatingMessageBar(window.get());
        window->show();
        // From here on posts() counts what the page sends, without the requests made during setup.
        server.clearLog();
    }
    // The window goes first, taking the screen and any open dialog with it while the services they
    // use still exist. The events left over are then handled before the environment and the server
    // are destroyed as members.
    ~Page() {
        Dialogs::resetTestHook();
        window.reset();
        QCoreApplication::processEvents();
    }

    bool openInExamPatient() {
        if (!settled([&] { return !screen->isListLoading(); }))
            return false;
        const auto &rows = screen->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].id == patientId) {
                patientName = rows[i].name;
                screen->openRow(i);
                // An idle loading flag alone would also be true after a failed load, so the detail
                // must be present as well.
                return settled([&] { return !screen->isDetailLoading() && screen->detail().has_value(); });
            }
        }
        return false;
    }
    // The patient left today's active list once its entry was done or referred: open it from the
    // archive.
    bool reopenFromArchive() {
        // A selection that is still set means the patient did not leave the active list, so the
        // helper fails here rather than hide it by opening the archive.
        if (screen->selectedPatientId())
            return false; // the dropped selection
        screen->selectScope(DesktopPatientsScreen::kScopeArchive);
        // The scope is checked together with the loading flag, so that rows are read once the
        // archive is the current list and has finished loading.
        if (!settled([&] {
                return !screen->isListLoading() && screen->scope() == DesktopPatientsScreen::kScopeArchive;
            }))
            return false;
        const auto &rows = screen->rows();
        for (int i = 0; i < rows.size(); ++i) {
            // Rows with a pending outbox id are passed over, so the one opened is not a row still
            // waiting in the outbox.
            if (rows[i].id == patientId && !rows[i].pendingOutboxId) {
                screen->openRow(i);
                return settled([&] { return !screen->isDetailLoading() && screen->detail().has_value(); });
            }
        }
        return false;
    }
    // A card of the detail side, the picker answered with its first template; the dialog shown.
    DesktopPatientDocumentDialog *openDocument(PatientDocKind kind) {
        // The answer is queued before the click because the picker asks for it while the click is
        // being handled or soon after; 0 is the index of the first template.
        Dialogs::testHook().presses.push_back(0);
        const auto cards = screen->detailPanel()->documentCards();
        if (cards.size() != 4)
            return nullptr;
        // The kind's numeric value is the index of its card, so the order of the enum and the
        // order of the cards have to stay the same.
        cards[int(kind)]->click();
        return shownDialog(window.get());
    }
    bool save(DesktopPatientDocumentDialog *dialog) {
        // The spy exists before the click because a save can finish within it, as a refusal of
        // repeated content may. wait() sees just later signals, so the count is looked at first;
        // otherwise a finished save would be waited for until the timeout.
        QSignalSpy done(dialog, &DesktopPatientDocumentDialog::saveFinished);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        return done.count() > 0 || done.wait(15000);
    }
    bool close(DesktopPatientDocumentDialog *dialog) {
        // Unlike save(), this relies on the signal arriving after the click has returned, once
        // control is back in the event loop.
        QSignalSpy reloaded(screen, &DesktopPatientsScreen::documentDialogClosed);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        return reloaded.wait(15000);
    }
    QString queueStatus() {
        // The state is fetched anew on each call, so the status is the server's, not what the page
        // believes; an entry that is gone gives an empty text.
        const Json state = server.state();
        for (const Json &q : jsonAt(state, "queue"))
            if (_jsonInt(jsonAt(q, "id")) == queueId)
                return jsonText(q, "status");
        return {};
    }
    std::vector<Json> prescriptionsOf(std::int64_t id) {
        std::vector<Json> out;
        const Json state = server.state();
        for (const Json &p : jsonAt(state, "prescriptions"))
            if (_jsonInt(jsonAt(p, "patient_user_id")) == id)
                out.push_back(p);
        return out;
    }
    // Counts requests in the log, not stored prescriptions, so a repeated POST is noticed even if
    // the server stored nothing new.
    int posts() {
        int n = 0;
        for (const Json &entry : server.log())
            n += jsonText(entry, "method") == u"POST"_s &&
                 jsonText(entry, "path").endsWith(u"doctor/prescriptions"_s);
        return n;
    }
    QString lastMessage() { return MessageBar::lastShown() ? MessageBar::lastShown()->text : QString(); }
};

} // namespace

// The slots share no state: each builds its own Page, with its own reset simulator. Between them
// they cover the outcomes of a save: sent, refused as a repeat, referred, queued while offline,
// and half finished and then retried. Each compares the message the user sees with what the server
// or the outbox really holds.
class TstPatientDocumentDialog : public QObject {
    Q_OBJECT
  private slots:
    // Card, picker, phrases, save: the prescription is linked, the entry done, the same content is
    // refused, and the history shows after the dialog closed.
    void prescriptionFromThePatientsPage() {
        Page page;
        QVERIFY(page.queueId > 0);
        QVERIFY(page.openInExamPatient());
        QCOMPARE(page.screen->documentSetup().templates.size(), 1); // the built-in default
        QVERIFY(page.screen->history().isEmpty());
        // Checked as a difference later on, so prescriptions the patient already has in the seed
        // do not matter.
        const std::size_t before = page.prescriptionsOf(page.patientId).size();
        QStringList cards;
        for (const QPushButton *card : page.screen->detailPanel()->documentCards())
            cards << card->text();
        QCOMPARE(cards,
                 (QStringList{u"تشخيص\nوعلاج"_s, u"تحويل\nمختبر"_s, u"تحويل\nأشعة"_s, u"تحويل\nسونار"_s}));

        DesktopPatientDocumentDialog *dialog = page.openDocument(PatientDocKind::prescription);
        QVERIFY(dialog);
        const Dialogs::Request picker = Dialogs::testHook().requests.back();
        QCOMPARE(picker.kind, u"template"_s);
        QCOMPARE(picker.title, u"وصفة طبية"_s);
        QCOMPARE(picker.text, page.patientName);
        QCOMPARE(dialog->printTemplate().id, u"default"_s);
        QVERIFY(dialog->fieldText(PatientDocField::patientLine).startsWith(page.patientName + u" — "_s));
        QVERIFY(test::showsText(dialog, u"تشخيص وعلاج (وصفة)"_s));
        // A click outside would not close it; it is modal over the window.
        QVERIFY(dialog->isModal());

        QVERIFY(dialog->clickChip(u"التهاب حلق فيروسي"_s));
        // The second click on the same phrase must leave the diagnosis unchanged: a line already
        // in the field is not appended again.
        QVERIFY(dialog->clickChip(u"التهاب حلق فيروسي"_s));
        QCOMPARE(dialog->fieldText(PatientDocField::diagnosis), u"التهاب حلق فيروسي"_s);
        QVERIFY(dialog->clickChip(u"باراسيتامول 500 مج — كل 6–8 ساعات عند الحرارة أو الألم"_s));
        dialog->freeLine()->setPlainText(u"  راحة تامة  "_s);
        // Moves the free line into the kind's main field, here the medications: it is trimmed, put
        // on a line of its own after the phrase, and the input is cleared.
        dialog->_appendDraftToPrimary();
        QCOMPARE(dialog->fieldText(PatientDocField::medications),
                 u"باراسيتامول 500 مج — كل 6–8 ساعات عند الحرارة أو الألم\nراحة تامة"_s);
        QVERIFY(dialog->freeLine()->toPlainText().isEmpty());
        // The preview follows 280 ms after the last change.
        QVERIFY(dialog->redrawTimer().isActive());
        QVERIFY(settled([&] { return !dialog->redrawTimer().isActive(); }));
        QVERIFY(dialog->preview()->content().body.contains(u"التهاب حلق فيروسي"_s));

        QVERIFY(page.save(dialog));
        QCOMPARE(page.lastMessage(), u"تم حفظ التشخيص في السجل المحلي ✓\nتم حفظ الوصفة على الخادم ✓"_s);
        QCOMPARE(page.prescriptionsOf(page.patientId).size(), before + 1);
        // The entry's status is changed by the save itself, before the dialog is closed.
        QCOMPARE(page.queueStatus(), u"done"_s);

        // Nothing was edited since the first save, so this one ends with a message and sends no
        // request, which the POST count confirms.
        QVERIFY(page.save(dialog));
        QCOMPARE(page.lastMessage(), u"تم حفظ نفس المحتوى مسبقاً في السجل."_s);
        QCOMPARE(page.posts(), 1);

        QVERIFY(page.close(dialog));
        QVERIFY(page.reopenFromArchive());
        QCOMPARE(page.screen->history().size(), 1);
        QCOMPARE(page.screen->history()[0].docType, u"وصفة طبية"_s);
        QVERIFY(test::showsText(page.screen->detailPanel(), u"عدد السجلات: 1"_s));

        // The saved record opens its document again, filled, its content counted as saved.
        const auto reopen = page.screen->detailPanel()->historyRecordButtons();
        QCOMPARE(reopen.size(), 1);
        reopen[0]->click();
        DesktopPatientDocumentDialog *again = shownDialog(page.window.get());
        QVERIFY(again);
        QCOMPARE(again->kind(), PatientDocKind::prescription);
        QCOMPARE(again->fieldText(PatientDocField::diagnosis), u"التهاب حلق فيروسي"_s);
        // A dialog opened from a record starts with that record as its last saved content, so
        // saving it unchanged is refused just as in the first dialog.
        QVERIFY(page.save(again));
        QCOMPARE(page.lastMessage(), u"تم حفظ نفس المحتوى مسبقاً في السجل."_s);
        QVERIFY(page.close(again));
        QCOMPARE(page.posts(), 1);
    }

    // A referral refers the entry and posts nothing.
    void referralFromThePatientsPage() {
        Page page;
        QVERIFY(page.openInExamPatient());
        // All prescriptions are counted, not just this patient's, so one filed under a wrong
        // patient would be noticed too.
        const std::size_t prescriptions = page.server.state()["prescriptions"].size();
        DesktopPatientDocumentDialog *dialog = page.openDocument(PatientDocKind::lab);
        QVERIFY(dialog);
        // The first phrase goes to the examination and the second to the details; the examination
        // is what the history shows as context further down.
        QVERIFY(dialog->clickChip(u"CBC — تعداد دم كامل"_s));
        QVERIFY(dialog->clickChip(u"فقر دم — استبعاد نقص حديد"_s));
        QVERIFY(page.save(dialog));
        QCOMPARE(page.lastMessage(), u"تم حفظ التشخيص والعلاج في سجل المريض ✓"_s);
        QCOMPARE(page.queueStatus(), u"referred"_s);
        QCOMPARE(page.server.state()["prescriptions"].size(), prescriptions);
        QVERIFY(page.close(dialog));
        QVERIFY(page.reopenFromArchive());
        QCOMPARE(page.screen->history().size(), 1);
        QCOMPARE(page.screen->history()[0].docType, u"تحويل مختبر"_s);
        QCOMPARE(page.screen->history()[0].context, u"CBC — تعداد دم كامل"_s);
    }

    // Offline while the dialog is open: one write_prescription row, the note in the message.
    void offlineSave() {
        Page page;
        QVERIFY(page.openInExamPatient());
        DesktopPatientDocumentDialog *dialog = page.openDocument(PatientDocKind::prescription);
        QVERIFY(dialog);
        dialog->setFieldText(PatientDocField::diagnosis, u"صداع توتر"_s);
        // The connection is cut after the dialog is open, because loading the list and the
        // patient's details needs the server.
        page.env->setOnline(false);
        page.server.setHang(true); // the queue step gets no answer either
        // With the server hanging, a request ends by its timeout. Half a second keeps the failing
        // queue step well within the 15 seconds save() waits.
        page.env->api->setTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
        QVERIFY(page.save(dialog));
        page.server.setHang(false);
        // Three results in one message: the local record was written, the prescription was queued,
        // and the queue entry could not be updated. Failure of the last does not undo the first
        // two.
        QCOMPARE(page.lastMessage(), u"تم حفظ التشخيص في السجل المحلي ✓\n"_s +
                                         u"تم وضع الوصفة في طابور المزامنة (ستُرفع عند عودة الإنترنت)."_s +
                                         u"\n"_s + u"تعذر تحديث حالة الطابور الآن."_s);
        const auto rows =
            *test::await(page.env->outbox->listRowsByTypeAndStatuses(u"write_prescription"_s, {u"pending"_s}))
                 .value;
        QCOMPARE(rows.size(), size_t(1));
        // Together with the pending row above, this shows that the prescription was queued instead
        // of sent, not in addition to it.
        QCOMPARE(page.posts(), 0);
        QCOMPARE(page.env->status->pendingOutgoing(), 1);
    }

    // The history write fails after the prescription went up: the retry writes only the record.
    void failedHistoryWriteThenRetry() {
        test::TempStorage closed;
        // These settings have a path but are not initialised, which makes the history write fail.
        // They are declared before the page and so outlive it, as the history store registered
        // below keeps using them.
        auto settings = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                         closed.dir.filePath(u"later.ini"_s));
        StorageService *unopened = settings.get();
        Page page([&](ServiceLocator &r) {
            r.registerInstance(std::make_unique<PatientMedicalHistoryStore>(*unopened));
        });
        QVERIFY(page.openInExamPatient());
        const std::size_t before = page.prescriptionsOf(page.patientId).size();
        DesktopPatientDocumentDialog *dialog = page.openDocument(PatientDocKind::prescription);
        QVERIFY(dialog);
        dialog->setFieldText(PatientDocField::diagnosis, u"فقر دم نقص حديد"_s);
        dialog->setFieldText(PatientDocField::medications, u"حديد"_s);
        // save() waits for the end of the attempt, not for success, so it is true here as well;
        // the message tells the outcome.
        QVERIFY(page.save(dialog));
        QVERIFY(page.lastMessage().startsWith(u"تعذر حفظ السجل: "_s));
        QCOMPARE(MessageBar::lastShown()->kind, MessageKind::error);
        // The button has to be usable again after a failure, or the retry could not be made.
        QVERIFY(dialog->saveButton()->isEnabled());

        // Opening the settings now removes the cause of the failure while the same dialog, with
        // its fields and its memory of the sent prescription, stays open.
        QVERIFY(!test::awaitVoid(unopened->init()));
        QVERIFY(page.save(dialog));
        QCOMPARE(page.lastMessage(), u"تم حفظ التشخيص في السجل المحلي ✓\nتم حفظ الوصفة على الخادم ✓"_s);
        // The retry's message reports both parts as saved, yet there is one new prescription and
        // one POST over both attempts: the dialog remembers what was already sent.
        QCOMPARE(page.prescriptionsOf(page.patientId).size(), before + 1);
        QCOMPARE(page.posts(), 1);
        QVERIFY(page.close(dialog));
        QVERIFY(page.reopenFromArchive());
        QCOMPARE(page.screen->history().size(), 1);
    }
};

// The widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TstPatientDocumentDialog)
#include "tst_patient_document_dialog.moc"
