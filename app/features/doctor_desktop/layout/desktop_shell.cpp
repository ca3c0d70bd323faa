#include "desktop_shell.h"

#include "core/constants/desktop_theme.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "di/service_locator.h"
#include "features/auth/auth_controller.h"
#include "features/doctor_desktop/layout/desktop_sidebar.h"
#include "features/doctor_desktop/layout/desktop_window_menu_bar.h"
#include "features/doctor_desktop/screens/actions/desktop_action_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_add_patient_screen.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_screen.h"
#include "features/doctor_desktop/screens/secretaries/desktop_secretaries_screen.h"
#include "features/doctor_desktop/services/desktop_local_database.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/widgets/desktop_placeholder_screen.h"

#include <QAction>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

struct NavEntry {
    DesktopShell::ShellScreen screen;
    QString label;
    DesktopIcon icon;
};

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

} // namespace

DesktopShell::DesktopShell(UserModel user, AuthController &auth, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_auth(auth) {
    setObjectName(u"DesktopShell"_s);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme().windowBackground);
    setPalette(pal);

    const QList<NavEntry> nav = navigationFor(isSecretary());
    QList<DesktopIcon> icons;
    for (const NavEntry &e : nav) {
        m_labels.append(e.label);
        m_mainScreens.append(e.screen);
        icons.append(e.icon);
    }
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
    connect(this, &DesktopShell::backupRequested, this, [this] { _backupDatabase(); });
    connect(m_menuBar, &DesktopWindowMenuBar::profileRequested, this, [this] { select(profileIndex()); });
    connect(m_menuBar, &DesktopWindowMenuBar::signOutRequested, this, &DesktopShell::requestSignOut);
    connect(m_menuBar, &DesktopWindowMenuBar::supportRequested, this,
            [this] { _showNotice(u"الدعم الفني"_s); });
    connect(m_menuBar, &DesktopWindowMenuBar::aboutRequested, this,
            [this] { _showNotice(u"حول البرنامج"_s); });

    column->addWidget(buildTopBar());

    m_contentHost = new QWidget(this);
    m_contentHost->setObjectName(u"shellContent"_s);
    auto *contentLayout = new QVBoxLayout(m_contentHost);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_contentHost, 1);

    m_sidebar->setSelectedIndex(m_selectedIndex);
    showScreen(createMainScreen(m_selectedIndex));
    m_title->setText(title());
}

DesktopShell::~DesktopShell() {
    if (m_sidebar && m_sidebar->widthAnimation())
        m_sidebar->widthAnimation()->stop();
}

QWidget *DesktopShell::buildTopBar() {
    auto *bar = new QWidget(this);
    bar->setObjectName(u"shellTopBar"_s);
    bar->setFixedHeight(kTopBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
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

    row->addStretch(1);

    auto *name = new QLabel(bar);
    name->setObjectName(u"shellUserName"_s);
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
    return m_labels.value(m_selectedIndex);
}

int DesktopShell::patientsIndex() const {
    return int(m_mainScreens.indexOf(ShellScreen::patients));
}

int DesktopShell::profileIndex() const {
    return int(m_mainScreens.indexOf(ShellScreen::profile));
}

// One case per screen, so each feature replaces its placeholder here when it lands.
QWidget *DesktopShell::createMainScreen(int index) {
    const QString label = m_labels.value(index);
    switch (m_mainScreens.value(index, ShellScreen::dashboard)) {
    case ShellScreen::dashboard: // given the user and quickActionCallback()
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::patients:
        return new DesktopPatientsScreen(m_user);
    case ShellScreen::secretaries:
        return new DesktopSecretariesScreen();
    case ShellScreen::clinic:
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::reports:
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::updates:
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::queue:
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::profile:
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::settings:
        return new DesktopPlaceholderScreen(label);
    case ShellScreen::addPatient:
        return new DesktopAddPatientScreen(m_user, registrationCallback());
    }
    return new DesktopPlaceholderScreen(label);
}

QWidget *DesktopShell::createQuickScreen(int k) {
    const DesktopQuickAction action = m_quickScreens.value(k, DesktopQuickAction::newAppointment);
    const QString label = desktopQuickActionLabel(action);
    switch (action) {
    case DesktopQuickAction::newAppointment:
        return DesktopActionScreen::newAppointment();
    case DesktopQuickAction::addPatient:
        return new DesktopAddPatientScreen(m_user, registrationCallback());
    case DesktopQuickAction::prescription:
        return new DesktopPlaceholderScreen(label);
    case DesktopQuickAction::labReferral:
        return new DesktopPlaceholderScreen(label);
    case DesktopQuickAction::xrayReferral:
        return new DesktopPlaceholderScreen(label);
    case DesktopQuickAction::ultrasoundReferral:
        return new DesktopPlaceholderScreen(label);
    case DesktopQuickAction::notify:
        return new DesktopPlaceholderScreen(label);
    }
    return new DesktopPlaceholderScreen(label);
}

void DesktopShell::select(int index) {
    if (index == m_selectedIndex || index < 0 || index >= mainScreenCount() + quickScreenCount())
        return;
    m_selectedIndex = index;
    m_sidebar->setSelectedIndex(quickScreenShown() ? -1 : index);
    m_title->setText(title());
    showScreen(quickScreenShown() ? createQuickScreen(index - mainScreenCount()) : createMainScreen(index));
    emit selectedIndexChanged(index);
}

void DesktopShell::showScreen(QWidget *screen) {
    auto *layout = m_contentHost->layout();
    if (m_fadeOverlay)
        delete m_fadeOverlay.data();
    if (QWidget *old = m_screen.data()) {
        // Cross-fade: a picture of the old screen fades out above the new one, which is live at once.
        if (old->isVisible() && old->width() > 0 && old->height() > 0) {
            auto *overlay = new QLabel(m_contentHost);
            overlay->setObjectName(u"shellFadeOverlay"_s);
            overlay->setPixmap(old->grab());
            overlay->setGeometry(old->geometry());
            overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *effect = new QGraphicsOpacityEffect(overlay);
            overlay->setGraphicsEffect(effect);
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
    if (m_fadeOverlay)
        m_fadeOverlay->raise();
}

void DesktopShell::openQuickAction(DesktopQuickAction action) {
    if (m_quickScreens.isEmpty())
        return;
    select(mainScreenCount() + desktopQuickActionIndex(action));
}

std::function<void(DesktopQuickAction)> DesktopShell::quickActionCallback() {
    QPointer<DesktopShell> self(this);
    return [self](DesktopQuickAction action) {
        if (self)
            self->openQuickAction(action);
    };
}

void DesktopShell::onPatientRegistered() {
    select(patientsIndex());
    if (sl().isRegistered<DesktopSyncStatusService>())
        sl().get<DesktopSyncStatusService>().requestPatientsListRefresh();
    emit patientsListRefreshRequested();
}

void DesktopShell::_manualSync() {
    if (!sl().isRegistered<DesktopSyncStatusService>() || !sl().isRegistered<DesktopSyncWorker>())
        return;
    auto &status = sl().get<DesktopSyncStatusService>();
    if (!status.online()) {
        MessageBar::showError(u"لا يوجد اتصال بالشبكة. اتصل بالإنترنت ثم أعد المحاولة."_s, 4000);
        return;
    }
    // The count of the moment of the click; the pass itself runs on.
    const int pending = status.pendingOutgoing();
    sl().get<DesktopSyncWorker>().requestSync();
    if (pending < 1)
        MessageBar::showInfo(u"لا توجد عمليات معلّقة للرفع."_s, 3000);
    else
        MessageBar::showInfo(u"جارٍ رفع "_s + QString::number(pending) + u" عملية محلية إلى الخادم…"_s, 3000);
}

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

void DesktopShell::requestSignOut() {
    _signOutWithConfirmation();
}

QCoro::Task<void> DesktopShell::_signOutWithConfirmation() {
    QPointer guard(this);
    try {
        const bool yes = co_await Dialogs::confirm(this, u"تسجيل الخروج"_s, u"هل تريد تسجيل الخروج الآن؟"_s,
                                                   u"خروج"_s, u"إلغاء"_s);
        if (!guard || !yes)
            co_return;
        m_auth.add(AuthLogoutRequested{});
    } catch (const std::exception &e) {
        qWarning().noquote() << "DesktopShell: sign-out failed:" << e.what();
    } catch (...) {
        qWarning() << "DesktopShell: sign-out failed";
    }
}

QCoro::Task<void> DesktopShell::_showNotice(QString title) {
    try {
        co_await Dialogs::info(this, title, DesktopPlaceholderScreen::notice());
    } catch (...) {
        qWarning() << "DesktopShell: notice dialog failed";
    }
}

} // namespace velmora
