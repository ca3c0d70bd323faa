// The prescription screen's rules without widgets, and every road a save takes against the clinic
// server simulator: online with its key, offline into the outbox and delivered, a server that cannot
// be reached in time, an answer lost after the server stored it, and the server's refusals.
#include "core/network/server_call_failure.h"
#include "documents_test_env.h"
#include "features/doctor_desktop/repository/desktop_prescription_saver.h"
#include "support/saturated_listener.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Road = DesktopPrescriptionSaveOutcome::Road;

namespace {

// Lists the keys in the order Json iterates them. The lists expected below are not alphabetical
// (patient_name, paper_size, visit_reason, diagnosis), so they can match only while Json keeps
// insertion order.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Runs one save to its end and hands back the outcome. A null repository means the environment's
// own, which talks to the simulator; connectTimeOutQueuesUnderTheKey passes another one to make
// only the POST fail, while the outbox and the connection status stay those of the environment.
DesktopPrescriptionSaveOutcome save(test::DocumentsEnv &env, const Json &body, const IdempotencyKey &key,
                                    DoctorDesktopPrescriptionsRepository *repository = nullptr) {
    const DesktopPrescriptionSaver saver(repository ? *repository : *env.prescriptions, *env.outbox,
                                         *env.status);
    // The value is dereferenced unchecked, so the tests count on the saver reporting a refusal or
    // a lost connection as an outcome with a road, not as an error of the awaited task.
    return *test::await(saver.save(body, key)).value;
}

// The visit reason and the medications carry outer spaces and a newline on purpose: body() has to
// trim them. Since the medications are filled in, the form is complete whenever the name is not
// blank.
DesktopPrescriptionForm typed(const QString &name, const QString &diagnosis = u"التهاب اللوزتين"_s) {
    return DesktopPrescriptionForm{name, u" حرارة "_s, diagnosis, u" Amoxicillin 500mg \n"_s};
}

} // namespace

class TstPrescriptionSaver : public QObject {
    Q_OBJECT
  private slots:
    // The rule behind the rows: complete() needs a name that is not blank plus a diagnosis or
    // medications, and a visit reason alone does not count. The body holds patient_name and
    // paper_size in each row, even with a blank patient, while the three texts appear only when
    // something is left after trimming.
    void formRules_data() {
        QTest::addColumn<QStringList>("fields"); // patient, visit reason, diagnosis, medications
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QStringList>("bodyKeys");
        QTest::addColumn<QString>("preview");
        const QString placeholder = u"ابدأ بكتابة التشخيص أو العلاج\nلتظهر هنا في الفيلموره"_s;
        QTest::newRow("patient name only") << QStringList{u"مريم"_s, {}, {}, {}} << false
                                           << QStringList{u"patient_name"_s, u"paper_size"_s} << placeholder;
        // The diagnosis of two spaces counts as empty, so it brings neither a key nor a heading.
        // The medications lose their outer spaces before they go under theirs.
        QTest::newRow("name and medications")
            << QStringList{u" مريم "_s, {}, u"  "_s, u" دواء "_s} << true
            << QStringList{u"patient_name"_s, u"paper_size"_s, u"medications_text"_s}
            << u"الدواء والتعليمات:\nدواء"_s;
        QTest::newRow("visit reason only")
            << QStringList{u"مريم"_s, u"صداع"_s, {}, {}} << false
            << QStringList{u"patient_name"_s, u"paper_size"_s, u"visit_reason"_s} << u"سبب الزيارة:\nصداع"_s;
        // A diagnosis without a patient still shows in the preview, but does not make the form
        // complete.
        QTest::newRow("no patient") << QStringList{u" "_s, {}, u"ت"_s, {}} << false
                                    << QStringList{u"patient_name"_s, u"paper_size"_s, u"diagnosis"_s}
                                    << u"التشخيص:\nت"_s;
        // Pins the order of the sections (visit reason, diagnosis, medications) and the one blank
        // line between them. The body keys follow the same order after the two fixed ones.
        QTest::newRow("all three sections")
            << QStringList{u"مريم"_s, u"صداع"_s, u"شقيقة"_s, u"دواء"_s} << true
            << QStringList{u"patient_name"_s, u"paper_size"_s, u"visit_reason"_s, u"diagnosis"_s,
                           u"medications_text"_s}
            << u"سبب الزيارة:\nصداع\n\nالتشخيص:\nشقيقة\n\nالدواء والتعليمات:\nدواء"_s;
    }
    void formRules() {
        QFETCH(QStringList, fields);
        QFETCH(bool, complete);
        QFETCH(QStringList, bodyKeys);
        QFETCH(QString, preview);
        // The aggregate is filled by position, so a row's four fields must stay in the order
        // patient, visit reason, diagnosis, medications.
        const DesktopPrescriptionForm form{fields[0], fields[1], fields[2], fields[3]};
        QCOMPARE(form.complete(), complete);
        QCOMPARE(form.previewText(), preview);
        QStringList keys;
        for (const std::string &k : keysOf(form.body()))
            keys << QString::fromStdString(k);
        QCOMPARE(keys, bodyKeys);
        // A blank name shows a placeholder in the preview only; complete() still treats the name
        // as missing.
        QCOMPARE(form.previewPatientName(),
                 fields[0].trimmed().isEmpty() ? u"اسم المريض"_s : fields[0].trimmed());
        // The form holds a typed name and no patient id, so the key has to be absent rather than
        // sent as null or 0.
        QVERIFY(!form.body().contains("patient_user_id"));
    }

    void onlineSendsTheKeyAndTheBodyInOrder() {
        test::OnlineDocuments o;
        // The name is typed with outer spaces and looked up below without them, so the search
        // finds it only if the body was trimmed.
        const Json body = typed(u" رهف سالم "_s).body();
        const IdempotencyKey key = IdempotencyKey::create();
        const DesktopPrescriptionSaveOutcome out = save(*o.env, body, key);
        QCOMPARE(out.road, Road::saved);
        QCOMPARE(out.message, u"✓ تم حفظ الوصفة في النظام"_s);
        const auto stored = o.prescriptionsNamed(u"رهف سالم"_s);
        QCOMPARE(stored.size(), std::size_t(1));
        // The id in the outcome has to be the one the server gave, so the screen's answer and the
        // stored record name the same prescription.
        QCOMPARE(jsonIntOrNumericText(stored[0]["id"]), out.id);
        // Comparing the dumped text also catches a changed key order or a value that changed its
        // type on the way.
        QCOMPARE(stored[0]["body"].dump(), body.dump()); // keys in the same order
        QCOMPARE(keysOf(stored[0]["body"]),
                 (std::vector<std::string>{"patient_name", "paper_size", "visit_reason", "diagnosis",
                                           "medications_text"}));
        // One save makes one request, and it carries the caller's key rather than one made inside
        // the saver.
        const auto posts = o.posts();
        QCOMPARE(posts.size(), std::size_t(1));
        QCOMPARE(jsonText(posts[0], "idempotency_key"), key.text());
        QVERIFY(o.env->queuedPrescriptions().empty());
    }

    void offlineQueuesOneRowThatIsDelivered() {
        test::OnlineDocuments o;
        // Goes offline before the save, so the saver chooses the outbox without trying the server.
        // This is what sets queuedOffline apart from queuedAfterConnectionFailure.
        o.env->setOnline(false);
        const IdempotencyKey key = IdempotencyKey::create();
        const DesktopPrescriptionSaveOutcome out = save(*o.env, typed(u"بلا إنترنت"_s).body(), key);
        QCOMPARE(out.road, Road::queuedOffline);
        QCOMPARE(out.message, u"تم حفظ الوصفة محلياً. ستُرفع تلقائياً عند عودة الإنترنت."_s);
        QVERIFY(o.posts().empty());
        const auto rows = o.env->queuedPrescriptions();
        QCOMPARE(rows.size(), std::size_t(1));
        // The outbox row takes the idempotency key as its id. The later delivery can then send the
        // same key, which the last check of this test confirms.
        QCOMPARE(jsonText(rows[0], "id"), key.text());

        // The connection has to be back before sync(), since the row is expected to be gone and
        // stored once right after it.
        o.env->setOnline(true);
        o.env->sync();
        QVERIFY(o.env->queuedPrescriptions().empty());
        QCOMPARE(o.prescriptionsNamed(u"بلا إنترنت"_s).size(), std::size_t(1));
        QCOMPARE(jsonText(o.posts().at(0), "idempotency_key"), key.text());
    }

    // The server is not reached in time: queued under the key the POST carried, then delivered once.
    void connectTimeOutQueuesUnderTheKey() {
        test::OnlineDocuments o;
        // The environment stays online here, so the saver does try the POST; the failure comes
        // from this listener's port and not from the offline state.
        test::SaturatedListener saturated;
        ApiClient unreachable(*o.env->storage, u"http://127.0.0.1:%1/api/v1/"_s.arg(saturated.port));
        // Short limits keep the test quick: the save gives up after about 400 ms instead of
        // waiting for the client's usual timeouts.
        unreachable.setTimeouts(400ms, 400ms);
        DoctorDesktopPrescriptionsRepository repository(unreachable);
        const IdempotencyKey key = IdempotencyKey::create();
        const DesktopPrescriptionSaveOutcome out =
            save(*o.env, typed(u"مهلة الاتصال"_s).body(), key, &repository);
        QCOMPARE(out.road, Road::queuedAfterConnectionFailure);
        QCOMPARE(out.message, u"تعذر الاتصال بالخادم. تم حفظ الوصفة محلياً وسيُرفع لاحقاً."_s);
        const auto rows = o.env->queuedPrescriptions();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(jsonText(rows[0], "id"), key.text());
        // The delivery goes through the environment's own client, not the unreachable one, so it
        // arrives at the simulator.
        o.env->sync();
        QCOMPARE(o.prescriptionsNamed(u"مهلة الاتصال"_s).size(), std::size_t(1));
    }

    // The server stored the prescription, the answer never came: queued under the same key, the
    // replay is recognised and the clinic has it once.
    void answerLostAfterApplyGivesOnePrescription() {
        test::OnlineDocuments o;
        // The fault has to outlast the first request. Qt can repeat a POST by itself when the
        // connection drops, and a repeat that got its answer would end as saved instead of queued.
        // It holds until clearFaults().
        o.server.dropNext(u"doctor/prescriptions"_s, -1, /*afterApply=*/true, u"POST"_s);
        const IdempotencyKey key = IdempotencyKey::create();
        const DesktopPrescriptionSaveOutcome out = save(*o.env, typed(u"رد ضائع"_s).body(), key);
        QCOMPARE(out.road, Road::queuedAfterConnectionFailure);
        // The prescription is already stored although the save reported a lost connection; the
        // replay below must not add a second one.
        QCOMPARE(o.prescriptionsNamed(u"رد ضائع"_s).size(), std::size_t(1));
        // The fault goes before the sync, otherwise the answer to the replay would be lost as well
        // and the row would stay in the outbox.
        o.server.clearFaults();
        o.env->sync();
        // Looks at failed rows too: a replay that the outbox wrongly took for a refusal would
        // leave its row there, and a look at the pending ones alone would miss it.
        QVERIFY(o.env->queuedPrescriptions({u"pending"_s, u"failed"_s}).empty());
        QCOMPARE(o.prescriptionsNamed(u"رد ضائع"_s).size(), std::size_t(1));
        for (const Json &post : o.posts())
            QCOMPARE(jsonText(post, "idempotency_key"), key.text());
    }

    // The saved column picks the expected road: true for saved, false for failed. The message is
    // compared as a beginning, so a row may give just the first part of a longer text.
    void serverAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        // HTTP 200 is no success by itself: the body has to say so. Without words from the server
        // the saver falls back on its own text, with the "Exception: " prefix that the 422 row
        // does not have.
        QTest::newRow("success false without message")
            << 200 << uR"({"success":false})"_s << false << u"Exception: تعذر حفظ الوصفة"_s;
        QTest::newRow("id as text 17")
            << 201 << uR"({"success":true,"data":{"id":"17"}})"_s << true << u"✓ تم حفظ الوصفة في النظام"_s;
        // Success with an id of 0 counts as an invalid answer, so a 201 alone does not make a
        // save.
        QTest::newRow("id 0") << 201 << uR"({"success":true,"data":{"id":0}})"_s << false
                              << u"Exception: استجابة غير صالحة"_s;
        // The server's own words, as every screen shows a refusal.
        QTest::newRow("422")
            << 422 << uR"({"success":false,"message":"اسم المريض مطلوب","errors":{"patient_name":["x"]}})"_s
            << false << u"اسم المريض مطلوب"_s;
        // A proxy's page: the failure's own text (it names the status), never a success.
        QTest::newRow("html 502")
            << 502 << u"<html>bad gateway</html>"_s << false
            << u"The request was rejected because the response has a status code of 502."_s;
    }
    void serverAnswers() {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        test::OnlineDocuments o;
        // An answer that starts with '<' is not JSON and cannot go through parseJson, so it is
        // served raw as text/html. The others are parsed and served as JSON.
        if (answer.startsWith(u'<'))
            o.server.failNextRaw(u"doctor/prescriptions"_s, 1, status, answer.toUtf8(), u"text/html"_s,
                                 u"POST"_s);
        else
            o.server.failNext(u"doctor/prescriptions"_s, 1, status, *parseJson(answer), u"POST"_s);
        const DesktopPrescriptionSaveOutcome out =
            save(*o.env, typed(u"جواب"_s).body(), IdempotencyKey::create());
        // An answer that refuses ends as failed and not as queued. Sending the same body again
        // later would not change the server's mind, unlike a connection that was lost.
        QCOMPARE(out.road, saved ? Road::saved : Road::failed);
        if (saved)
            QCOMPARE(out.id, std::optional<std::int64_t>(17));
        // Shows the whole message when the check fails, since the beginning alone would not tell
        // what the server or Qt added.
        QVERIFY2(out.message.startsWith(message), qPrintable(out.message));
        QVERIFY(o.env->queuedPrescriptions({u"pending"_s, u"failed"_s}).empty()); // never queued
    }
};

QTEST_MAIN(TstPrescriptionSaver)
#include "tst_prescription_saver.moc"
