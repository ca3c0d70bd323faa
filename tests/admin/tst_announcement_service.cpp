// Which announcement the doctor's shell shows: the accept rules and the order as a table, the one
// remembered dismissal against the simulator, and a failing placement skipped.
#include "admin_test_env.h"
#include "core/services/announcement_popup_service.h"

#include <QTest>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds one announcement as the server would send it. A null target or mediaType leaves the key
// out altogether, while an empty string writes the key with an empty value, so the tables can tell
// a missing field from a blank one.
Json entry(int id, const char *type = "info", int sortOrder = 0, const char *target = "all",
           const char *mediaType = "image") {
    Json e = Json::object();
    e["id"] = id;
    e["title"] = "إعلان " + std::to_string(id);
    e["type"] = type;
    e["sort_order"] = sortOrder;
    if (target)
        e["target"] = target;
    if (mediaType)
        e["media_type"] = mediaType;
    return e;
}

// Joins the ids in list order, so a single text comparison checks both which entries were accepted
// and how they were sorted. An empty list gives an empty string, which equals the QString() that
// the failing rows expect.
QString ids(const QList<AnnouncementPopupItem> &items) {
    QStringList out;
    for (const auto &i : items)
        out << QString::number(i.id);
    return out.join(u',');
}

} // namespace

// The table tests feed parsed bodies straight to the static candidates(), with no server. The
// tests further down build their own AdminEnv, set the simulator's placements and go through
// fetchFirstPopup(), which adds the requests, the reading order and the stored dismissal.
class TstAnnouncementService : public QObject {
    Q_OBJECT
  private slots:
    void selection_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const auto wrap = [](Json list) {
            return QString::fromStdString(Json{{"success", true}, {"data", list}}.dump());
        };
        // The type is compared before the sort order, and its letter case is ignored. Entry 2
        // leads with sort order 0, and the warning with 50 still comes before the info entry with
        // 99, so the ranking is urgent, warning, info.
        QTest::newRow("urgent beats any sort order")
            << wrap(Json::array({entry(1, "info", 99), entry(2, "URGENT", 0), entry(3, "warning", 50)}))
            << u"2,3,1"_s;
        // Entries 1 and 3 tie at sort order 1 and must keep their places in the list, so the sort
        // has to be stable.
        QTest::newRow("higher sort order first, ties in server order")
            << wrap(Json::array({entry(1, "info", 1), entry(2, "info", 5), entry(3, "info", 1)}))
            << u"2,1,3"_s;
        // An entry without a target is dropped: a missing target does not count as "all". Letter
        // case is ignored for both accepted words.
        QTest::newRow("targets: all and doctors only")
            << wrap(Json::array({entry(1, "info", 0, "patients"), entry(2, "info", 0, nullptr),
                                 entry(3, "info", 0, "Doctors"), entry(4, "info", 0, "ALL")}))
            << u"3,4"_s;
        // A missing or empty media type is accepted, but an unknown one such as "audio" drops the
        // whole entry.
        QTest::newRow("media types")
            << wrap(Json::array({entry(1, "info", 0, "all", "audio"), entry(2, "info", 0, "all", "GIF"),
                                 entry(3, "info", 0, "all", ""), entry(4, "info", 0, "all", nullptr),
                                 entry(5, "info", 0, "all", "video")}))
            << u"2,3,4,5"_s;
        // The text element and the bare number are not objects. They are passed over one by one
        // without spoiling the rest of the list.
        QTest::newRow("ids of 0 or less skipped, text ids read")
            << wrap(Json::array({entry(0), entry(-3), Json{{"id", "12"}, {"target", "all"}}, Json("x"), 5}))
            << u"12"_s;
        QTest::newRow("a bare list") << QString::fromStdString(Json::array({entry(9)}).dump()) << u"9"_s;
        QTest::newRow("data not a list") << u"{\"data\": {\"id\": 1}}"_s << QString();
        QTest::newRow("plain text") << u"\"hello\""_s << QString();
    }
    // The "plain text" row is a valid JSON string, so it passes the parse check and reaches
    // candidates(), which must answer a body of the wrong shape with an empty list.
    void selection() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const auto json = parseJson(body);
        QVERIFY(json);
        QCOMPARE(ids(AnnouncementPopupService::candidates(*json)), expected);
    }

    void defaultsOfAnEntry() {
        // Values made of blanks count as missing: the two-space link gives no link and the
        // one-space media URL becomes empty. The absent title and media type get their fallback
        // values, while the absent body stays empty.
        const auto items = AnnouncementPopupService::candidates(
            Json::array({Json{{"id", 4}, {"target", "all"}, {"link_url", "  "}, {"media_url", " "}}}));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, u"إعلان"_s);
        QCOMPARE(items.first().body, QString());
        QCOMPARE(items.first().mediaType, u"image"_s);
        QCOMPARE(items.first().mediaUrl, QString());
        QVERIFY(!items.first().hasLink());
    }

    // Only the last closed id is remembered: closing 7 shows 8 next time; closing 8 brings 7 back.
    void dismissalSevenEightSeven() {
        test::AdminEnv o;
        o.server.setAnnouncements(
            Json{{"doctor_desktop_popup", Json::array({entry(7, "urgent"), entry(8)})}});
        AnnouncementPopupService service(sl().get<ApiClient>(), o.registry->storage());
        const QStringList placements = AnnouncementPopupService::shellPlacements();
        QList<std::int64_t> shown;
        // Round one has nothing remembered, so the urgent 7 leads. Storing 7 hides it in round two
        // and 8 is shown. Storing 8 replaces 7, so round three shows 7 again, and 7 is what the
        // storage holds at the end.
        for (int round = 0; round < 3; ++round) {
            const auto item = test::await(service.fetchFirstPopup(placements));
            // ok() says that the fetch went through, and the inner value says whether there was
            // anything to show. Both must hold before the id is read.
            QVERIFY(item.ok() && *item.value);
            shown << (*item.value)->id;
            QVERIFY(!test::awaitVoid(service.markDismissed((*item.value)->id)));
        }
        QCOMPARE(shown, (QList<std::int64_t>{7, 8, 7}));
        QCOMPARE(o.registry->storage().getAnnouncementPopupLastDismissedId(), std::optional<qint64>(7));
    }

    // The placements are asked together; the answers are read in the placements' order all the same.
    void aFailingPlacementIsSkippedAndEveryPlacementAsked_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("expected");
        QTest::newRow("the first fails, the second has one") << u"doctor_desktop_popup"_s << 21;
        QTest::newRow("the second fails, the third has one") << u"doctor_mobile_popup"_s << 31;
    }
    void aFailingPlacementIsSkippedAndEveryPlacementAsked() {
        QFETCH(QString, failing);
        QFETCH(int, expected);
        test::AdminEnv o;
        // Every placement has one, so only the order of reading decides which is shown.
        o.server.setAnnouncements(Json{{"doctor_desktop_popup", Json::array({entry(11)})},
                                       {"doctor_mobile_popup", Json::array({entry(21)})},
                                       {"all_screens", Json::array({entry(31)})}});
        // The fault is tied to one placement's query and armed for one answer, so the other
        // placements are served normally whatever order the requests arrive in.
        o.server.failNextRaw(u"announcements?placement="_s + failing, 1, 500, "<html>oops</html>",
                             u"text/html"_s);
        // In the second row the first placement has to fail as well. Otherwise its entry 11 would
        // be shown, and the fallback to 31 in the third placement would not be reached.
        if (failing == u"doctor_mobile_popup"_s)
            o.server.failNextRaw(u"announcements?placement=doctor_desktop_popup"_s, 1, 502, "no",
                                 u"text/plain"_s);
        AnnouncementPopupService service(sl().get<ApiClient>(), o.registry->storage());
        // The padded name and the empty one test the clean-up of the list: the queries checked
        // below hold the trimmed name and no request for an empty placement.
        const auto item = test::await(service.fetchFirstPopup(
            {u" doctor_desktop_popup "_s, u""_s, u"doctor_mobile_popup"_s, u"all_screens"_s}));
        QVERIFY(item.ok() && *item.value);
        QCOMPARE((*item.value)->id, expected);
        QStringList asked;
        for (const Json &r : o.requests(u"GET"_s, u"announcements"_s))
            asked << jsonText(r, "query");
        // The requests are sent together, so their order in the log is not fixed. Sorting leaves
        // the check to cover which placements were asked, including the ones after the placement
        // that supplied the answer.
        asked.sort();
        QCOMPARE(asked, (QStringList{u"placement=all_screens"_s, u"placement=doctor_desktop_popup"_s,
                                     u"placement=doctor_mobile_popup"_s}));
    }

    void nothingAnywhereIsAbsent() {
        test::AdminEnv o;
        AnnouncementPopupService service(sl().get<ApiClient>(), o.registry->storage());
        const auto item = test::await(service.fetchFirstPopup(AnnouncementPopupService::shellPlacements()));
        // Having nothing to show is a successful answer without an item, not an error.
        QVERIFY(item.ok() && !*item.value);
    }
};

// These tests create no widgets, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstAnnouncementService)
#include "tst_announcement_service.moc"
