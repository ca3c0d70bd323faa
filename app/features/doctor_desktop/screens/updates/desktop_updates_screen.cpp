/*
 * Shows the installed app version beside the newest one on the server, with the release notes and
 * a way to update. A load shows the cached manifest first, then replaces it with the result of the
 * fetch, and each change of state rebuilds the whole body through render(), which reads the member
 * fields and keeps no widgets from the previous pass. F5, an upward wheel turn at the top and a
 * downward drag there all lead to the same reload. Installing goes from the button through a
 * deferred call to a download, then to launching the file and closing the window; a failure there
 * takes the install button away.
 */
#include "desktop_updates_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/network/server_error_messages.h"
#include "core/utils/web_links.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_widgets.h"
#include "platform/platform_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
namespace ui = patients_ui;

namespace {

// In pixels of the viewport, and the comparison is strict: a press at y=100 has not reloaded at
// 160 but does at 161.
constexpr int kPullDistance = 60;

// For text that may come from the server. The label is created empty and filled through
// setPlainText, so the string never passes through ui::label; wrapping keeps long lines inside the
// column.
QLabel *serverLabel(const QString &text, QWidget *parent, bool bold = false, qreal delta = 0,
                    const QColor &color = {}) {
    QLabel *l = ui::label(QString(), parent, bold, delta, color);
    setPlainText(l, text);
    l->setWordWrap(true);
    return l;
}

} // namespace

DesktopUpdatesScreen::DesktopUpdatesScreen(QWidget *parent)
    : QWidget(parent), m_store(sl().get<DesktopAppManifestStore>()) {
    setObjectName(u"DesktopUpdatesScreen"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    auto *page = new QWidget(m_scroll);
    m_scroll->setWidget(page);
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(24, 20, 24, 24);
    // A scroll area gets wheel and mouse events on its viewport, so the filter has to sit there
    // and not on the area itself.
    m_scroll->viewport()->installEventFilter(this);

    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // Limits F5 to when the focus is in this screen or one of its children, so other pages can use
    // the key.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, &DesktopUpdatesScreen::reload);

    // Created once and owned by the screen, so a download outlives the rebuilding of the body;
    // this one connection feeds whichever progress bar is current.
    m_updater = new DesktopUpdateInstaller(DesktopUpdateInstaller::defaultFolder(), this);
    connect(m_updater, &DesktopUpdateInstaller::progress, this, [this](qint64 received, qint64 total) {
        // A total of zero or less would give no usable percentage. Multiplying before the integer
        // division matters: 30 of 120 gives 25, while dividing first would give 0.
        if (m_progress && total > 0)
            m_progress->setValue(int(received * 100 / total));
    });

    render();
    _load();
}

// _load() sets m_loading before its first suspension, so the repeated wheel steps of one gesture
// start only one fetch.
void DesktopUpdatesScreen::reload() {
    if (m_loading)
        return;
    _load();
}

bool DesktopUpdatesScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_scroll->viewport()) {
        // Read before the event reaches the scroll area, so a wheel step that only brings the page
        // to the top does not reload yet.
        const bool atTop = m_scroll->verticalScrollBar()->value() == m_scroll->verticalScrollBar()->minimum();
        switch (event->type()) {
        case QEvent::Wheel:
            if (atTop && static_cast<QWheelEvent *>(event)->angleDelta().y() > 0)
                reload();
            break;
        case QEvent::MouseButtonPress:
            // -1 means no pull is armed. A press lower down the page stays unarmed even if the
            // drag later reaches the top.
            m_dragStartY = atTop ? int(static_cast<QMouseEvent *>(event)->position().y()) : -1;
            break;
        case QEvent::MouseMove:
            if (m_dragStartY >= 0 &&
                static_cast<QMouseEvent *>(event)->position().y() - m_dragStartY > kPullDistance) {
                // Disarmed before reloading, so one drag triggers one reload however far it
                // continues.
                m_dragStartY = -1;
                reload();
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragStartY = -1;
            break;
        default:
            break;
        }
    }
    // The gestures are only observed: the event goes on, and normal scrolling still works.
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> DesktopUpdatesScreen::_load() {
    // The screen can be destroyed while the fetch is suspended; the guard is checked before any
    // member is touched again.
    QPointer guard(this);
    m_loading = true;
    m_installed = platform().appVersion.isEmpty() ? u"…"_s : platform().appVersion;
    m_manifest = m_store.decodeCached();
    // Set already for the early render, but the notice about the saved copy stays hidden until
    // loading ends.
    m_fromCache = m_manifest.has_value();
    render();
    const DesktopAppManifestFetch fetched = co_await m_store.fetch();
    if (!guard)
        co_return;
    m_manifest = fetched.manifest;
    m_fromCache = !fetched.fromServer && m_manifest.has_value();
    // An installer is offered only on a fresh server answer. With a cached manifest the offer is
    // dropped, even if an earlier load had one.
    m_installer = fetched.fromServer ? fetched.installer : std::nullopt;
    m_loading = false;
    render();
}

void DesktopUpdatesScreen::openDownload() {
    const QString download = status().download;
    if (!isOpenableWebUrl(download))
        return; // does not parse as a web address: nothing happens
    if (!openWebUrl(download))
        MessageBar::showError(u"تعذر فتح الرابط"_s, 4000);
}

// Being below the minimum version is enough by itself, without the newer flag. After one failed
// attempt the answer stays false, also across reloads.
bool DesktopUpdatesScreen::offersInstaller() const {
    const DesktopUpdateStatus s = status();
    return m_installer && !m_installFailed && (s.newer || s.belowMinimum);
}

void DesktopUpdatesScreen::installUpdate() {
    if (!offersInstaller() || m_downloading)
        return;
    // Set before the deferred call, so a second click in the same turn is ignored.
    m_downloading = true;
    // On the next turn: the body, with the button that was clicked, is built anew.
    QTimer::singleShot(0, this, [this] { _install(); });
}

QCoro::Task<void> DesktopUpdatesScreen::_install() {
    QPointer guard(this);
    if (!m_installer) { // a reload in between took the offer away
        m_downloading = false;
        render();
        co_return;
    }
    // A copy, because a reload during the download may replace or clear m_installer; the file is
    // then checked against the same offer it was downloaded for.
    const DesktopInstallerOffer offer = *m_installer;
    render();
    const DesktopUpdateInstaller::Result result = co_await m_updater->download(offer);
    // Cancelled only when the screen goes away.
    if (!guard || result.outcome == DesktopUpdateInstaller::Outcome::cancelled)
        co_return;
    m_downloading = false;
    // The launch is tried only after a successful download; failure of either step ends in the
    // same error path below.
    if (result.ok() && DesktopUpdateInstaller::launchVerified(result.path, offer, platform().installer)) {
        emit installerStarted();
        if (QWidget *w = window())
            w->close();
        co_return;
    }
    // Makes offersInstaller() false, so the next render can show the website button in place of
    // the install button.
    m_installFailed = true;
    MessageBar::showError(u"تعذر التحقق من ملف التحديث، استخدم التحميل من الموقع."_s, 4000);
    render();
}

void DesktopUpdatesScreen::render() {
    // Never called from a widget of the body, so the old one can go at once.
    delete m_body;
    auto *body = new QWidget(m_scroll->widget());
    body->setObjectName(u"updatesBody"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const DesktopUpdateStatus s = status();

    if (m_fromCache && !m_loading) {
        auto *n =
            ui::notice(u"عرض من النسخة المحفوظة. اتصل بالإنترنت ثم اسحب للتحديث."_s, theme().amber, body);
        n->setObjectName(u"updatesFromCache"_s);
        column->addWidget(n);
    }

    QWidget *header = ui::card(QString(), body);
    header->setObjectName(u"updatesHeader"_s);
    // The cast relies on ui::card giving its widget a QVBoxLayout; the status card below depends
    // on the same.
    auto *hl = static_cast<QVBoxLayout *>(header->layout());
    const QString heroTitle =
        m_manifest && m_manifest->heroTitle ? *m_manifest->heroTitle : u"ZAN DOCTOR — سطح المكتب"_s;
    auto *title = serverLabel(heroTitle, header, true, 5);
    title->setObjectName(u"updatesHeroTitle"_s);
    hl->addWidget(title);
    // A missing subtitle and one of only spaces both end up empty and add no label; the details
    // further down are treated the same way.
    const QString subtitle = m_manifest ? m_manifest->heroSubtitle.value_or(QString()).trimmed() : QString();
    if (!subtitle.isEmpty())
        hl->addWidget(serverLabel(subtitle, header, false, 0, theme().textMuted));
    auto *chips = new QHBoxLayout();
    auto *installed = ui::pill(u"نسختك الحالية"_s + u": "_s + m_installed, theme().primary, header);
    installed->setObjectName(u"updatesInstalledChip"_s);
    chips->addWidget(installed);
    auto *latest =
        ui::pill(u"آخر نسخة على الخادم"_s + u": "_s + clipServerText(s.latest.isEmpty() ? u"—"_s : s.latest),
                 theme().primary, header);
    latest->setObjectName(u"updatesLatestChip"_s);
    chips->addWidget(latest);
    chips->addStretch(1);
    hl->addLayout(chips);
    column->addWidget(header);

    // The store never fails (no server, no manifest: the cache or nothing), so there is no error view.
    if (m_loading)
        column->addWidget(new CircularProgressIndicator(36, 4, body), 0, Qt::AlignHCenter);

    if (s.card != DesktopUpdateStatus::Card::none) {
        // The minimum-version case is the most severe and gets the error colour; any card that is
        // neither that nor a newer version gets the success colour.
        const QColor tone = s.card == DesktopUpdateStatus::Card::belowMinimum ? theme().error
                            : s.card == DesktopUpdateStatus::Card::newer      ? theme().amber
                                                                              : theme().success;
        QWidget *card = ui::card(QString(), body);
        card->setObjectName(u"updatesStatusCard"_s);
        auto *cl = static_cast<QVBoxLayout *>(card->layout());
        auto *ct = serverLabel(s.cardTitle(), card, true, 2, tone);
        ct->setObjectName(u"updatesStatusTitle"_s);
        cl->addWidget(ct);
        if (!s.cardText().isEmpty()) {
            auto *cx = serverLabel(s.cardText(), card);
            cx->setObjectName(u"updatesStatusText"_s);
            cl->addWidget(cx);
        }
        column->addWidget(card);
    }

    // The two buttons exclude each other, and installing in place wins over the website download.
    if (offersInstaller()) {
        auto *install = new QPushButton(u"تنزيل التحديث وتثبيته"_s, body);
        install->setObjectName(u"updatesInstallButton"_s);
        install->setEnabled(!m_downloading);
        connect(install, &QPushButton::clicked, this, &DesktopUpdatesScreen::installUpdate);
        column->addWidget(install, 0, Qt::AlignLeading);
        if (m_downloading) {
            auto *bar = new QProgressBar(body);
            bar->setObjectName(u"updatesInstallProgress"_s);
            bar->setRange(0, 100);
            // A rebuild during a download starts the new bar at 0; the next progress signal moves
            // it to the real percentage.
            bar->setValue(0);
            column->addWidget(bar);
            m_progress = bar;
        }
    } else if (s.offerDownload) {
        auto *download = new QPushButton(u"تحميل التحديث من الموقع"_s, body);
        download->setObjectName(u"updatesDownloadButton"_s);
        connect(download, &QPushButton::clicked, this, &DesktopUpdatesScreen::openDownload);
        column->addWidget(download, 0, Qt::AlignLeading);
    }

    if (m_manifest && !m_manifest->highlights.isEmpty()) {
        QWidget *card = ui::card(u"أبرز المميزات"_s, body);
        card->setObjectName(u"updatesHighlights"_s);
        for (const QString &line : m_manifest->highlights)
            card->layout()->addWidget(serverLabel(u"• "_s + line, card));
        column->addWidget(card);
    }
    const QString details = m_manifest ? m_manifest->details.value_or(QString()).trimmed() : QString();
    if (!details.isEmpty()) {
        QWidget *card = ui::card(u"تفاصيل إضافية"_s, body);
        auto *d = serverLabel(details, card);
        d->setObjectName(u"updatesDetails"_s);
        d->setTextInteractionFlags(Qt::TextSelectableByMouse);
        card->layout()->addWidget(d);
        column->addWidget(card);
    }
    if (m_manifest && m_manifest->updatedAt) {
        auto *u =
            serverLabel(u"آخر تحديث للمحتوى: "_s + *m_manifest->updatedAt, body, false, 0, theme().textMuted);
        u->setObjectName(u"updatesUpdatedAt"_s);
        column->addWidget(u);
    }
    // Takes the spare height, so the cards stay at the top when the content is short.
    column->addStretch(1);
    m_body = body;
    m_column->addWidget(body);
    body->show(); // at once, not on the layout's next turn
}

} // namespace velmora
