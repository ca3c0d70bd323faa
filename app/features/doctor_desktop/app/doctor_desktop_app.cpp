#include "doctor_desktop_app.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/async.h"
#include "core/widgets/floating_message_bar.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/app/desktop_boot_views.h"
#include "features/doctor_desktop/layout/desktop_shell.h"
#include "features/doctor_desktop/screens/auth/desktop_login_screen.h"
#include "features/doctor_desktop/services/desktop_app_manifest_store.h"
#include "platform/platform_services.h"

#include <QDebug>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The result stays in the cache for the update offer and the updates page; prefetch never fails.
QCoro::Task<void> prefetchManifest() {
    co_await sl().get<DesktopAppManifestStore>().prefetch();
}

} // namespace

DoctorDesktopApp::DoctorDesktopApp(QWidget *parent) : QWidget(parent) {
    setObjectName(u"DoctorDesktopApp"_s);
    // The root fills all of itself (and the boot splash all of the root): the window beneath is not
    // filled first, three full-window fills on the way to the first frame otherwise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Whatever the locale says, everything below is laid out right to left.
    setLayoutDirection(Qt::RightToLeft);
    setLocale(DesktopTheme::appLocale());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bootTimer = new QTimer(this);
    m_bootTimer->setSingleShot(true);
    m_bootTimer->setInterval(kBootSplashMs);
    connect(m_bootTimer, &QTimer::timeout, this, &DoctorDesktopApp::_endBoot);
    rebuild();
    m_bootTimer->start();
}

DoctorDesktopApp::~DoctorDesktopApp() {
    // Screens hold a reference to the holder: they go first.
    delete m_content.data();
    m_auth.reset();
}

FloatingMessageBar *DoctorDesktopApp::messageBar() {
    if (!m_messageBar) {
        m_messageBar = new FloatingMessageBar(this);
        m_messageBar->raise();
    }
    return m_messageBar;
}

void DoctorDesktopApp::_endBoot() {
    if (!m_booting)
        return;
    m_booting = false;
    // Before the screens that show messages, even when no frame was drawn.
    messageBar();
    rebuild();
}

void DoctorDesktopApp::rebuild() {
    if (m_booting) {
        auto *splash = new DesktopBootSplash(this);
        connect(splash, &DesktopBootSplash::painted, this, &DoctorDesktopApp::noteFramePainted);
        setContent(splash, ContentKind::splash);
        return;
    }
    if (!m_auth) {
        // The first build after the splash creates the holder and only now verifies the session.
        m_auth = sl().create<AuthController>();
        connect(m_auth.get(), &AuthController::stateChanged, this, &DoctorDesktopApp::onAuthState);
        m_auth->add(AuthCheckStatus{});
        if (!m_shownState)
            onAuthState(m_auth->state());
        return;
    }
    showContentFor(m_auth->state());
}

void DoctorDesktopApp::onAuthState(const AuthState &state) {
    if (m_booting)
        return;
    if (m_shownState && *m_shownState == state)
        return;
    m_shownState = state;
    showContentFor(state);
    react(state);
}

void DoctorDesktopApp::showContentFor(const AuthState &state) {
    if (const auto *auth = std::get_if<AuthAuthenticated>(&state)) {
        const UserModel &user = auth->user;
        if (user.isDoctor() || user.isSecretary()) {
            auto *current = qobject_cast<DesktopShell *>(m_content.data());
            if (m_kind == ContentKind::shell && current && current->user() == user)
                return;
            setContent(new DesktopShell(user, *m_auth, this), ContentKind::shell);
            // For a doctor, the manifest is fetched in the background as a task of its own.
            if (user.isDoctor() && sl().isRegistered<DesktopAppManifestStore>())
                QTimer::singleShot(0, this,
                                   [this] { spawn(this, prefetchManifest(), "DoctorDesktopApp: manifest"); });
            return;
        }
    } else if (std::holds_alternative<AuthChecking>(state) || std::holds_alternative<AuthLoading>(state)) {
        if (m_kind != ContentKind::wait)
            setContent(new DesktopAuthLoading(this), ContentKind::wait);
        return;
    }
    // Nobody signed in (or a refused role): the login screen. One already shown keeps what was typed.
    if (m_kind != ContentKind::login)
        setContent(new DesktopLoginScreen(*m_auth, this), ContentKind::login);
}

void DoctorDesktopApp::react(const AuthState &state) {
    if (const auto *error = std::get_if<AuthError>(&state)) {
        MessageBar::showError(error->message);
        return;
    }
    if (const auto *auth = std::get_if<AuthAuthenticated>(&state)) {
        if (!auth->user.isDoctor() && !auth->user.isSecretary()) {
            MessageBar::showError(u"تسجيل الدخول على نسخة ويندوز متاح للطبيب أو السكرتير فقط"_s, 4000);
            m_auth->add(AuthLogoutRequested{});
        }
    }
}

void DoctorDesktopApp::setContent(QWidget *content, ContentKind kind) {
    if (QWidget *old = m_content.data()) {
        layout()->removeWidget(old);
        old->hide();
        // Deferred: the old content may be the sender of what got us here (the login button).
        old->deleteLater();
    }
    m_content = content;
    m_kind = kind;
    layout()->addWidget(content);
    content->show();
    if (m_messageBar)
        m_messageBar->raise();
    emit contentChanged(content);
}

void DoctorDesktopApp::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), theme().windowBackground);
    noteFramePainted();
}

void DoctorDesktopApp::noteFramePainted() {
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    // After the frame has been handed over, not in the middle of painting it.
    QTimer::singleShot(0, this, &DoctorDesktopApp::_onFirstFrame);
}

void DoctorDesktopApp::_onFirstFrame() {
    // Before the sync worker, which reports through it.
    messageBar();
    if (SplashPlatform *splash = platform().splash) {
        try {
            splash->closeWithFade();
        } catch (const std::exception &e) {
            qWarning().noquote() << "DoctorDesktopApp: closing the native splash failed:" << e.what();
        }
    }
    // The one place the sync worker starts; start() itself ignores a second call.
    if (sl().isRegistered<DesktopSyncWorker>()) {
        try {
            sl().get<DesktopSyncWorker>().start(platform().connectivity);
        } catch (const std::exception &e) {
            qWarning().noquote() << "DoctorDesktopApp: starting the sync worker failed:" << e.what();
        }
    }
    emit firstFrameDrawn();
}

} // namespace velmora
