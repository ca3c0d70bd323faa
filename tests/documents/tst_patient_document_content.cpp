// What the patient document dialog writes, without widgets: appending a line, the record triple per
// kind and back, the preview text, the age, and the doctor's own medication lines in the settings.
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/repository/patient_document_content.h"
#include "support/test_helpers.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Each slot works on values it builds itself, so the slots can run in any order. The first three
// call plain functions that map fields to text or records and back; the last one also goes through
// a temporary settings store, because there the stored JSON is part of what is checked. The
// comparisons use the exact Arabic labels, so changing a label or a separator in the content code
// means changing it here too.
class TstPatientDocumentContent : public QObject {
    Q_OBJECT
  private slots:
    void appendLine_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // the field afterwards
        // A field of spaces counts as empty: the result is the trimmed line, with no line break
        // before it.
        QTest::newRow("empty field") << u"  "_s << u" التهاب حلق فيروسي "_s << u"التهاب حلق فيروسي"_s;
        // The field's own trailing line break does not add a second one, so no blank line appears
        // between the two.
        QTest::newRow("appended") << u"أ\n"_s << u"ب"_s << u"أ\nب"_s;
        QTest::newRow("already there") << u"أ"_s << u"أ"_s << u"أ"_s;
        // The stored line is compared trimmed, so "  ب  " already holds "ب", and the field then
        // keeps its spacing and blank lines as they were.
        QTest::newRow("blank lines ignored") << u"أ\n\n  ب  "_s << u"ب"_s << u"أ\n\n  ب  "_s;
        QTest::newRow("blank line") << u"أ"_s << u"   "_s << u"أ"_s;
    }
    void appendLine() {
        QFETCH(QString, field);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // An empty optional means the field stays as it is; value_or turns that into the old text,
        // so one expected column serves both outcomes.
        QCOMPARE(appendLineToField(field, line).value_or(field), expected);
    }

    void recordsPerKind() {
        // Fields of several kinds are filled at once, so a mapping that reads another kind's field
        // shows up as a wrong record. The spaces around the visit reason check the trimming.
        PatientDocumentFields f;
        f.visitReason = u" صداع "_s;
        f.diagnosis = u"شقيقة"_s;
        f.medications = u"دواء"_s;
        f.examination = u"CBC"_s;
        f.details = u"فقر دم"_s;
        f.imagingType = u"سونار حوض"_s;
        f.medicalReason = u"فحص دوري"_s;
        QCOMPARE(patientDocumentRecord(PatientDocKind::prescription, f),
                 (PatientDocumentRecord{u"صداع"_s, u"شقيقة"_s, u"دواء"_s}));
        // The requested examination fills both context and treatment, and the details become the
        // diagnosis; imaging below follows the same pattern with its type and medical reason.
        QCOMPARE(patientDocumentRecord(PatientDocKind::lab, f),
                 (PatientDocumentRecord{u"CBC"_s, u"فقر دم"_s, u"CBC"_s}));
        QCOMPARE(patientDocumentRecord(PatientDocKind::ultrasound, f),
                 (PatientDocumentRecord{u"سونار حوض"_s, u"فحص دوري"_s, u"سونار حوض"_s}));
        // A laboratory referral with only details can be saved (diagnosis).
        PatientDocumentFields onlyDetails;
        onlyDetails.details = u"تفاصيل"_s;
        const PatientDocumentRecord r = patientDocumentRecord(PatientDocKind::lab, onlyDetails);
        QVERIFY(DesktopPatientDocumentSaver::canSave(r) && r.context.isEmpty() && r.treatment.isEmpty());

        // A saved record reopens into the same record.
        for (const PatientDocKind kind : kPatientDocKinds) {
            PatientMedicalRecordEntry entry;
            entry.docType = patientDocKindInfo(kind).label;
            const PatientDocumentRecord record = patientDocumentRecord(kind, f);
            entry.context = record.context;
            entry.diagnosis = record.diagnosis;
            entry.treatment = record.treatment;
            QCOMPARE(patientDocKindOfRecord(entry), std::optional<PatientDocKind>(kind));
            // Records are compared, not fields: trimming has already dropped the spaces of the
            // visit reason, so the original fields could not come back exactly.
            QCOMPARE(patientDocumentRecord(kind, patientDocumentFieldsFromRecord(kind, entry)), record);
        }
        PatientMedicalRecordEntry unknown;
        unknown.docType = u"شيء آخر"_s;
        QVERIFY(!patientDocKindOfRecord(unknown));
    }

    void previewAndAge() {
        PatientDocumentFields f;
        QVERIFY(patientDocumentPreviewContent(PatientDocKind::prescription, f).isEmpty());
        f.visitReason = u"صداع"_s;
        f.medications = u"دواء"_s;
        // The diagnosis is still empty here, and its heading is left out along with it.
        QCOMPARE(patientDocumentPreviewContent(PatientDocKind::prescription, f),
                 u"سبب الزيارة: صداع\n\nالدواء والتعليمات:\nدواء"_s);
        // The prescription fields stay filled on purpose: the x-ray preview must show none of
        // them.
        f.imagingType = u"سونار بطن"_s;
        QCOMPARE(patientDocumentPreviewContent(PatientDocKind::xray, f), u"النوع:\nسونار بطن"_s);
        QCOMPARE(patientDocumentAge(u"1990-05-20"_s, QDate(2025, 1, 3)), u"35 سنة"_s);
        // A year alone, an unreadable year and a missing date each give the dash instead of a
        // number. The current day is passed in, so the results do not depend on the clock.
        QCOMPARE(patientDocumentAge(u"1990"_s, QDate(2025, 1, 3)), u"—"_s);
        QCOMPARE(patientDocumentAge(u"x-05-20"_s, QDate(2025, 1, 3)), u"—"_s);
        QCOMPARE(patientDocumentAge(std::nullopt, QDate(2025, 1, 3)), u"—"_s);
        DoctorPatientProfile p;
        p.name = u"مريم"_s;
        p.phone = u"0770"_s;
        QCOMPARE(patientDocumentLine(p), u"مريم — 0770"_s);
    }

    void medicationPresets() {
        test::TempStorage temp;
        StorageService &storage = *temp.storage;
        const QString builtIn = DesktopMedicationPresets::builtInLines().first();
        // Another user's list only: this user has none, and saving keeps the other's.
        QVERIFY(!test::awaitVoid(storage.setDesktopRxQuickMedsJson(uR"({"doctor_9":["خاص"]})"_s)));
        DesktopMedicationPresets mine(storage, 4);
        QVERIFY(mine.load().isEmpty());
        QCOMPARE(DesktopMedicationPresets::chips({}), DesktopMedicationPresets::builtInLines());
        // Saving has to merge into the stored object: writing just this user's key would lose the
        // list of user 9 checked below.
        QVERIFY(!test::awaitVoid(mine.save({u"سطري"_s, builtIn})));
        QCOMPARE(mine.load(), (QStringList{u"سطري"_s, builtIn}));
        QCOMPARE(DesktopMedicationPresets(storage, 9).load(), QStringList{u"خاص"_s});
        // A preset equal to a built-in line makes one chip, in the preset's place.
        const QStringList chips = DesktopMedicationPresets::chips(mine.load());
        // The two saved lines come first, then the built-in ones not among them: 2 + 9 = 11.
        QCOMPARE(chips.size(), 11);
        QCOMPARE(chips.mid(0, 2), (QStringList{u"سطري"_s, builtIn}));
        QCOMPARE(chips.count(builtIn), 1);

        // Unreadable documents give an empty list; element text forms are trimmed and made unique.
        for (const QString &text : {u"not json"_s, u"[1]"_s, uR"({"doctor_4":"x"})"_s}) {
            QVERIFY(!test::awaitVoid(storage.setDesktopRxQuickMedsJson(text)));
            QVERIFY(mine.load().isEmpty());
        }
        QVERIFY(
            !test::awaitVoid(storage.setDesktopRxQuickMedsJson(uR"({"doctor_4":[" أ ", 5, "", "أ"]})"_s)));
        // " أ " is trimmed to "أ", the number becomes "5", the empty text is dropped, and the last
        // "أ" repeats the first.
        QCOMPARE(mine.load(), (QStringList{u"أ"_s, u"5"_s}));
        // Handles events still queued while the temporary storage exists; it is destroyed when the
        // slot returns.
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TstPatientDocumentContent)
#include "tst_patient_document_content.moc"
