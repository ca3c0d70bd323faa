// Saving a patient document to the record against the clinic server simulator and a real SQLite
// outbox: the prescription linked to the patient and the queue entry moved by role and kind, the
// offline and time-out roads (one key from the first attempt to the replay), a retry after a failed
// history write that posts nothing twice, the signature that tells documents apart, and a patient
// whose registration still waits in the outbox.
#include "core/network/api_client.h"
#include "features/doctor_desktop/repository/desktop_patient_document_saver.h"
#include "features/doctor_desktop/repository/desktop_patients_loader.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "patients/patients_test_env.h"
#include "support/devserver_fixture.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using Result = PatientDocumentSaveReport::Result;

namespace {

// Returns the keys in the object's own iteration order, so a comparison with a fixed list checks
// the order of the body fields as well as their names.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The docType expected on a history record that was saved as a prescription.
const QString kDocLabel = u"وصفة طبية"_s;

// One clinic for one test: the simulator, a signed-in client and the stores a saver needs.
// prescriptions and history are built on objects that env owns, so they are declared after it and
// destroyed before it; keep that order when adding members.
struct Env {
    test::DevServer server;
    std::unique_ptr<test::PatientsEnv> env;
    std::unique_ptr<DoctorDesktopPrescriptionsRepository> prescriptions;
    std::unique_ptr<PatientMedicalHistoryStore> history;
    UserModel user;

    // The flag picks the login and the user model together, so the token and the role the saver
    // sees agree. The reset comes first, because the login has to happen against the state the
    // test will use.
    explicit Env(bool secretary = false) {
        server.reset();
        const QString token = secretary
                                  ? server.loginToken(QString::fromLatin1(test::DevServer::secretaryPhone),
                                                      QString::fromLatin1(test::DevServer::secretaryPassword))
                                  : server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                                                      QString::fromLatin1(test::DevServer::doctorPassword));
        env = std::make_unique<test::PatientsEnv>(server.apiBase());
        env->signIn(token);
        prescriptions = std::make_unique<DoctorDesktopPrescriptionsRepository>(*env->api);
        history = std::make_unique<PatientMedicalHistoryStore>(*env->storage);
        user = secretary ? test::secretaryUser() : test::doctorUser();
        // Clears the login out of the log, so that a test counting requests or expecting an empty
        // log sees just what the saver and the sync sent.
        server.clearLog();
    }
    // The destructor body runs before the members are destroyed, so events still queued are
    // handled while the server, the client and the stores exist.
    ~Env() { QCoreApplication::processEvents(); }

    // Builds the saver on this clinic's services. A null store means the Env's own history; a
    // store passed in stays owned by the test and has to outlive the saver. What has been saved is
    // remembered per saver, so tests of retries and repeats keep using the same one.
    std::shared_ptr<DesktopPatientDocumentSaver> saver(DoctorPatientProfile patient, PatientDocKind kind,
                                                       std::optional<std::int64_t> queueId,
                                                       PatientMedicalHistoryStore *store = nullptr) {
        return DesktopPatientDocumentSaver::create(
            {*prescriptions, *env->outbox, *env->status, store ? *store : *history, *env->api}, user,
            std::move(patient), kind, queueId);
    }
    // Waits for the save to finish and unwraps its report. The dereference relies on failures
    // arriving as a report with Result::failed and not as an error of the awaited operation.
    PatientDocumentSaveReport save(DesktopPatientDocumentSaver &s, const PatientDocumentRecord &record) {
        return *test::await(s.saveHistoryRecord(record)).value;
    }

    // Today's in_exam entry: its id and its patient.
    std::pair<std::int64_t, DoctorPatientProfile> inExamEntry() {
        // Joins the two lists of the server state: the queue entry gives the patient id, the
        // patients list gives name and phone. An entry whose patient is not listed is passed over
        // and the search goes on.
        const Json state = server.state();
        for (const Json &q : jsonAt(state, "queue")) {
            if (jsonText(q, "status") != u"in_exam"_s)
                continue;
            const std::int64_t patientId = _jsonInt(jsonAt(q, "patient_id"));
            for (const Json &p : jsonAt(state, "patients")) {
                if (_jsonInt(jsonAt(p, "id")) == patientId) {
                    DoctorPatientProfile profile;
                    profile.id = patientId;
                    profile.name = jsonText(p, "name");
                    profile.phone = jsonText(p, "phone");
                    return {_jsonInt(jsonAt(q, "id")), profile};
                }
            }
        }
        // Id 0 stands for "no such entry"; prescriptionOnline checks for it before relying on the
        // pair.
        return {0, {}};
    }
    // Reads the state afresh on each call, so it shows the effect of the last save. An unknown id
    // gives an empty string, which fails a comparison with a real status.
    QString queueStatus(std::int64_t id) {
        const Json state = server.state();
        for (const Json &q : jsonAt(state, "queue"))
            if (_jsonInt(jsonAt(q, "id")) == id)
                return jsonText(q, "status");
        return {};
    }
    // A total for the whole server, which is why tests take the count before saving and compare
    // with before + 1 instead of a fixed number.
    std::size_t prescriptionCount() { return server.state()["prescriptions"].size(); }
    // Matches the end of the path, so callers leave out the API prefix. Log order is kept: front()
    // is the first attempt and back() the latest, which the key comparisons depend on.
    QList<Json> requests(const QString &method, const QString &suffix) {
        QList<Json> out;
        for (const Json &entry : server.log())
            if (jsonText(entry, "method") == method && jsonText(entry, "path").endsWith(suffix))
                out << entry;
        return out;
    }
    // Looks at rows still waiting or failed. An empty result therefore means that nothing of this
    // type is left to deliver.
    std::vector<Json> rows(const QString &type) {
        return *test::await(env->outbox->listRowsByTypeAndStatuses(type, {u"pending"_s, u"failed"_s})).value;
    }
    // Runs one pass of a fresh worker over the same outbox the saver writes to. awaitVoid gives
    // back an error, so the negation means success. QVERIFY returns from this helper, not from the
    // calling test, whose later checks still run after a failure here.
    void sync() {
        DesktopSyncWorker worker(*env->outbox, *env->snapshots, *env->status, *env->api);
        QVERIFY(!test::awaitVoid(worker.trySync()));
    }
};

// The fields are context, diagnosis and treatment, in that order. The treatment is what the server
// receives as medications_text.
const PatientDocumentRecord kRx{u"صداع منذ يومين"_s, u"التهاب حلق فيروسي"_s, u"باراسيتامول 500 مج"_s};

} // namespace

// The slots share no state: each one that needs a server builds its own Env, so they can run alone
// or in any order.
class TstPatientDocumentSaver : public QObject {
    Q_OBJECT
  private slots:
    void signatureTellsDocumentsApart() {
        // The kind is held fixed here, so the differences below come from the three text fields
        // alone.
        const auto sig = [](const QString &c, const QString &d, const QString &t) {
            return DesktopPatientDocumentSaver::signature(PatientDocKind::lab, {c, d, t});
        };
        // A separator inside a field cannot make two documents one.
        QVERIFY(sig(u"a|b"_s, u"c"_s, {}) != sig(u"a"_s, u"b|c"_s, {}));
        // The same word in another field is another document: ["lab","a","",""] against
        // ["lab","","a",""].
        QVERIFY(sig(u"a"_s, {}, {}) != sig({}, u"a"_s, {}));
        // Fields are trimmed before they are compared, so " a " and "b\n" count as "a" and "b".
        QCOMPARE(sig(u" a "_s, u"b\n"_s, {}), sig(u"a"_s, u"b"_s, {}));
        // The kind is part of the signature, so equal texts on an x-ray and an ultrasound referral
        // stay two documents.
        QVERIFY(DesktopPatientDocumentSaver::signature(PatientDocKind::xray, {u"a"_s, {}, {}}) !=
                DesktopPatientDocumentSaver::signature(PatientDocKind::ultrasound, {u"a"_s, {}, {}}));
        // The signature is a JSON array of kind, context, diagnosis and treatment, and an empty
        // field keeps its place as "". JSON quoting is what separates the first pair above:
        // ["lab","a|b","c",""] is not ["lab","a","b|c",""].
        QVERIFY(*parseJson(sig(u"x"_s, {}, u"y"_s)) == Json::parse(R"(["lab","x","","y"])"));
        // A document whose fields are all blank after trimming cannot be saved; one filled field,
        // whichever of the three it is, need not be the treatment.
        QVERIFY(!DesktopPatientDocumentSaver::canSave({u"  "_s, u"\n"_s, {}}));
        QVERIFY(DesktopPatientDocumentSaver::canSave({{}, u"تفاصيل"_s, {}}));
    }

    // An in_exam patient: the prescription is linked to the patient, the entry is done, the record is
    // kept; the same content again only says so.
    void prescriptionOnline() {
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        // Without an in_exam entry the later checks would run on patient 0 and prove nothing.
        QVERIFY(queueId > 0);
        const std::size_t before = e.prescriptionCount();
        auto saver = e.saver(patient, PatientDocKind::prescription, queueId);

        const auto report = e.save(*saver, kRx);
        QCOMPARE(report.result, Result::saved);
        QCOMPARE(report.message, u"تم حفظ التشخيص في السجل المحلي ✓\nتم حفظ الوصفة على الخادم ✓"_s);
        const Json state = e.server.state();
        QCOMPARE(state["prescriptions"].size(), before + 1);
        const Json &body = state["prescriptions"].back()["body"];
        // Checks the exact set and order of the fields, so an added, missing or moved field fails
        // here. provisionalPatient expects the same list from the outbox row, which keeps the
        // online and queued bodies alike.
        QCOMPARE(keysOf(body), (std::vector<std::string>{"patient_name", "paper_size", "patient_user_id",
                                                         "visit_reason", "diagnosis", "medications_text"}));
        QCOMPARE(_jsonInt(body["patient_user_id"]), patient.id);
        QCOMPARE(jsonText(body, "medications_text"), kRx.treatment);
        QCOMPARE(e.queueStatus(queueId), u"done"_s);
        const auto posts = e.requests(u"POST"_s, u"doctor/prescriptions"_s);
        QCOMPARE(posts.size(), 1);
        // The key is sent on the first online attempt too, not just from the outbox; a later
        // replay can then be matched with it.
        QVERIFY(!jsonText(posts[0], "idempotency_key").isEmpty());
        // Exactly one PUT that names this entry: the status check above would not notice a
        // repeated one.
        QCOMPARE(e.requests(u"PUT"_s, u"doctor/queue/"_s + QString::number(queueId) + u"/done"_s).size(), 1);

        const auto records = e.history->loadForPatient(patient.id);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].docType, kDocLabel);
        QCOMPARE(records[0].context, kRx.context);
        QCOMPARE(records[0].diagnosis, kRx.diagnosis);
        QCOMPARE(records[0].treatment, kRx.treatment);
        // Record ids begin with the patient id and an underscore, so a record of patient 12 would
        // start with "12_".
        QVERIFY(records[0].id.startsWith(QString::number(patient.id) + u"_"_s));

        // Spaces around the same content do not make it new.
        e.server.clearLog();
        PatientDocumentRecord again = kRx;
        // The two spaces and the line break are trimmed away in the signature, so this equals what
        // the saver has already stored.
        again.treatment += u"  \n"_s;
        const auto second = e.save(*saver, again);
        QCOMPARE(second.result, Result::alreadySaved);
        QCOMPARE(second.message, u"تم حفظ نفس المحتوى مسبقاً في السجل."_s);
        // An empty log shows that the repeat skipped the queue step as well as the prescription.
        QVERIFY(e.server.log().empty());
        QCOMPARE(e.history->loadForPatient(patient.id).size(), 1);

        // Blank content is answered before the comparison with earlier saves, with its own result
        // and a message asking for text.
        const auto empty = e.save(*saver, {u" "_s, {}, u"\n"_s});
        QCOMPARE(empty.result, Result::nothingToSave);
        QCOMPARE(empty.message, u"اكتب تشخيصاً أو علاجاً أولاً قبل الحفظ."_s);
    }

    // Referrals post nothing and refer the entry; the role picks the path.
    void rolePaths_data() {
        // The kind travels as an int and is cast back in rolePaths. %1 in each path is filled with
        // the queue id, which is not known until the Env exists.
        QTest::addColumn<bool>("secretary");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::newRow("doctor prescription")
            << false << int(PatientDocKind::prescription) << u"doctor/queue/%1/done"_s << u"done"_s;
        QTest::newRow("doctor lab") << false << int(PatientDocKind::lab) << u"doctor/queue/%1/referred"_s
                                    << u"referred"_s;
        QTest::newRow("secretary prescription")
            << true << int(PatientDocKind::prescription) << u"secretary/queue/%1/done"_s << u"done"_s;
        QTest::newRow("secretary ultrasound")
            << true << int(PatientDocKind::ultrasound) << u"secretary/queue/%1/referred"_s << u"referred"_s;
    }
    void rolePaths() {
        QFETCH(bool, secretary);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, status);
        Env e(secretary);
        const auto [queueId, patient] = e.inExamEntry();
        const std::size_t before = e.prescriptionCount();
        auto saver = e.saver(patient, PatientDocKind(kind), queueId);
        // The same texts serve every row, so the path, the status and the prescription count
        // depend on role and kind alone.
        const auto report = e.save(*saver, {u"سونار بطن"_s, u"ألم"_s, u"سونار بطن"_s});
        QCOMPARE(report.result, Result::saved);
        QCOMPARE(e.queueStatus(queueId), status);
        QCOMPARE(e.requests(u"PUT"_s, path.arg(queueId)).size(), 1);
        // Just the prescription kind reaches the prescriptions endpoint: the count goes from n to
        // n + 1 for it and stays at n for a referral.
        const bool prescription = PatientDocKind(kind) == PatientDocKind::prescription;
        QCOMPARE(e.prescriptionCount(), before + (prescription ? 1 : 0));
        if (!prescription)
            QCOMPARE(report.message, u"تم حفظ التشخيص والعلاج في سجل المريض ✓"_s);
        // The local record is kept for both roles and for referrals as well as prescriptions.
        QCOMPARE(e.history->loadForPatient(patient.id).size(), 1);
    }

    // Offline: one write_prescription row, later delivered once and linked; the queue note joins the
    // message when the entry cannot be moved.
    void offlinePrescriptionIsQueuedAndDelivered() {
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        const std::size_t before = e.prescriptionCount();
        e.env->setOnline(false);
        // Going offline changes what the client believes about the connection, while the simulator
        // keeps running. Dropping the queue PUTs as well makes sure the entry cannot be moved,
        // which the last line of the expected message needs.
        e.server.dropNext(u"doctor/queue/*"_s, -1, false, u"PUT"_s);
        auto saver = e.saver(patient, PatientDocKind::prescription, queueId);
        const auto report = e.save(*saver, kRx);
        QCOMPARE(report.result, Result::saved);
        QCOMPARE(report.message, u"تم حفظ التشخيص في السجل المحلي ✓\n"_s +
                                     u"تم وضع الوصفة في طابور المزامنة (ستُرفع عند عودة الإنترنت)."_s +
                                     u"\n"_s + u"تعذر تحديث حالة الطابور الآن."_s);
        QVERIFY(e.requests(u"POST"_s, u"doctor/prescriptions"_s).isEmpty());
        const auto rows = e.rows(u"write_prescription"_s);
        QCOMPARE(rows.size(), size_t(1));
        // The row holds the request body under payload, already linked to the patient, so delivery
        // needs nothing from the page that saved it.
        QCOMPARE(_jsonInt(rows[0]["payload"]["body"]["patient_user_id"]), patient.id);
        QCOMPARE(e.history->loadForPatient(patient.id).size(), 1);

        // Both obstacles have to go before the sync: the fault on the server and the offline state
        // of the client.
        e.server.clearFaults();
        e.env->setOnline(true);
        e.sync();
        QCOMPARE(e.prescriptionCount(), before + 1);
        QCOMPARE(_jsonInt(e.server.state()["prescriptions"].back()["patient_user_id"]), patient.id);
        // The outbox row's id doubles as the idempotency key of its delivery. The rows were read
        // before the sync because the row is no longer waiting afterwards.
        QCOMPARE(jsonText(e.requests(u"POST"_s, u"doctor/prescriptions"_s).front(), "idempotency_key"),
                 jsonText(rows[0], "id"));
        QVERIFY(e.rows(u"write_prescription"_s).empty());
    }

    // The answer is lost after the server stored it: the request counts as offline, the row takes the
    // key of the online attempt, and the replay is answered with that same prescription.
    void lostAnswerIsNotDoubled() {
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        const std::size_t before = e.prescriptionCount();
        // Unlike the drop in the offline test, this one lets the server apply the request and
        // loses the answer, so client and server disagree on whether it was saved.
        e.server.dropNext(u"doctor/prescriptions"_s, -1, true, u"POST"_s);
        // No queue entry is given, so there is no queue step and the message carries no note about
        // one.
        auto saver = e.saver(patient, PatientDocKind::prescription, std::nullopt);
        const auto report = e.save(*saver, kRx);
        QCOMPARE(report.result, Result::saved);
        QCOMPARE(report.message, u"تم حفظ التشخيص في السجل المحلي ✓\n"_s +
                                     u"تعذر الاتصال بالخادم — تمت جدولة رفع الوصفة للمزامنة لاحقاً."_s);
        QCOMPARE(e.prescriptionCount(), before + 1); // applied, though no answer came
        const auto rows = e.rows(u"write_prescription"_s);
        QCOMPARE(rows.size(), size_t(1));
        // The first POST is the online attempt. If the row had a key of its own, the server would
        // take the replay for a new prescription and store a second one.
        const QString key =
            jsonText(e.requests(u"POST"_s, u"doctor/prescriptions"_s).front(), "idempotency_key");
        QCOMPARE(jsonText(rows[0], "id"), key);

        e.server.clearFaults();
        e.sync();
        QVERIFY(e.rows(u"write_prescription"_s).empty());
        // Still one more than at the start: the first attempt made the prescription and the replay
        // added none.
        QCOMPARE(e.prescriptionCount(), before + 1);
        const auto posts = e.requests(u"POST"_s, u"doctor/prescriptions"_s);
        QVERIFY(jsonAt(posts.back(), "replayed").get<bool>());
        QCOMPARE(jsonText(posts.back(), "idempotency_key"), key);
    }

    // The server refuses: its message, nothing kept, and the same content can be saved again.
    void refusalKeepsNothing_data() {
        // Three ways to be refused. The 422 carries a message, which is shown as it is. The other
        // two have a success status but count as failures, because of success false or an id of 0,
        // and get the saver's own prefix and text.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("422") << 422 << uR"({"success":false,"message":"اسم المريض مطلوب"})"_s
                             << u"اسم المريض مطلوب"_s;
        QTest::newRow("success false")
            << 200 << uR"({"success":false})"_s << u"تعذر حفظ السجل: Exception: تعذر حفظ الوصفة"_s;
        QTest::newRow("id 0") << 201 << uR"({"success":true,"data":{"id":0}})"_s
                              << u"تعذر حفظ السجل: Exception: استجابة غير صالحة"_s;
    }
    void refusalKeepsNothing() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        const std::size_t before = e.prescriptionCount();
        // The fault covers one POST, so the retry further down reaches the simulator's normal
        // handling.
        e.server.failNext(u"doctor/prescriptions"_s, 1, status, *parseJson(body), u"POST"_s);
        auto saver = e.saver(patient, PatientDocKind::prescription, queueId);
        const auto report = e.save(*saver, kRx);
        QCOMPARE(report.result, Result::failed);
        QCOMPARE(report.message, message);
        // The prescription is posted before anything else is kept, so a refusal leaves no history
        // record, no outbox row and an unmoved entry. A refusal is not queued the way a lost
        // connection is.
        QVERIFY(e.history->loadForPatient(patient.id).isEmpty());
        QVERIFY(e.rows(u"write_prescription"_s).empty());
        QCOMPARE(e.queueStatus(queueId), u"in_exam"_s);
        // The busy flag has to be cleared on failure too.
        QVERIFY(!saver->isSaving());

        const auto retry = e.save(*saver, kRx);
        QCOMPARE(retry.result, Result::saved);
        // One more, not two: the refused request stored nothing.
        QCOMPARE(e.prescriptionCount(), before + 1);
        const auto posts = e.requests(u"POST"_s, u"doctor/prescriptions"_s);
        QCOMPARE(posts.size(), 2);
        // The refused request's key is not reused: the server would answer it with the refusal.
        QVERIFY(jsonText(posts[0], "idempotency_key") != jsonText(posts[1], "idempotency_key"));
        QCOMPARE(e.queueStatus(queueId), u"done"_s);
    }

    // The history write fails after the prescription went up and the entry moved: the retry writes
    // the record only.
    void retryAfterFailedHistoryWrite() {
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        const std::size_t before = e.prescriptionCount();
        // A settings store that is not open yet refuses every write.
        test::TempStorage closed;
        // The service is created without init(), which is what makes its writes fail. It is
        // declared after the temporary directory and before the store, so each is destroyed before
        // what it relies on.
        auto settings = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(),
                                                         closed.dir.filePath(u"later.ini"_s));
        PatientMedicalHistoryStore store(*settings);
        auto saver = e.saver(patient, PatientDocKind::prescription, queueId, &store);

        const auto failed = e.save(*saver, kRx);
        QCOMPARE(failed.result, Result::failed);
        QVERIFY(failed.message.startsWith(u"تعذر حفظ السجل: "_s));
        // The server steps come before the history write, so they are already done when the save
        // reports a failure.
        QCOMPARE(e.prescriptionCount(), before + 1);
        QCOMPARE(e.queueStatus(queueId), u"done"_s);

        // Opens the very service the store was built on, so the same saver and store can now
        // finish the write.
        QVERIFY(!test::awaitVoid(settings->init()));
        e.server.clearLog();
        const auto retry = e.save(*saver, kRx);
        QCOMPARE(retry.result, Result::saved);
        // The message still reports the server save although this attempt sent nothing: the saver
        // remembers the outcome of the steps it completed for this content.
        QCOMPARE(retry.message, u"تم حفظ التشخيص في السجل المحلي ✓\nتم حفظ الوصفة على الخادم ✓"_s);
        QCOMPARE(e.prescriptionCount(), before + 1);
        QVERIFY(e.server.log().empty()); // neither the prescription nor the queue step again
        QCOMPARE(store.loadForPatient(patient.id).size(), 1);
        QCOMPARE(e.save(*saver, kRx).result, Result::alreadySaved);

        // Changed content is a new document.
        PatientDocumentRecord changed = kRx;
        // One changed field gives a new signature, so the remembered steps no longer apply: the
        // prescription is posted again, making before + 2, and a second record is written.
        changed.diagnosis = u"التهاب جيوب أنفية حاد"_s;
        QCOMPARE(e.save(*saver, changed).result, Result::saved);
        QCOMPARE(e.prescriptionCount(), before + 2);
        QCOMPARE(store.loadForPatient(patient.id).size(), 2);
        // The store and settings are locals and are gone before the Env's destructor processes
        // events, so pending events are handled here while both still exist.
        QCoreApplication::processEvents();
    }

    // A reopened record counts as saved.
    void markedSavedIsNotSavedAgain() {
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        auto saver = e.saver(patient, PatientDocKind::lab, queueId);
        // Sets the content as saved without writing a record or calling the server.
        saver->markSaved({u"CBC"_s, u"فقر دم"_s, u"CBC"_s});
        // The trailing space in "CBC " is trimmed, so this matches the marked content. A queue id
        // was given, yet the entry is not moved either.
        QCOMPARE(e.save(*saver, {u"CBC "_s, u"فقر دم"_s, u"CBC"_s}).result, Result::alreadySaved);
        QVERIFY(e.server.log().empty());
    }

    // A referral while offline: nothing is sent for it, the note says where it stays.
    void referralOffline() {
        Env e;
        const auto [queueId, patient] = e.inExamEntry();
        e.env->setOnline(false);
        auto saver = e.saver(patient, PatientDocKind::xray, std::nullopt);
        const auto report = e.save(*saver, {u"أشعة سينية صدر"_s, u"سعال مزمن"_s, u"أشعة سينية صدر"_s});
        // A referral has nothing to upload, so it gets a note of its own instead of the one about
        // the sync queue; the result is still built around the local record.
        QCOMPARE(
            report.message,
            u"تم حفظ التشخيص في السجل المحلي ✓\n"_s +
                u"لا يوجد إنترنت — يُحفظ التحويل في السجل المحلي (JSON على الجهاز) حتى يتوفر الاتصال لاحقاً."_s);
        QVERIFY(e.server.log().empty());
        QVERIFY(e.rows(u"write_prescription"_s).empty());
    }

    // A patient whose registration waits in the outbox: the prescription waits behind it with the
    // provisional id, even online, and reaches the server linked to the patient the registration
    // became; the page then reads the records of both ids as the patient's.
    void provisionalPatient() {
        Env e;
        Json registration = Json::object();
        registration["name"] = "سارة منتظرة";
        registration["phone"] = "07701239876";
        registration["gender"] = "female";
        // Puts the registration straight into the outbox, leaving it undelivered although the
        // client is online.
        const QString rowId = *test::await(e.env->outbox->enqueueCreatePatient(registration, false)).value;
        DoctorPatientProfile pending;
        // The provisional id is computed from the outbox row's id, so the page and the sync can
        // tie it to the same registration without asking the server.
        pending.id = desktopSyntheticPatientUserIdFromOutboxId(rowId);
        pending.name = u"سارة منتظرة"_s;
        pending.phone = u"07701239876"_s;
        auto saver = e.saver(pending, PatientDocKind::prescription, std::nullopt);
        const auto report = e.save(*saver, kRx);
        QCOMPARE(report.result, Result::saved);
        QVERIFY(e.requests(u"POST"_s, u"doctor/prescriptions"_s).isEmpty());
        const auto rows = e.rows(u"write_prescription"_s);
        QCOMPARE(rows.size(), size_t(1));
        const Json &body = rows[0]["payload"]["body"];
        QCOMPARE(keysOf(body), (std::vector<std::string>{"patient_name", "paper_size", "patient_user_id",
                                                         "visit_reason", "diagnosis", "medications_text"}));
        // The body carries the provisional id at this stage; it has to be exchanged for the real
        // one during delivery.
        QCOMPARE(_jsonInt(body["patient_user_id"]), pending.id);
        QCOMPARE(e.history->loadForPatient(pending.id).size(), 1);

        // A single pass delivers both rows. The registration has to go first, since its answer
        // supplies the id the prescription needs.
        e.sync();
        QVERIFY(e.rows(u"write_prescription"_s).empty());
        std::int64_t serverId = 0;
        const Json state = e.server.state();
        // The server assigned the id, so the patient is looked up by phone; 0 remains if the
        // registration did not arrive.
        for (const Json &p : state["patients"])
            if (jsonText(p, "phone") == u"07701239876"_s)
                serverId = _jsonInt(p["id"]);
        QVERIFY(serverId > 0);
        QCOMPARE(_jsonInt(e.server.state()["prescriptions"].back()["patient_user_id"]), serverId);

        // The patient's own record and the one kept under the provisional id, newest first.
        PatientMedicalRecordEntry later;
        later.id = u"x"_s;
        later.patientId = serverId;
        later.docType = u"تحويل مختبر"_s;
        // A date far in the future puts this record ahead of the one saved a moment ago, so the
        // order checked below does not depend on the clock.
        later.createdAt = u"2999-01-01T10:00:00.000"_s;
        later.diagnosis = u"بعد التسجيل"_s;
        QVERIFY(!test::awaitVoid(e.history->addRecord(later)));
        // The loader gets the same history, snapshots and outbox that the save and the sync used;
        // they are its local means of connecting the two ids.
        DesktopPatientsLocalStores local;
        local.history = e.history.get();
        local.snapshots = e.env->snapshots;
        auto loader = DesktopPatientsLoader::create(
            *e.env->repository, *e.env->status, e.env->outbox,
            DoctorPatientsCache(*e.env->storage, e.env->snapshots, e.user.id, false), false, local);
        const auto records = *test::await(loader->historyForPatient(serverId)).value;
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].diagnosis, u"بعد التسجيل"_s);
        // The older record keeps the provisional id it was written with; the two are brought
        // together on reading, not by rewriting the store.
        QCOMPARE(records[1].patientId, pending.id);
        // An id next to the real one finds nothing, so the link belongs to this patient and is not
        // a fallback for everyone.
        QCOMPARE(test::await(loader->historyForPatient(serverId + 1)).value->size(), 0);
    }
};

// Runs with a core application and no GUI, which is enough because these tests open no widgets.
QTEST_GUILESS_MAIN(TstPatientDocumentSaver)
#include "tst_patient_document_saver.moc"
