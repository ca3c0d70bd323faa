// The text side of the speech service: numbers in Iraqi words, the text prepared for the ear, the
// cloud request's SSML and rate, the phrase cache's file names, the greetings and the cloud address.
#include "core/services/arabic_tts_service.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace velmora;

// Checks functions that turn values into values, so there is no service object, platform, network
// or file here. Every table pairs an input with the exact result. Several results build on each
// other: the number words go into the prepared text, and the prepared text decides the cache name.
class TstIraqiSpeechText : public QObject {
    Q_OBJECT
  private slots:
    // The rows sit where the wording changes: single words up to twenty, units before tens, then
    // hundreds, thousands and the end of the spelled range.
    void numberWords_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("words");
        QTest::newRow("0") << qint64(0) << u"صفر"_s;
        QTest::newRow("7") << qint64(7) << u"سبعة"_s;
        QTest::newRow("10") << qint64(10) << u"عشرة"_s;
        QTest::newRow("11") << qint64(11) << u"إحدعش"_s;
        QTest::newRow("19") << qint64(19) << u"تسعطعش"_s;
        QTest::newRow("20") << qint64(20) << u"عشرين"_s;
        // The unit comes before the ten, five and twenty, joined by وَ. Hundreds and thousands
        // come before both.
        QTest::newRow("25") << qint64(25) << u"خمسة وَ عشرين"_s;
        QTest::newRow("99") << qint64(99) << u"تسعة وَ تسعين"_s;
        QTest::newRow("100") << qint64(100) << u"مية"_s;
        // 200 has a dual form of its own, and the empty tens place adds neither a word nor a وَ.
        QTest::newRow("205") << qint64(205) << u"ميتين وَ خمسة"_s;
        QTest::newRow("999") << qint64(999) << u"تسعمية وَ تسعة وَ تسعين"_s;
        QTest::newRow("1000") << qint64(1000) << u"ألف"_s;
        QTest::newRow("2000") << qint64(2000) << u"ألفين"_s;
        // The noun follows the count: one word for 2000, the plural آلاف from 3000 to 10000, and
        // the singular ألف again from 11000.
        QTest::newRow("3000") << qint64(3000) << u"ثلاثة آلاف"_s;
        QTest::newRow("10000") << qint64(10000) << u"عشرة آلاف"_s;
        QTest::newRow("11000") << qint64(11000) << u"إحدعش ألف"_s;
        QTest::newRow("1250") << qint64(1250) << u"ألف وَ ميتين وَ خمسين"_s;
        QTest::newRow("999999") << qint64(999999) << u"تسعمية وَ تسعة وَ تسعين ألف وَ تسعمية وَ تسعة وَ تسعين"_s;
        // The sign becomes a word and the rest is spelled like the positive number.
        QTest::newRow("-3") << qint64(-3) << u"سالب ثلاثة"_s;
        // From a million on the digits are kept, so 999999 is the last number in words.
        QTest::newRow("1000000") << qint64(1000000) << u"1000000"_s;
        // The magnitude is one more than the largest qint64, so simply negating the value would
        // overflow. Expected are the word for minus and the correct digits.
        QTest::newRow("lowest 64-bit") << std::numeric_limits<qint64>::min() << u"سالب 9223372036854775808"_s;
    }
    void numberWords() {
        QFETCH(qint64, n);
        QFETCH(QString, words);
        QCOMPARE(ArabicTtsService::_numberToIraqiWords(n), words);
    }

    void preparedText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("prepared");
        // Three rules meet in one row: the title is written out, the two spaces shrink to one and
        // 12 becomes a word.
        QTest::newRow("title, double space, number") << u"د. علي  12"_s << u"دكتور علي اثنعش"_s;
        QTest::newRow("only spaces") << u"   "_s << QString();
        QTest::newRow("feminine title spelled with ha") << u"دكتوره سارة"_s << u"دكتورة سارة"_s;
        QTest::newRow("ustadh") << u"ا. حسن"_s << u"أستاذ حسن"_s;
        // Plain substring rules: a word ending in م directly before a full stop is rewritten too.
        QTest::newRow("inside a word") << u"سلام."_s << u"سلامهندس"_s;
        // Digits that touch a Latin letter or an underscore are taken as part of a code and kept,
        // while the free-standing 7 in the same text is spelled.
        QTest::newRow("Latin glued digits stay") << u"A12 و 7"_s << u"A12 و سبعة"_s;
        QTest::newRow("underscore glued digits stay") << u"x_5"_s << u"x_5"_s;
        // Arabic letters do not protect a number the way Latin ones do, and the word is put in
        // without added spaces.
        QTest::newRow("Arabic letter neighbours") << u"رقم5هنا"_s << u"رقمخمسةهنا"_s;
        QTest::newRow("punctuation neighbours") << u"(3)، 40."_s << u"(ثلاثة)، أربعين."_s;
        // Only the digits 0 to 9 are rewritten.
        QTest::newRow("Arabic-Indic digits stay") << u"رقم ٥"_s << u"رقم ٥"_s;
        // Twenty digits do not fit into a qint64. The text has to come back unchanged, not as a
        // wrapped or cut number.
        QTest::newRow("beyond 64 bits stays") << u"99999999999999999999"_s << u"99999999999999999999"_s;
        QTest::newRow("tabs and new lines") << u" أ\t\tب\n\nج "_s << u"أ ب ج"_s;
    }
    void preparedText() {
        QFETCH(QString, input);
        QFETCH(QString, prepared);
        QCOMPARE(ArabicTtsService::prepareIraqiText(input), prepared);
    }

    // The rate is the distance from normal speed in percent, held between -45 and +35: 0.82 gives
    // -18, 0.5 would give -50 and stops at -45, 2.0 would give +100 and stops at +35. The plus
    // sign is written for zero too.
    void ssmlRate_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("rate");
        QTest::newRow("0.82") << 0.82 << u"-18%"_s;
        QTest::newRow("1.0") << 1.0 << u"+0%"_s;
        QTest::newRow("1.3") << 1.3 << u"+30%"_s;
        QTest::newRow("0.5 limited") << 0.5 << u"-45%"_s;
        QTest::newRow("2.0 limited") << 2.0 << u"+35%"_s;
        // In doubles (0.8 - 1) * 100 ends just short of -20, so cutting off the fraction in place
        // of rounding would give -19%.
        QTest::newRow("0.8") << 0.8 << u"-20%"_s;
    }
    void ssmlRate() {
        QFETCH(double, speed);
        QFETCH(QString, rate);
        QCOMPARE(ArabicTtsService::_speedToSsmlRate(speed), rate);
    }

    // The text holds all five characters that XML reserves. Each must be escaped exactly once:
    // treating & after < would turn &lt; into &amp;lt;, which would be read aloud wrongly.
    void ssmlIsExactToTheByte() {
        const QString ssml =
            ArabicTtsService::_buildIraqiSsml(u"أ & ب <ج> \"د\" 'ه'"_s, u"ar-IQ-RanaNeural"_s, 0.82);
        // The literals join into one UTF-16 string, indentation and line breaks included, with no
        // line break after the last tag.
        const QString expected =
            u"<speak version=\"1.0\" xmlns=\"http://www.w3.org/2001/10/synthesis\" xml:lang=\"ar-IQ\">\n"
            "  <voice name=\"ar-IQ-RanaNeural\">\n"
            "    <prosody rate=\"-18%\" pitch=\"-3%\">\n"
            "      أ &amp; ب &lt;ج&gt; &quot;د&quot; &apos;ه&apos;\n"
            "    </prosody>\n"
            "  </voice>\n"
            "</speak>"_s;
        QCOMPARE(ssml, expected);
    }

    // Ties the file name to the exact wording. If this fails after a change of text, phrases
    // already saved under the old names will not be found, and kCallFile in
    // tst_arabic_tts_service.cpp has to follow.
    void queueCallCacheName() {
        const QString text =
            ArabicTtsService::prepareIraqiText(ArabicTtsService::queueCallText(u"محمد علي"_s, 5));
        QCOMPARE(text, u"رقم خمسة، محمد علي، تفضل للعيادة من فضلك."_s);
        QCOMPARE(ArabicTtsService::cacheFileName(iraqiVoiceName(IraqiVoice::ranaFemale), text),
                 u"86ca96ed2ae43b5249fea84768aa6879.mp3"_s);
        // The voice is part of the name, the speed is not.
        QVERIFY(ArabicTtsService::cacheFileName(iraqiVoiceName(IraqiVoice::basselMale), text) !=
                u"86ca96ed2ae43b5249fea84768aa6879.mp3"_s);
    }

    // The doctor's gender changes the title and the address forms, an empty clinic name drops the
    // welcome to the clinic, and the booked count picks the middle sentence: one, several, none or
    // nothing at all.
    void greetings_data() {
        QTest::addColumn<QString>("clinic");
        QTest::addColumn<bool>("female");
        QTest::addColumn<std::optional<int>>("booked");
        QTest::addColumn<QString>("text");
        QTest::newRow("male, clinic, three")
            << u"النور"_s << false << std::optional<int>(3)
            << u"شلونك دكتور سامر، أهلاً وسهلاً بيك في النور. عندك اليوم ثلاثة مريض محجوزين. بالتوفيق إن شاء الله."_s;
        QTest::newRow("female, clinic, one")
            << u"النور"_s << true << std::optional<int>(1)
            << u"شلونج دكتورة سامر، أهلاً وسهلاً بيج في النور. عندج اليوم مريض واحد محجوز. بالتوفيق إن شاء الله."_s;
        QTest::newRow("male, none booked")
            << QString() << false << std::optional<int>(0)
            << u"شلونك دكتور سامر، ما عندك مرضى محجوزين هسه. بالتوفيق إن شاء الله."_s;
        QTest::newRow("female, none booked")
            << QString() << true << std::optional<int>(0)
            << u"شلونج دكتورة سامر، ما عندج مرضى محجوزين هسه. بالتوفيق إن شاء الله."_s;
        // An unknown count leaves its sentence out but keeps the spaces on both sides. The double
        // space belongs to this raw text; prepareIraqiText reduces it to one.
        QTest::newRow("count unknown")
            << QString() << false << std::optional<int>() << u"شلونك دكتور سامر،  بالتوفيق إن شاء الله."_s;
        // A negative count is treated as unknown, not as none booked.
        QTest::newRow("negative count")
            << QString() << true << std::optional<int>(-2) << u"شلونج دكتورة سامر،  بالتوفيق إن شاء الله."_s;
    }
    void greetings() {
        QFETCH(QString, clinic);
        QFETCH(bool, female);
        QFETCH(std::optional<int>, booked);
        QFETCH(QString, text);
        QCOMPARE(ArabicTtsService::doctorWelcomeText(u"سامر"_s, clinic, female, booked), text);
    }

    // The speed is held between 0.3 and 0.9 and then mapped by 2 * speed - 1: 0.5 gives 0, 0.8
    // gives 0.6, and 1.3 counts as 0.9 and gives 0.8.
    void systemEngineRate_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("rate");
        QTest::newRow("slowest") << 0.3 << -0.4;
        QTest::newRow("below the range") << 0.1 << -0.4;
        QTest::newRow("normal") << 0.5 << 0.0;
        QTest::newRow("greeting") << 0.8 << 0.6;
        QTest::newRow("fastest") << 0.9 << 0.8;
        QTest::newRow("above the range") << 1.3 << 0.8;
    }
    void systemEngineRate() {
        QFETCH(double, speed);
        QFETCH(double, rate);
        QVERIFY(qAbs(ArabicTtsService::systemEngineRate(speed) - rate) < 1e-9);
    }

    void cloudAddress_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("url"); // empty: not configured
        // The spaces around the region are trimmed before it becomes the first part of the host
        // name.
        QTest::newRow("region's endpoint")
            << u"k"_s << u" westeurope "_s << QString()
            << u"https://westeurope.tts.speech.microsoft.com/cognitiveservices/v1"_s;
        // A key made only of spaces counts as missing.
        QTest::newRow("no key") << u"  "_s << u"westeurope"_s << QString() << QString();
        QTest::newRow("no region") << u"k"_s << QString() << QString() << QString();
        // The region goes into the host name, so a dot or slash in it would lead the request, key
        // included, to a different host.
        QTest::newRow("region with a dot") << u"k"_s << u"evil.com/x"_s << QString() << QString();
        // Capital letters are refused, not converted.
        QTest::newRow("upper-case region") << u"k"_s << u"WestEurope"_s << QString() << QString();
        QTest::newRow("https elsewhere")
            << u"k"_s << u"r1"_s << u"https://speech.example/cognitiveservices/v1"_s
            << u"https://speech.example/cognitiveservices/v1"_s;
        // Plain http would carry the key unencrypted over the network. It is accepted only where
        // the request stays on the same machine, in all three spellings of the loopback host.
        QTest::newRow("http loopback") << u"k"_s << u"r1"_s << u"http://127.0.0.1:8787/cognitiveservices/v1"_s
                                       << u"http://127.0.0.1:8787/cognitiveservices/v1"_s;
        QTest::newRow("http localhost")
            << u"k"_s << u"r1"_s << u"http://localhost:8787/cognitiveservices/v1"_s
            << u"http://localhost:8787/cognitiveservices/v1"_s;
        QTest::newRow("http IPv6 loopback")
            << u"k"_s << u"r1"_s << u"http://[::1]:8787/cognitiveservices/v1"_s
            << u"http://[::1]:8787/cognitiveservices/v1"_s;
        QTest::newRow("http elsewhere")
            << u"k"_s << u"r1"_s << u"http://speech.example/cognitiveservices/v1"_s << QString();
        // A private address is still another machine, so the loopback exception does not cover it.
        QTest::newRow("http on a LAN address")
            << u"k"_s << u"r1"_s << u"http://192.168.1.5/cognitiveservices/v1"_s << QString();
        // The host alone is not enough: a scheme other than http or https is refused on loopback
        // too.
        QTest::newRow("another scheme") << u"k"_s << u"r1"_s << u"ftp://127.0.0.1/x"_s << QString();
    }
    void cloudAddress() {
        QFETCH(QString, key);
        QFETCH(QString, region);
        QFETCH(QString, endpoint);
        QFETCH(QString, url);
        AzureSpeechSettings s;
        s.key = key;
        s.region = region;
        s.endpoint = endpoint;
        const std::optional<QUrl> got = s.endpointUrl();
        // An absent address is compared as an empty string, matching the empty url column.
        QCOMPARE(got ? got->toString() : QString(), url);
        // configured() has to agree with endpointUrl() in every row, so a caller that asks the
        // first can count on the second.
        QCOMPARE(s.configured(), !url.isEmpty());
    }

    // Only the first bytes decide: a frame sync or an ID3 tag. This is what keeps a sign-in page
    // or an error message from being stored as a phrase.
    void mp3Recognition_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mp3");
        QTest::newRow("frame sync") << QByteArray::fromHex("fffb9064") << true;
        // The length is given because the bytes contain a zero, at which a plain C string would
        // end.
        QTest::newRow("ID3 tag") << QByteArray("ID3\x04\x00", 5) << true;
        QTest::newRow("HTML") << QByteArray("<html><body>Sign in to the Wi-Fi</body></html>") << false;
        QTest::newRow("JSON") << QByteArray("{\"error\":\"quota\"}") << false;
        // Half a frame sync: the check must not read a second byte that is not there.
        QTest::newRow("one byte") << QByteArray("\xff", 1) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void mp3Recognition() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mp3);
        QCOMPARE(ArabicTtsService::looksLikeMp3(bytes), mp3);
    }
};

QTEST_GUILESS_MAIN(TstIraqiSpeechText)
#include "tst_iraqi_speech_text.moc"
