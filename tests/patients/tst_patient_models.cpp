// Tolerant reading of the patient records, their round trip through JSON, the repository's own
// response readers and the registration body.
#include "core/network/media_url_resolver.h"
#include "core/network/server_call_failure.h"
#include "core/network/server_error_messages.h"
#include "features/doctor_desktop/models/doctor_patient_models.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Lets a Json travel inside a QVariant, which addColumn and QFETCH need for the Json columns
// below. The macro must stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(velmora::Json)

namespace {
// JSON written with single quotes, so that test data reads without escapes.
Json J(const char *text) {
    // Every single quote is replaced, so test text cannot contain an apostrophe. The trip through
    // QString keeps the Arabic text intact as UTF-8. Malformed text throws from the parser instead
    // of giving an empty value.
    return Json::parse(QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString());
}

// Turns the outcome of a call into text that a data row can name: the message of an AppException,
// one marker for any other standard exception and another for no exception. Handlers are tried in
// order, so AppException has to come first to keep its message.
QString appMessage(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const AppException &e) {
        return e.toString();
    } catch (const std::exception &) {
        return u"<other error>"_s;
    }
    return u"<no error>"_s;
}
} // namespace

class TestPatientModels : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the other tests. The resolver's base is shared static state, and the avatar
    // test depends on it: a path starting with a slash is joined to the host of this base, without
    // its api/v1 part.
    void initTestCase() { MediaUrlResolver::configureFromApiBase(u"https://clinic.example/api/v1/"_s); }

    void summaryReadsTolerantly() {
        // Each field arrives in an unexpected form: the id as text, the name as null and the phone
        // as a number too large for 32 bits. The counts are missing and must become 0, while a
        // missing email or patient stays an empty optional.
        const auto s = DoctorPatientSummary::fromJson(J("{'id':'42','name':null,'phone':7712345678}"));
        QCOMPARE(s.id, 42);
        QCOMPARE(s.name, QString());
        QCOMPARE(s.phone, u"7712345678"_s);
        QCOMPARE(s.appointmentsCount, 0);
        QCOMPARE(s.queueEntriesCount, 0);
        QCOMPARE(s.prescriptionsCount, 0);
        QCOMPARE(s.visitsCount, 0);
        QVERIFY(!s.email);
        QVERIFY(!s.patient);
        QVERIFY(!s.isPending());
    }

    // Separates "no value" from "a value that cannot be read". A missing key or null leaves the
    // optional empty, but 'abc' gives a present 0. Text is trimmed before it is read, so ' 17 '
    // gives 17, and 9.8 is cut to 9, not rounded to 10.
    void summaryOptionalIntegers_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("missing") << J("{'id':1}") << false << qint64(0);
        QTest::newRow("null") << J("{'id':1,'queue_id_today':null}") << false << qint64(0);
        QTest::newRow("non-numeric text") << J("{'id':1,'queue_id_today':'abc'}") << true << qint64(0);
        QTest::newRow("numeric text") << J("{'id':1,'queue_id_today':' 17 '}") << true << qint64(17);
        QTest::newRow("real truncated") << J("{'id':1,'queue_id_today':9.8}") << true << qint64(9);
        QTest::newRow("integer") << J("{'id':1,'queue_id_today':5}") << true << qint64(5);
    }
    void summaryOptionalIntegers() {
        QFETCH(Json, row);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const auto s = DoctorPatientSummary::fromJson(row);
        QCOMPARE(s.queueIdToday.has_value(), present);
        // An empty optional must not be dereferenced, so the value column is only a filler in the
        // rows where present is false.
        if (present)
            QCOMPARE(*s.queueIdToday, value);
    }

    // Only the JSON boolean true sets a flag. The text "true" and the number 1 do not, although
    // the integer fields of the same record do accept numeric text.
    void flags_data() {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << Json(true) << true;
        QTest::newRow("text true") << Json("true") << false;
        QTest::newRow("one") << Json(1) << false;
        QTest::newRow("null") << Json(nullptr) << false;
        QTest::newRow("false") << Json(false) << false;
    }
    void flags() {
        QFETCH(Json, value);
        QFETCH(bool, expected);
        Json row = J("{'id':3,'name':'x','phone':'1'}");
        // Both flags get the same value in one row, so a single expectation covers the reading and
        // the writing of each.
        row["in_active_workflow"] = value;
        row["pending_sync_failed"] = value;
        const auto s = DoctorPatientSummary::fromJson(row);
        QCOMPARE(s.inActiveWorkflow, expected);
        QCOMPARE(s.pendingSyncFailed, expected);
        const Json written = s.toJson();
        // A flag that is false is left out of the JSON altogether. Reading takes a missing key as
        // false again, which is why the round trip at the end still holds.
        QCOMPARE(written.contains("in_active_workflow"), expected);
        QCOMPARE(written.contains("pending_sync_failed"), expected);
        if (expected)
            QVERIFY(written["in_active_workflow"] == Json(true));
        QCOMPARE(DoctorPatientSummary::fromJson(written), s);
    }

    // Text fields take any scalar in its written form: 5 becomes "5", true becomes "true" and 12.5
    // keeps its fraction. The interaction time stays plain text and is not parsed as a date.
    void textForms() {
        const auto s =
            DoctorPatientSummary::fromJson(J("{'id':1,'name':5,'phone':'07','email':true,'workflow_label':12."
                                             "5,'last_interaction_at':'2024-05-01'}"));
        QCOMPARE(s.name, u"5"_s);
        QCOMPARE(*s.email, u"true"_s);
        QCOMPARE(*s.workflowLabel, u"12.5"_s);
        QCOMPARE(*s.lastInteractionAt, u"2024-05-01"_s);
    }

    void avatarResolvedAndBlankDropped() {
        auto s = DoctorPatientSummary::fromJson(J("{'id':1,'avatar_url':'/storage/a.png'}"));
        QCOMPARE(*s.avatarUrl, u"https://clinic.example/storage/a.png"_s);
        // What gets written is the full address, so reading it back runs the resolver over its own
        // result. That second pass must change nothing, or the record would differ after each
        // save.
        QCOMPARE(DoctorPatientSummary::fromJson(s.toJson()).avatarUrl, s.avatarUrl);
        // An avatar of spaces only counts as none; joining it to the base would otherwise give an
        // address that points to no picture.
        s = DoctorPatientSummary::fromJson(J("{'id':1,'avatar_url':'   '}"));
        QVERIFY(!s.avatarUrl);
        QVERIFY(!s.toJson().contains("avatar_url"));
    }

    // Whatever a record reads from, writing and re-reading gives the same record and the same JSON.
    void roundTrip_data() {
        QTest::addColumn<Json>("input");
        // Fills the optional fields and mixes number forms: '4' as text, 5.9 as a real, and '77'
        // as the nested patient's id. The null chronic_diseases sits inside patient, so the nested
        // record goes through the same round trip.
        QTest::newRow("full summary") << J(
            "{'id':9,'name':'سارة','phone':'0770','email':'s@x.iq',             "
            "'avatar_url':'https://cdn.example/a.png','appointments_count':2,'queue_entries_count':3,        "
            "     'prescriptions_count':'4','visits_count':5.9,'last_interaction_at':'2024-05-01 10:00',     "
            "        'queue_status_today':'referred','queue_id_today':11,'queue_number_today':'3',           "
            "  'workflow_label':'محوّل','in_active_workflow':true,             "
            "'patient':{'id':'77','date_of_birth':'1990-01-02','gender':'female','blood_type':'O+',          "
            "     "
            "'allergies':'البنسلين','chronic_diseases':null,'emergency_contact':'الأم','emergency_phone':'"
            "0771'},             "
            "'pending_outbox_id':'17_5','pending_sync_failed':true,'pending_sync_last_error':'مكرر'}");
        QTest::newRow("minimal summary") << J("{}");
        QTest::newRow("patient not object") << J("{'id':1,'patient':'x'}");
    }
    void roundTrip() {
        QFETCH(Json, input);
        // The comparison starts from the first record and not from the input, because reading
        // already normalises: '4' becomes 4 and 5.9 becomes 5, so the written JSON need not equal
        // what came in.
        const auto first = DoctorPatientSummary::fromJson(input);
        const Json written = first.toJson();
        const auto second = DoctorPatientSummary::fromJson(written);
        QCOMPARE(second, first);
        // Comparing the JSON as well catches a field that is written differently although the two
        // records count as equal.
        QVERIFY(second.toJson() == written);
    }

    // Sets only some of the optional fields, to show two things at once: the order of the keys,
    // and that unset ones such as avatar_url leave no key. The four counts are written even at
    // zero, and a patient with no details still gets its key.
    void summaryKeyOrder() {
        DoctorPatientSummary s;
        s.id = 1;
        s.email = u"e"_s;
        s.queueIdToday = 2;
        s.inActiveWorkflow = true;
        s.patient = DoctorPatientMedical{};
        s.pendingOutboxId = u"1_2"_s;
        QStringList keys;
        // Kept in a named variable because items() only refers to the object; looping over the
        // items of a temporary would leave the loop reading destroyed data.
        const Json written = s.toJson();
        for (const auto &[k, v] : written.items())
            keys << QString::fromStdString(k);
        QCOMPARE(keys, QStringList({u"id"_s, u"name"_s, u"phone"_s, u"email"_s, u"appointments_count"_s,
                                    u"queue_entries_count"_s, u"prescriptions_count"_s, u"visits_count"_s,
                                    u"queue_id_today"_s, u"in_active_workflow"_s, u"patient"_s,
                                    u"pending_outbox_id"_s}));
    }

    // Seven elements, of which 5, null, 'x' and [1] are no objects and are skipped. The last one
    // is an object, so it is kept although its id cannot be read and becomes 0. A single object in
    // place of a list gives no rows.
    void listSkipsBadElements() {
        const auto rows =
            readPatientSummaries(J("[{'id':1,'name':'a'}, 5, null, 'x', [1], {'id':'2'}, {'id':{}}]"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].id, 1);
        QCOMPARE(rows[1].id, 2);
        QCOMPARE(rows[2].id, 0);
        QVERIFY(readPatientSummaries(J("{'id':1}")).isEmpty());
    }

    // Any object, even an empty one, means there is a queue entry: its id is then present and
    // falls back to 0. The status is written only when it was given. A list or null means no
    // entry, and then the key is not written at all.
    void detailTodayQueue_data() {
        QTest::addColumn<Json>("todayQueue");
        QTest::addColumn<Json>("written"); // null: key absent
        QTest::addColumn<bool>("hasId");
        QTest::newRow("empty object") << J("{}") << J("{'id':0}") << true;
        QTest::newRow("status only") << J("{'status':'waiting','id':null}")
                                     << J("{'id':0,'status':'waiting'}") << true;
        QTest::newRow("both") << J("{'id':'8','status':'called'}") << J("{'id':8,'status':'called'}") << true;
        QTest::newRow("not an object") << J("[1]") << Json(nullptr) << false;
        QTest::newRow("null") << Json(nullptr) << Json(nullptr) << false;
    }
    void detailTodayQueue() {
        QFETCH(Json, todayQueue);
        QFETCH(Json, written);
        QFETCH(bool, hasId);
        // The profile is required for reading a detail, so each row places its queue value beside
        // a valid one.
        Json input = J("{'profile':{'id':5,'name':'n','phone':'p'}}");
        input["today_queue"] = todayQueue;
        const auto d = DoctorPatientDetail::fromJson(input);
        QCOMPARE(d.todayQueueId.has_value(), hasId);
        const Json out = d.toJson();
        if (written.is_null())
            QVERIFY(!out.contains("today_queue"));
        else
            QVERIFY2(out["today_queue"] == written, out.dump().c_str());
        // The row with {} becomes {'id':0} when written, and that must read back as a present 0,
        // not as an absent id.
        QCOMPARE(DoctorPatientDetail::fromJson(out), d);
    }

    void detailReading() {
        const auto d =
            DoctorPatientDetail::fromJson(J("{'profile':{'id':'5','is_active':'true',             "
                                            "'patient':{'id':3,'gender':'male'}},'recent_appointments':[{'id'"
                                            ":1,'status':'approved',             "
                                            "'appointment_date':'2024-06-01','reason':'فحص'},7,'x',{'id':'2'}"
                                            "],'prescriptions_count':'3',             'visits_count':null}"));
        QCOMPARE(d.profile.id, 5);
        // The text 'true' is no boolean, so the profile counts as not active, by the same strict
        // rule as the summary flags.
        QCOMPARE(d.profile.isActive, false);
        QCOMPARE(*d.profile.patient->gender, u"male"_s);
        // Four elements, two of them objects; 7 and 'x' are dropped. The second appointment has
        // only an id, and its missing status reads as empty text.
        QCOMPARE(d.recentAppointments.size(), 2);
        QCOMPARE(d.recentAppointments[1].status, QString());
        QCOMPARE(d.prescriptionsCount, 3);
        QCOMPARE(d.visitsCount, 0);
        const Json out = d.toJson();
        // Unlike the summary flags, is_active is written even when false.
        QVERIFY(out["profile"]["is_active"] == Json(false));
        QVERIFY(out["recent_appointments"].size() == 2);
        QCOMPARE(DoctorPatientDetail::fromJson(out), d);

        // An empty profile object is enough to read a detail. Appointments given as an object
        // count as none, and they are written back as an empty list, so the key keeps its type.
        const auto empty = DoctorPatientDetail::fromJson(J("{'profile':{},'recent_appointments':{}}"));
        QVERIFY(empty.recentAppointments.isEmpty());
        QVERIFY(empty.toJson()["recent_appointments"] == Json::array());
    }

    // The profile is the one part whose absence is not tolerated: missing, null or a list all
    // throw, and so does a document that is no object.
    void detailWithoutProfileFails_data() {
        QTest::addColumn<Json>("input");
        QTest::newRow("missing") << J("{'visits_count':1}");
        QTest::newRow("null") << J("{'profile':null}");
        QTest::newRow("list") << J("{'profile':[]}");
        QTest::newRow("not an object") << J("[]");
    }
    void detailWithoutProfileFails() {
        QFETCH(Json, input);
        // Accepts any standard exception, so the exact type is left open here. The response tests
        // below narrow it: they expect this failure not to be an AppException.
        QVERIFY_THROWS_EXCEPTION(std::exception, DoctorPatientDetail::fromJson(input));
    }

    void listResponse_data() {
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("rows");
        // In the rows that name an error, the row count is a filler: the test returns before it is
        // used.
        QTest::newRow("not an object") << J("[1]") << u"Exception: استجابة غير صالحة من الخادم"_s << 0;
        QTest::newRow("refused with message")
            << J("{'success':false,'message':'ممنوع'}") << u"Exception: ممنوع"_s << 0;
        // A null message counts as no message, so the list's own fallback text is shown.
        QTest::newRow("refused without message")
            << J("{'success':false,'message':null}") << u"Exception: تعذر تحميل قائمة المرضى"_s << 0;
        // Over-long server text is cut to the limit with the ellipsis counted in: one character
        // less than the limit, then the ellipsis, which makes exactly kServerTextMaxCodePoints.
        QTest::newRow("refused with a huge message")
            << Json{{"success", false}, {"message", std::string(5000, 'm')}}
            << u"Exception: "_s + u"m"_s.repeated(kServerTextMaxCodePoints - 1) + u"…"_s << 0;
        // Only the boolean false refuses a response. The text 'false' does not, and neither does a
        // missing success key, as the mixed rows show.
        QTest::newRow("success text false is not refusal")
            << J("{'success':'false','data':[{'id':1}]}") << QString() << 1;
        // Data of the wrong shape gives an empty list here, whereas the detail and create readers
        // below report it as an error.
        QTest::newRow("data not a list") << J("{'success':true,'data':{'id':1}}") << QString() << 0;
        QTest::newRow("mixed rows") << J("{'data':[{'id':1},2,{'id':3}]}") << QString() << 2;
    }
    void listResponse() {
        QFETCH(Json, body);
        QFETCH(QString, error);
        QFETCH(int, rows);
        // readListResponse throws for these rows, so there is no list to count and the test ends
        // here.
        if (!error.isEmpty()) {
            QCOMPARE(appMessage([&] { DoctorPatientsRepository::readListResponse(body); }), error);
            return;
        }
        QCOMPARE(DoctorPatientsRepository::readListResponse(body).size(), rows);
    }

    void detailResponse_data() {
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("not an object") << J("null") << u"Exception: استجابة غير صالحة من الخادم"_s;
        QTest::newRow("refused") << J("{'success':false}") << u"Exception: تعذر تحميل الملف"_s;
        QTest::newRow("refused with message")
            << J("{'success':false,'message':'غير موجود'}") << u"Exception: غير موجود"_s;
        // The outer object is fine but its data is not, and the message is shorter than the one
        // for a body that is no object. The two texts tell which level failed.
        QTest::newRow("no data") << J("{'success':true,'data':[]}") << u"Exception: استجابة غير صالحة"_s;
        // An empty data object passes the shape check, and the failure then comes from reading the
        // detail without a profile. It surfaces as another exception type and not as an
        // AppException.
        QTest::newRow("data without profile") << J("{'data':{}}") << u"<other error>"_s;
    }
    void detailResponse() {
        QFETCH(Json, body);
        QFETCH(QString, error);
        // None of the rows expects success, so the outcome can be compared directly, without a
        // branch.
        QCOMPARE(appMessage([&] { DoctorPatientsRepository::readDetailResponse(body); }), error);
    }

    void createResponse_data() {
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasNumber");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<bool>("queuedNow");
        // The body says success is false and is still read, so this reader goes by the data and
        // not by that flag. The number '7' is accepted as text.
        QTest::newRow("text number, created")
            << J("{'success':false,'data':{'profile':{'id':4},'initial_password':'Ab12','queue':{'queue_"
                 "number':'7','created':true}}}")
            << QString() << true << qint64(7) << true;
        // Number and creation are judged apart: null gives no number, and 'true' as text does not
        // count as created.
        QTest::newRow("null number")
            << J("{'data':{'profile':{'id':4},'queue':{'queue_number':null,'created':'true'}}}") << QString()
            << false << qint64(0) << false;
        // An unusable queue does not spoil the result: the profile is returned with no number and
        // nothing queued.
        QTest::newRow("queue not an object")
            << J("{'data':{'profile':{'id':4},'queue':5}}") << QString() << false << qint64(0) << false;
        // A patient who already has a place gets its number, 3, but is not reported as queued now.
        // The number alone therefore does not tell whether this call created the place.
        QTest::newRow("existing place")
            << J("{'data':{'profile':{'id':4},'queue':{'queue_number':3,'created':false}}}") << QString()
            << true << qint64(3) << false;
        QTest::newRow("no data") << J("{'success':true}") << u"Exception: استجابة غير صالحة"_s << false
                                 << qint64(0) << false;
        // A readable queue cannot make up for a missing profile, which fails in the same way as in
        // the detail reader.
        QTest::newRow("profile missing")
            << J("{'data':{'queue':{}}}") << u"<other error>"_s << false << qint64(0) << false;
    }
    void createResponse() {
        QFETCH(Json, body);
        QFETCH(QString, error);
        QFETCH(bool, hasNumber);
        QFETCH(qint64, number);
        QFETCH(bool, queuedNow);
        if (!error.isEmpty()) {
            QCOMPARE(appMessage([&] { DoctorPatientsRepository::readCreateResponse(body); }), error);
            return;
        }
        const auto r = DoctorPatientsRepository::readCreateResponse(body);
        // Each row that expects success carries profile 4, so this value is fixed here instead of
        // taking a column.
        QCOMPARE(r.profile.id, 4);
        QCOMPARE(r.queueNumber.has_value(), hasNumber);
        if (hasNumber)
            QCOMPARE(*r.queueNumber, number);
        QCOMPARE(r.queuedNow, queuedNow);
    }

    void createBodyKeysAndTrimming() {
        CreatePatientFields f;
        // Set first although it comes last in the body, so that the key order can come only from
        // the builder and not from the order of assignment.
        f.emergencyPhone = u" 0771 "_s;
        f.name = u"علي"_s;
        f.phone = u"07701234567"_s;
        // Nothing is left of these spaces after trimming, so the key is dropped instead of being
        // sent blank.
        f.email = u"   "_s;
        // The password is the exception to trimming: its outer spaces belong to it and must reach
        // the server, or the patient would get a different password from the one typed.
        f.password = u" pa ss "_s;
        f.gender = u"male"_s;
        f.bloodType = u""_s;
        f.allergies = u" غبار "_s;
        f.dateOfBirth = u"1990-02-03"_s;
        const Json body = DoctorPatientsRepository::buildCreatePatientBody(f);
        // Compares the dumped text, because comparing the parsed values might not notice a
        // different key order, while the text does.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QString::fromStdString(J("{'name':'علي','phone':'07701234567','password':' pa ss "
                                          "','date_of_birth':'1990-02-03','gender':'male','allergies':'غبار',"
                                          "'emergency_phone':'0771'}")
                                            .dump()));

        // Name and phone are written even when nothing was filled in; the optional fields are left
        // out.
        const Json minimal = DoctorPatientsRepository::buildCreatePatientBody({});
        QCOMPARE(QString::fromStdString(minimal.dump()),
                 QString::fromStdString(J("{'name':'','phone':''}").dump()));
    }
};

QTEST_GUILESS_MAIN(TestPatientModels)
#include "tst_patient_models.moc"
