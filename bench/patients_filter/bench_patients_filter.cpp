// Search on the patients page with 20,000 saved patients, offline: the time from the end of the
// search debounce to the filtered list being shown and painted, against a plain loop that applies
// the same matching rule to the same names and phones in the same run.
#include "bench_support.h"
#include "core/models/user_model.h"
#include "core/network/api_client.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/repository/doctor_patients_cache.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

// The screen must report exactly this many rows before timing starts, so the saved list and the
// check on it share the constant.
constexpr int kPatients = 20000;
// With 12 searches taken in turn, 61 measured rounds use each one five times and "5550" a sixth,
// so the median is over a mix of broad, narrow and empty results.
constexpr int kRounds = 61;

// Builds the saved list from a fixed seed, so a build works on the same patients from run to run.
// Arabic and Latin names are mixed because the searches use both scripts and the Latin ones depend
// on case folding.
QList<DoctorPatientSummary> makePatients() {
    const QStringList first{u"محمد"_s, u"علي"_s, u"حسين"_s, u"زينب"_s,  u"فاطمة"_s, u"مريم"_s, u"كرار"_s,
                            u"سجاد"_s, u"نور"_s, u"هدى"_s,  u"Ahmed"_s, u"Sara"_s,  u"Omar"_s, u"Lina"_s};
    const QStringList last{u"الجبوري"_s, u"العبيدي"_s, u"الساعدي"_s, u"الموسوي"_s, u"التميمي"_s,
                           u"الربيعي"_s, u"Hassan"_s,  u"Kareem"_s,  u"Jassim"_s};
    QRandomGenerator rng(20240601);
    QList<DoctorPatientSummary> rows;
    rows.reserve(kPatients);
    for (int i = 0; i < kPatients; ++i) {
        DoctorPatientSummary s;
        // Ids run from 1 to kPatients without duplicates.
        s.id = i + 1;
        s.name = first[rng.bounded(first.size())] + u' ' + first[rng.bounded(first.size())] + u' ' +
                 last[rng.bounded(last.size())];
        // bounded() excludes its limit, so the number lies between 700000000 and 999999998. It has
        // nine digits in every case, which gives an 11-character phone from 07700000000 to
        // 07999999998. Fragments such as "0771" and "078123" can therefore match at the start.
        s.phone = u"07"_s + QString::number(700000000 + rng.bounded(299999999));
        s.appointmentsCount = rng.bounded(5);
        s.prescriptionsCount = rng.bounded(5);
        s.visitsCount = rng.bounded(9);
        // The day runs from 1 to 28 and is padded to two digits: a draw of 2 gives "2024-05-03
        // 10:00".
        s.lastInteractionAt = u"2024-05-%1 10:00"_s.arg(1 + rng.bounded(28), 2, 10, QLatin1Char('0'));
        rows.append(std::move(s));
    }
    return rows;
}

using velmora::bench::median;

} // namespace

int main(int argc, char **argv) {
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment is kept, so the bench can also run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The one line of the result is the program's only output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    QTemporaryDir dir;
    DesktopLocalDatabase::initSqliteAccess();

    ServiceLocator &r = sl();
    // The order of registration matters from here on: the later services are built from references
    // that r.get() fetches, so storage, the sync status and the database must be registered before
    // their users.
    bench::registerStorage(dir.path());
    r.registerInstance(std::make_unique<ApiClient>(r.get<StorageService>(), u"http://127.0.0.1:9/api/v1/"_s));
    // Declared in main's own scope, so it is still alive when sl().reset() drops the status
    // service that was given its address.
    bench::FixedConnectivity offline(ConnectivityKind::none);
    r.registerInstance(std::make_unique<DesktopSyncStatusService>(&offline));
    // Sets the offline state directly, before the screen exists, so its first load already runs
    // offline.
    r.get<DesktopSyncStatusService>()._applyConnectivity({ConnectivityKind::none});
    r.registerInstance(
        std::make_unique<DesktopLocalDatabase>(nullptr, dir.filePath(u"support"_s), dir.filePath(u"docs"_s)));
    r.registerInstance(std::make_unique<DesktopOfflineSnapshotStore>(r.get<DesktopLocalDatabase>()));
    r.registerInstance(std::make_unique<DesktopOutboxStore>(r.get<DesktopLocalDatabase>(),
                                                            r.get<DesktopSyncStatusService>()));
    r.registerInstance(std::make_unique<DoctorPatientsRepository>(r.get<ApiClient>()));

    UserModel user;
    user.id = 1;
    user.name = u"أحمد"_s;
    user.role = u"doctor"_s;

    const QList<DoctorPatientSummary> patients = makePatients();
    {
        // Fills the cache through the same storage, snapshot store and user id that the screen
        // runs with. This has to finish before the screen is built, because its first load is
        // expected to bring back all these rows.
        DoctorPatientsCache cache(r.get<StorageService>(), &r.get<DesktopOfflineSnapshotStore>(), user.id,
                                  false);
        QCoro::waitFor(cache.savePatientsCacheAfterSuccess(u"active"_s, {}, patients));
    }

    // Held by pointer so that the screen can be destroyed ahead of the services at the end of
    // main.
    auto screenOwner = std::make_unique<DesktopPatientsScreen>(user);
    DesktopPatientsScreen &screen = *screenOwner;
    screen.resize(1280, 720);
    screen.show();
    // Returns at once when no load is running; otherwise it handles events in slices of up to 5
    // ms, which lets an asynchronous load finish.
    const auto waitShown = [&] {
        while (screen.isListLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    waitShown();
    // With a partly loaded list the page would search fewer patients than the plain loop, and the
    // two times could not be compared.
    if (screen.rows().size() != kPatients) {
        std::fprintf(stderr, "expected %d saved patients, got %lld\n", kPatients,
                     static_cast<long long>(screen.rows().size()));
        return 1;
    }

    // Searches a secretary types: name fragments in both scripts, phone fragments, no match.
    const QStringList searches{u"علي"_s,    u"الجب"_s, u"sara"_s, u"HASS"_s, u"0771"_s,   u"5550"_s,
                               u"زينب ع"_s, u"o"_s,    u"محمد"_s, u"xyz"_s,  u"078123"_s, u"نور الم"_s};

    // The same rule as the page's, over the same names and phones, as a plain loop.
    QStringList names;
    // Parallel to names: index i is the same patient in both lists, which plainLoop relies on.
    QStringList phones;
    for (const auto &p : patients) {
        names << p.name;
        phones << p.phone;
    }
    // Names are compared in lower case, phones against the trimmed text as typed. "HASS" becomes
    // "hass" and finds "Hassan". A patient whose name and phone both match counts once.
    const auto plainLoop = [&](const QString &search) {
        const QString q = search.trimmed();
        const QString lowerQ = q.toLower();
        qsizetype matches = 0;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).toLower().contains(lowerQ) || phones.at(i).contains(q))
                ++matches;
        }
        return matches;
    };

    bool consistent = true;
    std::vector<double> screenMs;
    std::vector<double> loopMs;
    QElapsedTimer t;
    // Adding 5 makes the index start at 0 for round -5, so the searches are used in list order
    // from the first warm-up round.
    for (int round = -5; round < kRounds; ++round) { // five warm-up rounds
        const QString search = searches[(round + 5) % searches.size()];
        screen.searchField()->setText(search);
        // Setting the text happens before the clock starts. Were the timer left running, it could
        // fire a second search inside the measured stretch.
        screen.searchTimer().stop(); // the debounce has run out
        t.start();
        // Fires the signal by name, because QTimer::timeout is private to emit from outside the
        // class. Slots connected directly run before this call returns.
        QMetaObject::invokeMethod(&screen.searchTimer(), "timeout");
        waitShown();
        (void)screen.grab(); // shown and painted
        const double shownMs = t.nsecsElapsed() / 1e6;

        t.start();
        // Runs after the page's time is taken, so the reference loop adds nothing to shownMs.
        const qsizetype expected = plainLoop(search);
        const double baseMs = t.nsecsElapsed() / 1e6;
        // The page must show exactly what the rule selects (there are no waiting registrations).
        if (screen.rows().size() != expected || screen.isListLoading() || screen.listError()) {
            std::fprintf(stderr, "search \"%s\": page shows %lld rows, the rule selects %lld\n",
                         qPrintable(search), static_cast<long long>(screen.rows().size()),
                         static_cast<long long>(expected));
            // Leaves the loop rather than main, so the screen and services are still taken down in
            // order before the exit code 1.
            consistent = false;
            break;
        }
        if (round >= 0) {
            screenMs.push_back(shownMs);
            loopMs.push_back(baseMs);
        }
    }
    // A mismatch during warm-up leaves both vectors empty, so the medians are taken only after a
    // consistent run.
    const double value = consistent ? median(screenMs) : 0;
    const double baseline = consistent ? median(loopMs) : 0;
    if (consistent)
        std::printf("patients_filter: %.2f ms (ratio %.2f vs plain loop %.2f ms, target <= 4)\n", value,
                    baseline > 0 ? value / baseline : 0.0, baseline);
    // The screen goes first, then events still queued are handled, and only then the services it
    // was using.
    screenOwner.reset();
    QCoreApplication::processEvents();
    sl().reset();
    return consistent ? 0 : 1;
}
