// Reading appointments, the approval's answer, the strict and tolerant lists, and the two ways a
// list is split into upcoming and past.
#include "core/models/appointment_model.h"
#include "core/network/media_url_resolver.h"
#include "core/network/server_call_failure.h"
#include "features/appointments/appointment_controller.h"
#include "features/appointments/appointment_repository.h"
#include "support/test_helpers.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Lets Json be a column type in the test tables. The macro specialises a template of Qt's own, so
// it has to stand outside the unnamed namespace and spell out the full type name.
Q_DECLARE_METATYPE(velmora::Json)

namespace {

// The text must be valid JSON, because the parse result is dereferenced without a check. Bodies of
// the wrong shape are fine here, but broken syntax is not.
Json parse(const char *text) {
    return *parseJson(QByteArray(text));
}

// Sets just the fields that the split tables vary, plus the id by which the rows are recognised
// afterwards. Everything else keeps the model's defaults.
AppointmentModel dated(std::int64_t id, const QString &date, const QString &status) {
    AppointmentModel a;
    a.id = id;
    a.appointmentDate = date;
    a.status = status;
    return a;
}

// Keeps the list order, so comparing ids also checks that reading and splitting do not reorder the
// rows.
QList<std::int64_t> ids(const QList<AppointmentModel> &rows) {
    QList<std::int64_t> out;
    for (const auto &r : rows)
        out << r.id;
    return out;
}

// Just an AppException counts as a refusal. An exception of another type is not caught here and
// would not pass for the expected failure.
bool failsToRead(const Json &body) {
    try {
        AppointmentRepository::readStrictList(body);
    } catch (const AppException &) {
        return true;
    }
    return false;
}

} // namespace

// The tests call the static readers and the free split functions directly on JSON texts and
// hand-built models, so they need no server, no event loop and no controller object.
class TestAppointments : public QObject {
    Q_OBJECT
  private slots:
    // Sets the base against which relative media paths are resolved. It must run before the
    // doctor's logo is read in numbersTextsAndDoctor().
    void initTestCase() { MediaUrlResolver::configureFromApiBase(u"https://api.clinic.example/api/v1/"_s); }

    void model_data() {
        QTest::addColumn<Json>("json");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("hasPatient");
        QTest::addColumn<QString>("patientName");
        QTest::addColumn<bool>("hasPhone");
        QTest::addColumn<qint64>("patientId"); // -1: absent
        QTest::newRow("no status is pending")
            << parse(R"({"id":1})") << u"pending"_s << false << QString() << false << qint64(-1);
        QTest::newRow("null status is pending") << parse(R"({"id":1,"status":null})") << u"pending"_s << false
                                                << QString() << false << qint64(-1);
        // Without a patient object, the flat keys are enough to make a patient, and an id given as
        // text is read as a number.
        QTest::newRow("flat name only")
            << parse(R"({"status":"approved","patient_name":"سارة","patient_id":"12"})") << u"approved"_s
            << true << u"سارة"_s << false << qint64(12);
        // A phone alone also makes a patient: the name is then empty, not absent, and the id "x"
        // is dropped without dropping the patient.
        QTest::newRow("flat phone only, id unparsable")
            << parse(R"({"patient_phone":"0770","patient_id":"x"})") << u"pending"_s << true << QString()
            << true << qint64(-1);
        // Flat keys holding null count the same as missing keys, so no patient is made from them.
        QTest::newRow("flat keys null") << parse(R"({"patient_name":null,"patient_phone":null})")
                                        << u"pending"_s << false << QString() << false << qint64(-1);
        // When both forms are present, the name comes from the object and the flat one is ignored.
        // The null phone inside the object stays absent.
        QTest::newRow("patient object wins")
            << parse(R"({"patient":{"id":5,"name":"علي","phone":null},"patient_name":"غيره"})")
            << u"pending"_s << true << u"علي"_s << false << qint64(5);
        QTest::newRow("status as written")
            << parse(R"({"status":"no_show"})") << u"no_show"_s << false << QString() << false << qint64(-1);
    }
    // Stops after the hasPatient check when there is no patient, as the remaining columns have no
    // meaning then and the optional must not be dereferenced.
    void model() {
        QFETCH(Json, json);
        const AppointmentModel a = AppointmentModel::fromJson(json);
        QFETCH(QString, status);
        QCOMPARE(a.status, status);
        QFETCH(bool, hasPatient);
        QCOMPARE(a.patient.has_value(), hasPatient);
        if (!hasPatient)
            return;
        QFETCH(QString, patientName);
        QFETCH(bool, hasPhone);
        QFETCH(qint64, patientId);
        QCOMPARE(a.patient->name, patientName);
        QCOMPARE(a.patient->phone.has_value(), hasPhone);
        QCOMPARE(a.patient->id.value_or(-1), patientId);
    }

    void numbersTextsAndDoctor() {
        const AppointmentModel a = AppointmentModel::fromJson(parse(
            R"({"id":"9","patient_id":"x","doctor_id":4,"appointment_date":"2025-01-05","appointment_time":"10:30",
                "reason":null,"doctor":{"id":4,"name":"د. أحمد","logo_url":"/storage/logo.png"}})"));
        QCOMPARE(a.id, 9);
        // The same unreadable value has two outcomes: the appointment's own patientId falls back
        // to 0, while the id inside a patient is an optional and stays absent.
        QCOMPARE(a.patientId, 0);
        QCOMPARE(a.doctorId, 4);
        QCOMPARE(a.appointmentTime, std::optional<QString>(u"10:30"_s));
        QVERIFY(!a.reason);
        QVERIFY(a.doctor);
        // A missing specialty is an empty text, not an absent value.
        QCOMPARE(a.doctor->specialty, QString());
        // The logo path starts with a slash, so it is joined to the host of the base and the
        // /api/v1/ part is left out.
        QCOMPARE(a.doctor->logoUrl, std::optional<QString>(u"https://api.clinic.example/storage/logo.png"_s));
        // A doctor that is not an object is treated as no doctor, and reading the appointment does
        // not fail.
        QVERIFY(!AppointmentModel::fromJson(parse(R"({"doctor":"x"})")).doctor);
    }

    void statusLabels_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("pending") << u"pending"_s << u"قيد الانتظار"_s;
        // Known statuses are matched without regard to case.
        QTest::newRow("upper case") << u"APPROVED"_s << u"مؤكد"_s;
        QTest::newRow("done") << u"done"_s << u"مكتمل"_s;
        QTest::newRow("canceled") << u"canceled"_s << u"ملغي"_s;
        QTest::newRow("rejected") << u"rejected"_s << u"مرفوض"_s;
        // An unknown status comes back exactly as written, so the lower-cased form used for
        // matching must not leak into the label.
        QTest::newRow("other as written") << u"No_Show"_s << u"No_Show"_s;
    }
    void statusLabels() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QCOMPARE(appointmentStatusLabel(status), label);
    }

    void approval_data() {
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("number"); // -1: absent
        QTest::addColumn<QString>("date");  // empty: absent
        // The queue number and date are read from the queue object inside data, and the message
        // from the top level.
        QTest::newRow("queue inside data")
            << parse(R"({"message":"تم","data":{"queue":{"queue_number":7,"queue_date":"2025-01-05"}}})")
            << u"تم"_s << qint64(7) << u"2025-01-05"_s;
        QTest::newRow("no message, number as text") << parse(R"({"data":{"queue":{"queue_number":"7"}}})")
                                                    << u"تم تأكيد الموعد"_s << qint64(7) << QString();
        QTest::newRow("null message")
            << parse(R"({"message":null})") << u"تم تأكيد الموعد"_s << qint64(-1) << QString();
        // A message that is a number is shown as text instead of being replaced by the default.
        // The unreadable queue number and the null date are both absent, and the approval still
        // counts as read.
        QTest::newRow("numeric message in its text form")
            << parse(R"({"message":12,"data":{"queue":{"queue_number":"x","queue_date":null}}})") << u"12"_s
            << qint64(-1) << QString();
        // Here data is a list and not an object. That is accepted as an answer without a queue,
        // since just the body itself has to be an object.
        QTest::newRow("queue beside data is not read") << parse(R"({"queue":{"queue_number":3},"data":[]})")
                                                       << u"تم تأكيد الموعد"_s << qint64(-1) << QString();
    }
    void approval() {
        QFETCH(Json, body);
        const ApproveAppointmentResult r = AppointmentRepository::readApproval(body);
        QFETCH(QString, message);
        QFETCH(qint64, number);
        QFETCH(QString, date);
        QCOMPARE(r.message, message);
        // Absent values are mapped to the table's markers, -1 and the empty text, so one
        // comparison covers both cases.
        QCOMPARE(r.queueNumber.value_or(-1), number);
        QCOMPARE(r.queueDate.value_or(QString()), date);
    }

    void approvalBodyMustBeAnObject() {
        // A list, a text and null are all valid JSON, so each gets past parse() and must be
        // refused by readApproval() itself.
        for (const char *text : {R"([1])", R"("ok")", "null"}) {
            bool failed = false;
            try {
                AppointmentRepository::readApproval(parse(text));
            } catch (const AppException &) {
                failed = true;
            }
            QVERIFY2(failed, text);
        }
    }

    void strictAndTolerantLists() {
        // Two of the four elements are not objects. The tolerant reader drops them and keeps 1 and
        // 3 in order, while the strict reader refuses the whole list because of them.
        const Json mixed = parse(R"({"data":[{"id":1},2,{"id":3},"x"]})");
        QCOMPARE(ids(AppointmentRepository::readTolerantList(mixed)), (QList<std::int64_t>{1, 3}));
        QVERIFY(failsToRead(mixed));

        const Json clean = parse(R"({"data":[{"id":4},{"id":2}]})");
        // The ids come back as 4, 2: the reader keeps the server's order and does not sort.
        QCOMPARE(ids(AppointmentRepository::readStrictList(clean)), (QList<std::int64_t>{4, 2}));
        // The rows have to sit in a list under data, so even a bare list of appointments is odd
        // here. The strict reader throws for each of these bodies and the tolerant one returns an
        // empty list.
        for (const char *odd : {R"({"data":{"id":1}})", R"({})", R"([{"id":1}])", R"("<html>")", "null"}) {
            QVERIFY2(failsToRead(parse(odd)), odd);
            QVERIFY2(AppointmentRepository::readTolerantList(parse(odd)).isEmpty(), odd);
        }
    }

    void splitByDay_data() {
        QTest::addColumn<QList<AppointmentModel>>("rows");
        QTest::addColumn<QList<std::int64_t>>("upcoming");
        QTest::addColumn<QList<std::int64_t>>("past");
        // Now is 2025-03-10 15:00 local.
        QTest::newRow("yesterday, today cancelled, tomorrow")
            << QList<AppointmentModel>{dated(1, u"2025-03-09"_s, u"approved"_s),
                                       dated(2, u"2025-03-10"_s, u"cancelled"_s),
                                       dated(3, u"2025-03-11"_s, u"pending"_s)}
            << QList<std::int64_t>{3} << QList<std::int64_t>{1};
        // Whole days are compared, so 08:00 today is still upcoming at 15:00.
        QTest::newRow("earlier today is still upcoming")
            << QList<AppointmentModel>{dated(1, u"2025-03-10T08:00:00"_s, u"approved"_s)}
            << QList<std::int64_t>{1} << QList<std::int64_t>{};
        // Row 1 is cancelled but lies in the past, where the status is not looked at. Rows 2 and 3
        // stay upcoming because "canceled" and "Cancelled" differ from the exact word "cancelled".
        QTest::newRow("past keeps cancelled, only the exact word is special")
            << QList<AppointmentModel>{dated(1, u"2025-03-01"_s, u"cancelled"_s),
                                       dated(2, u"2025-03-12"_s, u"canceled"_s),
                                       dated(3, u"2025-03-12 09:30:00"_s, u"Cancelled"_s)}
            << QList<std::int64_t>{2, 3} << QList<std::int64_t>{1};
        // 30 February must be rejected as a date, not rolled over into March.
        QTest::newRow("unparsable dates in neither")
            << QList<AppointmentModel>{dated(1, QString(), u"pending"_s), dated(2, u"x"_s, u"pending"_s),
                                       dated(3, u"2025-02-30"_s, u"pending"_s)}
            << QList<std::int64_t>{} << QList<std::int64_t>{};
    }
    void splitByDay() {
        QFETCH(QList<AppointmentModel>, rows);
        // The current time is passed in, so the result does not depend on the day the test runs.
        // The velmora:: prefix is needed because this test method has the same name and would hide
        // the function.
        const AppointmentsLoaded out = velmora::splitByDay(rows, QDateTime(QDate(2025, 3, 10), QTime(15, 0)));
        QFETCH(QList<std::int64_t>, upcoming);
        QFETCH(QList<std::int64_t>, past);
        QCOMPARE(ids(out.upcoming), upcoming);
        QCOMPARE(ids(out.past), past);
    }

    void splitByDateTime_data() {
        QTest::addColumn<QList<AppointmentModel>>("rows");
        QTest::addColumn<QList<std::int64_t>>("upcoming");
        QTest::addColumn<QList<std::int64_t>>("past");
        // Now is 2025-03-10 15:00 local.
        QTest::newRow("a bare date of today is midnight, already past")
            << QList<AppointmentModel>{dated(1, u"2025-03-10"_s, u"pending"_s)} << QList<std::int64_t>{}
            << QList<std::int64_t>{1};
        // The limit itself belongs to upcoming: 15:00:00 equals now and stays, while 14:59:59 is
        // past. The cancelled row is kept, unlike in splitByDay(), and the unreadable date is in
        // neither list.
        QTest::newRow("by time of day, cancelled not special, server order kept")
            << QList<AppointmentModel>{dated(1, u"2025-03-10T16:00:00"_s, u"cancelled"_s),
                                       dated(2, u"2025-03-10T14:59:59"_s, u"approved"_s),
                                       dated(3, u"2025-03-10T15:00:00"_s, u"pending"_s),
                                       dated(4, u"garbage"_s, u"pending"_s)}
            << QList<std::int64_t>{1, 3} << QList<std::int64_t>{2};
    }
    void splitByDateTime() {
        QFETCH(QList<AppointmentModel>, rows);
        const AppointmentsLoaded out =
            velmora::splitByDateTime(rows, QDateTime(QDate(2025, 3, 10), QTime(15, 0)));
        QFETCH(QList<std::int64_t>, upcoming);
        QFETCH(QList<std::int64_t>, past);
        QCOMPARE(ids(out.upcoming), upcoming);
        QCOMPARE(ids(out.past), past);
    }
};

QTEST_GUILESS_MAIN(TestAppointments)
#include "tst_appointments.moc"
