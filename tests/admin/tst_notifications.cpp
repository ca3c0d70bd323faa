// The notification records and the doctor's sender without widgets: reading the user's list and the
// recipients answer, the line under a name, initials, the choice of recipients, templates, the checks
// before a send and the body it posts.
#include <QFloat16> // complete before QCOMPARE weighs its qfloat16 overloads against JSON values

#include "core/network/server_call_failure.h"
#include "features/doctor_desktop/repository/desktop_doctor_notifications_actions.h"
#include "features/notifications/notification_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The parse result is dereferenced unchecked, so each literal passed in has to be valid JSON. The
// bodies that stand for a web page are therefore quoted: "<html>" in quotes parses to a JSON
// string.
Json parsed(const char *text) {
    return *parseJson(QByteArray(text));
}

// Appointment fields and the sent count stay at their defaults; a test that needs them sets them
// on the returned record.
DoctorPatientTarget target(std::int64_t id, const QString &name, const QString &phone = {}) {
    DoctorPatientTarget t;
    t.id = id;
    t.name = name;
    t.phone = phone;
    return t;
}

// Keeps the order of the rows, so comparing the result checks order as well as membership.
QList<std::int64_t> ids(const QList<DoctorPatientTarget> &rows) {
    QList<std::int64_t> out;
    for (const auto &r : rows)
        out << r.id;
    return out;
}

// Linked: 1 Ali, 2 Sara, 3 Huda; upcoming: 2 Sara only.
DesktopDoctorNotificationsState threePatients() {
    DesktopDoctorNotificationsState s;
    DoctorNotificationTargets t;
    // The three phones all contain 07 but only Sara's contains 078, and one name is Latin. The
    // search rows depend on these differences, so changing a name or phone here changes what they
    // should find.
    t.linkedPatients = {target(1, u"علي حسن"_s, u"07701111111"_s),
                        target(2, u"Sara Kareem"_s, u"07812222222"_s), target(3, u"هدى"_s, u"07503333333"_s)};
    t.upcomingPatients = {target(2, u"Sara Kareem"_s, u"07812222222"_s)};
    // The placeholder stands twice, so filling only its first occurrence would fail the template
    // test.
    t.templates = {u"مرحباً {name}، موعدك غداً يا {name}"_s};
    s.setTargets(t);
    return s;
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
  private slots:
    // Nine entries go in and four come out: ids 1, 3, 4 and 6. The three entries that are not
    // objects are dropped, and so are the one with id and flag as text and the one whose is_read
    // is the number 1. One unreadable entry never costs the others their place.
    void userListSkipsWhatCannotBeRead() {
        const QList<NotificationModel> list = NotificationRepository::readList(parsed(R"({"data":[
            {"id":1,"type":"system","title":"t","body":"b","is_read":true,"read_at":"2024-01-01 10:00:00",
             "created_at":"2024-01-01 09:00:00","data":{"k":1}},
            {"id":"2","is_read":"true"},
            {"id":3,"is_read":null,"data":[1]},
            {"id":4},
            {"id":5,"is_read":1},
            7, "x", null,
            {"id":6.9,"title":null,"is_read":false}]})"));
        // The size is compared first because a mismatch ends the test here, before the indexed
        // reads below could run past the end.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0].id, 1);
        QVERIFY(list[0].isRead);
        QCOMPARE(list[0].readAt, std::optional<QString>(u"2024-01-01 10:00:00"_s));
        QCOMPARE(list[0].data, std::optional<Json>(Json{{"k", 1}}));
        // null and missing read flags are false; a data that is not an object is absent.
        QCOMPARE(list[1].id, 3);
        QVERIFY(!list[1].isRead);
        QVERIFY(!list[1].data);
        QCOMPARE(list[2].id, 4);
        QVERIFY(!list[2].isRead && !list[2].readAt);
        // A fractional id is cut, not rounded: 6.9 gives 6. A null title on the same entry reads
        // as an empty string and does not drop the entry.
        QCOMPARE(list[3].id, 6);
        QCOMPARE(list[3].title, QString());

        // An object whose data is missing, null or not a list counts as an empty list. The body
        // text doubles as the failure message, so a failing case names itself.
        for (const char *empty : {R"({"data":{"id":1}})", R"({})", R"({"data":null})"})
            QVERIFY2(NotificationRepository::readList(parsed(empty)).isEmpty(), empty);
        // When the body itself is not an object there is nothing to read as an answer, and
        // readList throws instead of returning an empty list. The last case is a JSON string, not
        // broken JSON.
        for (const char *refused : {R"([{"id":1}])", "null", R"("<html>")"})
            QVERIFY_THROWS_EXCEPTION(AppException, NotificationRepository::readList(parsed(refused)));
    }

    // Reading recipients is more lenient than readList: a row only has to be an object to be kept.
    // Of the four linked entries the two objects stay, while 5 and null are dropped.
    void targetFields() {
        const DoctorNotificationTargets t = DoctorNotificationTargets::fromBody(parsed(R"({"data":{
            "linked_patients":[{"id":"12","name":null,"phone":"0770","appointment_date":"2024-05-01",
                                "appointment_time":"10:30","sent_notifications_count":"3"},
                               {"id":"x","sent_notifications_count":2.5}, 5, null],
            "upcoming_patients":{"id":1},
            "templates":["a {name}", 7, null, true]}})"));
        QCOMPARE(t.linkedPatients.size(), 2);
        // Numbers sent as text are accepted here: "12" becomes id 12 and "3" a count of 3.
        QCOMPARE(t.linkedPatients[0].id, 12);
        QCOMPARE(t.linkedPatients[0].name, QString());
        QCOMPARE(t.linkedPatients[0].sentNotificationsCount, 3);
        // An id that cannot be read becomes 0 and the row stays in the list.
        QCOMPARE(t.linkedPatients[1].id, 0);
        // A count of 2.5 falls back to 0; it is not cut to 2, unlike the fractional id in
        // readList.
        QCOMPARE(t.linkedPatients[1].sentNotificationsCount, 0);
        QVERIFY(t.upcomingPatients.isEmpty());
        // Template entries that are not text are turned into their JSON text, so null becomes the
        // word null and the list keeps its length.
        QCOMPARE(t.templates, (QStringList{u"a {name}"_s, u"7"_s, u"null"_s, u"true"_s}));

        // No body shape throws here, not even null or a bare string. Each gives a record equal to
        // a default one, where readList would refuse the last kinds.
        for (const char *empty : {R"({})", R"({"data":[1]})", "null", R"("<html>")", R"({"data":{}})"})
            QCOMPARE(DoctorNotificationTargets::fromBody(parsed(empty)), DoctorNotificationTargets{});
    }

    // An appointment wins over the phone, and the phone over the fixed text. Either half of the
    // appointment is enough: a missing date shows as a dash, while a missing time leaves the space
    // after the date. Fields holding only spaces count as missing.
    void secondaryLine_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("appointment");
        QTest::newRow("date and time")
            << u"2024-05-01"_s << u"10:30"_s << u"0770"_s << u"الموعد: 2024-05-01 10:30"_s << true;
        QTest::newRow("only a time") << QString() << u"10:30"_s << QString() << u"الموعد: - 10:30"_s << true;
        QTest::newRow("only a date") << u"2024-05-01"_s << u"  "_s << QString() << u"الموعد: 2024-05-01 "_s
                                     << true;
        QTest::newRow("phone") << u" "_s << QString() << u"0770 123"_s << u"الهاتف: 0770 123"_s << false;
        QTest::newRow("nothing") << QString() << QString() << u"  "_s << u"بدون موعد قريب"_s << false;
    }
    void secondaryLine() {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, phone);
        QFETCH(QString, line);
        QFETCH(bool, appointment);
        DoctorPatientTarget t = target(1, u"x"_s, phone);
        t.appointmentDate = date;
        t.appointmentTime = time;
        QCOMPARE(t.secondaryLine(), line);
        QCOMPARE(t.hasAppointment(), appointment);
    }

    // Takes the first character of the first two parts of the name and ignores later parts.
    // Leading spaces, tabs and runs of space do not produce empty parts, and a name without any
    // part gives the Arabic question mark.
    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two parts") << u"علي حسن"_s << u"عح"_s;
        QTest::newRow("three parts, runs of space") << u"  Sara \t  Kareem  Ali "_s << u"SK"_s;
        QTest::newRow("one part") << u"هدى"_s << u"ه"_s;
        QTest::newRow("only spaces") << u"   "_s << u"؟"_s;
        QTest::newRow("empty") << QString() << u"؟"_s;
        // This letter takes two UTF-16 units in a QString. Taking only the first unit would leave
        // half a surrogate pair, so the initial has to be a whole code point.
        QTest::newRow("outside the basic plane") << u"\U0001D400bc d"_s << u"\U0001D400d"_s;
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(DesktopDoctorNotificationsActions::_safeInitials(name), initials);
    }

    // The selection is stepped through none, one, two, one and one unknown id. Only a single
    // chosen id that is found among the linked patients fills the name; otherwise the template
    // comes back unchanged.
    void templateFillsTheNameForExactlyOneLinkedPatient() {
        DesktopDoctorNotificationsState s = threePatients();
        const QString tpl = s.targets().templates.first();
        QCOMPARE(s.templateBody(tpl), tpl); // nobody selected
        s.toggle(1);
        QCOMPARE(s.templateBody(tpl), u"مرحباً علي حسن، موعدك غداً يا علي حسن"_s);
        s.toggle(3);
        QCOMPARE(s.templateBody(tpl), tpl); // two selected
        // Removing patient 1 leaves patient 3 alone, so the same template now takes the other
        // name.
        s.toggle(1);
        QCOMPARE(s.templateBody(tpl), u"مرحباً هدى، موعدك غداً يا هدى"_s);
        // An id that is not among the linked patients leaves the placeholder.
        s.toggle(3);
        // toggle accepts an id no patient has, so exactly one id is selected here and only the
        // lookup of its name fails.
        s.toggle(99);
        QCOMPARE(s.templateBody(tpl), tpl);
    }

    void selectionKeepsItsOrderAndSendToAllLocksIt() {
        DesktopDoctorNotificationsState s = threePatients();
        QVERIFY(s.toggle(3));
        QVERIFY(s.toggle(1));
        QVERIFY(s.toggle(2));
        // The ids stand in the order they were chosen, not in list order. Removing 1 from 3, 1, 2
        // leaves 3, 2.
        QCOMPARE(s.selectedIds(), (QList<std::int64_t>{3, 1, 2}));
        QVERIFY(s.toggle(1)); // removed
        QCOMPARE(s.selectedIds(), (QList<std::int64_t>{3, 2}));
        // The comparison is on the JSON text, so it fixes the order of the keys too. Title and
        // body are trimmed of spaces and line breaks on the way into the body.
        QCOMPARE(toJsonText(s.sendBody(u"  عنوان "_s, u"\n نص \n"_s)),
                 uR"({"title":"عنوان","body":"نص","send_to_all":false,"patient_ids":[3,2]})"_s);
        QCOMPARE(s.sentText(), u"تم إرسال الإشعار إلى 2 مريض"_s);

        // Turning send-to-all on clears the choice, and toggle then returns false and changes
        // nothing. That keeps patient_ids empty whenever send_to_all is true.
        s.setSendToAll(true);
        QVERIFY(s.selectedIds().isEmpty());
        QVERIFY(!s.toggle(1));
        QVERIFY(s.selectedIds().isEmpty());
        QCOMPARE(toJsonText(s.sendBody(u"t"_s, u"b"_s)),
                 uR"({"title":"t","body":"b","send_to_all":true,"patient_ids":[]})"_s);
        QCOMPARE(s.sentText(), u"تم إرسال الإشعار إلى كل المرضى المرتبطين"_s);
        // Off again: nothing comes back.
        s.setSendToAll(false);
        QVERIFY(s.selectedIds().isEmpty());
    }

    // Tab 0 searches the upcoming patients and tab 1 the linked ones. The last row looks for Huda,
    // who is linked but not upcoming, to show that a search stays within its tab.
    void search_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<std::int64_t>>("shown");
        QTest::newRow("upcoming tab") << 0 << QString() << QList<std::int64_t>{2};
        QTest::newRow("all linked") << 1 << QString() << QList<std::int64_t>{1, 2, 3};
        QTest::newRow("phone part 07") << 1 << u"07"_s << QList<std::int64_t>{1, 2, 3};
        QTest::newRow("phone part 078") << 1 << u"078"_s << QList<std::int64_t>{2};
        QTest::newRow("name in another case") << 1 << u"sARA"_s << QList<std::int64_t>{2};
        QTest::newRow("Arabic name part") << 1 << u"حسن"_s << QList<std::int64_t>{1};
        QTest::newRow("nothing on the tab") << 0 << u"هدى"_s << QList<std::int64_t>{};
    }
    void search() {
        QFETCH(int, tab);
        QFETCH(QString, search);
        QFETCH(QList<std::int64_t>, shown);
        DesktopDoctorNotificationsState s = threePatients();
        s.setTab(tab);
        s.setSearch(search);
        QCOMPARE(ids(s.shownPatients()), shown);
    }

    void sendChecks_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("error"); // empty: may send
        const QString blank = u"يرجى إدخال عنوان ونص الإشعار"_s;
        const QString nobody = u"اختر مريضاً واحداً على الأقل أو فعّل خيار الإرسال للجميع"_s;
        QTest::newRow("blank title") << u"  "_s << u"b"_s << true << false << blank;
        QTest::newRow("blank body") << u"t"_s << u" \n "_s << false << true << blank;
        // Both the texts and the recipients are missing here; the message about the texts comes
        // first.
        QTest::newRow("texts checked first") << QString() << QString() << false << false << blank;
        QTest::newRow("nobody chosen") << u"t"_s << u"b"_s << false << false << nobody;
        QTest::newRow("one chosen") << u"t"_s << u"b"_s << false << true << QString();
        QTest::newRow("everyone") << u"t"_s << u"b"_s << true << false << QString();
    }
    void sendChecks() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, all);
        QFETCH(bool, select);
        QFETCH(QString, error);
        DesktopDoctorNotificationsState s = threePatients();
        // The patient is chosen before the switch is set, because toggle does nothing once
        // send-to-all is on. With all false, setting the switch to its present value must keep the
        // choice, or the row with one chosen would fail.
        if (select)
            s.toggle(2);
        s.setSendToAll(all);
        // No error comes back as an empty optional, which the row writes as an empty string.
        // canSend has to agree with it in each row, since the two answer the same question.
        QCOMPARE(s.sendError(title, body).value_or(QString()), error);
        QCOMPARE(s.canSend(title, body), error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
