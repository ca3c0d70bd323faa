// The doctor's landing page: clock, sync banner, greeting, today's figures, the platform figures,
// the quick actions, the tip of the day and the floating support dock. The figures are read once,
// when the page is created; the one-second tick only renews the time texts.
#pragma once

#include "core/models/user_model.h"
#include "features/doctor_desktop/models/desktop_quick_action.h"
#include "features/doctor_desktop/repository/desktop_dashboard_loader.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace velmora {

class LinkOpenerPlatform;

struct DesktopDashboardOptions {
    // The deployment's support contacts unless a test sets its own.
    QString supportPhoneNumber;
    QString supportTelegramHandle;
    bool useBuildSupportSettings = true;
    // Entrance, count-up, pulse and cross-fade; off for tests and measurements.
    bool animations = true;
    // The platform's link opener unless given.
    LinkOpenerPlatform *links = nullptr;
};

class DesktopDashboardScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickMs = 1000;
    static constexpr int kCrossFadeMs = 220;
    static constexpr int kLinkFailureMs = 4000;

    DesktopDashboardScreen(UserModel user, std::function<void(DesktopQuickAction)> onQuickAction,
                           DesktopDashboardOptions options = {}, QWidget *parent = nullptr);
    ~DesktopDashboardScreen() override;

    bool isLoading() const { return m_loading; }
    const DesktopDashboardData &data() const { return m_data; }
    DashboardSupportCard openSupportCard() const { return m_card; }

    // What the tests read and press.
    QTimer *clockTimer() const { return m_timer; }
    QLabel *clockText() const { return m_clockText; }
    QLabel *greetingText() const { return m_greeting; }
    QLabel *statusLine() const { return m_statusLine; }
    QLabel *ratingText() const { return m_ratingText; }
    QLabel *ratingVerdict() const { return m_ratingVerdict; }
    int filledStars() const;
    // The four figures as shown: patients, today's appointments, waiting, unread notifications.
    QString figureText(int index) const;
    QString figureBadge(int index) const;
    QString platformFigureText(int index) const; // system patients, subscribed doctors
    QWidget *figureCard(int index) const { return m_figureCards.value(index); }
    QWidget *platformCard(int index) const { return m_platformCards.value(index); }
    QPushButton *quickCard(int index) const { return m_quickCards.value(index); }
    QLabel *tipTitle() const { return m_tipTitle; }
    QLabel *tipText() const { return m_tipText; }
    QToolButton *dockButton(DashboardSupportCard card) const;
    QLabel *supportValue() const { return m_cardValue; }
    QPushButton *supportAction() const { return m_cardAction; }
    QWidget *topStrip() const { return m_topStrip; }

    // One clock tick: renews the time texts and nothing else.
    void tick();
    void toggleSupportCard(DashboardSupportCard card);
    void runSupportAction();

  signals:
    void loaded();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    QCoro::Task<void> _load();
    void _buildUi();
    QWidget *_buildTopStrip();
    QWidget *_buildHero();
    QWidget *_buildRatingRow();
    QWidget *_buildQuickActions();
    QWidget *_buildTip();
    void _buildDock();
    void _renderFigures();
    void _renderSupportCard();
    void _placeDock();
    void _countUp(int index, std::int64_t value);

    UserModel m_user;
    std::function<void(DesktopQuickAction)> m_onQuickAction;
    DesktopDashboardOptions m_options;
    DesktopDashboardData m_data;
    bool m_loading = true;
    DashboardSupportCard m_card = DashboardSupportCard::none;

    QTimer *m_timer = nullptr;
    QWidget *m_topStrip = nullptr;
    QLabel *m_clockText = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_greeting = nullptr;
    QLabel *m_dateChip = nullptr;
    QLabel *m_clockChip = nullptr;
    QWidget *m_progress = nullptr;
    QList<QWidget *> m_figureCards;   // painted cards
    QList<QWidget *> m_platformCards; // painted banners
    QLabel *m_ratingText = nullptr;
    QWidget *m_stars = nullptr;
    QLabel *m_ratingVerdict = nullptr;
    QList<QPushButton *> m_quickCards;
    QLabel *m_tipTitle = nullptr;
    QLabel *m_tipText = nullptr;
    QWidget *m_dock = nullptr;
    QList<QToolButton *> m_dockButtons; // technical, inquiry, WhatsApp
    QWidget *m_supportCard = nullptr;
    QLabel *m_cardTitle = nullptr;
    QLabel *m_cardText = nullptr;
    QLabel *m_cardValue = nullptr;
    QPushButton *m_cardAction = nullptr;
    QPointer<QWidget> m_fadeOverlay;
    QList<QPointer<QVariantAnimation>> m_animations;
};

} // namespace velmora
