// The referral screens' rules without widgets: adding a library test to the examination list (Latin
// and Arabic commas), what shows as chosen on each screen, and what the imaging sheets print whatever
// was typed.
#include "features/doctor_desktop/repository/desktop_referral_rules.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Checks DesktopReferralRules through its static functions, with no page, storage or event loop
// involved. Two of the tests are table-driven: a _data slot fills rows and the slot of the same
// name runs once per row. The others build whole sheets or read the fixed texts. The referral kind
// is registered as a metatype here because QFETCH passes row values through QVariant.
Q_DECLARE_METATYPE(DesktopReferralKind)

class TstReferralRules : public QObject {
    Q_OBJECT
  private slots:
    void addExamToField_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("result");
        const QString cbc = u"CBC - صورة دم كاملة"_s;
        const QString esr = u"ESR - سرعة الترسيب"_s;
        // The expected separator is an Arabic comma followed by one space, whatever commas the
        // field already contains.
        const QString both = cbc + u"، "_s + esr;
        QTest::newRow("empty") << QString() << esr << esr;
        QTest::newRow("spaces only") << u"   "_s << esr << esr;
        QTest::newRow("appended with an Arabic comma") << cbc << esr << both;
        // Outer spaces are dropped only when something is appended. When the test is already
        // listed, the field comes back unchanged, spaces included, as the row with spaces around
        // the piece shows.
        QTest::newRow("trimmed before appending") << u"  "_s + cbc + u"  "_s << esr << both;
        QTest::newRow("second click on the new one") << both << esr << both;
        QTest::newRow("second click on the first one") << both << cbc << both;
        QTest::newRow("typed with a Latin comma") << u"طلب خاص, "_s + esr << esr << u"طلب خاص, "_s + esr;
        QTest::newRow("piece with spaces around")
            << u"x ،  "_s + esr + u" "_s << esr << u"x ،  "_s + esr + u" "_s;
        // Pieces are compared whole: the field starts with the CBC text but goes on with another
        // word, so the test is still added.
        QTest::newRow("a longer test is another test")
            << u"CBC - صورة دم كاملة جدا"_s << cbc << u"CBC - صورة دم كاملة جدا، "_s + cbc;
    }
    void addExamToField() {
        QFETCH(QString, field);
        QFETCH(QString, test);
        QFETCH(QString, result);
        QCOMPARE(DesktopReferralRules::addExamToField(field, test), result);
        // Whether the test was added or already there, the same field must then show it as chosen.
        // This keeps the two functions in agreement on how a list is split.
        QVERIFY(DesktopReferralRules::isChosen(DesktopReferralKind::lab, result, test));
    }

    void chosenMarks_data() {
        QTest::addColumn<DesktopReferralKind>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("chosen");
        // The laboratory field is split at both kinds of comma and each piece is trimmed, so the
        // middle one of three matches.
        QTest::newRow("lab piece") << DesktopReferralKind::lab << u"a، ESR - سرعة الترسيب ,b"_s
                                   << u"ESR - سرعة الترسيب"_s << true;
        QTest::newRow("lab part of a piece")
            << DesktopReferralKind::lab << u"ESR - سرعة"_s << u"ESR - سرعة الترسيب"_s << false;
        QTest::newRow("imaging exact, trimmed")
            << DesktopReferralKind::xray << u" ماموغرام "_s << u"ماموغرام"_s << true;
        // An imaging field is one value, not a list. The same text that would match as a
        // laboratory piece does not match here.
        QTest::newRow("imaging not a list")
            << DesktopReferralKind::xray << u"ماموغرام، مفراس (CT Scan)"_s << u"ماموغرام"_s << false;
        // Trimming touches only the ends; a double space inside the text makes it a different
        // choice.
        QTest::newRow("ultrasound two spaces")
            << DesktopReferralKind::ultrasound << u"سونار  بطن"_s << u"سونار بطن"_s << false;
    }
    void chosenMarks() {
        QFETCH(DesktopReferralKind, kind);
        QFETCH(QString, field);
        QFETCH(QString, choice);
        QFETCH(bool, chosen);
        QCOMPARE(DesktopReferralRules::isChosen(kind, field, choice), chosen);
    }

    // The imaging screen prints an X-ray referral whatever type was picked; only the ultrasound
    // screen's title makes an ultrasound sheet.
    void sheetsFollowTheScreenNotTheType() {
        // Patient, type and notes are passed with spaces around them, so the comparisons below
        // also check that the sheet trims them.
        const auto sheet = [](DesktopReferralKind kind) {
            return DesktopReferralRules::sheet(kind, {}, PrintTemplateModel::builtInDefault(), {}, u" علي "_s,
                                               u" سونار (Ultrasound) "_s, u" ألم "_s);
        };
        const VelmoraSheetContent xray = sheet(DesktopReferralKind::xray);
        QCOMPARE(xray.title, u"تحويل أشعة"_s);
        // The type line repeats the ultrasound choice as typed, while the title and the line's
        // label stay those of an X-ray.
        QCOMPARE(xray.lines.first(), (QPair<QString, QString>(u"نوع الأشعة"_s, u"سونار (Ultrasound)"_s)));
        QCOMPARE(xray.palette.accent, QColor(0x7C, 0x3A, 0xED));
        QCOMPARE(xray.patientName, u"علي"_s);
        QCOMPARE(xray.bodyText, u"ألم"_s);
        const VelmoraSheetContent us = sheet(DesktopReferralKind::ultrasound);
        QCOMPARE(us.title, u"تحويل سونار"_s);
        QCOMPARE(us.lines.first().first, u"نوع السونار"_s);
        const VelmoraSheetContent lab = sheet(DesktopReferralKind::lab);
        QCOMPARE(lab.title, u"تحويل مختبر"_s);
    }

    void kindsDifferByTheirTexts() {
        QCOMPARE(DesktopReferralRules::texts(DesktopReferralKind::lab).jobName, u"تحويل-مختبر"_s);
        QCOMPARE(DesktopReferralRules::texts(DesktopReferralKind::xray).jobName, u"تحويل-اشعة"_s);
        QCOMPARE(DesktopReferralRules::texts(DesktopReferralKind::ultrasound).jobName, u"تحويل-سونار"_s);
        // The sizes pin the built-in lists, so adding or removing an entry has to be matched here.
        QCOMPARE(DesktopReferralRules::labLibrary().size(), 5);
        QCOMPARE(DesktopReferralRules::ultrasoundTypes().size(), 8);
        QCOMPARE(DesktopReferralRules::imagingChoices().size(), 6);
    }
};

QTEST_MAIN(TstReferralRules)
#include "tst_referral_rules.moc"
