/*
 * Runs the patients page: a searchable list on one side and the chosen patient's file on the
 * other. User actions and sync notifications start coroutines that mark a side as loading, wait
 * for the loader, store the answer in members and then redraw that side from those members. At
 * most one of the two selected ids is set, an outbox id for a registration not yet uploaded or a
 * patient id for a server patient. Code that resumes after a wait checks a QPointer guard before
 * touching the object, and late answers are filtered by the StillWanted tests handed to the
 * loader. Both document flows end in a refresh of the list and of the local history.
 */
#include "desktop_patients_screen.h"

#include "core/constants/desktop_theme.h"

#include "core/storage/storage_service.h"
#include "core/utils/async.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/progress_indicators.h"
#include "desktop_avatar_cache.h"
#include "desktop_patient_detail_panel.h"
#include "desktop_patient_row_delegate.h"
#include "desktop_patients_list_model.h"
#include "desktop_patients_widgets.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/patient_document_dialog.h"
#include "features/doctor_desktop/widgets/template_picker_dialog.h"

#include <QButtonGroup>
#include <QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
using namespace velmora::patients_ui;

namespace {

const QColor &kMuted = theme().textMuted;
const QColor &kSky = theme().sky;

// The history member is the address of a store owned elsewhere, so that store has to outlive
// whatever uses the returned struct.
DesktopPatientsLocalStores localStores() {
    DesktopPatientsLocalStores local;
    local.history = &PatientMedicalHistoryStore::ensureRegistered();
    local.snapshots = sl().find<DesktopOfflineSnapshotStore>();
    local.templates = sl().find<PrintTemplateStore>();
    local.profiles = sl().find<DesktopClinicProfileStore>();
    return local;
}

} // namespace

// The initializers depend on each other: m_isSecretary reads m_user, m_loader reads m_status and
// m_isSecretary, and m_documentSetup reads m_loader. Members are initialized in the order the
// class declares them, so reordering the declarations can make one read another too early.
DesktopPatientsScreen::DesktopPatientsScreen(UserModel user, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_isSecretary(m_user.isSecretary()),
      m_status(sl().get<DesktopSyncStatusService>()),
      m_loader(DesktopPatientsLoader::create(
          sl().get<DoctorPatientsRepository>(), m_status, sl().find<DesktopOutboxStore>(),
          DoctorPatientsCache(sl().get<StorageService>(), sl().find<DesktopOfflineSnapshotStore>(), m_user.id,
                              m_isSecretary),
          m_isSecretary, localStores())),
      m_documentSetup(m_loader->loadDocumentSetup(m_user)), m_wasOnline(m_status.online()) {
    setObjectName(u"desktopPatientsScreen"_s);
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { _reloadList(); });

    // Must come before the render and reload calls below, which use the widgets and the model
    // created here.
    _buildUi();

    // The current counter is taken as already seen, so only a later change triggers a reload; the
    // first load is started explicitly below.
    m_lastPatientsNonce = m_status.patientsListRefreshNonce();
    connect(&m_status, &DesktopSyncStatusService::changed, this,
            &DesktopPatientsScreen::_onSyncStatusChanged);
    _renderDetailSide();
    _reloadList();
}

// Leaving the page: the connections to the status service end with this object.
DesktopPatientsScreen::~DesktopPatientsScreen() {
    m_searchTimer.stop();
}

const QList<DoctorPatientSummary> &DesktopPatientsScreen::rows() const {
    return m_model->rows();
}

// Builds both sides and connects them. The avatar cache is created first because the list model
// and the detail panel both receive it, and the render at the end needs the complete set of list
// widgets.
void DesktopPatientsScreen::_buildUi() {
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_avatars = new DesktopAvatarCache(this);

    // List side.
    m_listSide = new QWidget(this);
    m_listSide->setObjectName(u"patientsListSide"_s);
    m_listSide->setAttribute(Qt::WA_StyledBackground);
    m_listSide->setStyleSheet(u"#patientsListSide { background: white; }"_s);
    m_listSide->setFixedWidth(300);
    auto *list = new QVBoxLayout(m_listSide);
    list->setContentsMargins(14, 16, 14, 8);
    list->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(u"مرضى العيادة"_s, m_listSide, true, 4));
    titles->addWidget(label(u"متابعة الطابور والفحص والأرشيف"_s, m_listSide, false, -1, kMuted));
    header->addLayout(titles, 1);
    m_refresh = new QPushButton(m_listSide);
    m_refresh->setIcon(desktopIcon(DesktopIcon::sync, theme().primary, 20));
    m_refresh->setObjectName(u"patientsRefresh"_s);
    m_refresh->setToolTip(u"تحديث"_s);
    m_refresh->setProperty("variant", u"tonal"_s);
    m_refresh->setStyleSheet(u"padding: 0;"_s);
    m_refresh->setFixedSize(36, 36);
    m_refresh->setCursor(Qt::PointingHandCursor);
    connect(m_refresh, &QPushButton::clicked, this, [this] { _reloadList(); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    list->addLayout(header);

    m_search = new QLineEdit(m_listSide);
    m_search->setObjectName(u"patientsSearch"_s);
    m_search->setPlaceholderText(u"بحث بالاسم أو الهاتف…"_s);
    m_search->setClearButtonEnabled(true);
    // textChanged also fires for the clear button and for text set by code, so emptying the field
    // brings back the unfiltered list through the same delayed reload.
    connect(m_search, &QLineEdit::textChanged, this, [this] { _onSearch(); });
    list->addWidget(m_search);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_activePill = new QPushButton(u"الحاليون"_s, m_listSide);
    m_activePill->setObjectName(u"patientsScopeActive"_s);
    m_archivePill = new QPushButton(u"الأرشيف"_s, m_listSide);
    m_archivePill->setObjectName(u"patientsScopeArchive"_s);
    // The pills are not tied together by a button group. Which one looks checked is set from
    // m_scope in _renderListSide.
    for (QPushButton *pill : {m_activePill, m_archivePill}) {
        pill->setCheckable(true);
        pill->setCursor(Qt::PointingHandCursor);
        pill->setStyleSheet(u"QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 14px;"
                            " background: white; color: %2; }"
                            "QPushButton:checked { background: %3; border-color: %3; color: white; }"_s
                                .arg(theme().border.name())
                                .arg(theme().textBody.name())
                                .arg(theme().accent.name()));
        pills->addWidget(pill);
    }
    pills->addStretch(1);
    connect(m_activePill, &QPushButton::clicked, this, [this] { selectScope(kScopeActive); });
    connect(m_archivePill, &QPushButton::clicked, this, [this] { selectScope(kScopeArchive); });
    list->addLayout(pills);

    // Created once and then shown or hidden by _renderListSide, like the count below it.
    m_cacheNotice = notice(
        u"عرض نسخة محفوظة على الجهاز (ومرضى جدد في انتظار الرفع إن وُجدوا). التحديث من الخادم يحتاج إنترنت."_s,
        kSky, m_listSide);
    m_cacheNotice->setObjectName(u"patientsCacheNotice"_s);
    list->addWidget(m_cacheNotice);

    m_count = label({}, m_listSide, false, -1, kMuted);
    m_count->setObjectName(u"patientsCount"_s);
    list->addWidget(m_count);

    m_body = new QStackedWidget(m_listSide);
    m_loadingPage = new QWidget(m_body);
    m_loadingPage->setObjectName(u"patientsLoading"_s);
    {
        auto *column = new QVBoxLayout(m_loadingPage);
        column->addStretch(1);
        column->addWidget(new CircularProgressIndicator(36, 4, m_loadingPage), 0, Qt::AlignCenter);
        column->addStretch(1);
    }
    m_body->addWidget(m_loadingPage);

    m_model = new DesktopPatientsListModel(this);
    m_model->setAvatarCache(m_avatars);
    m_delegate = new DesktopPatientRowDelegate(this);
    m_listView = new QListView(m_body);
    m_listView->setObjectName(u"patientsList"_s);
    // Every row has the same height, so the view never measures the whole list.
    m_listView->setUniformItemSizes(true);
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(m_delegate);
    // The delegate paints a hover fill, and tracking lets the view see pointer moves while no
    // button is held.
    m_listView->setMouseTracking(true);
    m_listView->setFrameShape(QFrame::NoFrame);
    // The highlight comes from the model's SelectedRole, which follows the selected ids. The
    // view's own selection would be lost at each model reset.
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_listView, &QListView::clicked, this,
            [this](const QModelIndex &index) { openRow(index.row()); });
    m_body->addWidget(m_listView);
    list->addWidget(m_body, 1);
    root->addWidget(m_listSide);
    auto *divider = new QFrame(this); // the line between the two sides
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(u"color: %1;"_s.arg(theme().divider.name()));
    root->addWidget(divider);

    // Detail side.
    m_detailPanel = new DesktopPatientDetailPanel(m_avatars, this);
    // Retry repeats the load for the current selection, so it works for a pending registration as
    // well as for a server patient.
    connect(m_detailPanel, &DesktopPatientDetailPanel::retryRequested, this, [this] { _reloadSelection(); });
    connect(m_detailPanel, &DesktopPatientDetailPanel::documentRequested, this, [this](PatientDocKind kind) {
        spawn(this, _openWithTemplatePicker(kind), "DesktopPatientsScreen: document");
    });
    connect(m_detailPanel, &DesktopPatientDetailPanel::recordReopened, this,
            [this](const PatientMedicalRecordEntry &record) {
                spawn(this, _reopenRecord(record), "DesktopPatientsScreen: reopen record");
            });
    root->addWidget(m_detailPanel, 1);

    _renderListSide();
}

void DesktopPatientsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The list side has two widths: a page 1099 wide gives it 300, and one 1100 wide gives it 360.
    m_listSide->setFixedWidth(event->size().width() >= 1100 ? 360 : 300);
}

// Redraws the list side from the members alone, so callers set the state first and call this
// afterwards. Loading wins over an error, an error over an empty list, and the rows are shown when
// none of these applies.
void DesktopPatientsScreen::_renderListSide() {
    m_refresh->setEnabled(!m_listLoading);
    m_activePill->setChecked(m_scope == kScopeActive);
    m_archivePill->setChecked(m_scope == kScopeArchive);
    // While a load runs, the notice is hidden even if the old rows came from the cache, since the
    // answer may come from the server.
    m_cacheNotice->setVisible(m_listFromCache && !m_listLoading);
    const auto count = m_model->rows().size();
    m_count->setVisible(!m_listLoading && count > 0);
    m_count->setText(QString::number(count) + u" مريض"_s);

    QWidget *page = nullptr;
    if (m_listLoading) {
        page = m_loadingPage;
    } else if (m_listError) {
        page = messageBlock(
            u"تعذر التحميل"_s, *m_listError, u"إعادة المحاولة"_s, [this] { _reloadList(); }, m_body);
        page->setObjectName(u"patientsListError"_s);
    } else if (count == 0) {
        page = m_scope == kScopeArchive
                   ? messageBlock(u"الأرشيف فارغ"_s, u"ستظهر هنا الحالات المنتهية بعد إكمال الفحص."_s, {}, {},
                                  m_body)
                   : messageBlock(u"لا يوجد مرضى نشطون"_s,
                                  u"تظهر هنا فقط الحالات الموجودة حالياً في الطابور أو قيد الفحص."_s, {}, {},
                                  m_body);
        page->setObjectName(u"patientsListEmpty"_s);
    } else {
        page = m_listView;
    }
    // Message pages are built afresh on each render, so the previous one is discarded here.
    // deleteLater is needed because its retry button may be the sender: the click starts a reload,
    // which runs up to this point before the button's signal has returned, and a direct delete
    // would destroy the button in the middle of its own click.
    if (m_messagePage && m_messagePage != page) {
        m_messagePage->hide();
        m_body->removeWidget(m_messagePage);
        m_messagePage->deleteLater();
        m_messagePage = nullptr;
    }
    // The loading page and the list view stay in the stack for good; just the message page is
    // added and remembered for removal.
    if (page != m_loadingPage && page != m_listView) {
        m_body->addWidget(page);
        m_messagePage = page;
    }
    m_body->setCurrentWidget(page);
}

// Chooses what the panel shows, in the order loading, error, file, placeholder. m_detail may still
// hold the previous patient while a new one loads, so testing it before the loading flag would
// show the wrong file.
void DesktopPatientsScreen::_renderDetailSide() {
    if (m_detailLoading) {
        m_detailPanel->showLoading();
    } else if (m_detailError) {
        m_detailPanel->showError(*m_detailError);
    } else if (m_detail) {
        DesktopPatientDetailPanel::Content content;
        content.detail = *m_detail;
        content.isPendingRegistration = m_selectedOutboxId.has_value();
        content.registrationLastError = m_pendingLastError;
        content.fromCache = m_detailFromCache;
        // A secretary sees the file without the cards for writing documents.
        content.showQuickActions = !m_isSecretary;
        // The local history belongs to server patients only.
        if (!m_selectedOutboxId && m_selectedPatientId)
            content.history = m_historyRecords;
        m_detailPanel->showContent(content);
    } else {
        m_detailPanel->showPlaceholder();
    }
    // Runs in each of the cases above, so the row is highlighted as soon as it is clicked and not
    // when its file arrives.
    m_model->setSelection(m_selectedOutboxId, m_selectedPatientId);
    emit detailShown();
}

void DesktopPatientsScreen::selectScope(const QString &scope) {
    if (scope == m_scope) {
        _renderListSide(); // a checkable pill unchecks itself on a click; put it back
        return;
    }
    m_scope = scope;
    _reloadList();
}

// Rows outside the list are ignored. A pending row is opened by its outbox id, other rows by their
// patient id.
void DesktopPatientsScreen::openRow(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return;
    const DoctorPatientSummary &summary = m_model->rowAt(row);
    if (summary.pendingOutboxId)
        spawn(this, _loadPendingDetail(*summary.pendingOutboxId),
              "DesktopPatientsScreen: pending registration load");
    else
        spawn(this, _loadDetail(summary.id), "DesktopPatientsScreen: detail load");
}

void DesktopPatientsScreen::_onSearch() {
    // Starting a running timer restarts it, so quick typing leads to one reload after the last key
    // instead of one for each letter.
    m_searchTimer.start();
}

void DesktopPatientsScreen::_applyList(DesktopPatientsList list) {
    // A failed load empties the list but leaves the selection alone, so an open file stays on
    // screen. The check for a missing patient runs only after a successful load, when absence from
    // the rows means something.
    if (list.error) {
        m_model->setRows({});
        m_listLoading = false;
        m_listFromCache = false;
        m_listError = std::move(list.error);
        _renderListSide();
        emit listShown();
        return;
    }
    // The rows go in before the render, because the render reads the count from the model to
    // choose its page.
    m_model->setRows(std::move(list.rows));
    m_listLoading = false;
    m_listError.reset();
    m_listFromCache = list.fromCache;
    _renderListSide();
    _clearSelectionIfMissingFromList();
    emit listShown();
}

QCoro::Task<void> DesktopPatientsScreen::_loadList() {
    QPointer<DesktopPatientsScreen> guard(this);
    // Only the newest load may change the list: an older answer (an earlier search text, the other
    // scope) that arrives late is dropped instead of replacing what the search field asks for.
    const quint64 generation = ++m_listGeneration;
    m_listLoading = true;
    m_listError.reset();
    _renderListSide();
    // Copies are taken before the wait, since the scope and the search text can change while the
    // request is running.
    const QString scope = m_scope;
    const QString searchText = m_search->text();
    // The guard is tested first, so m_listGeneration is read only while the screen exists. If load
    // 4 is running when load 5 starts, the test of load 4 turns false at once.
    const DesktopPatientsLoader::StillWanted current = [guard, this, generation] {
        return guard && generation == m_listGeneration;
    };
    // The generations are not compared again after the wait; an empty result means there is
    // nothing to apply. The loading flag is then left as it is, because the newer load set it too
    // and clears it with its own answer.
    auto list = co_await m_loader->loadList(scope, searchText, current);
    if (!guard || !list)
        co_return;
    _applyList(std::move(*list));
}

// Closes the file when its patient is no longer among the rows, which also happens when a search
// filters the patient out. With patient 12 open and a result holding only 3 and 8, the panel goes
// back to the placeholder. With nothing selected, nothing changes.
void DesktopPatientsScreen::_clearSelectionIfMissingFromList() {
    const auto &rows = m_model->rows();
    bool missing = false;
    if (m_selectedOutboxId) {
        missing = std::none_of(rows.begin(), rows.end(),
                               [&](const auto &row) { return row.pendingOutboxId == m_selectedOutboxId; });
    } else if (m_selectedPatientId) {
        missing = std::none_of(rows.begin(), rows.end(), [&](const auto &row) {
            // A pending row does not count as a match even if its id equals the selected one,
            // because pending rows are identified by their outbox id.
            return !row.pendingOutboxId && row.id == *m_selectedPatientId;
        });
    }
    if (!missing)
        return;
    m_selectedOutboxId.reset();
    m_selectedPatientId.reset();
    m_detail.reset();
    m_detailError.reset();
    m_detailFromCache = false;
    // Has to be reset here: clearing the ids makes the StillWanted test of a running detail load
    // false, so its answer would not come to end the loading state.
    m_detailLoading = false;
    m_pendingLastError.reset();
    m_historyRecords.clear();
    _renderDetailSide();
}

// Replaces the whole detail state in one go, with absent parts becoming empty, so no error, note
// or history of the previous patient remains beside the new file.
void DesktopPatientsScreen::_applyFile(DesktopPatientFile file) {
    m_detailLoading = false;
    m_detail = std::move(file.detail);
    m_detailFromCache = file.fromCache;
    m_detailError = std::move(file.error);
    m_pendingLastError = std::move(file.registrationLastError);
    m_historyRecords = std::move(file.history);
    _renderDetailSide();
}

// Call this after the selected id is set, because the render inside passes the selection on to the
// list. m_detail is left in place and hidden by the loading flag until _applyFile replaces it.
void DesktopPatientsScreen::_beginDetail() {
    m_pendingLastError.reset();
    m_detailLoading = true;
    m_detailError.reset();
    _renderDetailSide();
}

QCoro::Task<void> DesktopPatientsScreen::_loadDetail(std::int64_t patientId) {
    QPointer<DesktopPatientsScreen> guard(this);
    // Setting one id and clearing the other keeps the selection unambiguous, and it also turns
    // away a load still running for another row. If patient 7 is clicked and then 9, the test for
    // 7 compares with 9 and fails.
    m_selectedPatientId = patientId;
    m_selectedOutboxId.reset();
    _beginDetail();
    // A slow answer for a patient the user has already left is dropped.
    const DesktopPatientsLoader::StillWanted stillSelected = [guard, this, patientId] {
        return guard && !m_selectedOutboxId && m_selectedPatientId == patientId;
    };
    auto file = co_await m_loader->loadDetail(patientId, stillSelected);
    if (!guard || !file)
        co_return;
    _applyFile(std::move(*file));
}

// The id is taken by value because the coroutine outlives the call, and because _reloadSelection
// passes the content of the same member that is assigned below.
QCoro::Task<void> DesktopPatientsScreen::_loadPendingDetail(QString outboxId) {
    QPointer<DesktopPatientsScreen> guard(this);
    m_selectedOutboxId = outboxId;
    m_selectedPatientId.reset();
    _beginDetail();
    const DesktopPatientsLoader::StillWanted stillSelected = [guard, this, outboxId] {
        return guard && m_selectedOutboxId == outboxId;
    };
    auto file = co_await m_loader->loadPendingDetail(outboxId, stillSelected);
    if (!guard || !file)
        co_return;
    _applyFile(std::move(*file));
}

// Loads the current selection again, whichever kind it is, and does nothing when no row is
// selected.
void DesktopPatientsScreen::_reloadSelection() {
    if (m_selectedOutboxId)
        spawn(this, _loadPendingDetail(*m_selectedOutboxId),
              "DesktopPatientsScreen: pending registration load");
    else if (m_selectedPatientId)
        spawn(this, _loadDetail(*m_selectedPatientId), "DesktopPatientsScreen: detail load");
}

void DesktopPatientsScreen::_reloadList() {
    spawn(this, _loadList(), "DesktopPatientsScreen: list load");
}

void DesktopPatientsScreen::_onSyncStatusChanged() {
    // The counter is compared, not just the signal received, because the status service reports
    // other changes through the same signal. It is stored before the reload, so the same value
    // does not start a second one.
    if (m_status.patientsListRefreshNonce() != m_lastPatientsNonce) {
        m_lastPatientsNonce = m_status.patientsListRefreshNonce();
        _reloadList();
    }
    // Only a return of the connection is news for a saved copy: every other notification (a sync
    // pass toggles syncing twice, the counts change) would reload the list and the file again and
    // again while the server stays unreachable.
    const bool cameOnline = m_status.online() && !m_wasOnline;
    // Updated on each notification, so going from offline to online counts once: the next signal
    // finds both values true and starts nothing. Without a saved copy on either side there is
    // nothing to replace, and the refresh is skipped.
    m_wasOnline = m_status.online();
    if (cameOnline && (m_listFromCache || m_detailFromCache))
        spawn(this, _refreshPatientsAfterOnline(), "DesktopPatientsScreen: refresh after coming online");
}

// The list comes first because applying it can clear the selection. The file is then reloaded only
// if its patient is still selected.
QCoro::Task<void> DesktopPatientsScreen::_refreshPatientsAfterOnline() {
    QPointer<DesktopPatientsScreen> guard(this);
    co_await _loadList();
    if (!guard)
        co_return;
    _reloadSelection();
}

} // namespace velmora

namespace velmora {

// Finds today's queue entry for the open patient, preferring the list row and falling back to the
// loaded file. The fallback also covers a patient whose row has no entry, and pending
// registrations, which skip the search through the rows.
std::optional<std::int64_t> DesktopPatientsScreen::_todayQueueEntryId() const {
    if (m_selectedPatientId && !m_selectedOutboxId) {
        for (const DoctorPatientSummary &row : m_model->rows()) {
            if (!row.pendingOutboxId && row.id == *m_selectedPatientId && row.queueIdToday)
                return row.queueIdToday;
        }
    }
    return m_detail ? m_detail->todayQueueId : std::nullopt;
}

QCoro::Task<void> DesktopPatientsScreen::_openWithTemplatePicker(PatientDocKind kind) {
    QPointer<DesktopPatientsScreen> guard(this);
    if (!m_detail)
        co_return;
    // The patient and the queue entry are fixed before the picker opens. The list and the
    // selection can change while it is open, and the document must still belong to the patient it
    // was started for.
    const DoctorPatientProfile patient = m_detail->profile;
    const std::optional<std::int64_t> queueEntryId = _todayQueueEntryId();
    const QList<PrintTemplateModel> templates = m_documentSetup.templates;
    const PrintTemplateModel preselected = m_loader->preselectedTemplate(kind, templates);
    const std::optional<PrintTemplateModel> chosen = co_await _TemplatePickerDialog::pick(
        this, templates, preselected.id, m_documentSetup.profile, patient.name, kind);
    // A picker closed without a choice ends here, with no dialog and no refresh.
    if (!guard || !chosen)
        co_return;
    // The dialog gets a copy of its own, taken through the JSON form.
    const PrintTemplateModel copy = PrintTemplateModel::fromJson(chosen->toJson());
    co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // the picker is gone first
    if (!guard)
        co_return;
    co_await openPatientDocumentDialog(this, kind, patient, copy, queueEntryId, m_user);
    if (!guard)
        co_return;
    co_await _afterDocumentDialog();
}

// Opens a saved record without the template picker, using the preselected template for its kind,
// and without a queue entry, so it is not tied to today's visit. A record whose kind cannot be
// determined is ignored. It is taken by value because it is needed after the signal that delivered
// it has returned.
QCoro::Task<void> DesktopPatientsScreen::_reopenRecord(PatientMedicalRecordEntry record) {
    QPointer<DesktopPatientsScreen> guard(this);
    const std::optional<PatientDocKind> kind = patientDocKindOfRecord(record);
    if (!m_detail || !kind)
        co_return;
    const PrintTemplateModel tmpl = m_loader->preselectedTemplate(*kind, m_documentSetup.templates);
    co_await openPatientDocumentDialog(this, *kind, m_detail->profile, tmpl, std::nullopt, m_user, record);
    if (!guard)
        co_return;
    co_await _afterDocumentDialog();
}

// Runs after either dialog whatever its outcome, since the result is not examined. The list is
// reloaded first, and that can clear the selection, so the conditions for the history are tested
// only afterwards.
QCoro::Task<void> DesktopPatientsScreen::_afterDocumentDialog() {
    QPointer<DesktopPatientsScreen> guard(this);
    co_await _loadList();
    if (!guard)
        co_return;
    // What the dialog saved shows at once under the patient's history.
    if (m_selectedPatientId && !m_selectedOutboxId && m_detail) {
        const std::int64_t patientId = *m_selectedPatientId;
        auto records = co_await m_loader->historyForPatient(patientId);
        if (!guard)
            co_return;
        // Tested again because the user may have opened another patient during the wait. A detail
        // load in progress brings its own history, so these records are dropped in that case.
        if (m_selectedPatientId == patientId && !m_selectedOutboxId && !m_detailLoading) {
            m_historyRecords = std::move(records);
            _renderDetailSide();
        }
    }
    // Sent even when there was no history to refresh, so a listener can rely on it as the end of
    // the document flow as long as the screen exists.
    emit documentDialogClosed();
}

} // namespace velmora
