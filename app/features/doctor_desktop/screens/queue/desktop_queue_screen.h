// Today's queue page: the rows with their status and counts, a filter by status, the actions call,
// start examination, mark done and call again, and the spoken call (bell, number and name) in the
// waiting room. Works on the saved copy and the outbox while the server cannot be reached. The data
// flow and the action roads live in DesktopQueueLoader; this page keeps widgets, guard and rendering.
#pragma once

#include "core/models/user_model.h"
#include "features/doctor_desktop/repository/desktop_queue_loader.h"

#include <QCoroTask>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class WaitingRoomBoard;

class ArabicTtsService;
class DesktopSyncStatusService;
class QueueRowCard;

class DesktopQueueScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kAutoRefresh{15000};
    static constexpr std::chrono::milliseconds kBellGap{180};
    static constexpr std::chrono::milliseconds kPhraseGap{800};
    static constexpr std::chrono::milliseconds kSpeechPoll{200};
    // A phrase that has not ended by then is taken as ended: announcing (and busy) never hang.
    static constexpr std::chrono::milliseconds kPhraseLimit{30000};
    static inline const QString kFilterAll = QStringLiteral("all");

    explicit DesktopQueueScreen(UserModel user, QWidget *parent = nullptr);
    ~DesktopQueueScreen() override;

    // State, as shown.
    const QueueRows &rows() const { return m_rows; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    bool isAnnouncing() const { return m_announcing; }
    bool isMuted() const { return m_muted; }
    bool autoRefresh() const { return m_autoRefresh; }
    double speechSpeed() const { return m_speechSpeed; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &filter() const { return m_filter; }
    bool showingSavedCopy() const { return m_showingSavedCopy; }
    bool offlineWithoutCopy() const { return m_offlineWithoutCopy; }
    std::optional<std::int64_t> lastCalledId() const { return m_lastCalledId; }
    // Cards faded in so far: only the first filled list animates.
    int entranceAnimationsStarted() const { return m_entranceAnimations; }

    // Widgets that tests and benchmarks drive.
    QTimer &refreshTimer() { return m_refreshTimer; }
    QScrollArea *listArea() const { return m_listArea; }
    // The card of the row with this id (rows with id 0 have cards too, found by position only).
    QWidget *cardFor(std::int64_t id) const;
    QToolButton *muteButton() const { return m_muteButton; }
    QToolButton *previewButton() const { return m_previewButton; }
    QToolButton *voiceSettingsButton() const { return m_settingsButton; }
    QToolButton *autoRefreshButton() const { return m_autoRefreshButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }

    // Keeps `board` (which outlives the page) told of this page's calls and loads.
    void feedWaitingRoom(WaitingRoomBoard &board);
    QPushButton *stopButton() const { return m_stopButton; }
    QDialog *voiceSettingsDialog() const { return m_voiceDialog; }

    void setFilter(const QString &filter);
    void toggleMute();
    void toggleAutoRefresh();
    QDialog *openVoiceSettings();
    void setSpeechSpeed(double speed);

  signals:
    // After every change of what the list shows (tests, benchmarks).
    void rendered();
    // A load (with or without spinner) has been applied.
    void loadFinished();
    // An action has ended and busy is false again.
    void actionFinished();
    // For the waiting-room display: a call made on this page (also a repeated one), and every list
    // that came from the server or the saved copy.
    void patientCalled(std::int64_t id, const QString &numberText, const QString &name);
    void queueLoaded(const velmora::QueueRows &rows);

  private:
    friend class QueueRowCard;
    struct Pick {
        std::int64_t id = 0;
        QString name;
        QString numberText;
        QString status;
        bool localPending = false;
    };

    void _buildUi();
    QWidget *_buildHeader();
    void _buildShortcuts();
    void _render();
    void _renderRows();
    void _renderVoiceDialog();
    void _setAnnouncing(bool on);

    void _reload(bool silent);
    QCoro::Task<void> _loadQueue(bool silent);
    void _startAutoRefresh();
    void _onSyncChanged();
    void _onTick();

    std::optional<Pick> _pick(std::int64_t id) const;
    using CanRun = bool (DesktopQueueScreen::*)(const Pick &) const;
    // The row, when the action may run on it now.
    std::optional<Pick> _pickIf(std::int64_t id, CanRun allowed) const;
    void _call(std::int64_t id);
    void _startExam(std::int64_t id);
    void _markDone(std::int64_t id);
    void _callAgain(std::int64_t id);
    QCoro::Task<void> _actOnQueue(DesktopQueueAction action, QString message, Pick row, bool announce);
    QCoro::Task<void> _announceQueueCall(QString name, QString numberText);
    QCoro::Task<void> _previewVoice();
    void _stopAnnouncement();
    // Until the phrase that is sounding has ended, `live` turns false or kPhraseLimit passed.
    QCoro::Task<void> _waitForSpeechEnd(std::function<bool()> live);

    // Keyboard: the row each key acts on.
    std::optional<std::int64_t> _nextWaiting() const;
    std::optional<std::int64_t> _firstWithStatus(const QString &status) const;
    std::optional<std::int64_t> _calledForAgain() const;

    bool _canCall(const Pick &row) const;
    bool _canStart(const Pick &row) const;
    bool _canFinish(const Pick &row) const;
    bool _canCallAgain(const Pick &row) const;

    UserModel m_user;
    bool m_isSecretary;
    DesktopSyncStatusService &m_status;
    ArabicTtsService &m_tts;
    std::shared_ptr<DesktopQueueLoader> m_loader;

    bool m_loading = true;
    bool m_busy = false;
    bool m_announcing = false;
    bool m_muted = false;
    bool m_autoRefresh = true;
    double m_speechSpeed = 1.0;
    std::optional<QString> m_error;
    QueueRows m_rows;
    QString m_filter = kFilterAll;
    QTimer m_refreshTimer;
    std::optional<std::int64_t> m_lastCalledId;
    bool m_showingSavedCopy = false;
    bool m_offlineWithoutCopy = false;
    int m_lastQueueNonce = 0;

    quint64 m_loadGeneration = 0;
    quint64 m_announceGeneration = 0; // every announcement, preview and stop takes a new one
    bool m_sequenceRunning = false;   // an announcement owns the announcing flag until it ends
    bool m_filledOnce = false;
    int m_entranceAnimations = 0;

    // Widgets.
    QLabel *m_summary = nullptr;
    QToolButton *m_muteButton = nullptr;
    QToolButton *m_previewButton = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_autoRefreshButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QHash<QString, QLabel *> m_tileCounts;
    QWidget *m_savedCopyNotice = nullptr;
    QWidget *m_noCopyNotice = nullptr;
    QPushButton *m_noCopyRetry = nullptr;
    QWidget *m_announcingNotice = nullptr;
    QPushButton *m_stopButton = nullptr;
    QHash<QString, QPushButton *> m_chips;
    QStackedWidget *m_body = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_emptyPage = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QScrollArea *m_listArea = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    // Cards by key ("id:<n>", or "pos:<i>" for rows without an id), reused across renders.
    QHash<QString, QueueRowCard *> m_cards;
    QList<QueueRowCard *> m_cardOrder;
    QPointer<QDialog> m_voiceDialog;
};

} // namespace velmora
