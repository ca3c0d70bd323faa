// The secretaries page's rules without widgets: reading the list, the create body, the local filter,
// the figures, the badge initials and the add form's checks.
#include "features/doctor_desktop/repository/desktop_secretaries_actions.h"
#include "features/doctor_desktop/repository/doctor_secretaries_repository.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// One of the two account flags is fixed to true, so `active` alone decides whether the row counts
// as active, which takes both flags.
DoctorSecretaryModel row(std::int64_t id, const QString &name, const QString &phone, bool active) {
    return DoctorSecretaryModel{id, name, phone, true, active};
}

// Keeps the order of the rows, so comparing ids also checks their order.
QList<std::int64_t> ids(const QList<DoctorSecretaryModel> &rows) {
    QList<std::int64_t> out;
    for (const auto &r : rows)
        out << r.id;
    return out;
}

} // namespace

// The functions under test are static and get hand-made data, so no state passes from one test to
// the next.
class TestSecretaries : public QObject {
    Q_OBJECT
  private slots:
    void readList() {
        // An id may come as a whole number or as digits in text, so "2" is read as 2. Zero,
        // negative, fractional and non-numeric ids are dropped, and so are items that are not
        // objects. Of the ten items, 1, 2 and 5 remain, in server order.
        const Json body = *parseJson(QByteArray(R"({"data":[
            {"id":1,"name":"زينب","phone":"0770","user_active":true,"link_active":true,"created_at":"x"},
            {"id":"2","name":null,"user_active":true,"link_active":false},
            {"id":0,"name":"zero"}, {"id":"x","name":"text"}, {"id":-4}, {"id":2.5}, 7, "s",
            {"id":"5","user_active":"true","link_active":1}]})"));
        const QList<DoctorSecretaryModel> rows = DoctorSecretariesRepository::readList(body);
        QCOMPARE(ids(rows), (QList<std::int64_t>{1, 2, 5}));
        QCOMPARE(rows[0], (DoctorSecretaryModel{1, u"زينب"_s, u"0770"_s, true, true}));
        QVERIFY(rows[0].isActive());
        // User active but link switched off: suspended.
        QCOMPARE(rows[1].name, QString());
        QVERIFY(!rows[1].isActive());
        // The text "true" and the number 1 do not count as true; a flag that is not a JSON boolean
        // reads as off.
        QVERIFY(!rows[2].userActive && !rows[2].linkActive);
        // Each of these is valid JSON, even the last, which is a quoted string. Without a list
        // under "data" the result is empty instead of an error.
        for (const char *odd : {R"({"data":{"id":1}})", R"({})", R"([{"id":1}])", "null", R"("<html>")"})
            QVERIFY2(DoctorSecretariesRepository::readList(*parseJson(QByteArray(odd))).isEmpty(), odd);
    }

    void createBody() {
        // Name and phone lose their outer spaces, but the password is sent exactly as typed, since
        // spaces may belong to it.
        const Json body =
            DoctorSecretariesRepository::buildCreateBody(u"  سارة  "_s, u" pass word "_s, u" 0771 "_s);
        // The comparison is on the text, so the order of the keys counts too.
        QCOMPARE(toJsonText(body), uR"({"name":"سارة","phone":"0771","password":" pass word "})"_s);
    }

    void filter_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<std::int64_t>>("shown");
        QTest::newRow("empty shows all") << QString() << QList<std::int64_t>{1, 2, 3};
        QTest::newRow("part of a phone") << u"5512"_s << QList<std::int64_t>{2};
        // Letter case is ignored, so "MAR" finds Maryam.
        QTest::newRow("name, any case") << u"MAR"_s << QList<std::int64_t>{3};
        // The leading space is part of the search, and row 1 has no space before the first name,
        // so nothing matches.
        QTest::newRow("not trimmed") << u" زينب"_s << QList<std::int64_t>{};
        QTest::newRow("nothing matches") << u"zz"_s << QList<std::int64_t>{};
    }
    void filter() {
        QFETCH(QString, search);
        QFETCH(QList<std::int64_t>, shown);
        // Two active rows and one suspended give the figures 3, 2 and 1: total, active, suspended.
        const QList<DoctorSecretaryModel> rows{row(1, u"زينب حسن"_s, u"07700000002"_s, true),
                                               row(2, u"نور"_s, u"07815512000"_s, false),
                                               row(3, u"Maryam"_s, u"0790"_s, true)};
        QCOMPARE(ids(DesktopSecretariesActions::filteredRows(rows, search)), shown);
        // The figures count every row, whatever the search.
        QCOMPARE(DesktopSecretariesActions::figures(rows), (DesktopSecretariesFigures{3, 2, 1}));
    }

    void initials_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        // The first letters of the first two words; a third word is left out.
        QTest::newRow("two words") << u"أحمد محمد علي"_s << u"أم"_s;
        // The name is split at single spaces, so a double space leaves an empty second part and
        // one letter remains.
        QTest::newRow("two spaces between") << u"أحمد  محمد"_s << u"أ"_s;
        // Without the trim the first part would be empty.
        QTest::newRow("trimmed first") << u"  سارة كريم "_s << u"سك"_s;
        QTest::newRow("one word") << u"نور"_s << u"ن"_s;
        QTest::newRow("empty") << QString() << u"؟"_s;
        QTest::newRow("blank") << u"   "_s << u"؟"_s;
        // The emoji takes two UTF-16 units. Taking only the first unit would leave half a
        // character.
        QTest::newRow("whole code points") << u"😀x y"_s << u"😀y"_s;
    }
    void initials() {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(DesktopSecretariesActions::initials(name), initials);
    }

    void validate_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("errors"); // name, phone, password; empty: valid
        QTest::newRow("valid") << u"سارة"_s << u"0771"_s << u"12345678"_s << QStringList{u""_s, u""_s, u""_s};
        // One character short of the limit; the eight of the row above pass.
        QTest::newRow("7 characters") << u"سارة"_s << u"0771"_s << u"1234567"_s
                                      << QStringList{u""_s, u""_s, u"كلمة المرور 8 أحرف على الأقل"_s};
        // Name and phone are judged after trimming, the password by its length as typed, so eight
        // spaces raise no password error.
        QTest::newRow("blank name and phone") << u"  "_s << u" "_s << u"        "_s
                                              << QStringList{u"الاسم مطلوب"_s, u"رقم الهاتف مطلوب"_s, u""_s};
    }
    void validate() {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QStringList, errors);
        const NewSecretaryErrors e = DesktopSecretariesActions::validate({name, phone, password});
        // A missing error becomes an empty string, so a data row can list all three fields as
        // plain text.
        QCOMPARE((QStringList{e.name.value_or(QString()), e.phone.value_or(QString()),
                              e.password.value_or(QString())}),
                 errors);
        // The joined text is empty only when all three errors are, and valid() must agree with
        // that.
        QCOMPARE(e.valid(), errors.join(QString()).isEmpty());
    }
};

// No widgets are used, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestSecretaries)
#include "tst_secretaries.moc"
