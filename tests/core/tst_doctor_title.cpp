// The doctor's title in front of a name: added once, never twice.
#include "core/utils/doctor_title.h"

#include <QtTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// withDoctorTitle adds the title only when the name does not already open with one, and otherwise
// returns the text exactly as it came.
class TestDoctorTitle : public QObject {
    Q_OBJECT
  private slots:
    void titleOnce_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain name") << u"أحمد الكعبي"_s << u"د. أحمد الكعبي"_s;
        QTest::newRow("already titled") << u"د. أحمد الكعبي"_s << u"د. أحمد الكعبي"_s;
        QTest::newRow("titled without a space") << u"د.أحمد"_s << u"د.أحمد"_s;
        QTest::newRow("titled without the dot") << u"د أحمد"_s << u"د أحمد"_s;
        // The blank is looked past when searching for a title but kept in the result.
        QTest::newRow("leading blank, titled") << u" د. زينب"_s << u" د. زينب"_s;
        QTest::newRow("written out") << u"الدكتورة زينب"_s << u"الدكتورة زينب"_s;
        QTest::newRow("Latin title") << u"Dr. Ahmed"_s << u"Dr. Ahmed"_s;
        // The letter alone is no title: it counts only with a dot or a blank after it, and here
        // the name simply goes on.
        QTest::newRow("a name starting with the letter") << u"داود سلمان"_s << u"د. داود سلمان"_s;
        QTest::newRow("Latin name starting with dr") << u"Drew"_s << u"د. Drew"_s;
    }
    void titleOnce() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(withDoctorTitle(name), shown);
    }
};

QTEST_GUILESS_MAIN(TestDoctorTitle)
#include "tst_doctor_title.moc"
