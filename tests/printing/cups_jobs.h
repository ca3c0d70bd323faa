// The private cupsd of the `cups` fixture as the printing tests see it: its socket, its jobs as the
// requesting user (job names are private to their owner) and the PDF files cups-pdf writes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cups/cups.h>

#include <optional>

namespace velmora::test {

// The fixture's CUPS_SERVER (its socket), empty when the fixture did not record it.
QString fixtureCupsServer();
// Runs a CUPS tool (cupsreject, cupsaccept, ...) and fails the test when it fails.
void runCupsTool(const QString &tool, const QStringList &args);

struct JobInfo {
    int id = 0;
    QString title;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};
// The newest job of the VelmoraPDF queue.
std::optional<JobInfo> newestJob();
// The PDF cups-pdf wrote for job `id`, once the job is complete and the file is whole; empty after a
// minute without it.
QByteArray printedPdf(int id);

// Pixels of `a` that differ (any channel by more than 48) from every pixel of `b` within one pixel:
// how far a printed page is from the directly built one.
int differingPixels(const QImage &a, const QImage &b);

} // namespace velmora::test
