// The shell's spoken phrases and voice choice: the woman-doctor test on names, the goodbye in both
// forms, and the stored voice preference.
#include "features/doctor_desktop/services/desktop_voice_phrases.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

// Checks the phrase helpers with plain tables and no window, speech or storage: a name goes in and
// a yes or no, or a finished sentence, comes out, and a stored text becomes a voice or nothing.
// The metatype declarations let optional values travel through the data columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<velmora::IraqiVoice>)

class TstVoicePhrases : public QObject {
    Q_OBJECT
  private slots:
    void womanDoctorTest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("woman");
        QTest::newRow("no listed name, no title") << u"سامر خالد"_s << false;
        QTest::newRow("title دكتورة") << u"دكتورة هيفاء"_s << true;
        QTest::newRow("title د.ة") << u"د.ة هيفاء"_s << true;
        QTest::newRow("listed name") << u"زينب حسن"_s << true;
        // A listed name counts even as part of a longer word, so this is a search inside the text
        // and not a comparison of whole words.
        QTest::newRow("inside a compound name") << u"نورالدين علي"_s << true;
        QTest::newRow("last listed name") << u"يسرى"_s << true;
        QTest::newRow("blanks around") << u"  مريم  "_s << true;
        QTest::newRow("the plain male title") << u"د. أحمد"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void womanDoctorTest() {
        QFETCH(QString, name);
        QFETCH(bool, woman);
        QCOMPARE(desktopIsWomanDoctorName(name), woman);
    }

    // The flag alone selects the form; the function adds the title itself, so the name is passed
    // without one.
    void goodbyeInBothForms() {
        QCOMPARE(desktopGoodbyeText(u"سامر"_s, false),
                 u"يعطيك العافية دكتور سامر، روح بالسلامة واعتن بنفسك."_s);
        QCOMPARE(desktopGoodbyeText(u"سارة"_s, true),
                 u"يعطيج العافية دكتورة سارة، روح بالسلامة واعتني بنفسج."_s);
    }

    void storedVoice_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<IraqiVoice>>("voice");
        QTest::newRow("nothing") << std::optional<QString>() << std::optional<IraqiVoice>();
        // Blank text counts as nothing stored, which leaves the default to the caller.
        QTest::newRow("blank") << std::optional<QString>(u"   "_s) << std::optional<IraqiVoice>();
        QTest::newRow("male") << std::optional<QString>(u"male"_s) << std::optional(IraqiVoice::basselMale);
        QTest::newRow("Bassel's name")
            << std::optional<QString>(u"ar-IQ-BasselNeural"_s) << std::optional(IraqiVoice::basselMale);
        QTest::newRow("female") << std::optional<QString>(u"female"_s)
                                << std::optional(IraqiVoice::ranaFemale);
        // The capital letter and the trailing blank keep this from matching "male", so it falls to
        // ranaFemale like other unknown text.
        QTest::newRow("anything else")
            << std::optional<QString>(u"Male "_s) << std::optional(IraqiVoice::ranaFemale);
    }
    void storedVoice() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<IraqiVoice>, voice);
        QCOMPARE(desktopStoredIraqiVoice(stored), voice);
    }
};

// Needs no QApplication, since only strings and enum values are handled.
QTEST_GUILESS_MAIN(TstVoicePhrases)
#include "tst_voice_phrases.moc"
