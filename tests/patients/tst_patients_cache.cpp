// The patients list and details caches: account keys, the search rules, the saved-copy preference
// for the snapshot, the 30-entry limit with first-inserted eviction and damaged documents.
#include "features/doctor_desktop/repository/doctor_patients_cache.h"
#include "patients_test_env.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Sets just the three fields that the searches need. The others keep their defaults, and
// rowsReadBackUnchanged covers a fuller record.
DoctorPatientSummary row(std::int64_t id, const QString &name, const QString &phone) {
    DoctorPatientSummary s;
    s.id = id;
    s.name = name;
    s.phone = phone;
    return s;
}

// The rows are picked for the search table: a mixed case Latin name, Arabic names, a name with
// brackets and a full stop, and a phone number that starts with a plus sign.
QList<DoctorPatientSummary> sampleList() {
    return {row(1, u"Ali Hassan"_s, u"07701111111"_s), row(2, u"زينب كاظم"_s, u"07802222222"_s),
            row(3, u"mohammed (Jr.)"_s, u"07503333333"_s), row(4, u"سارة"_s, u"+9647704444444"_s)};
}

// The id is worked into the name, the phone and the prescription count, so records for two
// patients differ in several fields and a mix-up shows when whole records are compared.
DoctorPatientDetail detail(std::int64_t id) {
    DoctorPatientDetail d;
    d.profile.id = id;
    d.profile.name = u"مريض "_s + QString::number(id);
    d.profile.phone = u"0770"_s + QString::number(id);
    d.prescriptionsCount = id;
    return d;
}

// Both "nothing cached" and an empty list come out as no ids. A test that has to tell them apart
// must check the optional itself first.
QList<std::int64_t> ids(const std::optional<QList<DoctorPatientSummary>> &rows) {
    QList<std::int64_t> out;
    if (rows)
        for (const auto &r : *rows)
            out << r.id;
    return out;
}

// Waits for the task and hands over its value. A failure ends the whole test program through
// qFatal instead of failing one row, as the tests that use this expect the cache and its stores to
// succeed.
template <class T> T run(QCoro::Task<T> task) {
    auto outcome = test::await(std::move(task));
    if (outcome.error)
        qFatal("unexpected failure");
    return std::move(*outcome.value);
}

// The overload for tasks without a result: awaitVoid gives back the failure, if there was one, so
// a true condition here means that something went wrong.
void run(QCoro::Task<void> task) {
    if (test::awaitVoid(std::move(task)))
        qFatal("unexpected failure");
}

} // namespace

// Each test builds its own PatientsEnv, so no cached document passes from one test or data row to
// the next, and every test writes the state it relies on.
class TestPatientsCache : public QObject {
    Q_OBJECT
  private slots:
    void fullListAndSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<std::int64_t>>("expected");
        QTest::newRow("blank") << u"   "_s << QList<std::int64_t>{1, 2, 3, 4};
        QTest::newRow("upper case finds lower case") << u"ALI"_s << QList<std::int64_t>{1};
        QTest::newRow("lower case finds mixed") << u"hassan"_s << QList<std::int64_t>{1};
        QTest::newRow("arabic") << u"زينب"_s << QList<std::int64_t>{2};
        QTest::newRow("phone fragment") << u"0780"_s << QList<std::int64_t>{2};
        // "77" occurs in 0770... of row 1 and in +964770... of row 4, but not in 0780... or
        // 0750..., so the match may lie anywhere in the number.
        QTest::newRow("phone digits in several") << u"77"_s << QList<std::int64_t>{1, 4};
        QTest::newRow("trimmed") << u"  سارة "_s << QList<std::int64_t>{4};
        QTest::newRow("symbols") << u"(jr.)"_s << QList<std::int64_t>{3};
        QTest::newRow("plus sign") << u"+964"_s << QList<std::int64_t>{4};
        // Used as a pattern this would be an invalid expression. Taken literally it matches no
        // row, and an empty list is expected.
        QTest::newRow("regex-like text") << u".*[("_s << QList<std::int64_t>{};
        QTest::newRow("no match") << u"xyz"_s << QList<std::int64_t>{};
        // Five thousand characters, far longer than any name in the list, must simply find
        // nothing.
        QTest::newRow("very long") << QString(5000, u'ع') << QList<std::int64_t>{};
    }
    void fullListAndSearch() {
        QFETCH(QString, search);
        QFETCH(QList<std::int64_t>, expected);
        test::PatientsEnv env;
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, QString(), sampleList()));
        const auto result = run(cache.readPatientsCacheForCurrentQuery(u"active"_s, search));
        QVERIFY(result.has_value()); // a filter with no match is an empty list, not "nothing"
        QCOMPARE(ids(result), expected);
    }

    void searchListIsRememberedWithoutTouchingTheFullList() {
        test::PatientsEnv env;
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, {}, sampleList()));
        // The server's answer for "ab" (its own rule) is kept as is.
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, u" ab "_s, {row(9, u"server pick"_s, u"1"_s)}));
        // Row 9 contains no "ab" in its name or phone, so filtering could not have produced it: it
        // has to come from the remembered answer. The search was saved as " ab " and is read as
        // "ab", so it is trimmed on the way in.
        QCOMPARE(ids(run(cache.readPatientsCacheForCurrentQuery(u"active"_s, u"ab"_s))),
                 QList<std::int64_t>{9});
        // The search answer is stored beside the full list, so a blank query still gives all four
        // rows.
        QCOMPARE(ids(run(cache.readPatientsCacheForCurrentQuery(u"active"_s, {}))),
                 (QList<std::int64_t>{1, 2, 3, 4}));
        const auto doc = parseJson(*env.storage->getDesktopPatientsListCacheJson());
        // The account text joins the id, the flag and the scope. A read under another combination
        // of the three must not use this document.
        QVERIFY((*doc)["account"] == "17_false_active");
        QVERIFY((*doc)["last_q"] == "ab");
        QStringList keys;
        for (const auto &[k, v] : doc->items())
            keys << QString::fromStdString(k);
        // The complete list of keys is compared, so a field added to or removed from the stored
        // document fails here.
        QCOMPARE(keys, QStringList({u"account"_s, u"full_items"_s, u"last_q"_s, u"last_q_items"_s}));
        // A blank fetch forgets the search.
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, {}, sampleList()));
        const auto after = parseJson(*env.storage->getDesktopPatientsListCacheJson());
        QVERIFY((*after)["last_q"] == "");
        QVERIFY((*after)["last_q_items"].is_null());
    }

    void lastQueryWithoutItemsGivesNothing() {
        test::PatientsEnv env;
        // The document names "ab" as the last search but holds no rows for it, while its full list
        // does contain a row called "ab".
        const QString text =
            u"{\"account\":\"17_false_active\",\"full_items\":[{\"id\":1,\"name\":\"ab\",\"phone\":\"1\"}],"
            "\"last_q\":\"ab\",\"last_q_items\":null}"_s;
        run(env.storage->setDesktopPatientsListCacheJson(text));
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        // For the remembered search its own rows are the answer, so their absence gives nothing
        // and the full list is not filtered instead. "a" is not the remembered search and goes
        // through the full list, which finds row 1.
        QVERIFY(!run(cache.readPatientsCacheForCurrentQuery(u"active"_s, u"ab"_s)));
        QCOMPARE(ids(run(cache.readPatientsCacheForCurrentQuery(u"active"_s, u"a"_s))),
                 QList<std::int64_t>{1});
    }

    void accountsAndScopes() {
        test::PatientsEnv env;
        DoctorPatientsCache doctor(*env.storage, env.snapshots, 17, false);
        run(doctor.savePatientsCacheAfterSuccess(u"active"_s, {}, sampleList()));
        DoctorPatientsCache secretary(*env.storage, env.snapshots, 17, true);
        DoctorPatientsCache other(*env.storage, env.snapshots, 18, false);
        // The same id with the other flag is a different account, and so is another id with the
        // same flag. Neither may see the doctor's list.
        QVERIFY(!run(secretary.readPatientsCacheForCurrentQuery(u"active"_s, {})));
        QVERIFY(!run(other.readPatientsCacheForCurrentQuery(u"active"_s, {})));
        QVERIFY(!run(doctor.readPatientsCacheForCurrentQuery(u"archive"_s, {})));
        // Saving the other scope replaces the document.
        run(doctor.savePatientsCacheAfterSuccess(u"archive"_s, {}, {row(7, u"x"_s, u"1"_s)}));
        // There is one document for the list, holding one account and scope at a time. Saving the
        // archive therefore costs the active list, which has to be fetched again.
        QVERIFY(!run(doctor.readPatientsCacheForCurrentQuery(u"active"_s, {})));
        QCOMPARE(ids(run(doctor.readPatientsCacheForCurrentQuery(u"archive"_s, {}))), QList<std::int64_t>{7});
    }

    void snapshotIsPreferredAndSettingsCopiedOver() {
        test::PatientsEnv env;
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, {}, sampleList()));
        const auto snapshot = run(env.snapshots->get(DesktopSnapshotKeys::patientsList));
        // One save writes the same text to both stores.
        QCOMPARE(snapshot, env.storage->getDesktopPatientsListCacheJson());

        // The snapshot wins over a different settings text.
        run(env.storage->setDesktopPatientsListCacheJson(
            u"{\"account\":\"17_false_active\",\"full_items\":[{\"id\":99,\"name\":\"settings\",\"phone\":\"1\"}]}"_s));
        QCOMPARE(ids(run(cache.readPatientsCacheForCurrentQuery(u"active"_s, {}))),
                 (QList<std::int64_t>{1, 2, 3, 4}));

        // Without a snapshot the settings text is used and copied into the database.
        run(env.snapshots->put(DesktopSnapshotKeys::patientsList, u""_s));
        QCOMPARE(ids(run(cache.readPatientsCacheForCurrentQuery(u"active"_s, {}))), QList<std::int64_t>{99});
        // Nothing was saved since the snapshot was replaced, so the read itself must have copied
        // the settings text into the database.
        QCOMPARE(run(env.snapshots->get(DesktopSnapshotKeys::patientsList)),
                 env.storage->getDesktopPatientsListCacheJson());

        // Without a local database the settings store alone serves.
        DoctorPatientsCache settingsOnly(*env.storage, nullptr, 17, false);
        // A null snapshot store is a supported setup: the cache then reads the settings text
        // directly, which is still the one with row 99.
        QCOMPARE(ids(run(settingsOnly.readPatientsCacheForCurrentQuery(u"active"_s, {}))),
                 QList<std::int64_t>{99});
    }

    void damagedListDocuments_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << u"{\"account\": "_s;
        QTest::newRow("array") << u"[1,2]"_s;
        QTest::newRow("full_items not a list") << u"{\"account\":\"17_false_active\",\"full_items\":{}}"_s;
        // The list holds three items, but none is an object that can be read as a patient. What is
        // left is empty and treated as no cache at all.
        QTest::newRow("no readable rows")
            << u"{\"account\":\"17_false_active\",\"full_items\":[1,\"x\",null]}"_s;
        // A stored list without rows also counts as nothing cached, unlike a search that matches
        // no row of a filled list, which gives an empty list.
        QTest::newRow("empty list") << u"{\"account\":\"17_false_active\",\"full_items\":[]}"_s;
    }
    void damagedListDocuments() {
        QFETCH(QString, stored);
        test::PatientsEnv env;
        run(env.storage->setDesktopPatientsListCacheJson(stored));
        // Without a snapshot store the damaged settings text is the only source, so nothing else
        // can answer in its place.
        DoctorPatientsCache cache(*env.storage, nullptr, 17, false);
        QVERIFY(!run(cache.readPatientsCacheForCurrentQuery(u"active"_s, {})));
        // A search takes the same way through the damaged document and must not turn the damage
        // into an empty result.
        QVERIFY(!run(cache.readPatientsCacheForCurrentQuery(u"active"_s, u"a"_s)));
        // The next save replaces it.
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, {}, sampleList()));
        QCOMPARE(run(cache.readPatientsCacheForCurrentQuery(u"active"_s, {}))->size(), 4);
    }

    void rowsReadBackUnchanged() {
        test::PatientsEnv env;
        DoctorPatientSummary full = row(5, u"سارة"_s, u"0770"_s);
        full.email = u"s@x.iq"_s;
        // Zero is chosen on purpose: code that tests a number for truth would take it for "not
        // set" and lose it on the way through JSON.
        full.queueIdToday = 0;
        full.queueNumberToday = 12;
        full.workflowLabel = u"قيد الفحص"_s;
        full.inActiveWorkflow = true;
        DoctorPatientMedical medical;
        medical.id = 3;
        medical.dateOfBirth = u"1990-01-01"_s;
        medical.gender = u"female"_s;
        medical.bloodType = u"O+"_s;
        full.patient = medical;
        full.lastInteractionAt = u"2024-05-01 10:00"_s;
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        run(cache.savePatientsCacheAfterSuccess(u"active"_s, {}, {full}));
        const auto back = run(cache.readPatientsCacheForCurrentQuery(u"active"_s, {}));
        QCOMPARE(back->size(), 1);
        // Whole records are compared, nested medical data included, so a field that is not written
        // or not read back shows up here as long as the record's comparison covers it.
        QCOMPARE(back->first(), full);
    }

    void detailCacheLimitAndEviction() {
        test::PatientsEnv env;
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        // Fills the cache exactly to its limit, so the next new patient has to push one out.
        for (int id = 1; id <= 30; ++id)
            run(cache.savePatientDetailCache(id, detail(id)));
        // Re-saving the first entry keeps its place at the front.
        auto updated = detail(1);
        updated.visitsCount = 5;
        run(cache.savePatientDetailCache(1, updated));
        QCOMPARE(run(cache.readPatientDetailCache(1)), std::optional<DoctorPatientDetail>(updated));
        // Patient 31 is one too many, and patient 1 goes although it was saved again just before.
        // The order is that of first insertion, not of last use; by last use patient 2 would have
        // gone.
        run(cache.savePatientDetailCache(31, detail(31)));
        QVERIFY(!run(cache.readPatientDetailCache(1)));
        QCOMPARE(run(cache.readPatientDetailCache(2)), std::optional<DoctorPatientDetail>(detail(2)));
        QCOMPARE(run(cache.readPatientDetailCache(31)), std::optional<DoctorPatientDetail>(detail(31)));
        const auto doc = parseJson(*env.storage->getDesktopPatientDetailsCacheJson());
        // 30 entries, plus one added, less one evicted.
        QCOMPARE((*doc)["entries"].size(), std::size_t(30));
        // The details document is kept per id and flag, without the scope that the list's account
        // carries.
        QVERIFY((*doc)["account"] == "17_false");
        QCOMPARE(run(env.snapshots->get(DesktopSnapshotKeys::patientDetails)),
                 env.storage->getDesktopPatientDetailsCacheJson());
    }

    void detailCacheAccountAndDamage_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("entriesAfterSave");
        // The last column counts the entries after patient 6 is saved. Here patient 5 is kept and
        // 6 is added, which makes 2.
        QTest::newRow("good") << u"{\"account\":\"17_false\",\"entries\":{\"5\":{\"profile\":{\"id\":5}}}}"_s
                              << true << 2;
        // The document belongs to the other flag, so patient 5 is not shown and the save drops it:
        // only patient 6 remains.
        QTest::newRow("other account")
            << u"{\"account\":\"17_true\",\"entries\":{\"5\":{\"profile\":{\"id\":5}}}}"_s << false << 1;
        // An entry that cannot be shown still counts. Reading finds no profile and gives nothing,
        // but the save keeps the entry, hence 2. The same holds for the entry that is just a
        // number.
        QTest::newRow("entry without profile")
            << u"{\"account\":\"17_false\",\"entries\":{\"5\":{\"visits_count\":1}}}"_s << false << 2;
        QTest::newRow("entries not an object")
            << u"{\"account\":\"17_false\",\"entries\":[]}"_s << false << 1;
        QTest::newRow("entry not an object")
            << u"{\"account\":\"17_false\",\"entries\":{\"5\":7}}"_s << false << 2;
        QTest::newRow("not json") << u"{{"_s << false << 1;
    }
    void detailCacheAccountAndDamage() {
        QFETCH(QString, stored);
        QFETCH(bool, found);
        QFETCH(int, entriesAfterSave);
        test::PatientsEnv env;
        run(env.snapshots->put(DesktopSnapshotKeys::patientDetails, stored));
        DoctorPatientsCache cache(*env.storage, env.snapshots, 17, false);
        // At this point only the snapshot holds the document, so this checks the read through the
        // local database.
        QCOMPARE(run(cache.readPatientDetailCache(5)).has_value(), found);
        // A save starts afresh from anything unreadable or foreign and keeps a good document.
        run(env.storage->setDesktopPatientDetailsCacheJson(stored));
        // The settings store now holds the same text as the snapshot, so the save meets this
        // document whichever of the two it starts from.
        run(cache.savePatientDetailCache(6, detail(6)));
        const auto doc = parseJson(*env.storage->getDesktopPatientDetailsCacheJson());
        QCOMPARE((*doc)["entries"].size(), std::size_t(entriesAfterSave));
    }
};

QTEST_GUILESS_MAIN(TestPatientsCache)
#include "tst_patients_cache.moc"
