/*
 * Measures pixels, waits on conditions and sets up storage for the tests. The functions share no
 * state; waitUntil reads its time scale once per process and keeps it.
 */
#include "test_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>

namespace velmora::test {

int brightestGrey(const QImage &image, const QRect &area) {
    int brightest = 0;
    // Clipping keeps pixel() within the image; with no overlap the loops do not run and the result
    // is 0.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    // Sanitizer builds run the same code several times slower (scripts/sanitize sets the factor).
    static const int scale = std::max(1, qEnvironmentVariableIntValue("VELMORA_TEST_TIME_SCALE"));
    // An unset variable reads as 0 and is raised to 1; a scale of 4 turns 5000 ms into 20000.
    timeoutMs *= scale;
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

TempStorage::TempStorage() {
    storage = std::make_unique<StorageService>(std::make_unique<MemorySecureStore>(), settingsPath());
    // Waiting here means the storage is initialised before the constructor returns.
    QCoro::waitFor(storage->init());
}

QString TempStorage::settingsPath() const {
    return dir.filePath(QStringLiteral("settings.ini"));
}

} // namespace velmora::test
