// The local medical history: per-patient limit, newest-first order, tolerant reading and the
// damaged-document rule.
#include "core/network/api_client.h"
#include "di/service_locator.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_repository.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "support/test_helpers.h"

#include <algorithm>

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {
// Builds a record whose id joins patient and number, so entry(7, 2) has id 7_2 and, without an
// explicit time, 10:02 on a fixed day. The minute is n % 60, so numbers 60 apart share a default
// time; a test that needs an order across more records must pass createdAt itself. Treatment and
// context stay unset.
PatientMedicalRecordEntry entry(std::int64_t patient, int n, const QString &createdAt = {}) {
    PatientMedicalRecordEntry e;
    e.id = QString::number(patient) + u"_"_s + QString::number(n);
    e.patientId = patient;
    e.docType = u"وصفة طبية"_s;
    e.createdAt =
        createdAt.isEmpty() ? u"2024-05-01T10:%1:00.000"_s.arg(n % 60, 2, 10, QLatin1Char('0')) : createdAt;
    e.diagnosis = u"تشخيص "_s + QString::number(n);
    return e;
}
// The settings store writes itself out on a zero timer that does not die with it: let that run while
// the store still exists.
struct SettleBeforeStorageGoes {
    // Locals die in reverse order of declaration, so this guard has to be declared after the
    // TempStorage it protects: its destructor then runs the queued timer before the settings store
    // is destroyed.
    ~SettleBeforeStorageGoes() { QCoreApplication::processEvents(); }
};

} // namespace

// Qt Test runs the private slots one by one as tests. A slot whose name ends in _data only
// supplies rows, and the slot of the same name without the suffix runs once for each row.
class TestPatientMedicalHistoryStore : public QObject {
    Q_OBJECT
  private slots:
    void newestFirstAndLimit() {
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        PatientMedicalHistoryStore store(*temp.storage);
        // One record more than the limit of 120. The last, i = 120, falls on day 1 + 120 / 60 = 3
        // at minute 0, later than every record before it.
        for (int i = 0; i < 121; ++i) {
            // Timestamps rise with i; the day changes every 60 so they stay ordered.
            auto e = entry(5, i,
                           u"2024-05-%1T10:%2:00.000"_s.arg(1 + i / 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0')));
            QVERIFY(!test::awaitVoid(store.addRecord(e)));
        }
        const auto records = store.loadForPatient(5);
        QCOMPARE(records.size(), 120);
        QCOMPARE(records.first().id, u"5_120"_s);
        QCOMPARE(records.last().id, u"5_1"_s); // the oldest one was pushed out
        // Stored newest first, too.
        const auto doc = parseJson(*temp.storage->getDesktopPatientMedicalHistoryJson());
        // Looks at the raw document, because a sort inside loadForPatient would hide a wrong
        // stored order. Patients are keyed by their id as text, hence "5".
        QVERIFY((*doc)["5"][0]["id"] == "5_120");
        QVERIFY(store.loadForPatient(6).isEmpty());
    }

    void sortsByCreatedAtOnRead() {
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        PatientMedicalHistoryStore store(*temp.storage);
        // The dates run middle, oldest, newest. Merely putting each new record in front would give
        // 3, 2, 1, so the expected 3, 1, 2 can come only from ordering by createdAt.
        QVERIFY(!test::awaitVoid(store.addRecord(entry(1, 1, u"2024-05-02T09:00:00.000"_s))));
        QVERIFY(!test::awaitVoid(store.addRecord(entry(1, 2, u"2024-05-01T09:00:00.000"_s))));
        QVERIFY(!test::awaitVoid(store.addRecord(entry(1, 3, u"2024-05-03T09:00:00.000"_s))));
        const auto records = store.loadForPatient(1);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].id, u"1_3"_s);
        QCOMPARE(records[1].id, u"1_1"_s);
        QCOMPARE(records[2].id, u"1_2"_s);
    }

    void writesKeysInOrderAndNegativeIdsStaySeparate() {
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        PatientMedicalHistoryStore store(*temp.storage);
        // This id needs 64 bits and a sign. Losing either on the way to the text key or back would
        // make the record unreachable for its patient.
        QVERIFY(!test::awaitVoid(store.addRecord(entry(-1714551234567890, 1))));
        QVERIFY(!test::awaitVoid(store.addRecord(entry(7, 2))));
        const auto doc = parseJson(*temp.storage->getDesktopPatientMedicalHistoryJson());
        QVERIFY(doc->contains("-1714551234567890"));
        // The expected order is not alphabetical, so it holds only while Json keeps insertion
        // order. It also shows that treatment and context are written even when the record never
        // set them.
        QStringList keys;
        for (const auto &[k, v] : (*doc)["7"][0].items())
            keys << QString::fromStdString(k);
        QCOMPARE(keys, QStringList({u"id"_s, u"patient_id"_s, u"doc_type"_s, u"created_at"_s, u"diagnosis"_s,
                                    u"treatment"_s, u"context"_s}));
        QCOMPARE(store.loadForPatient(-1714551234567890).size(), 1);
        QCOMPARE(store.loadForPatient(7).size(), 1);
    }

    void tolerantRecords() {
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        // Written straight to the settings store, because addRecord could not produce such
        // content: a text patient_id, a null type, an element that is no object, and a patient
        // whose value is an object instead of a list.
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPatientMedicalHistoryJson(
            QString::fromUtf8("{'12':[{'id':5,'patient_id':'12','doc_type':null,'created_at':'2024-01-01'},  "
                              "               'junk',{'patient_id':'x'}],'13':{'id':1}}")
                .replace(QLatin1Char('\''), QLatin1Char('"')))));
        PatientMedicalHistoryStore store(*temp.storage);
        const auto records = store.loadForPatient(12);
        // Of three elements only the text one is skipped. The record without created_at is kept
        // and sorts after the dated one.
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].id, u"5"_s);
        QCOMPARE(records[0].patientId, 12);
        QCOMPARE(records[0].docType, QString());
        // The unreadable 'x' becomes 0, yet the record is still returned for patient 12: the key
        // it is stored under decides whose it is, not its own patient_id.
        QCOMPARE(records[1].patientId, 0);
        QVERIFY(store.loadForPatient(13).isEmpty());
        // Adding keeps the readable records of the patient and drops the junk element.
        QVERIFY(!test::awaitVoid(store.addRecord(entry(12, 9))));
        QCOMPARE(store.loadForPatient(12).size(), 3);
        const auto doc = parseJson(*temp.storage->getDesktopPatientMedicalHistoryJson());
        // Two readable records plus the new one. A size of 4 would mean the junk element had been
        // written back.
        QCOMPARE((*doc)["12"].size(), std::size_t(3));
        QVERIFY((*doc)["13"].is_object()); // other patients are untouched
    }

    void registryPlaces() {
        sl().reset();
        setupServiceLocator();
        const auto order = sl().registrationOrder();
        // Gives the index of a type in registration order. A type that is not registered gets the
        // length of the list, so it counts as coming after all the others.
        auto pos = [&](std::type_index t) {
            return std::find(order.begin(), order.end(), t) - order.begin();
        };
        // Fourth: after the settings store and the two print stores.
        QCOMPARE(pos(typeid(PatientMedicalHistoryStore)), 3);
        QCOMPARE(pos(typeid(StorageService)), 0);
        QVERIFY(pos(typeid(PatientMedicalHistoryStore)) < pos(typeid(ApiClient)));
        QVERIFY(pos(typeid(AuthRepository)) < pos(typeid(DoctorPatientsRepository)));
        QVERIFY(pos(typeid(DoctorPatientsRepository)) < pos(typeid(AuthController)));
        sl().reset();
    }

    // The patients page registers the store itself when it finds none, and reuses a registered one.
    void registersItselfWhenMissing() {
        // The locator is shared by the whole process, so registrations left by an earlier test
        // must go before the absence of the store can be checked.
        sl().reset();
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        // Ownership moves to the locator here and temp.storage is empty afterwards; from now on
        // the settings store lives only until the locator is reset.
        sl().registerInstance(std::unique_ptr<StorageService>(temp.storage.release()));
        QVERIFY(!sl().isRegistered<PatientMedicalHistoryStore>());
        PatientMedicalHistoryStore &first = PatientMedicalHistoryStore::ensureRegistered();
        QVERIFY(sl().isRegistered<PatientMedicalHistoryStore>());
        // Compares addresses: a second call must return the same object, not an equal new one.
        QCOMPARE(&PatientMedicalHistoryStore::ensureRegistered(), &first);
        QVERIFY(!test::awaitVoid(first.addRecord(entry(3, 1))));
        QCOMPARE(sl().get<PatientMedicalHistoryStore>().loadForPatient(3).size(), 1);
        // The guard above would be too late in this test, since the reset on the next line already
        // destroys the settings store.
        QCoreApplication::processEvents(); // the settings store's pending write, before it goes
        sl().reset();
    }

    void damagedDocument_data() {
        QTest::addColumn<QString>("stored");
        // Valid JSON with a "5" inside, but the top level is a list, so nothing in it may be taken
        // as patient 5's history.
        QTest::newRow("array") << u"[{\"5\":[]}]"_s;
        QTest::newRow("not json") << u"{\"5\": [ {"_s;
        QTest::newRow("text") << u"\"hello\""_s;
        QTest::newRow("empty") << QString();
    }
    void damagedDocument() {
        QFETCH(QString, stored);
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPatientMedicalHistoryJson(stored)));
        PatientMedicalHistoryStore store(*temp.storage);
        // A document that cannot be used reads as no history instead of raising an error.
        QVERIFY(store.loadForPatient(5).isEmpty());
        QVERIFY(!test::awaitVoid(store.addRecord(entry(5, 1))));
        const auto doc = parseJson(*temp.storage->getDesktopPatientMedicalHistoryJson());
        QVERIFY(doc && doc->is_object());
        // The first write replaces the damaged document with a new object that holds patient 5
        // alone; nothing of the old content is carried over.
        QCOMPARE(doc->size(), std::size_t(1));
        QCOMPARE(store.loadForPatient(5).size(), 1);
    }
};

// Creates a QCoreApplication without any GUI, which is enough for the event processing these tests
// rely on.
QTEST_GUILESS_MAIN(TestPatientMedicalHistoryStore)
#include "tst_patient_medical_history_store.moc"
