// The main window layout for a signed-in doctor or secretary: sidebar navigation, the window menu
// bar, the top bar and the selected screen, created afresh on every selection.
#pragma once

#include "core/models/announcement_popup_item.h"
#include "core/models/user_model.h"
#include "core/widgets/dialogs.h"
#include "features/doctor_desktop/models/desktop_quick_action.h"
#include "features/doctor_desktop/services/desktop_app_manifest_store.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace velmora {

class ArabicTtsService;
class AnnouncementPopupService;
class AuthController;
class DesktopSidebar;
class DesktopWaitingRoomDisplay;
class DesktopWindowMenuBar;
class WaitingRoomBoard;

class DesktopShell : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTopBarHeight = 56;
    static constexpr int kCrossFadeMs = 180;

    // What each navigation entry shows; the role decides which entries exist and in what order.
    enum class ShellScreen {
        dashboard,
        patients,
        secretaries,
        clinic,
        reports,
        updates,
        queue,
        profile,
        settings,
        addPatient,
    };

    DesktopShell(UserModel user, AuthController &auth, QWidget *parent = nullptr);
    ~DesktopShell() override;

    const UserModel &user() const { return m_user; }
    bool isSecretary() const { return m_user.isSecretary(); }

    int selectedIndex() const { return m_selectedIndex; }
    int mainScreenCount() const { return int(m_mainScreens.size()); }
    int quickScreenCount() const { return int(m_quickScreens.size()); }
    const QStringList &labels() const { return m_labels; }
    bool quickScreenShown() const { return m_selectedIndex >= mainScreenCount(); }
    QString title() const;
    // The screen on show; replaced (and the old one discarded) on every change of index.
    QWidget *currentScreen() const { return m_screen; }
    int patientsIndex() const;
    int profileIndex() const;

    // Selects a main screen (below mainScreenCount) or a quick screen; the same index again does
    // nothing.
    void select(int index);
    // Handed to the dashboard: opens the quick screen of the action (nothing for a secretary).
    void openQuickAction(DesktopQuickAction action);
    std::function<void(DesktopQuickAction)> quickActionCallback();
    // Handed to the add-patient screen: after a registration, back to the patients list, refreshed.
    void onPatientRegistered();
    std::function<void()> registrationCallback();

    // F5: the screen on show is created afresh and loads its data again.
    void reloadCurrentScreen();

    bool sidebarExpanded() const { return m_sidebarExpanded; }
    void toggleSidebar();
    DesktopSidebar *sidebar() const { return m_sidebar; }
    DesktopWindowMenuBar *menuBar() const { return m_menuBar; }
    QPushButton *manualSyncButton() const { return m_syncButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }
    // The doctor's voice switch (absent for a secretary).
    QToolButton *voiceSwitch() const { return m_voiceSwitch; }
    bool voiceEnabled() const { return m_voiceEnabled; }
    void toggleVoice();

    // Asks for confirmation, then signs out (fire and forget; failures are logged).
    void requestSignOut();

    // The waiting-room display: closes it when open, else opens it full screen on the screen the
    // user picks (asked only when there are several; a second screen is offered first).
    void toggleWaitingRoomDisplay();
    WaitingRoomBoard &waitingRoomBoard() const { return *m_waitingRoom; }
    DesktopWaitingRoomDisplay *waitingRoomDisplay() const;

    // The goodbye waits for the phrase to end, at most this long, before the session ends.
    static constexpr std::chrono::milliseconds kGoodbyeLimit{8000};

  signals:
    void selectedIndexChanged(int index);
    // The welcome greeting has been handed to the speech service (or skipped).
    void welcomeGreetingDone();
    // Hooks for services outside the shell: the "مزامنة مع الخادم" button, the backup menu item,
    // and the patients-list refresh that follows a registration.
    void manualSyncRequested();
    void backupRequested();
    void patientsListRefreshRequested();
    // The start-up prompts have run (announcement, update offer) and the shell is still shown.
    void welcomeGreetingDue();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // Ctrl+N the new-appointment form, F5 reload, Ctrl+1 … Ctrl+9 the sidebar's entries.
    void _installShortcuts();
    void _restoreVoice();
    void _renderVoiceSwitch();
    // The last start-up step, after the first frame: today's booked count, then the greeting.
    QCoro::Task<void> _welcomeGreeting();
    QCoro::Task<void> _sayGoodbye();
    QWidget *createMainScreen(int index);
    QWidget *createQuickScreen(int k);
    QWidget *buildTopBar();
    void showScreen(QWidget *screen);
    QCoro::Task<void> _signOutWithConfirmation();
    void _manualSync();
    QCoro::Task<void> _backupDatabase();
    // After the shell's first frame, once: the pending announcement (doctor), the update offer, then
    // the welcome greeting, each only while the shell is still shown. Failures stay silent. What they
    // show is read from the server while the first frame is drawn (_startStartupReads).
    void _startStartupReads();
    // Once the early reads say that no announcement comes first, the offer from the early manifest
    // is built, hidden, so that after the first frame only showing it is left.
    void _prepareEarlyOffer();
    QCoro::Task<void> _runStartupPrompts();
    // True when an announcement was shown.
    QCoro::Task<bool> _showPendingAnnouncement(QCoro::Task<std::optional<AnnouncementPopupItem>> read);
    // `prepared`, when given, is the offer's card already built from the same manifest.
    QCoro::Task<void> _offerSoftwareUpdate(std::optional<DesktopAppManifestData> manifest,
                                           std::shared_ptr<Dialogs::PreparedLayer> prepared = {});
    // The last start-up step: the doctor's welcome greeting starts here.
    void _startWelcomeGreeting();
    QCoro::Task<void> _openWaitingRoomDisplay();

    UserModel m_user;
    AuthController &m_auth;
    ArabicTtsService &m_tts;
    bool m_voiceEnabled = true;
    QStringList m_labels;
    QList<ShellScreen> m_mainScreens;
    QList<DesktopQuickAction> m_quickScreens;
    int m_selectedIndex = 0;
    bool m_sidebarExpanded = true;
    bool m_firstFrameSeen = false;
    std::shared_ptr<AnnouncementPopupService> m_announcements;
    struct StartupReads;
    std::unique_ptr<StartupReads> m_startupReads;
    // Outlives the queue pages, which come and go with the navigation.
    WaitingRoomBoard *m_waitingRoom = nullptr;
    QPointer<DesktopWaitingRoomDisplay> m_waitingRoomDisplay;

    DesktopSidebar *m_sidebar = nullptr;
    DesktopWindowMenuBar *m_menuBar = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_topBar = nullptr;
    QPushButton *m_syncButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
    QToolButton *m_voiceSwitch = nullptr;
    QWidget *m_contentHost = nullptr;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_fadeOverlay;
};

} // namespace velmora
