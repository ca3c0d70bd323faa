// An announcement with a 4000 × 3000 JPEG: from the dialog opened to the picture painted in it,
// against a plain GET of the same file and a QImageReader decode at the size the dialog shows.
// Rounds alternate; each side's value is the median of its rounds. The longest gap between two ticks
// of a 1 ms timer on the UI thread while the dialog loads goes to stderr.
#include "bench_support.h"
#include "core/constants/desktop_theme.h"
#include "core/utils/async.h"
#include "core/widgets/announcement_popup_dialog.h"
#include "core/widgets/modal_layer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>

#include <cstdio>

using namespace velmora;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRounds = 9;

// The moment the first paint inside `dialog` happened after its media settled.
class SettledPaint : public QObject {
  public:
    // Null between rounds, which makes the filter ignore paints until the next dialog is known.
    QWidget *dialog = nullptr;
    bool settled = false;
    bool painted = false;

  protected:
    // Returns false on every path, so the watched events still reach their receivers.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || !settled || painted || !dialog || !watched->isWidgetType())
            return false;
        // The picture may be painted by a nested child, so the parents are walked up until the
        // dialog is met; paints elsewhere in the window do not count.
        for (auto *w = static_cast<QWidget *>(watched); w; w = w->parentWidget())
            if (w == dialog) {
                painted = true;
                break;
            }
        return false;
    }
};

// The longest gap between two ticks of a 1 ms timer while it runs.
class StallWatch {
  public:
    StallWatch() {
        m_timer.setInterval(1);
        // The lambda captures `this`, which is sound because the timer is a member and its
        // connection ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            // Ticks at 1.0, 2.1 and 19.6 ms leave 17.5 as the longest gap. A blocked UI thread
            // delays the tick, so the blockage shows up as such a gap.
            longestMs = std::max(longestMs, now - m_last);
            m_last = now;
        });
    }
    // Clears the previous round's maximum; `stop` leaves the value readable until then.
    void start() {
        longestMs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs = 0;

  private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    DesktopTheme::apply(app);
    // Prints the reason and returns 1, so a failed step can end `main` with a single return.
    auto fail = [](const QString &why) {
        std::printf("announcement_image: could not measure (%s)\n", qPrintable(why));
        return 1;
    };
    bench::Simulator server;
    if (!server.start(QStringLiteral(VELMORA_DEVSERVER_BIN)))
        return fail(server.errorText());
    const QUrl picture(server.origin() + u"/media/large.jpg"_s);

    AnnouncementPopupItem item;
    item.id = 1;
    item.title = u"إعلان"_s;
    item.body = u"نص الإعلان"_s;
    item.mediaUrl = picture.toString();

    QWidget window;
    window.resize(1280, 720);
    window.show();
    SettledPaint watch;
    // Installed on the application rather than the dialog, because a filter on one widget would
    // not see the paint events of its children.
    app.installEventFilter(&watch);
    StallWatch stalls;
    QNetworkAccessManager nam;
    std::vector<double> dialog;
    std::vector<double> plain;
    double longestStall = 0;
    QSize shown;
    for (int round = 0; round < kRounds; ++round) {
        {
            // Reset before the dialog opens; flags left from the round before would end the wait
            // at once.
            watch.settled = watch.painted = false;
            stalls.start();
            QElapsedTimer clock;
            // Started before the dialog is created, so building it is part of the measured time.
            clock.start();
            spawn(&window, showAnnouncementPopup(&window, item), "bench: announcement");
            // The popup must already exist when `spawn` returns, since no events are processed in
            // between; if it does not, the run ends here.
            auto *popup = window.findChild<AnnouncementPopupDialog *>();
            if (!popup)
                return fail(u"the dialog did not open"_s);
            watch.dialog = popup;
            QObject::connect(popup, &AnnouncementPopupDialog::mediaSettled, popup,
                             [&] { watch.settled = true; });
            // Both the media signal and the paint arrive through the event loop, and the paint
            // counts only once `settled` is set. The check below covers a wait that ended without
            // it.
            bench::waitUntil([&] { return watch.painted; }, 30000);
            dialog.push_back(clock.nsecsElapsed() / 1e6);
            stalls.stop();
            longestStall = std::max(longestStall, stalls.longestMs);
            if (!watch.painted || popup->media() != AnnouncementPopupDialog::Media::picture)
                return fail(u"the picture was not shown"_s);
            // Kept for the plain side of this round, so that both sides are compared at the same
            // picture size.
            shown = popup->shownPictureSize();
            // Cleared before the layer closes, so the filter no longer refers to a dialog that is
            // about to go.
            watch.dialog = nullptr;
            if (auto *layer = qobject_cast<ModalLayer *>(popup->parentWidget()))
                layer->close(0);
            QCoreApplication::processEvents();
            // Plain event processing can leave deferred deletions pending, so they are delivered
            // explicitly. A dialog still alive here could be the one `findChild` returns in the
            // next round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        {
            QElapsedTimer clock;
            // Covers the download and the decode together, as the dialog's time does.
            clock.start();
            const QByteArray bytes = bench::send(nam, "GET", picture);
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Has to be set before `read`, which lets the image handler scale while decoding
            // instead of producing the full picture first.
            reader.setScaledSize(shown);
            const QImage image = reader.read();
            if (image.isNull())
                return fail(u"the plain decode failed"_s);
            plain.push_back(clock.nsecsElapsed() / 1e6);
        }
        // Progress goes to stderr, which leaves the result line on stdout by itself.
        std::fprintf(stderr,
                     "round %d: dialog to picture painted %.1f ms (longest UI stall %.1f ms), plain GET and "
                     "decode %.1f ms\n",
                     round + 1, dialog.back(), stalls.longestMs, plain.back());
    }
    app.removeEventFilter(&watch);
    std::fprintf(stderr, "longest UI-thread stall over all rounds: %.1f ms\n", longestStall);
    const double value = bench::median(dialog);
    const double baseline = bench::median(plain);
    // A dialog median of 120 ms against 100 ms for the plain side prints ratio 1.20. The target is
    // only printed: a higher ratio does not change the exit code.
    std::printf("announcement_image: %.1f ms (ratio %.2f vs %.1f ms plain GET and decode, target <= 1.3)\n",
                value, value / baseline, baseline);
    return 0;
}
