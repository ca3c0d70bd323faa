// The appointments state holder against the simulator: loads for the three kinds of account,
// approval and cancellation changing the clinic's state, the reload following the last load's mode,
// and the fixed messages of every failure.
#include "admin_test_env.h"
#include "features/appointments/appointment_controller.h"
#include "features/appointments/appointment_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Holds one test's whole chain: the simulator, the repository on its API client, the controller on
// the repository, and each state the controller publishes. The order of the members matters,
// because each is initialised from the ones above it, and destruction runs the other way, so the
// controller goes before the repository it refers to.
struct Run {
    test::AdminEnv env{test::AdminEnv::nobody};
    test::DevServer &server = env.server;
    AppointmentRepository repository{*env.api};
    AppointmentController controller{repository};
    QList<AppointmentState> states;

    Run() {
        // The tests change appointments and the queue, so the simulator is reset before each run
        // and one table row does not see what the row before it did.
        server.reset();
        QObject::connect(&controller, &AppointmentController::stateChanged,
                         [this](const AppointmentState &s) { states << s; });
    }

    // Dispatches and waits until `count` more states have been published.
    void dispatch(const AppointmentEvent &event, int count) {
        // Counts from the current length, so a test can dispatch several events in a row and the
        // states of earlier ones do not satisfy the wait. A failed check in here returns from this
        // helper alone and not from the test that called it.
        const qsizetype before = states.size();
        controller.add(event);
        QVERIFY2(test::waitUntil([&] { return states.size() >= before + count; }, 15000), "no state");
        QTest::qWait(50); // nothing more may follow
        QCOMPARE(states.size(), before + count);
    }

    // A list of the simulator's state, copied out of the state document.
    Json list(const char *key) {
        // Asks the simulator anew on each call, so a status read after an action shows the effect
        // of that action.
        const Json state = server.state();
        return jsonAt(state, key);
    }
    Json appointment(std::int64_t id) {
        for (const Json &a : list("appointments"))
            if (_jsonInt(jsonAt(a, "id")) == id)
                return a;
        // An unknown id gives a JSON null.
        return nullptr;
    }
    // The first appointment of the clinic (or of `patientId`) with `status`, dated from today on.
    std::int64_t firstUpcoming(const QString &status, std::int64_t patientId = 0) {
        // Dates in ISO form sort as text in calendar order: "2025-03-09" is less than
        // "2025-03-10". A value with a time after today's date also compares as not before today.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        for (const Json &a : list("appointments"))
            if (jsonText(a, "status") == status && jsonText(a, "appointment_date") >= today &&
                (!patientId || _jsonInt(jsonAt(a, "patient_id")) == patientId))
                return _jsonInt(jsonAt(a, "id"));
        // 0 stands for none found. A match is the first in the simulator's own order, which need
        // not be the earliest date.
        return 0;
    }
};

// Gives null both when nothing was published and when the newest state is of another kind. The
// pointer leads into the list, so it must not be used after a further state has been appended.
template <class S> const S *last(const QList<AppointmentState> &states) {
    return states.isEmpty() ? nullptr : std::get_if<S>(&states.last());
}

} // namespace

// Each test signs in, dispatches events through Run and then compares two sides: the states the
// controller published, and the simulator's own data or request log. A load gives two states,
// loading and its result. A successful action gives three, as the reload follows it.
class TestAppointmentsE2e : public QObject {
    Q_OBJECT
  private slots:
    void clinicLoadSplitsByDay_data() {
        QTest::addColumn<bool>("secretary");
        QTest::newRow("doctor") << false;
        QTest::newRow("secretary") << true;
    }
    void clinicLoadSplitsByDay() {
        QFETCH(bool, secretary);
        Run run;
        if (secretary)
            run.env.signIn(test::DevServer::secretaryPhone, test::DevServer::secretaryPassword);
        else
            run.env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
        // The explicit AppointmentEvent gives both branches of the conditional a common type. The
        // two expected states are loading and loaded.
        run.dispatch(secretary ? AppointmentEvent(LoadSecretaryAppointments{}) : LoadDoctorAppointments{}, 2);
        QVERIFY(std::holds_alternative<AppointmentLoading>(run.states.first()));
        const auto *loaded = last<AppointmentsLoaded>(run.states);
        QVERIFY(loaded);
        QCOMPARE(run.controller.secretaryMode(), secretary);
        QCOMPARE(run.controller.doctorMode(), !secretary);

        // Works out the expected split from the simulator's data with the same rule as the day
        // split: earlier days are past whatever their status, and today or later counts unless the
        // status is exactly "cancelled".
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        int upcoming = 0, past = 0;
        for (const Json &a : run.list("appointments")) {
            const QString day = jsonText(a, "appointment_date");
            if (day < today)
                ++past;
            else if (jsonText(a, "status") != u"cancelled"_s)
                ++upcoming;
        }
        // Guards the comparisons below, which would also hold if both lists were empty.
        QVERIFY(upcoming > 0 && past > 0);
        QCOMPARE(loaded->upcoming.size(), upcoming);
        QCOMPARE(loaded->past.size(), past);
        QVERIFY(loaded->upcoming.first().patient);
    }

    void approveAndCancelChangeTheClinic_data() {
        QTest::addColumn<bool>("secretary");
        QTest::newRow("doctor") << false;
        QTest::newRow("secretary") << true;
    }
    void approveAndCancelChangeTheClinic() {
        QFETCH(bool, secretary);
        const QString role = secretary ? u"secretary"_s : u"doctor"_s;
        Run run;
        if (secretary)
            run.env.signIn(test::DevServer::secretaryPhone, test::DevServer::secretaryPassword);
        else
            run.env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
        // The load comes first because it sets the controller's mode, and the reload after each
        // action follows that mode to the role's own list.
        run.dispatch(secretary ? AppointmentEvent(LoadSecretaryAppointments{}) : LoadDoctorAppointments{}, 2);

        const std::int64_t toApprove = run.firstUpcoming(u"pending"_s);
        QVERIFY(toApprove > 0);
        // The patient and the day are noted before the approval, to be matched with the queue
        // entry and the queue date that it produces.
        const std::int64_t patient = _jsonInt(jsonAt(run.appointment(toApprove), "patient_id"));
        const QString day = jsonText(run.appointment(toApprove), "appointment_date");
        // Clears away the requests of the first load, so that the log check at the end sees just
        // the two actions and their reloads.
        run.server.clearLog();
        // Success, then the reload by mode: loading and loaded.
        run.dispatch(ApproveAppointment{toApprove, secretary}, 3);
        // Three states were added, so the action's result is third from the end, before loading
        // and loaded. The pointer is used up to the queue check and not after the next dispatch,
        // which appends to the list.
        const auto *approved = std::get_if<AppointmentActionSuccess>(&run.states[run.states.size() - 3]);
        QVERIFY(approved);
        QVERIFY(approved->queueNumber);
        QCOMPARE(approved->queueDate, std::optional<QString>(day));
        QVERIFY(last<AppointmentsLoaded>(run.states));
        QCOMPARE(jsonText(run.appointment(toApprove), "status"), u"approved"_s);
        // The number in the answer must be the one the clinic really stored: the queue has to hold
        // an entry with both this patient and this number.
        bool queued = false;
        for (const Json &q : run.list("queue"))
            queued = queued || (_jsonInt(jsonAt(q, "patient_id")) == patient &&
                                _jsonInt(jsonAt(q, "queue_number")) == *approved->queueNumber);
        QVERIFY(queued);

        // Searches the simulator's current data again. The appointment just approved is no longer
        // pending, so a different one must come up.
        const std::int64_t toCancel = run.firstUpcoming(u"pending"_s);
        QVERIFY(toCancel > 0 && toCancel != toApprove);
        // The two flags name the acting role, doctor first and then secretary, and decide which
        // address the cancellation goes to.
        run.dispatch(CancelAppointment{toCancel, !secretary, secretary}, 3);
        // Compares the whole state, so a cancellation must also leave the queue number and the
        // queue date absent.
        QCOMPARE(std::get<AppointmentActionSuccess>(run.states[run.states.size() - 3]),
                 (AppointmentActionSuccess{u"تم إلغاء الموعد"_s, std::nullopt, std::nullopt}));
        QCOMPARE(jsonText(run.appointment(toCancel), "status"), u"cancelled"_s);

        const QString base = u"/api/v1/"_s + role + u"/appointments"_s;
        // Pins the exact order and the bodies: approve is sent without a body and cancel with an
        // empty object, and each is followed by one reload of the same role's list.
        QCOMPARE(test::callLines(run.env.requests({}, u"/appointments"_s)),
                 (QStringList{u"PUT "_s + base + u'/' + QString::number(toApprove) + u"/approve null"_s,
                              u"GET "_s + base + u" null"_s,
                              u"PUT "_s + base + u'/' + QString::number(toCancel) + u"/cancel {}"_s,
                              u"GET "_s + base + u" null"_s}));
    }

    void patientLoadAndDelete() {
        Run run;
        run.env.signIn(test::DevServer::patientPhone, test::DevServer::patientPassword);
        run.dispatch(LoadAppointments{}, 2);
        const auto *loaded = last<AppointmentsLoaded>(run.states);
        QVERIFY(loaded);
        // Only the patient's own; past by date and time.
        QCOMPARE(loaded->upcoming.size() + loaded->past.size(), 3);
        // Here the split is by date and time, so an appointment of today whose time has gone by
        // would count as past, unlike in the clinic's lists.
        QCOMPARE(loaded->past.size(), 1);

        // The simulator's data covers the whole clinic, so the search is narrowed to patient 3.
        // Otherwise the first pending appointment could be someone else's.
        const std::int64_t own = run.firstUpcoming(u"pending"_s, 3);
        QVERIFY(own > 0);
        run.server.clearLog();
        // With both flags false the cancellation takes the patient's route, a DELETE instead of
        // the clinic's PUT. The appointment is not removed by it: it stays in the data with the
        // status cancelled.
        run.dispatch(CancelAppointment{own, false, false}, 3);
        QCOMPARE(jsonText(run.appointment(own), "status"), u"cancelled"_s);
        QCOMPARE(test::callLines(run.env.requests({}, u"/appointments"_s)),
                 (QStringList{u"DELETE /api/v1/patient/appointments/"_s + QString::number(own) + u" null"_s,
                              u"GET /api/v1/patient/appointments null"_s}));
    }

    // The holder's mode comes from its last load, not from the action's flags: a doctor's cancel
    // on a holder that never loaded reloads the patient's list, which the doctor may not read.
    void reloadFollowsTheLastLoad() {
        Run run;
        run.env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
        const std::int64_t id = run.firstUpcoming(u"pending"_s);
        // The doctor flag sends the cancellation to the doctor's address, where it succeeds. The
        // three states are the success, loading, and the error of the patient list's reload.
        run.dispatch(CancelAppointment{id, true, false}, 3);
        QCOMPARE(run.states.last(), AppointmentState(AppointmentError{
                                        u"تعذر تحميل المواعيد. تحقق من الاتصال ثم أعد المحاولة."_s}));
        // The failed reload does not undo the action: the appointment is cancelled on the server
        // although the last state is an error.
        QCOMPARE(jsonText(run.appointment(id), "status"), u"cancelled"_s);
    }

    void actionFailuresDoNotReload_data() {
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("status"); // of the appointment acted on; empty: an unknown id
        QTest::addColumn<QString>("message");
        QTest::newRow("approve a cancelled one") << true << u"cancelled"_s << u"تعذر قبول الحجز"_s;
        QTest::newRow("approve a completed one") << true << u"completed"_s << u"تعذر قبول الحجز"_s;
        QTest::newRow("approve an unknown id") << true << QString() << u"تعذر قبول الحجز"_s;
        QTest::newRow("cancel a completed one") << false << u"completed"_s << u"تعذر إلغاء الموعد"_s;
        QTest::newRow("cancel an unknown id") << false << QString() << u"تعذر إلغاء الموعد"_s;
    }
    void actionFailuresDoNotReload() {
        QFETCH(bool, approve);
        QFETCH(QString, status);
        QFETCH(QString, message);
        Run run;
        run.env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
        // Loading first puts the controller in a mode whose reload would work. The single state
        // expected after the action then shows that no reload was started.
        run.dispatch(LoadDoctorAppointments{}, 2);
        // Kept for the rows with an empty status, where the action must meet an id the server does
        // not know.
        std::int64_t id = 999999;
        if (!status.isEmpty()) {
            for (const Json &a : run.list("appointments"))
                if (jsonText(a, "status") == status) {
                    id = _jsonInt(jsonAt(a, "id"));
                    break;
                }
        }
        // One state and no more: the error is published without a loading state before it.
        if (approve)
            run.dispatch(ApproveAppointment{id, false}, 1);
        else
            run.dispatch(CancelAppointment{id, true, false}, 1);
        QCOMPARE(run.states.last(), AppointmentState(AppointmentError{message}));
        // A refused action must leave the appointment's status as it was.
        if (!status.isEmpty())
            QCOMPARE(jsonText(run.appointment(id), "status"), status);
    }

    // Odd answers and faults: the doctor's strict list fails, the secretary's tolerant one reads
    // what it can. Each row arms one answer for the list.
    void loadFaults_data() {
        QTest::addColumn<bool>("secretary");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<int>("rows"); // -1: the load fails
        // One readable appointment among two elements that are not objects. The year 2999 keeps
        // its date in the future, so it is not lost from the split as an unreadable date would be.
        const QByteArray mixed =
            R"({"success":true,"data":[{"id":1,"appointment_date":"2999-01-01"},7,"x"]})";
        const QString json = u"application/json"_s;
        QTest::newRow("doctor: html 502")
            << false << 502 << QByteArray("<html>bad gateway</html>") << u"text/html"_s << -1;
        QTest::newRow("doctor: non-JSON 200") << false << 200 << QByteArray("hello") << u"text/plain"_s << -1;
        QTest::newRow("doctor: data an object")
            << false << 200 << QByteArray(R"({"data":{"id":1}})") << json << -1;
        // The same body as in the secretary's row below, where it gives one appointment. Here the
        // two bad elements make the whole load fail.
        QTest::newRow("doctor: mixed elements") << false << 200 << mixed << json << -1;
        QTest::newRow("doctor: 401") << false << 401 << QByteArray(R"({"message":"Unauthenticated."})")
                                     << json << -1;
        QTest::newRow("secretary: mixed elements") << true << 200 << mixed << json << 1;
        // A successful status with an unreadable body gives the secretary an empty list, not an
        // error. The doctor's load fails on the same answer.
        QTest::newRow("secretary: non-JSON 200")
            << true << 200 << QByteArray("hello") << u"text/plain"_s << 0;
        // Tolerance covers the content of a successful answer and not its status, so a 502 fails
        // for the secretary too.
        QTest::newRow("secretary: html 502")
            << true << 502 << QByteArray("<html></html>") << u"text/html"_s << -1;
    }
    void loadFaults() {
        QFETCH(bool, secretary);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(int, rows);
        Run run;
        if (secretary)
            run.env.signIn(test::DevServer::secretaryPhone, test::DevServer::secretaryPassword);
        else
            run.env.signIn(test::DevServer::doctorPhone, test::DevServer::doctorPassword);
        // Armed after the sign-in and for one answer, so the fault hits the list request of the
        // load that follows.
        run.server.failNextRaw(secretary ? u"secretary/appointments"_s : u"doctor/appointments"_s, 1, status,
                               body, contentType);
        run.dispatch(secretary ? AppointmentEvent(LoadSecretaryAppointments{}) : LoadDoctorAppointments{}, 2);
        // Both roles end in an error, each with its own fixed text. The server's wording, such as
        // the message in the 401 body, does not reach the state.
        if (rows < 0) {
            QCOMPARE(run.states.last(),
                     AppointmentState(AppointmentError{secretary ? u"تعذر تحميل حجوزات العيادة"_s
                                                                 : u"تعذر تحميل حجوزات الطبيب"_s}));
            return;
        }
        const auto *loaded = last<AppointmentsLoaded>(run.states);
        QVERIFY(loaded);
        // The two halves are added up, since these rows test how many appointments were read and
        // not where they land.
        QCOMPARE(loaded->upcoming.size() + loaded->past.size(), rows);
    }

    void serverDown() {
        // Wires the parts by hand because Run resets its simulator when it is built, and this
        // environment stands for a server that cannot be reached.
        test::AdminEnv env{test::AdminEnv::unreachable};
        AppointmentRepository repository(*env.api);
        AppointmentController controller(repository);
        QList<AppointmentState> states;
        QObject::connect(&controller, &AppointmentController::stateChanged,
                         [&](const AppointmentState &s) { states << s; });
        controller.add(LoadDoctorAppointments{});
        // The states are loading and the error. A failed connection ends in the same message as a
        // bad answer from the server.
        QVERIFY(test::waitUntil([&] { return states.size() == 2; }, 15000));
        QCOMPARE(states.last(), AppointmentState(AppointmentError{u"تعذر تحميل حجوزات الطبيب"_s}));
    }
};

// The controller needs a running event loop for its requests but no windows, so the application
// object is one without a GUI.
QTEST_GUILESS_MAIN(TestAppointmentsE2e)
#include "tst_appointments_e2e.moc"
