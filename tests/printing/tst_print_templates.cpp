// Print templates and the clinic print profile as stored in the preferences: tolerant reading, the
// one-bad-element rule, the assignment lookup, and what clearing keeps.
#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "support/test_helpers.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Lets the optional travel through the data tables, where addColumn and QFETCH need a registered
// type.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The name, email and clinic set here are the fallback values that the profile tests expect when
// nothing usable is stored.
UserModel doctorUser() {
    UserModel u;
    u.id = 7;
    u.name = u"سارة"_s;
    u.phone = u"07700000000"_s;
    u.email = u"s@example.com"_s;
    u.role = u"doctor"_s;
    u.doctor = DoctorInfo{3, u"عيادة النور"_s};
    return u;
}

// The logo flag, footer and header line all differ from what an empty element would give, so a
// field lost in a round trip shows up in the comparison.
PrintTemplateModel tpl(const QString &id, const QString &name) {
    PrintTemplateModel t;
    t.id = id;
    t.name = name;
    t.watermarkText = u"علامة "_s + id;
    t.footerNote = u"ملاحظة"_s;
    t.showLogo = false;
    t.headerLine = u"سطر"_s;
    return t;
}

// Declare it after the TempStorage: locals are destroyed in reverse order, so the pending events
// run while the storage still exists.
struct SettleBeforeStorageGoes {
    ~SettleBeforeStorageGoes() { QCoreApplication::processEvents(); }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data". Tests that
// touch the preferences create their own TempStorage, so they don't depend on the order in which
// they run. A write is awaited and its result checked before the next step reads it back.
class TstPrintTemplates : public QObject {
    Q_OBJECT
  private slots:
    // Stored text → the ids read back; "default" alone is the built-in default-only list.
    void listFromJson_data() {
        // The column is optional so that a key never written and a key holding empty text are
        // separate cases.
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("absent") << std::optional<QString>() << QStringList{u"default"_s};
        QTest::newRow("empty text") << std::optional<QString>(u""_s) << QStringList{u"default"_s};
        QTest::newRow("empty array") << std::optional<QString>(u"[]"_s) << QStringList{u"default"_s};
        QTest::newRow("not json") << std::optional<QString>(u"[{"_s) << QStringList{u"default"_s};
        QTest::newRow("object, not array")
            << std::optional<QString>(uR"({"id":"a","name":"A"})"_s) << QStringList{u"default"_s};
        QTest::newRow("two valid") << std::optional<QString>(
                                          uR"([{"id":"a","name":"A"},{"id":"b","name":"B"}])"_s)
                                   << QStringList{u"a"_s, u"b"_s};
        // The first element is valid, yet it is lost as well: one bad element discards the whole
        // list, and "a" does not survive.
        QTest::newRow("one lacks id") << std::optional<QString>(uR"([{"id":"a","name":"A"},{"name":"B"}])"_s)
                                      << QStringList{u"default"_s};
        QTest::newRow("element not an object")
            << std::optional<QString>(uR"([{"id":"a","name":"A"},3])"_s) << QStringList{u"default"_s};
        // The number is not converted to the text "5"; a wrong type makes the element bad.
        QTest::newRow("numeric id") << std::optional<QString>(uR"([{"id":5,"name":"A"}])"_s)
                                    << QStringList{u"default"_s};
        QTest::newRow("watermark of wrong type")
            << std::optional<QString>(uR"([{"id":"a","name":"A","watermarkText":1}])"_s)
            << QStringList{u"default"_s};
        QTest::newRow("footer of wrong type")
            << std::optional<QString>(uR"([{"id":"a","name":"A","footerNote":[]}])"_s)
            << QStringList{u"default"_s};
        // The text "true" does not pass for a boolean.
        QTest::newRow("showLogo as text")
            << std::optional<QString>(uR"([{"id":"a","name":"A","showLogo":"true"}])"_s)
            << QStringList{u"default"_s};
        // A null header line is accepted, as missingAndNullFieldsTakeTheirDefaults shows, but
        // false is a wrong type.
        QTest::newRow("headerLine of wrong type")
            << std::optional<QString>(uR"([{"id":"a","name":"A","headerLine":false}])"_s)
            << QStringList{u"default"_s};
    }
    void listFromJson() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, ids);
        QStringList got;
        // Only the ids are collected, in order; the other fields are covered by the tests below.
        for (const PrintTemplateModel &t : PrintTemplateModel::listFromJson(stored))
            got << t.id;
        QCOMPARE(got, ids);
    }

    // Null and missing are both harmless, unlike a wrong type: the element is kept and the field
    // takes its default. The logo flag is the missing one here, the other three are null.
    void missingAndNullFieldsTakeTheirDefaults() {
        const auto list = PrintTemplateModel::listFromJson(
            uR"([{"id":"a","name":"A","watermarkText":null,"footerNote":null,"headerLine":null}])"_s);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].watermarkText, u"وصفة طبية"_s);
        QCOMPARE(list[0].footerNote, QString());
        QVERIFY(list[0].showLogo);
        QVERIFY(!list[0].headerLine);
        QCOMPARE(PrintTemplateModel::listFromJson(std::nullopt).first(),
                 PrintTemplateModel::builtInDefault());
    }

    // The two templates differ in logo flag and header line, so both states of each go through the
    // text and back.
    void listRoundTripKeepsOrderAndFields() {
        PrintTemplateModel b = tpl(u"b"_s, u"ب"_s);
        b.headerLine.reset();
        b.showLogo = true;
        const QList<PrintTemplateModel> list{tpl(u"a"_s, u"أ"_s), b};
        const QString text = PrintTemplateModel::listToJson(list);
        QCOMPARE(PrintTemplateModel::listFromJson(text), list);
        // Every key is written, the absent header line as null.
        const auto doc = parseJson(text);
        // Index 1 is template b, whose header line was reset. Checking contains first tells a
        // written null from a key that was left out.
        QVERIFY((*doc)[1].contains("headerLine") && (*doc)[1]["headerLine"].is_null());
        QVERIFY((*doc)[1]["showLogo"].is_boolean());
    }

    void watermarkOn_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("empty") << QString() << false;
        // Only the em dash switches the watermark off like empty text does; the plain hyphen in
        // the next row is printed as a watermark.
        QTest::newRow("em dash") << u"—"_s << false;
        QTest::newRow("hyphen") << u"-"_s << true;
        QTest::newRow("text") << u"سري"_s << true;
    }
    void watermarkOn() {
        QFETCH(QString, text);
        QFETCH(bool, on);
        // Starts from the built-in template and replaces only the text, so the row alone decides
        // the result.
        PrintTemplateModel t = PrintTemplateModel::builtInDefault();
        t.watermarkText = text;
        QCOMPARE(t.watermarkOn(), on);
    }

    // Walks through the lookup: the assigned template if its id is in the list, otherwise the
    // first stored template, and the built-in default when no list is usable.
    void templateForEveryKind() {
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        PrintTemplateStore store(*temp.storage);
        // Nothing stored: the built-in default for every kind.
        for (DesktopPrintAssignment kind : kDesktopPrintAssignments)
            QCOMPARE(store.templateFor(kind), PrintTemplateModel::builtInDefault());

        // The order matters: "a" is first and so becomes the fallback, while "b" can only be
        // reached through an assignment.
        QVERIFY(!test::awaitVoid(store.saveTemplates({tpl(u"a"_s, u"A"_s), tpl(u"b"_s, u"B"_s)})));
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPrintAssignLab(u"b"_s)));
        // No template has this id, as after deleting one that was still assigned. The imaging
        // setting is the one read for the xray kind.
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPrintAssignImaging(u"deleted"_s)));
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPrintAssignUltrasound(u""_s)));
        QCOMPARE(store.templateFor(DesktopPrintAssignment::lab).id, u"b"_s);
        QCOMPARE(store.templateFor(DesktopPrintAssignment::prescription).id, u"a"_s); // none assigned
        QCOMPARE(store.templateFor(DesktopPrintAssignment::xray).id, u"a"_s);         // id gone
        QCOMPARE(store.templateFor(DesktopPrintAssignment::ultrasound).id, u"a"_s);   // empty id
        QCOMPARE(store.assignedId(DesktopPrintAssignment::lab), std::optional<QString>(u"b"_s));

        // Nothing cached: a change in the preferences shows at the next read.
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPrintTemplatesJson(u"[{\"name\":\"x\"}]"_s)));
        QCOMPARE(store.templateFor(DesktopPrintAssignment::lab), PrintTemplateModel::builtInDefault());
    }

    // Stored profile → the field that shows the rule; absent stored text keeps fromUser.
    void profileLoad_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("clinicName");
        QTest::addColumn<QString>("bookingNumber");
        QTest::addColumn<QString>("clinicAddress");
        QTest::addColumn<std::optional<QString>>("logoPath");
        // Has to equal the clinic name in doctorUser, since the rows that fall back compare
        // against it.
        const QString fromUserClinic = u"عيادة النور"_s;
        const std::optional<QString> none;
        QTest::newRow("nothing stored") << none << fromUserClinic << QString() << QString() << none;
        QTest::newRow("empty text") << std::optional<QString>(u""_s) << fromUserClinic << QString()
                                    << QString() << none;
        QTest::newRow("bad json") << std::optional<QString>(u"{"_s) << fromUserClinic << QString()
                                  << QString() << none;
        QTest::newRow("array") << std::optional<QString>(u"[]"_s) << fromUserClinic << QString() << QString()
                               << none;
        QTest::newRow("numeric clinic name") << std::optional<QString>(uR"({"clinicName":5,"phone":"1"})"_s)
                                             << fromUserClinic << QString() << QString() << none;
        // The valid clinic name "x" is dropped together with the bad logo path: one wrong type
        // discards the stored profile as a whole.
        QTest::newRow("numeric logo path") << std::optional<QString>(uR"({"clinicName":"x","logoPath":1})"_s)
                                           << fromUserClinic << QString() << QString() << none;
        // Booking numbers are the exception to strict types: the number 12345 is read as text,
        // here from the snake_case key.
        QTest::newRow("snake booking number")
            << std::optional<QString>(uR"({"clinicName":"ع","booking_number":12345})"_s) << u"ع"_s
            << u"12345"_s << QString() << none;
        // With both spellings present the camelCase one is used, and its value is trimmed from " 9
        // " to "9".
        QTest::newRow("camel booking wins")
            << std::optional<QString>(uR"({"bookingNumber":" 9 ","booking_number":"8"})"_s) << fromUserClinic
            << u"9"_s << QString() << none;
        // Blank text trims to nothing, which gives an empty booking number.
        QTest::newRow("blank booking") << std::optional<QString>(uR"({"bookingNumber":"  "})"_s)
                                       << fromUserClinic << QString() << QString() << none;
        QTest::newRow("snake address") << std::optional<QString>(uR"({"clinic_address":"بغداد"})"_s)
                                       << fromUserClinic << QString() << u"بغداد"_s << none;
        // The path comes back exactly as stored, and the other fields still come from the user.
        QTest::newRow("logo path") << std::optional<QString>(uR"({"logoPath":"/tmp/l.png"})"_s)
                                   << fromUserClinic << QString() << QString()
                                   << std::optional<QString>(u"/tmp/l.png"_s);
    }
    void profileLoad() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, clinicName);
        QFETCH(QString, bookingNumber);
        QFETCH(QString, clinicAddress);
        QFETCH(std::optional<QString>, logoPath);
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        // The "nothing stored" row skips the write, so load meets a key that was never set.
        if (stored)
            QVERIFY(!test::awaitVoid(temp.storage->setDesktopClinicProfileJson(*stored)));
        const DesktopClinicProfile p = DesktopClinicProfileStore(*temp.storage).load(doctorUser());
        QCOMPARE(p.clinicName, clinicName);
        QCOMPARE(p.bookingNumber, bookingNumber);
        QCOMPARE(p.clinicAddress, clinicAddress);
        QCOMPARE(p.logoPath, logoPath);
        // Keys not stored fall back to the user.
        QCOMPARE(p.doctorDisplayName, u"سارة"_s);
        // No row stores a doctor name or an email, so these two hold for rejected and accepted
        // profiles alike.
        QCOMPARE(p.email, u"s@example.com"_s);
    }

    // A user without a doctor record has no clinic name, and a missing email becomes empty text;
    // the phone is still copied.
    void fromUserWithoutDoctorRecord() {
        UserModel u = doctorUser();
        u.doctor.reset();
        u.email.reset();
        const DesktopClinicProfile p = DesktopClinicProfile::fromUser(u);
        QCOMPARE(p.clinicName, QString());
        QCOMPARE(p.email, QString());
        QCOMPARE(p.phone, u.phone);
        QVERIFY(!p.logoPath);
    }

    // The footer shows the booking number if anything is left after trimming, otherwise the
    // trimmed phone. In the first row "  " counts as no booking, so " 123 " is shown as "123".
    void footerBookingDisplay_data() {
        QTest::addColumn<QString>("booking");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        QTest::newRow("blank booking, padded phone") << u"  "_s << u" 123 "_s << u"123"_s;
        QTest::newRow("booking wins") << u" 55 "_s << u"123"_s << u"55"_s;
        QTest::newRow("neither") << QString() << u" "_s << QString();
    }
    void footerBookingDisplay() {
        QFETCH(QString, booking);
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        DesktopClinicProfile p;
        p.bookingNumber = booking;
        p.phone = phone;
        QCOMPARE(p.footerBookingDisplay(), shown);
    }

    // Clearing the print preferences removes templates and assignments but must leave the clinic
    // profile, which lives in the same storage.
    void saveRoundTripAndClearKeepsProfile() {
        test::TempStorage temp;
        const SettleBeforeStorageGoes settle;
        DesktopClinicProfileStore profiles(*temp.storage);
        PrintTemplateStore templates(*temp.storage);
        DesktopClinicProfile p;
        // The values differ from each other and from doctorUser, so neither swapped fields nor a
        // fallback to the user could pass the comparison below.
        p.clinicName = u"عيادة"_s;
        p.doctorDisplayName = u"أحمد"_s;
        p.clinicAddress = u"البصرة"_s;
        p.email = u"a@b.c"_s;
        p.phone = u"1"_s;
        p.bookingNumber = u"2"_s;
        p.logoPath = u"/x/logo.png"_s;
        QVERIFY(!test::awaitVoid(profiles.save(p)));
        QVERIFY(!test::awaitVoid(templates.saveTemplates({tpl(u"a"_s, u"A"_s)})));
        // This is the setting behind the prescription kind; without it the last check would pass
        // even if clearing left assignments alone.
        QVERIFY(!test::awaitVoid(temp.storage->setDesktopPrintAssignRx(u"a"_s)));
        QVERIFY(!test::awaitVoid(templates.clearLocalDesktopPrintPreferences()));
        // The user passed in only supplies fallbacks, so equality means that the stored profile
        // was read.
        QCOMPARE(profiles.load(doctorUser()), p);
        QCOMPARE(templates.loadTemplates(), QList<PrintTemplateModel>{PrintTemplateModel::builtInDefault()});
        QVERIFY(!templates.assignedId(DesktopPrintAssignment::prescription));
    }
};

// Creates a QCoreApplication without a GUI, which the event processing in SettleBeforeStorageGoes
// relies on. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TstPrintTemplates)
#include "tst_print_templates.moc"
