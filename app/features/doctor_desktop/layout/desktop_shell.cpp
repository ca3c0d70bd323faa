/*
 * Builds the signed-in user's window, a sidebar, a menu bar and a top bar around one live screen,
 * and runs the prompts that follow the first frame. Navigation uses a single index, main screens
 * first and quick actions after them; select() turns it into a new screen and showScreen() swaps
 * that in with a cross-fade. The start-up reads begin in the constructor, the first paint of the
 * top bar triggers _runStartupPrompts(), and the announcement, the update offer and the welcome
 * greeting then follow one another. Coroutines run on the UI side and may outlast the shell, so
 * those that touch it after a wait hold a QPointer and check it first. Signing out ends in an
 * event to the AuthController, and the root view replaces the shell when the state changes.
 */
#include "desktop_shell.h"

#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/services/announcement_popup_service.h"
#include "core/services/arabic_tts_service.h"
#include "core/storage/storage_service.h"
#include "core/utils/async.h"
#include "core/utils/web_links.h"
#include "core/widgets/announcement_popup_dialog.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/modal_layer.h"
#include "core/widgets/plain_text.h"
#include "di/service_locator.h"
#include "features/auth/auth_controller.h"
#include "features/doctor_desktop/layout/desktop_sidebar.h"
#include "features/doctor_desktop/layout/desktop_window_menu_bar.h"
#include "features/doctor_desktop/screens/actions/desktop_action_screen.h"
#include "features/doctor_desktop/screens/actions/desktop_doctor_notifications_screen.h"
#include "features/doctor_desktop/screens/clinic/desktop_clinic_screen.h"
#include "features/doctor_desktop/screens/dashboard/desktop_dashboard_screen.h"
#include "features/doctor_desktop/screens/documents/desktop_prescription_screen.h"
#include "features/doctor_desktop/screens/documents/desktop_referral_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_add_patient_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "features/doctor_desktop/screens/profile/desktop_profile_screen.h"
#include "features/doctor_desktop/screens/queue/desktop_queue_screen.h"
#include "features/doctor_desktop/screens/queue/desktop_waiting_room_display.h"
#include "features/doctor_desktop/screens/reports/desktop_reports_screen.h"
#include "features/doctor_desktop/screens/secretaries/desktop_secretaries_screen.h"
#include "features/doctor_desktop/screens/settings/desktop_program_settings_screen.h"
#include "features/doctor_desktop/screens/updates/desktop_updates_screen.h"
#include "features/doctor_desktop/services/desktop_app_manifest_store.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/services/desktop_voice_phrases.h"
#include "features/doctor_desktop/widgets/desktop_help_dialogs.h"
#include "features/doctor_desktop/widgets/desktop_placeholder_screen.h"
#include "features/queue/waiting_room_board.h"
#include "platform/platform_services.h"

#include <QAction>
#include <QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <limits>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// One main screen as the sidebar shows it; the constructor splits these entries into parallel
// lists that share one index.
struct NavEntry {
    DesktopShell::ShellScreen screen;
    QString label;
    DesktopIcon icon;
};

// The position in the returned list is the screen's index in select(), in the sidebar and in the
// Ctrl+digit shortcuts. Reordering entries therefore changes the shortcuts too: Ctrl+3 opens the
// queue for a secretary and the secretaries screen for a doctor.
QList<NavEntry> navigationFor(bool secretary) {
    using S = DesktopShell::ShellScreen;
    if (secretary)
        return {
            {S::patients, u"المرضى"_s, DesktopIcon::patients},
            {S::addPatient, u"إضافة مريض"_s, DesktopIcon::addPatient},
            {S::queue, u"الطابور"_s, DesktopIcon::queue},
            {S::profile, u"الملف الشخصي"_s, DesktopIcon::profile},
        };
    return {
        {S::dashboard, u"لوحة التحكم"_s, DesktopIcon::dashboard},
        {S::patients, u"المرضى"_s, DesktopIcon::patients},
        {S::secretaries, u"السكرتارية"_s, DesktopIcon::secretaries},
        {S::clinic, u"العيادة"_s, DesktopIcon::clinic},
        {S::reports, u"التقارير"_s, DesktopIcon::reports},
        {S::updates, u"التحديثات"_s, DesktopIcon::updates},
        {S::queue, u"الطابور"_s, DesktopIcon::queue},
        {S::profile, u"الملف الشخصي"_s, DesktopIcon::profile},
        {S::settings, u"الإعدادات"_s, DesktopIcon::settings},
    };
}

// A round badge with the first letter of the user's name.
class AvatarBadge : public QWidget {
  public:
    AvatarBadge(const QString &name, QWidget *parent) : QWidget(parent) {
        setObjectName(u"avatarBadge"_s);
        setFixedSize(36, 36);
        // Trimming keeps a leading space from becoming the initial. A blank name leaves the
        // initial empty, and paintEvent then draws the profile icon instead.
        const QString trimmed = name.trimmed();
        // The first code point, never half a surrogate pair.
        const qsizetype firstLength =
            trimmed.size() > 1 && trimmed.at(0).isHighSurrogate() && trimmed.at(1).isLowSurrogate() ? 2 : 1;
        m_initial = trimmed.left(firstLength);
        setToolTip(plainToolTip(name));
    }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme().primaryContainer);
        // Drawn one pixel inside the widget so that the smoothed edge of the circle is not cut
        // off.
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        if (m_initial.isEmpty()) {
            paintDesktopIcon(p, QRectF(rect()).adjusted(7, 7, -7, -7), DesktopIcon::profile,
                             theme().onPrimaryContainer);
            return;
        }
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(theme().onPrimaryContainer);
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

  private:
    QString m_initial;
};

// Drops the result of speak() so that the call can be handed to spawn() as a task without a value.
// The text is taken by value because the coroutine may still need it after the caller has
// returned.
QCoro::Task<void> speakOnce(ArabicTtsService &tts, QString text) {
    co_await tts.speak(text);
}

// The voice switch's icon: a speaker, struck through while the voice is off.
QIcon speakerIcon(bool on, const QColor &color) {
    const int size = 22;
    // Twice the pixels for sharp screens: 44 by 44 real pixels with a ratio of 2 leave a drawing
    // area of 22 by 22, so the fractions of s below stay in logical units.
    QPixmap pm(size * 2, size * 2);
    // A new pixmap has undefined contents, so it is cleared before the drawing.
    pm.fill(Qt::transparent);
    // Set before the painter is opened, which takes its scale from the pixmap at that moment.
    pm.setDevicePixelRatio(2.0);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    QPainterPath body;
    body.moveTo(s * 0.16, s * 0.4);
    body.lineTo(s * 0.3, s * 0.4);
    body.lineTo(s * 0.5, s * 0.22);
    body.lineTo(s * 0.5, s * 0.78);
    body.lineTo(s * 0.3, s * 0.6);
    body.lineTo(s * 0.16, s * 0.6);
    body.closeSubpath();
    p.setBrush(color);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    if (on) {
        // Angles are in sixteenths of a degree: starting at -50 and spanning 100 gives an arc from
        // -50 to +50 degrees, a sound wave that opens to the right.
        p.drawArc(QRectF(s * 0.42, s * 0.34, s * 0.22, s * 0.32), -50 * 16, 100 * 16);
        p.drawArc(QRectF(s * 0.4, s * 0.22, s * 0.4, s * 0.56), -50 * 16, 100 * 16);
    } else {
        p.drawLine(QPointF(s * 0.62, s * 0.38), QPointF(s * 0.84, s * 0.62));
        p.drawLine(QPointF(s * 0.84, s * 0.38), QPointF(s * 0.62, s * 0.62));
    }
    return QIcon(pm);
}

} // namespace

// The order of the steps matters. The voice setting is read before buildTopBar() draws the switch,
// the announcement service exists before the reads that use it, and the screen lists are filled
// before the first screen is created.
DesktopShell::DesktopShell(UserModel user, AuthController &auth, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_auth(auth), m_tts(ArabicTtsService::instance()),
      m_waitingRoom(new WaitingRoomBoard(this)) {
    setObjectName(u"DesktopShell"_s);
    _restoreVoice();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme().windowBackground);
    setPalette(pal);
    // Without both services m_announcements stays null, and _startStartupReads() then counts the
    // announcement as not due.
    if (sl().isRegistered<ApiClient>() && sl().isRegistered<StorageService>())
        m_announcements =
            std::make_shared<AnnouncementPopupService>(sl().get<ApiClient>(), sl().get<StorageService>());
    _startStartupReads();

    const QList<NavEntry> nav = navigationFor(isSecretary());
    QList<DesktopIcon> icons;
    for (const NavEntry &e : nav) {
        m_labels.append(e.label);
        m_mainScreens.append(e.screen);
        icons.append(e.icon);
    }
    // For a secretary m_quickScreens stays empty, which is what makes openQuickAction() do nothing
    // for that role.
    if (!isSecretary())
        for (DesktopQuickAction a : kDesktopQuickActions)
            m_quickScreens.append(a);

    // Right to left: the sidebar is added first and so sits on the right edge.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new DesktopSidebar(m_labels, icons, this);
    row->addWidget(m_sidebar);
    connect(m_sidebar, &DesktopSidebar::tileClicked, this, &DesktopShell::select);
    connect(m_sidebar, &DesktopSidebar::toggleClicked, this, &DesktopShell::toggleSidebar);

    auto *column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addLayout(column, 1);

    m_menuBar = new DesktopWindowMenuBar(isSecretary(), this);
    column->addWidget(m_menuBar);
    connect(m_menuBar, &DesktopWindowMenuBar::backupRequested, this, &DesktopShell::backupRequested);
    // The menu's request goes through the shell's own signal, so a backup starts the same way
    // whoever emits backupRequested.
    connect(this, &DesktopShell::backupRequested, this, [this] { _backupDatabase(); });
    connect(m_menuBar, &DesktopWindowMenuBar::profileRequested, this, [this] { select(profileIndex()); });
    connect(m_menuBar, &DesktopWindowMenuBar::signOutRequested, this, &DesktopShell::requestSignOut);
    connect(m_menuBar, &DesktopWindowMenuBar::waitingRoomRequested, this,
            &DesktopShell::toggleWaitingRoomDisplay);
    connect(m_menuBar, &DesktopWindowMenuBar::supportRequested, this,
            [this] { spawn(this, showDesktopSupportDialog(this), "DesktopShell: support dialog"); });
    connect(m_menuBar, &DesktopWindowMenuBar::aboutRequested, this,
            [this] { spawn(this, showDesktopAboutDialog(this), "DesktopShell: about dialog"); });

    m_topBar = buildTopBar();
    // The filter waits for the bar's first paint, which starts the prompts.
    m_topBar->installEventFilter(this);
    column->addWidget(m_topBar);

    m_contentHost = new QWidget(this);
    m_contentHost->setObjectName(u"shellContent"_s);
    auto *contentLayout = new QVBoxLayout(m_contentHost);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentHost, 1);

    m_sidebar->setSelectedIndex(m_selectedIndex);
    // The first screen is shown directly: select() ignores an index that is already selected.
    showScreen(createMainScreen(m_selectedIndex));
    m_title->setText(title());
    _installShortcuts();
}

void DesktopShell::_installShortcuts() {
    // Window-wide, so they work from any input. While an in-window dialog is open they do nothing:
    // the screen under it stays where it is.
    const auto modalOpen = [this] {
        // Searched from the top-level window, so a layer that hangs outside the shell counts as
        // well. Layers that exist but are hidden do not block the shortcuts.
        for (const ModalLayer *layer : window()->findChildren<ModalLayer *>())
            if (layer->isVisible())
                return true;
        return false;
    };
    const auto bind = [this, modalOpen](const QKeySequence &keys, std::function<void()> action) {
        // The check runs when the keys are pressed, not when the shortcut is bound, so it sees the
        // dialogs open at that moment.
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [modalOpen, action] {
            if (!modalOpen())
                action();
        });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { openQuickAction(DesktopQuickAction::newAppointment); });
    bind(QKeySequence(Qt::Key_F5), [this] { reloadCurrentScreen(); });
    // A doctor has nine main screens, so Ctrl+9 reaches index 8, the settings. A secretary has
    // four, and Ctrl+5 to Ctrl+9 do nothing. Quick actions have no digit of their own.
    for (int k = 0; k < 9; ++k) {
        bind(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + k)), [this, k] {
            if (k < mainScreenCount())
                select(k);
        });
    }
}

// Builds a fresh instance of the current screen and discards the old one with whatever was typed
// into it. It goes past select(), which would ignore the unchanged index, so selectedIndexChanged
// is not emitted.
void DesktopShell::reloadCurrentScreen() {
    showScreen(quickScreenShown() ? createQuickScreen(m_selectedIndex - mainScreenCount())
                                  : createMainScreen(m_selectedIndex));
}

DesktopShell::~DesktopShell() {
    // Stopped while the sidebar still exists, before Qt deletes the shell's children.
    if (m_sidebar && m_sidebar->widthAnimation())
        m_sidebar->widthAnimation()->stop();
    // Speech ends with the shell, which is why _sayGoodbye() waits for its phrase before the
    // sign-out goes on.
    m_tts.stop();
}

void DesktopShell::_restoreVoice() {
    // get() throws when no StorageService is registered, so the shell cannot be built without one.
    StorageService &storage = sl().get<StorageService>();
    m_voiceEnabled = storage.isDesktopVoiceAssistantEnabled();
    if (desktopRestoreIraqiVoice(storage, m_tts).wasStored)
        return;
    // Reached when no voice preference was stored yet: the default is written down so that the
    // next start finds one.
    spawn(this, storage.setDesktopPreferredIraqiVoice(desktopIraqiVoicePreference(IraqiVoice::ranaFemale)),
          "DesktopShell: store the preferred voice");
}

void DesktopShell::_renderVoiceSwitch() {
    // The switch is built for doctors alone, so for a secretary there is nothing to draw.
    if (!m_voiceSwitch)
        return;
    m_voiceSwitch->setIcon(speakerIcon(m_voiceEnabled, m_voiceEnabled ? theme().primary : theme().neutral));
    // The text names what a click will do, not the current state: while the voice is on it offers
    // to turn it off.
    const QString tip = m_voiceEnabled ? u"إيقاف المساعد الصوتي"_s : u"تشغيل المساعد الصوتي"_s;
    m_voiceSwitch->setToolTip(tip);
    m_voiceSwitch->setAccessibleName(tip);
}

void DesktopShell::toggleVoice() {
    // Flipped before anything else, because the stored value, the icon and the feedback below are
    // taken from the new state. Storing runs in the background and does not hold up the switch.
    m_voiceEnabled = !m_voiceEnabled;
    spawn(this, sl().get<StorageService>().setDesktopVoiceAssistantEnabled(m_voiceEnabled),
          "DesktopShell: store the voice switch");
    _renderVoiceSwitch();
    if (m_voiceEnabled) {
        spawn(this, speakOnce(m_tts, u"تم تشغيل المساعد الصوتي"_s), "DesktopShell: voice switched on");
    } else {
        // Cuts off speech still running; the confirmation appears on screen because the voice has
        // just been turned off.
        m_tts.stop();
        MessageBar::showInfo(u"تم إيقاف المساعد الصوتي"_s, 4000);
    }
}

// Greets the doctor by name with today's number of bookings. welcomeGreetingDone is also emitted
// when the greeting is skipped, so a listener is not left waiting; it is missing if the shell is
// destroyed during a wait or speaking throws.
QCoro::Task<void> DesktopShell::_welcomeGreeting() {
    QPointer guard(this);
    if (isSecretary() || !m_voiceEnabled || !isVisible()) {
        emit welcomeGreetingDone();
        co_return;
    }
    ArabicTtsService &tts = m_tts;
    // Copied before the first wait, so the greeting does not depend on m_user while it is
    // suspended.
    const QString name = m_user.name;
    // Today's booked count; any failure counts as none.
    int booked = 0;
    const QString path = ApiEndpoints::doctorDashboard;
    const QueryParams noQuery;
    QCoro::Task<ApiResponse> request = sl().get<ApiClient>().get(path, noQuery);
    // attempt() turns a failed request into a value, so a server that cannot be reached still
    // leads to a greeting, with a count of 0.
    const Attempt<ApiResponse> dashboard = co_await attempt(std::move(request));
    if (!guard)
        co_return;
    if (dashboard.ok()) {
        const Json &data = jsonAt(dashboard.value->body, "data");
        // Clamped before the narrowing to int: a count of 3000000000 becomes 2147483647 instead of
        // wrapping round to a negative number.
        if (data.is_object())
            booked = int(std::clamp<std::int64_t>(_jsonInt(jsonAt(data, "today_scheduled")),
                                                  std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
    }
    // Arguments named first: GCC 12 mishandles temporaries inside a co_await'ed call.
    const QString noClinicName;
    const bool isFemale = desktopIsWomanDoctorName(name);
    // Always holds a number here: a failed request or a body without a data object passes 0, not
    // an absent count.
    const std::optional<int> count = booked;
    // Checked again because the voice may have been switched off while the request was running.
    if (m_voiceEnabled)
        co_await tts.speakDoctorWelcome(name, noClinicName, isFemale, count);
    if (guard)
        emit welcomeGreetingDone();
}

// Finishes when the phrase has ended, when the limit is reached or when the shell is gone. It
// returns at once for a secretary or with the voice off, so the sign-out is not delayed then.
QCoro::Task<void> DesktopShell::_sayGoodbye() {
    QPointer guard(this);
    if (!m_voiceEnabled || isSecretary())
        co_return;
    ArabicTtsService &tts = m_tts;
    const QString text = desktopGoodbyeText(m_user.name, desktopIsWomanDoctorName(m_user.name));
    const bool started = co_await tts.speak(text, ArabicTtsService::kWelcomeSpeed);
    // `speak` returns once sound has started; the shell stops speech when it goes, so the phrase
    // must end first or nobody hears it.
    QElapsedTimer elapsed;
    // Started after speak() has returned, so the limit covers the sound and not the time needed to
    // prepare it.
    elapsed.start();
    // Polls every 100 ms, so the wait can overrun the end of the phrase by about that much. When
    // speak() reports that nothing started, the loop is skipped.
    while (started && guard && (tts.soundPlaying() || tts.systemSpeechRunning()) &&
           elapsed.elapsed() < kGoodbyeLimit.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
}

// The top bar is painted in every frame of the shell (the shell itself is covered by its children).
bool DesktopShell::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_topBar && event->type() == QEvent::Paint && !m_firstFrameSeen) {
        // Set before the filter is removed, so further paints cannot start the prompts a second
        // time. The paint event itself is passed on below and the bar is drawn as usual.
        m_firstFrameSeen = true;
        m_topBar->removeEventFilter(this);
        // After the frame has been handed over, not in the middle of painting it.
        QTimer::singleShot(0, this,
                           [this] { spawn(this, _runStartupPrompts(), "DesktopShell: start-up prompts"); });
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// Hold what they use, the service included, so that one the shell leaves behind can finish alone.
// `settled` learns, as soon as the read is over, whether no announcement is due (none found, or the
// read failed).
QCoro::Task<std::optional<AnnouncementPopupItem>>
readPendingAnnouncement(std::shared_ptr<AnnouncementPopupService> service,
                        AnnouncementPopupService::StillWanted stillWanted,
                        std::function<void(bool)> settled) {
    // Reads the first announcement due for the shell. The outcome is reported twice: through the
    // callback the moment the read ends, and as the task's result for _runStartupPrompts(), which
    // may collect it much later.
    const QStringList placements = AnnouncementPopupService::shellPlacements();
    Attempt<std::optional<AnnouncementPopupItem>> read =
        co_await attempt(service->fetchFirstPopup(placements, std::move(stillWanted)));
    // A failed read counts as none due, so it does not keep the update offer from being prepared
    // early.
    settled(!read.ok() || !read.value->has_value());
    // Thrown on only after the callback has been told; _runStartupPrompts() catches and logs it.
    if (!read.ok())
        read.failure->rethrow();
    co_return std::move(*read.value);
}

// Yields no manifest in a process that runs without the store, which leads to no update offer.
QCoro::Task<std::optional<DesktopAppManifestData>> readManifest() {
    if (!sl().isRegistered<DesktopAppManifestStore>())
        co_return std::nullopt;
    co_return co_await sl().get<DesktopAppManifestStore>().prefetch();
}

QCoro::Task<std::optional<DesktopAppManifestData>>
readManifest(std::function<void(const std::optional<DesktopAppManifestData> &)> arrived) {
    std::optional<DesktopAppManifestData> manifest = co_await readManifest();
    // Called before the task completes, so the offer can be prepared while nobody is awaiting the
    // result yet.
    arrived(manifest);
    co_return manifest;
}

// The order is part of the contract with _offerSoftwareUpdate(), which takes button 1 for the
// download. Without a download address the list holds just button 0, the one that postpones.
QStringList offerButtons(const DesktopUpdateOffer &offer) {
    QStringList buttons{u"لاحقاً"_s};
    if (offer.downloadUrl)
        buttons << u"تحميل التحديث"_s;
    return buttons;
}

} // namespace

// What the early reads have brought so far. The shell owns it until _runStartupPrompts() takes it
// over; after that m_startupReads is null and a read that reports late is ignored by its callback.
struct DesktopShell::StartupReads {
    // Left empty for a secretary or when there is no announcement service, and the prompts then
    // skip that step.
    std::optional<QCoro::Task<std::optional<AnnouncementPopupItem>>> announcement;
    std::optional<QCoro::Task<std::optional<DesktopAppManifestData>>> manifest;
    bool noAnnouncementDue = false;
    // Kept apart from earlyManifest because a finished read may have brought no manifest at all.
    bool manifestIn = false;
    std::optional<DesktopAppManifestData> earlyManifest;
    // Built by _prepareEarlyOffer from earlyManifest; a child of the shell until it is shown.
    std::shared_ptr<Dialogs::PreparedLayer> offer;
};

// The prompts show nothing before the first frame, but the round trips they need run meanwhile, on
// the network thread, while the frame is drawn; afterwards only the showing is left.
void DesktopShell::_startStartupReads() {
    // Set up first: a read that ends at once reports into it.
    m_startupReads = std::make_unique<StartupReads>();
    // The callbacks hold this guard rather than the bare pointer, since a read may end after the
    // shell has been destroyed.
    QPointer guard(this);
    if (!isSecretary() && m_announcements) {
        // The shell goes before the API client on tear-down: a read it no longer wants stops there.
        auto settled = [guard](bool noneDue) {
            if (!guard || !guard->m_startupReads)
                return;
            guard->m_startupReads->noAnnouncementDue = noneDue;
            guard->_prepareEarlyOffer();
        };
        m_startupReads->announcement = readPendingAnnouncement(
            m_announcements, [guard] { return !guard.isNull(); }, std::move(settled));
    } else {
        m_startupReads->noAnnouncementDue = true;
    }
    // Read for both roles, so a secretary is offered updates too, unlike announcements and the
    // greeting.
    m_startupReads->manifest = readManifest([guard](const std::optional<DesktopAppManifestData> &manifest) {
        if (!guard || !guard->m_startupReads)
            return;
        guard->m_startupReads->manifestIn = true;
        guard->m_startupReads->earlyManifest = manifest;
        guard->_prepareEarlyOffer();
    });
}

// Builds the offer's layer ahead of time, once both reads have reported. Each read calls it, and
// the one that ends last does the work: if the manifest arrives first, the call returns because
// noAnnouncementDue is still false. When an announcement is due nothing is prepared, as the
// manifest will be read anew after it.
void DesktopShell::_prepareEarlyOffer() {
    StartupReads *reads = m_startupReads.get();
    if (!reads || !reads->noAnnouncementDue || !reads->manifestIn || reads->offer)
        return;
    const std::optional<DesktopUpdateOffer> offer =
        DesktopUpdateOffer::of(platform().appVersion, reads->earlyManifest);
    if (!offer)
        return;
    reads->offer = std::make_shared<Dialogs::PreparedLayer>(
        Dialogs::prepareOffer(this, offer->title, offer->text, offerButtons(*offer)));
}

QCoro::Task<void> DesktopShell::_runStartupPrompts() {
    QPointer guard(this);
    // Taken out of the shell into this coroutine, so the tasks live as long as it does and a
    // second run finds nothing and returns.
    const std::unique_ptr<StartupReads> reads = std::move(m_startupReads);
    if (!reads || !reads->manifest)
        co_return;
    bool announced = false;
    if (reads->announcement) {
        // Wrapped in attempt() so that a failed announcement is logged and the update offer and
        // greeting still follow.
        const Attempt<bool> announcement =
            co_await attempt(_showPendingAnnouncement(std::move(*reads->announcement)));
        if (!announcement.ok())
            qDebug().noquote() << "DesktopShell: announcement:" << announcement.failure->text;
        if (!guard)
            co_return;
        announced = announcement.ok() && *announcement.value;
    }
    // Continues without a network wait when the early read has already finished; otherwise it
    // waits for the rest of it.
    std::optional<DesktopAppManifestData> manifest = co_await std::move(*reads->manifest);
    // An announcement may have stayed open for long: the offer rests on a manifest read after it.
    std::shared_ptr<Dialogs::PreparedLayer> prepared = reads->offer;
    if (guard && announced) {
        // The prepared layer rests on the older manifest, so it is discarded before the new read.
        if (prepared)
            Dialogs::discard(*prepared);
        prepared.reset();
        manifest = co_await readManifest();
    }
    if (!guard)
        co_return;
    const Attempt<void> offer =
        co_await attempt(_offerSoftwareUpdate(std::move(manifest), std::move(prepared)));
    if (!offer.ok())
        qDebug().noquote() << "DesktopShell: update offer:" << offer.failure->text;
    if (!guard)
        co_return;
    // Last on purpose: the voice starts after the announcement and the offer have been closed.
    _startWelcomeGreeting();
}

QCoro::Task<bool>
DesktopShell::_showPendingAnnouncement(QCoro::Task<std::optional<AnnouncementPopupItem>> read) {
    QPointer guard(this);
    // A share of its own keeps the service alive for markDismissed() even if the shell is
    // destroyed while the popup is open.
    const std::shared_ptr<AnnouncementPopupService> service = m_announcements;
    // The read was started in the constructor; this collects its result, and a failure is thrown
    // from here to the caller.
    const std::optional<AnnouncementPopupItem> item = co_await std::move(read);
    if (!guard || !item || !service)
        co_return false;
    co_await showAnnouncementPopup(this, *item);
    // Closed in any way, the window's going away included; after the module's tear-down the
    // registry (and the settings store the service holds) is gone, and nothing is left to record.
    if (guard || sl().isRegistered<StorageService>())
        co_await service->markDismissed(item->id);
    // True tells the caller that a popup was shown, so the manifest must be read again before the
    // offer.
    co_return true;
}

QCoro::Task<void> DesktopShell::_offerSoftwareUpdate(std::optional<DesktopAppManifestData> manifest,
                                                     std::shared_ptr<Dialogs::PreparedLayer> prepared) {
    const QString installed = platform().appVersion;
    // Worked out again here, because the manifest may be newer than the one the prepared layer was
    // built from.
    const std::optional<DesktopUpdateOffer> offer = DesktopUpdateOffer::of(installed, manifest);
    if (!offer) {
        // Ownership of the layer came with the call, so it has to be discarded here when there is
        // nothing to offer.
        if (prepared)
            Dialogs::discard(*prepared);
        co_return;
    }
    // Two awaits rather than one on a conditional: GCC 12 mishandles the temporaries of the latter.
    int pressed = ModalLayer::kOutside;
    if (prepared)
        pressed = co_await Dialogs::showPrepared(this, std::move(*prepared));
    else
        pressed = co_await Dialogs::offer(this, offer->title, offer->text, offerButtons(*offer));
    // Button 1 is the download, as laid out by offerButtons(). Nothing of the shell is used after
    // the wait, so no guard is needed.
    if (pressed == 1 && offer->downloadUrl)
        openWebUrl(*offer->downloadUrl);
}

void DesktopShell::_startWelcomeGreeting() {
    // Emitted before the greeting starts, because a skipped greeting reports welcomeGreetingDone
    // at once and the two signals must keep their order.
    emit welcomeGreetingDue();
    // Started without being awaited: nothing else waits for the greeting.
    spawn(this, _welcomeGreeting(), "DesktopShell: welcome greeting");
}

QWidget *DesktopShell::buildTopBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(u"shellTopBar"_s);
    bar->setFixedHeight(kTopBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background and the border on the bar itself; a rule
    // without it would also apply to the buttons and labels inside.
    bar->setStyleSheet(u"#shellTopBar { background-color: white; border-bottom: 1px solid %1; }"_s.arg(
        theme().outline.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(12);

    m_title = new QLabel(bar);
    m_title->setObjectName(u"shellTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    QFont tf = m_title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 4);
    m_title->setFont(tf);
    row->addWidget(m_title);

    m_syncButton = new QPushButton(u"مزامنة مع الخادم"_s, bar);
    m_syncButton->setObjectName(u"manualSyncButton"_s);
    m_syncButton->setProperty("variant", u"tonal"_s);
    m_syncButton->setIcon(desktopIcon(DesktopIcon::sync, theme().onPrimaryContainer, 18));
    m_syncButton->setCursor(Qt::PointingHandCursor);
    connect(m_syncButton, &QPushButton::clicked, this, &DesktopShell::manualSyncRequested);
    connect(this, &DesktopShell::manualSyncRequested, this, &DesktopShell::_manualSync);
    row->addWidget(m_syncButton);

    // The space between the two groups: the title and the sync button on one side, the voice
    // switch, the name and sign-out on the other.
    row->addStretch(1);

    if (!isSecretary()) {
        m_voiceSwitch = new QToolButton(bar);
        m_voiceSwitch->setObjectName(u"voiceSwitch"_s);
        m_voiceSwitch->setIconSize(QSize(22, 22));
        m_voiceSwitch->setAutoRaise(true);
        m_voiceSwitch->setCursor(Qt::PointingHandCursor);
        connect(m_voiceSwitch, &QToolButton::clicked, this, &DesktopShell::toggleVoice);
        row->addWidget(m_voiceSwitch);
        _renderVoiceSwitch();
    }

    auto *name = new QLabel(bar);
    name->setObjectName(u"shellUserName"_s);
    // The name comes from the account on the server, so it is shown literally and does not become
    // rich text.
    setPlainText(name, m_user.name);
    QFont nf = name->font();
    nf.setBold(true);
    name->setFont(nf);
    row->addWidget(name);

    m_signOutButton = new QToolButton(bar);
    m_signOutButton->setObjectName(u"signOutButton"_s);
    m_signOutButton->setToolTip(u"تسجيل خروج"_s);
    m_signOutButton->setAccessibleName(u"تسجيل خروج"_s);
    m_signOutButton->setIcon(desktopIcon(DesktopIcon::signOut, theme().error, 22));
    m_signOutButton->setIconSize(QSize(22, 22));
    m_signOutButton->setAutoRaise(true);
    m_signOutButton->setCursor(Qt::PointingHandCursor);
    connect(m_signOutButton, &QToolButton::clicked, this, &DesktopShell::requestSignOut);
    row->addWidget(m_signOutButton);

    row->addWidget(new AvatarBadge(m_user.name, bar));
    return bar;
}

QString DesktopShell::title() const {
    if (quickScreenShown())
        return u"إجراء سريع"_s;
    // value() gives an empty title for an index outside the list instead of failing.
    return m_labels.value(m_selectedIndex);
}

int DesktopShell::patientsIndex() const {
    // 0 for a secretary and 1 for a doctor. Both navigation lists contain this screen; if one lost
    // it, the result would be -1, which select() ignores.
    return int(m_mainScreens.indexOf(ShellScreen::patients));
}

int DesktopShell::profileIndex() const {
    return int(m_mainScreens.indexOf(ShellScreen::profile));
}

// One case per screen, so each feature replaces its placeholder here when it lands.
QWidget *DesktopShell::createMainScreen(int index) {
    const QString label = m_labels.value(index);
    // An index outside the list falls back to the dashboard. The screens are created without a
    // parent, and showScreen() takes them over.
    switch (m_mainScreens.value(index, ShellScreen::dashboard)) {
    case ShellScreen::dashboard:
        return new DesktopDashboardScreen(m_user, quickActionCallback());
    case ShellScreen::patients:
        return new DesktopPatientsScreen(m_user);
    case ShellScreen::secretaries:
        return new DesktopSecretariesScreen();
    case ShellScreen::clinic:
        return new DesktopClinicScreen();
    case ShellScreen::reports:
        return new DesktopReportsScreen();
    case ShellScreen::updates:
        return new DesktopUpdatesScreen();
    case ShellScreen::queue: {
        auto *queue = new DesktopQueueScreen(m_user);
        // The board belongs to the shell, not to this screen, so the waiting-room display keeps
        // its source when the user moves to another screen.
        queue->feedWaitingRoom(*m_waitingRoom);
        return queue;
    }
    case ShellScreen::profile:
        return new DesktopProfileScreen(m_user);
    case ShellScreen::settings:
        return new DesktopProgramSettingsScreen(m_user);
    case ShellScreen::addPatient:
        return new DesktopAddPatientScreen(m_user, registrationCallback());
    }
    // The switch has no default case: a new screen kind without a case of its own ends up here as
    // a placeholder.
    return new DesktopPlaceholderScreen(label);
}

QWidget *DesktopShell::createQuickScreen(int k) {
    // Here k counts from the first quick action, with the main screens already subtracted by the
    // caller.
    const DesktopQuickAction action = m_quickScreens.value(k, DesktopQuickAction::newAppointment);
    const QString label = desktopQuickActionLabel(action);
    switch (action) {
    case DesktopQuickAction::newAppointment:
        return DesktopActionScreen::newAppointment();
    case DesktopQuickAction::addPatient:
        return new DesktopAddPatientScreen(m_user, registrationCallback());
    case DesktopQuickAction::prescription:
        return new DesktopPrescriptionScreen(m_user);
    case DesktopQuickAction::labReferral:
        return new DesktopLabReferralScreen(m_user);
    case DesktopQuickAction::xrayReferral:
        return new DesktopImagingReferralScreen(m_user);
    case DesktopQuickAction::ultrasoundReferral:
        return new DesktopUltrasoundReferralScreen(m_user);
    case DesktopQuickAction::notify:
        return new DesktopDoctorNotificationsScreen();
    }
    return new DesktopPlaceholderScreen(label);
}

void DesktopShell::select(int index) {
    // Rejects the current index as well as those out of range. With nine main screens, indices 0
    // to 8 are main screens and 10 is quick action 1.
    if (index == m_selectedIndex || index < 0 || index >= mainScreenCount() + quickScreenCount())
        return;
    // Set first, because title() reads it to choose the new heading.
    m_selectedIndex = index;
    // A quick action has no tile in the sidebar, so -1 leaves no tile selected.
    m_sidebar->setSelectedIndex(quickScreenShown() ? -1 : index);
    m_title->setText(title());
    showScreen(quickScreenShown() ? createQuickScreen(index - mainScreenCount()) : createMainScreen(index));
    emit selectedIndexChanged(index);
}

// Takes ownership of a newly made screen and schedules the old one for deletion. Callers must not
// keep a pointer to the screen that was shown before.
void DesktopShell::showScreen(QWidget *screen) {
    auto *layout = m_contentHost->layout();
    // A fade still running from a quick earlier change is dropped at once, so at most one overlay
    // exists.
    if (m_fadeOverlay)
        delete m_fadeOverlay.data();
    if (QWidget *old = m_screen.data()) {
        // Cross-fade: a picture of the old screen fades out above the new one, which is live at once.
        if (old->isVisible() && old->width() > 0 && old->height() > 0) {
            auto *overlay = new QLabel(m_contentHost);
            overlay->setObjectName(u"shellFadeOverlay"_s);
            // Grabbed while the old screen is still visible and laid out; the overlay then stands
            // on its own picture, and the screen itself can go.
            overlay->setPixmap(old->grab());
            overlay->setGeometry(old->geometry());
            // Lets clicks through to the new screen during the fade.
            overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *effect = new QGraphicsOpacityEffect(overlay);
            overlay->setGraphicsEffect(effect);
            // The animation and the effect both belong to the overlay, so deleting the overlay
            // early also ends the fade.
            auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
            fade->setDuration(kCrossFadeMs);
            fade->setStartValue(1.0);
            fade->setEndValue(0.0);
            connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
            m_fadeOverlay = overlay;
            overlay->show();
            overlay->raise();
            fade->start();
        }
        layout->removeWidget(old);
        old->hide();
        old->deleteLater(); // the screen that was left is discarded with its inputs and data
    }
    m_screen = screen;
    screen->setParent(m_contentHost);
    layout->addWidget(screen);
    screen->show();
    // The new screen was added after the overlay and lies above it, so the overlay is raised again
    // or the fade would be hidden.
    if (m_fadeOverlay)
        m_fadeOverlay->raise();
}

void DesktopShell::openQuickAction(DesktopQuickAction action) {
    if (m_quickScreens.isEmpty())
        return;
    // Quick actions follow the main screens: with nine of those, the action at position 2 gets
    // index 11. This relies on m_quickScreens keeping the order that desktopQuickActionIndex()
    // uses.
    select(mainScreenCount() + desktopQuickActionIndex(action));
}

std::function<void(DesktopQuickAction)> DesktopShell::quickActionCallback() {
    // The callback is handed to a screen, so it checks that the shell still exists before using
    // it.
    QPointer<DesktopShell> self(this);
    return [self](DesktopQuickAction action) {
        if (self)
            self->openQuickAction(action);
    };
}

void DesktopShell::onPatientRegistered() {
    // Switches first, so that the patients list exists by the time the refresh is requested. This
    // also discards the registration form that called.
    select(patientsIndex());
    if (sl().isRegistered<DesktopSyncStatusService>())
        sl().get<DesktopSyncStatusService>().requestPatientsListRefresh();
    emit patientsListRefreshRequested();
}

void DesktopShell::_manualSync() {
    if (!sl().isRegistered<DesktopSyncStatusService>() || !sl().isRegistered<DesktopSyncWorker>())
        return;
    auto &status = sl().get<DesktopSyncStatusService>();
    // Stops here while offline, so no pass is requested that could not reach the server.
    if (!status.online()) {
        MessageBar::showError(u"لا يوجد اتصال بالشبكة. اتصل بالإنترنت ثم أعد المحاولة."_s, 4000);
        return;
    }
    // The count of the moment of the click; the pass itself runs on.
    const int pending = status.pendingOutgoing();
    // Requested even when nothing is waiting to be uploaded; the count below decides just the
    // message.
    sl().get<DesktopSyncWorker>().requestSync();
    if (pending < 1)
        MessageBar::showInfo(u"لا توجد عمليات معلّقة للرفع."_s, 3000);
    else
        MessageBar::showInfo(u"جارٍ رفع "_s + QString::number(pending) + u" عملية محلية إلى الخادم…"_s, 3000);
}

// Nobody awaits this task when the menu starts it, so failures are caught and shown here. The
// guard is checked in each handler too, because the shell may have gone during the backup.
QCoro::Task<void> DesktopShell::_backupDatabase() {
    QPointer guard(this);
    try {
        const QString path = co_await sl().get<DesktopLocalDatabase>().backupDatabaseToDocuments();
        if (!guard)
            co_return;
        MessageBar::showSuccess(u"تم حفظ النسخة الاحتياطية:"_s + u"\n"_s + path, 5000);
    } catch (const std::exception &e) {
        if (!guard)
            co_return;
        MessageBar::showError(u"تعذر إنشاء النسخة الاحتياطية: "_s + exceptionText(e));
    } catch (...) {
        if (guard)
            MessageBar::showError(u"تعذر إنشاء النسخة الاحتياطية: "_s + u"خطأ غير معروف"_s);
    }
}

std::function<void()> DesktopShell::registrationCallback() {
    QPointer<DesktopShell> self(this);
    return [self] {
        if (self)
            self->onPatientRegistered();
    };
}

void DesktopShell::toggleSidebar() {
    m_sidebarExpanded = !m_sidebarExpanded;
    m_sidebar->animateTo(m_sidebarExpanded);
}

DesktopWaitingRoomDisplay *DesktopShell::waitingRoomDisplay() const {
    return m_waitingRoomDisplay;
}

void DesktopShell::toggleWaitingRoomDisplay() {
    // A visible display is closed; a hidden or missing one goes through the choice of screen
    // again.
    if (m_waitingRoomDisplay && m_waitingRoomDisplay->isVisible()) {
        m_waitingRoomDisplay->close();
        return;
    }
    spawn(this, _openWaitingRoomDisplay(), "DesktopShell: waiting-room display");
}

QCoro::Task<void> DesktopShell::_openWaitingRoomDisplay() {
    QPointer guard(this);
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *chosen = QGuiApplication::primaryScreen();
    // With a single screen there is nothing to ask, and the primary one is used.
    if (screens.size() > 1) {
        QStringList names;
        // Preselects a screen other than the primary one, where there is a second: with the
        // primary at position 0 of two, position 1 is suggested.
        int suggested = 0;
        for (int i = 0; i < screens.size(); ++i) {
            const QScreen *screen = screens.at(i);
            const QSize size = screen->size();
            names << u"%1 — %2 × %3"_s.arg(screen->name()).arg(size.width()).arg(size.height());
            if (suggested == 0 && screen != QGuiApplication::primaryScreen())
                suggested = i;
        }
        const std::optional<int> picked =
            co_await Dialogs::choose(this, u"شاشة الانتظار"_s,
                                     u"اختر الشاشة التي تعرض النداءات في صالة الانتظار."_s, names, suggested);
        // The list may have changed while the question was open.
        if (!guard || !picked || *picked >= QGuiApplication::screens().size())
            co_return;
        chosen = QGuiApplication::screens().at(*picked);
    }
    // Created on first use and reused later; it reads the shell's own board, which the queue
    // screen feeds.
    if (!m_waitingRoomDisplay)
        m_waitingRoomDisplay = new DesktopWaitingRoomDisplay(*m_waitingRoom, this);
    m_waitingRoomDisplay->showOn(chosen);
}

void DesktopShell::requestSignOut() {
    _signOutWithConfirmation();
}

// Asks, says goodbye, then requests the logout. The steps wait for one another because leaving the
// signed-in state makes the root view replace this shell, and its destructor silences the voice.
QCoro::Task<void> DesktopShell::_signOutWithConfirmation() {
    QPointer guard(this);
    try {
        const bool yes = co_await Dialogs::confirm(this, u"تسجيل الخروج"_s, u"هل تريد تسجيل الخروج الآن؟"_s,
                                                   u"خروج"_s, u"إلغاء"_s);
        if (!guard || !yes)
            co_return;
        co_await _sayGoodbye();
        if (!guard)
            co_return;
        // Only requests the logout; the AuthController carries it out and the shell does not close
        // itself.
        m_auth.add(AuthLogoutRequested{});
    } catch (const std::exception &e) {
        // The task is started without being awaited, so an error is logged here, where it can
        // still be seen.
        qWarning().noquote() << "DesktopShell: sign-out failed:" << e.what();
    } catch (...) {
        qWarning() << "DesktopShell: sign-out failed";
    }
}

} // namespace velmora
