// Prescriptions to the clinic server: the body's keys and order, the answer rules (refusal, ids as
// text, ids that are no ids), and the posts themselves against the simulator: one key per save, a
// repeated key applied once, the server's refusals passed on unchanged.
#include "core/network/api_client.h"
#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "support/devserver_fixture.h"
#include "support/test_helpers.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Returns the keys in iteration order. The tests below compare them as a list, so the order counts
// as well as the set.
std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Runs the pending events when it goes out of scope, so that late deletions and callbacks still
// find the storage. It has to be declared after the storage and before the client: locals are
// destroyed in reverse, so the client goes first, then the events run, then the storage goes.
struct SettleBeforeStorageGoes {
    ~SettleBeforeStorageGoes() { QCoreApplication::processEvents(); }
};

} // namespace

class TstPrescriptionsRepository : public QObject {
    Q_OBJECT
  private slots:
    void bodyKeysInOrder() {
        const Json full = DoctorDesktopPrescriptionsRepository::buildWritePrescriptionBody(
            u" شقيقة "_s, u" دواء "_s, u" مريم "_s, u" صداع "_s, 42);
        // The arguments come as diagnosis, medications, patient name, visit reason and id; the
        // body has an order of its own, with the name and the paper size first.
        QCOMPARE(keysOf(full), (std::vector<std::string>{"patient_name", "paper_size", "patient_user_id",
                                                         "visit_reason", "diagnosis", "medications_text"}));
        // The texts went in with spaces around them and come out trimmed. The paper size is no
        // argument and is A5 here.
        QVERIFY(full["patient_name"] == "مريم" && full["paper_size"] == "A5" &&
                full["patient_user_id"] == 42);
        QVERIFY(full["diagnosis"] == "شقيقة" && full["medications_text"] == "دواء" &&
                full["visit_reason"] == "صداع");

        // Empty texts and a patient id of 0 or below are left out.
        const Json bare = DoctorDesktopPrescriptionsRepository::buildWritePrescriptionBody(
            u"  "_s, u"دواء"_s, u"مريم"_s, std::nullopt, -3);
        // The diagnosis of two spaces, the absent visit reason and the id of -3 leave no key
        // behind, not even an empty one.
        QCOMPARE(keysOf(bare), (std::vector<std::string>{"patient_name", "paper_size", "medications_text"}));
    }

    void answers_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("id"); // 0: a failure with `message`
        QTest::addColumn<QString>("message");
        // The shared text for an answer that claims success but gives no usable id. It differs
        // from the refusal text, so a row also shows which check turned the answer down.
        const QString invalid = u"استجابة غير صالحة"_s;
        QTest::newRow("integer id") << uR"({"success":true,"data":{"id":5}})"_s << qint64(5) << QString();
        // The id may come as digits in a text; 17 is read as the number, while "x7" below is not
        // read in part.
        QTest::newRow("id as text") << uR"({"success":true,"data":{"id":"17"}})"_s << qint64(17) << QString();
        QTest::newRow("id 0") << uR"({"success":true,"data":{"id":0}})"_s << qint64(0) << invalid;
        QTest::newRow("negative id") << uR"({"success":true,"data":{"id":-4}})"_s << qint64(0) << invalid;
        QTest::newRow("id not a number")
            << uR"({"success":true,"data":{"id":"x7"}})"_s << qint64(0) << invalid;
        // 7.5 is refused and not rounded to 7 or 8, which would name another prescription.
        QTest::newRow("fractional id") << uR"({"success":true,"data":{"id":7.5}})"_s << qint64(0) << invalid;
        QTest::newRow("no id") << uR"({"success":true,"data":{}})"_s << qint64(0) << invalid;
        // The list does hold an id of 3, but data has to be an object, so it is not searched.
        QTest::newRow("data a list") << uR"({"success":true,"data":[{"id":3}]})"_s << qint64(0) << invalid;
        QTest::newRow("not an object") << uR"([1])"_s << qint64(0) << invalid;
        // The refusal wins over a valid id: success is looked at before data is read.
        QTest::newRow("refused without message")
            << uR"({"success":false,"data":{"id":3}})"_s << qint64(0) << u"تعذر حفظ الوصفة"_s;
        QTest::newRow("refused with message")
            << uR"({"success":false,"message":"المريض غير موجود"})"_s << qint64(0) << u"المريض غير موجود"_s;
        // A missing success counts as a refusal too, with the refusal text, although the id in
        // data is fine.
        QTest::newRow("success missing") << uR"({"data":{"id":3}})"_s << qint64(0) << u"تعذر حفظ الوصفة"_s;
    }
    void answers() {
        QFETCH(QString, body);
        QFETCH(qint64, id);
        QFETCH(QString, message);
        const Json json = *parseJson(body);
        // A positive id marks a row that must be accepted. The rows with 0 have to throw an
        // AppException with the given message.
        if (id > 0) {
            QCOMPARE(DoctorDesktopPrescriptionsRepository::readWriteResponse(json), id);
            return;
        }
        try {
            DoctorDesktopPrescriptionsRepository::readWriteResponse(json);
            QFAIL("accepted");
        } catch (const AppException &e) {
            QCOMPARE(e.message(), message);
            // message() is the bare text, toString() puts "Exception: " in front. The screens'
            // messages depend on which of the two is used.
            QCOMPARE(e.toString(), u"Exception: "_s + message);
        }
    }

    void postsOnceWithItsKey() {
        test::DevServer server;
        server.reset();
        test::TempStorage temp;
        // The place among the locals matters here: after temp, before api.
        const SettleBeforeStorageGoes settle;
        // The token has to be in the storage before the first post, since the client is built on
        // that storage and the save is made as the doctor.
        QVERIFY(!test::awaitVoid(temp.storage->saveToken(
            server.loginToken(QString::fromLatin1(test::DevServer::doctorPhone),
                              QString::fromLatin1(test::DevServer::doctorPassword)))));
        ApiClient api(*temp.storage, server.apiBase());
        DoctorDesktopPrescriptionsRepository repository(api);
        const Json body = DoctorDesktopPrescriptionsRepository::buildWritePrescriptionBody(
            u"التهاب"_s, u"مضاد حيوي"_s, u"سلمى"_s, std::nullopt);
        const IdempotencyKey key = IdempotencyKey::create();
        // The simulator may start with prescriptions of its own, so the checks below count from
        // here and not from 0.
        const std::size_t seeded = server.state()["prescriptions"].size();

        // The answer is lost after the server applied it. Qt sends the request again by itself, and a
        // save tried again sends it once more: with the same key the server applies it only once.
        server.dropNext(u"doctor/prescriptions"_s, 1, true, u"POST"_s);
        const auto first = test::await(repository.writePrescription(body, key));
        // The key remembers that it went out, even when no answer came back.
        QVERIFY(key.wasSent());
        // The same key and the same body: to the server this is a repeat, not a new prescription.
        const auto again = test::await(repository.writePrescription(body, key));
        QVERIFY(again.ok());
        // The first call may end either way, depending on whether Qt's own repeat got an answer.
        // If it did, both calls have to give the same id.
        if (first.ok())
            QCOMPARE(*first.value, *again.value);
        const Json state = server.state();
        QCOMPARE(state["prescriptions"].size(), seeded + 1);
        const Json &stored = state["prescriptions"].back();
        QCOMPARE(jsonIntOrNumericText(stored["id"]), std::optional<std::int64_t>(*again.value));
        QVERIFY(stored["body"] == body);
        // Goes through the requests so far, Qt's own repeat included. It stands before the
        // refusals below, because those are sent with keys of their own.
        for (const Json &entry : server.log()) {
            if (jsonText(entry, "path").endsWith(u"doctor/prescriptions"_s))
                QCOMPARE(jsonText(entry, "idempotency_key"), key.text());
        }

        // The server's refusals come through unchanged.
        server.failNext(
            u"doctor/prescriptions"_s, 1, 422,
            Json{{"success", false}, {"message", "invalid"}, {"errors", {{"patient_name", {"required"}}}}});
        // A new key for each refusal, so the request is a save of its own and not a repeat of the
        // one already applied.
        const auto refused = test::await(repository.writePrescription(body, IdempotencyKey::create()));
        const auto failure = test::errorAs<ServerCallFailure>(refused.error);
        // The status stays readable on the failure, so a caller can tell a refusal from a
        // connection that was lost, which has no response.
        QVERIFY(failure && failure->response() && failure->response()->statusCode == 422);
        server.failNextRaw(u"doctor/prescriptions"_s, 1, 502, "<html>bad gateway</html>", u"text/html"_s);
        const auto html = test::await(repository.writePrescription(body, IdempotencyKey::create()));
        const auto gateway = test::errorAs<ServerCallFailure>(html.error);
        // The page is not JSON, yet the failure still carries the 502 and does not turn into a
        // parse error.
        QVERIFY(gateway && gateway->response() && gateway->response()->statusCode == 502);
        // A 2xx that is a refusal.
        server.failNext(u"doctor/prescriptions"_s, 1, 200, Json{{"success", false}});
        const auto soft = test::await(repository.writePrescription(body, IdempotencyKey::create()));
        // With a 200 there is no failed call to report; the refusal is found in the body and comes
        // as an AppException with the fallback text.
        QCOMPARE(test::errorAs<AppException>(soft.error)->message(), u"تعذر حفظ الوصفة"_s);
        // None of the three refusals stored anything: the count is still the one from the first
        // save.
        QCOMPARE(server.state()["prescriptions"].size(), seeded + 1);
    }
};

// Nothing here needs a window, so the test runs on a plain core application with an event loop.
QTEST_GUILESS_MAIN(TstPrescriptionsRepository)
#include "tst_prescriptions_repository.moc"
