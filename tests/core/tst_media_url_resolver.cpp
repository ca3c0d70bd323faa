/*
 * Checks how picture addresses are moved onto the origin of the configured API base.
 * configureFromApiBase stores the base in state shared by the whole class and resolve reads it
 * from there, so each test configures before it asks. A relative path, or a URL naming a local
 * host, takes the scheme, host and port of the base and keeps its own path, query and fragment.
 * Blank or absent input gives no result.
 */
#include "core/network/media_url_resolver.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

class TstMediaUrlResolver : public QObject {
    Q_OBJECT
  private slots:
    void resolve_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // "<absent>" for absent
        const QString h = u"https://clinic.example/api/v1/"_s;
        QTest::newRow("relative") << h << u"uploads/a.png"_s << u"https://clinic.example/uploads/a.png"_s;
        QTest::newRow("rooted") << h << u"/uploads/a.png"_s << u"https://clinic.example/uploads/a.png"_s;
        QTest::newRow("trimmed") << h << u"  /uploads/a.png  "_s << u"https://clinic.example/uploads/a.png"_s;
        QTest::newRow("relative with query")
            << h << u"x/y.jpg?v=1#f"_s << u"https://clinic.example/x/y.jpg?v=1#f"_s;
        // Port 8000 belongs to the local host and is dropped along with it; the path and "?v=2"
        // stay.
        QTest::newRow("localhost with port") << h << u"http://localhost:8000/storage/x.jpg?v=2"_s
                                             << u"https://clinic.example/storage/x.jpg?v=2"_s;
        QTest::newRow("loopback v4") << h << u"http://127.0.0.1/a"_s << u"https://clinic.example/a"_s;
        QTest::newRow("emulator host")
            << h << u"http://10.0.2.2:80/a#top"_s << u"https://clinic.example/a#top"_s;
        QTest::newRow("any host") << h << u"http://0.0.0.0:9/b"_s << u"https://clinic.example/b"_s;
        QTest::newRow("ipv6 loopback") << h << u"http://[::1]:8000/c"_s << u"https://clinic.example/c"_s;
        QTest::newRow(".local host") << h << u"http://clinic-server.local/img/p.png"_s
                                     << u"https://clinic.example/img/p.png"_s;
        QTest::newRow("upper-case host")
            << h << u"http://LOCALHOST:8000/z"_s << u"https://clinic.example/z"_s;
        QTest::newRow("empty path") << h << u"http://localhost:8000"_s << u"https://clinic.example/"_s;
        QTest::newRow("other host unchanged")
            << h << u"https://cdn.example.org/a.png"_s << u"https://cdn.example.org/a.png"_s;
        // Upper-case HTTP is not recognised as a scheme, so the whole text is treated as a
        // relative path and appended to the origin.
        QTest::newRow("scheme is case-sensitive")
            << h << u"HTTP://localhost/a"_s << u"https://clinic.example/HTTP://localhost/a"_s;
        // Not read as a URL with its own host: the text begins with a slash, so it is appended to
        // the origin as a rooted path.
        QTest::newRow("two slashes stay on the origin")
            << h << u"//evil.example/a.png"_s << u"https://clinic.example//evil.example/a.png"_s;
        QTest::newRow("blank is absent") << h << u"   "_s << u"<absent>"_s;
        // The base may itself be a local host; its port 8787 then replaces port 8000 of the input.
        QTest::newRow("base port kept")
            << u"http://127.0.0.1:8787/api/v1/"_s << u"http://localhost:8000/s/x.jpg"_s
            << u"http://127.0.0.1:8787/s/x.jpg"_s;
        // With no origin to build on, the input comes back trimmed but otherwise unchanged.
        QTest::newRow("no origin: unchanged") << QString() << u" uploads/a.png "_s << u"uploads/a.png"_s;
        QTest::newRow("base without host") << u"not a url"_s << u"uploads/a.png"_s << u"uploads/a.png"_s;
    }
    void resolve() {
        QFETCH(QString, base);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        MediaUrlResolver::configureFromApiBase(base);
        const auto out = MediaUrlResolver::resolve(input);
        // The marker stands in for an empty optional, so that a missing result cannot be mistaken
        // for an empty string.
        QCOMPARE(out.value_or(u"<absent>"_s), expected);
    }

    void absentInput() {
        MediaUrlResolver::configureFromApiBase(u"https://clinic.example/api/v1/"_s);
        QVERIFY(!MediaUrlResolver::resolve(std::nullopt));
    }

    // A base of blanks is stored as no base at all, so apiBase reports absence instead of a blank
    // string.
    void blankBaseStoresAbsent() {
        MediaUrlResolver::configureFromApiBase(u"  "_s);
        QVERIFY(!MediaUrlResolver::apiBase());
    }
};

QTEST_GUILESS_MAIN(TstMediaUrlResolver)
#include "tst_media_url_resolver.moc"
