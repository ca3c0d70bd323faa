/*
 * Asks the fixture's CUPS server about its jobs through libcups, drives it with command-line
 * tools, and collects the PDF a job leaves in the home directory. A test prints, takes the id from
 * newestJob, and hands it to printedPdf, which polls newestJob again until that job is done. The
 * bytes can then be rendered and compared through differingPixels.
 */
#include "cups_jobs.h"

#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace velmora::test {

using namespace Qt::Literals::StringLiterals;

QString fixtureCupsServer() {
    QFile f(qEnvironmentVariable("VELMORA_CUPS_FIXTURE") + u"/server"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// QVERIFY returns from this helper only, so the test is marked failed but its caller keeps
// running.
void runCupsTool(const QString &tool, const QStringList &args) {
    QProcess p;
    p.start(tool, args);
    QVERIFY(p.waitForFinished(20000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Finished jobs are listed too, and the highest id counts as newest. A failed query gives a
// negative count, so the loop is skipped and the result is empty.
std::optional<JobInfo> newestJob() {
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "VelmoraPDF", 1, CUPS_WHICHJOBS_ALL);
    std::optional<JobInfo> newest;
    for (int i = 0; i < n; ++i) {
        if (!newest || jobs[i].id > newest->id)
            newest = JobInfo{jobs[i].id, QString::fromUtf8(jobs[i].title), jobs[i].state};
    }
    // The titles were copied into QStrings above, so the array can go.
    cupsFreeJobs(n, jobs);
    return newest;
}

// The job must stay the newest of the queue while this waits: a later job hides it.
QByteArray printedPdf(int id) {
    const QDir out(QDir::homePath() + u"/PDF"_s);
    QByteArray bytes;
    waitUntil(
        [&] {
            const std::optional<JobInfo> job = newestJob();
            // Cancelled and aborted states rank below completed, so such a job never passes here.
            if (!job || job->id != id || job->state < IPP_JSTATE_COMPLETED)
                return false;
            // The "-job_" prefix keeps id 2 from matching the file of job 12.
            const QStringList files = out.entryList({u"*-job_%1.pdf"_s.arg(id)}, QDir::Files);
            if (files.isEmpty())
                return false;
            QFile f(out.filePath(files.first()));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            bytes = f.readAll();
            return bytes.endsWith("%%EOF\n") || bytes.trimmed().endsWith("%%EOF");
        },
        60000);
    return bytes;
}

// The search runs from `a` to `b` only: a one-pixel line found only in `b` can go uncounted,
// because white neighbours still match.
int differingPixels(const QImage &a, const QImage &b) {
    // Page sizes rounded to whole pixels may differ by one.
    if (std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1)
        return a.width() * a.height();
    auto close = [](QRgb x, QRgb y) {
        return std::abs(qRed(x) - qRed(y)) <= 48 && std::abs(qGreen(x) - qGreen(y)) <= 48 &&
               std::abs(qBlue(x) - qBlue(y)) <= 48;
    };
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            bool matched = false;
            // Looks at up to nine pixels of `b` and stops at the first match, which absorbs a
            // shift of one pixel.
            for (int dy = -1; dy <= 1 && !matched; ++dy) {
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < b.width() && yy < b.height())
                        matched = close(p, b.pixel(xx, yy));
                }
            }
            n += !matched;
        }
    }
    return n;
}

} // namespace velmora::test
