#include "desktop_patients_screen.h"

#include "core/network/server_call_failure.h"
#include "core/network/server_error_messages.h"
#include "core/storage/storage_service.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/progress_indicators.h"
#include "desktop_avatar_cache.h"
#include "desktop_patient_detail_panel.h"
#include "desktop_patient_row_delegate.h"
#include "desktop_patients_list_model.h"
#include "desktop_patients_widgets.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
using namespace velmora::patients_ui;

namespace {

const QColor kMuted(0x6B, 0x72, 0x80);
const QColor kSky(0x02, 0x84, 0xC7);

DesktopOfflineSnapshotStore *snapshotStoreIfAvailable() {
    return sl().isRegistered<DesktopOfflineSnapshotStore>() ? &sl().get<DesktopOfflineSnapshotStore>()
                                                            : nullptr;
}

DesktopOutboxStore *outboxIfAvailable() {
    return sl().isRegistered<DesktopOutboxStore>() ? &sl().get<DesktopOutboxStore>() : nullptr;
}

std::optional<QString> nonBlankText(const Json &object, const char *key) {
    auto text = jsonOptText(object, key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

QString listLoadError(const QString &detail) {
    return u"تعذر تحميل قائمة المرضى.\n"_s + detail;
}
QString detailLoadError(const QString &detail) {
    return u"تعذر تحميل ملف المريض.\n"_s + detail;
}

} // namespace

DesktopPatientsScreen::DesktopPatientsScreen(UserModel user, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_isSecretary(m_user.isSecretary()),
      m_repository(sl().get<DoctorPatientsRepository>()), m_status(sl().get<DesktopSyncStatusService>()),
      m_outbox(outboxIfAvailable()), m_history(PatientMedicalHistoryStore::ensureRegistered()),
      m_cache(sl().get<StorageService>(), snapshotStoreIfAvailable(), m_user.id, m_isSecretary) {
    setObjectName(u"desktopPatientsScreen"_s);
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(kSearchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { _loadList(); });

    _buildUi();

    m_lastPatientsNonce = m_status.patientsListRefreshNonce();
    connect(&m_status, &DesktopSyncStatusService::changed, this,
            &DesktopPatientsScreen::_onSyncStatusChanged);
    _renderDetailSide();
    _loadList();
}

// Leaving the page: the connections to the status service end with this object.
DesktopPatientsScreen::~DesktopPatientsScreen() {
    m_searchTimer.stop();
}

const QList<DoctorPatientSummary> &DesktopPatientsScreen::rows() const {
    return m_model->rows();
}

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
    m_refresh->setIcon(desktopIcon(DesktopIcon::sync, QColor(0x1D, 0x4E, 0xD8), 20));
    m_refresh->setObjectName(u"patientsRefresh"_s);
    m_refresh->setToolTip(u"تحديث"_s);
    m_refresh->setProperty("variant", u"tonal"_s);
    m_refresh->setStyleSheet(u"padding: 0;"_s);
    m_refresh->setFixedSize(36, 36);
    m_refresh->setCursor(Qt::PointingHandCursor);
    connect(m_refresh, &QPushButton::clicked, this, [this] { _loadList(); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    list->addLayout(header);

    m_search = new QLineEdit(m_listSide);
    m_search->setObjectName(u"patientsSearch"_s);
    m_search->setPlaceholderText(u"بحث بالاسم أو الهاتف…"_s);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] { _onSearch(); });
    list->addWidget(m_search);

    auto *pills = new QHBoxLayout;
    pills->setSpacing(8);
    m_activePill = new QPushButton(u"الحاليون"_s, m_listSide);
    m_activePill->setObjectName(u"patientsScopeActive"_s);
    m_archivePill = new QPushButton(u"الأرشيف"_s, m_listSide);
    m_archivePill->setObjectName(u"patientsScopeArchive"_s);
    for (QPushButton *pill : {m_activePill, m_archivePill}) {
        pill->setCheckable(true);
        pill->setCursor(Qt::PointingHandCursor);
        pill->setStyleSheet(
            u"QPushButton { border: 1px solid #D1D5DB; border-radius: 14px; padding: 4px 14px;"
            " background: white; color: #374151; }"
            "QPushButton:checked { background: #2563EB; border-color: #2563EB; color: white; }"_s);
        pills->addWidget(pill);
    }
    pills->addStretch(1);
    connect(m_activePill, &QPushButton::clicked, this, [this] { selectScope(kScopeActive); });
    connect(m_archivePill, &QPushButton::clicked, this, [this] { selectScope(kScopeArchive); });
    list->addLayout(pills);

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
    m_listView->setMouseTracking(true);
    m_listView->setFrameShape(QFrame::NoFrame);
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
    divider->setStyleSheet(u"color: #E5E7EB;"_s);
    root->addWidget(divider);

    // Detail side.
    m_detailPanel = new DesktopPatientDetailPanel(m_avatars, this);
    connect(m_detailPanel, &DesktopPatientDetailPanel::retryRequested, this, [this] { _reloadSelection(); });
    root->addWidget(m_detailPanel, 1);

    _renderListSide();
}

void DesktopPatientsScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_listSide->setFixedWidth(event->size().width() >= 1100 ? 360 : 300);
}

void DesktopPatientsScreen::_renderListSide() {
    m_refresh->setEnabled(!m_listLoading);
    m_activePill->setChecked(m_scope == kScopeActive);
    m_archivePill->setChecked(m_scope == kScopeArchive);
    m_cacheNotice->setVisible(m_listFromCache && !m_listLoading);
    const auto count = m_model->rows().size();
    m_count->setVisible(!m_listLoading && count > 0);
    m_count->setText(QString::number(count) + u" مريض"_s);

    QWidget *page = nullptr;
    if (m_listLoading) {
        page = m_loadingPage;
    } else if (m_listError) {
        page = messageBlock(
            u"تعذر التحميل"_s, *m_listError, u"إعادة المحاولة"_s, [this] { _loadList(); }, m_body);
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
    if (m_messagePage && m_messagePage != page) {
        m_messagePage->hide();
        m_body->removeWidget(m_messagePage);
        m_messagePage->deleteLater();
        m_messagePage = nullptr;
    }
    if (page != m_loadingPage && page != m_listView) {
        m_body->addWidget(page);
        m_messagePage = page;
    }
    m_body->setCurrentWidget(page);
}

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
        content.showQuickActions = !m_isSecretary;
        // The local history belongs to server patients only.
        if (!m_selectedOutboxId && m_selectedPatientId)
            content.history = m_history.loadForPatient(*m_selectedPatientId);
        m_detailPanel->showContent(content);
    } else {
        m_detailPanel->showPlaceholder();
    }
    m_model->setSelection(m_selectedOutboxId, m_selectedPatientId);
    emit detailShown();
}

void DesktopPatientsScreen::selectScope(const QString &scope) {
    if (scope == m_scope) {
        _renderListSide(); // a checkable pill unchecks itself on a click; put it back
        return;
    }
    m_scope = scope;
    _loadList();
}

void DesktopPatientsScreen::openRow(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return;
    const DoctorPatientSummary &summary = m_model->rowAt(row);
    if (summary.pendingOutboxId)
        _loadPendingDetail(*summary.pendingOutboxId);
    else
        _loadDetail(summary.id);
}

void DesktopPatientsScreen::_onSearch() {
    m_searchTimer.start();
}

void DesktopPatientsScreen::_applyList(QList<DoctorPatientSummary> rows, bool fromCache) {
    m_model->setRows(std::move(rows));
    m_listLoading = false;
    m_listError.reset();
    m_listFromCache = fromCache;
    _renderListSide();
    _clearSelectionIfMissingFromList();
    emit listShown();
}

void DesktopPatientsScreen::_applyListError(const QString &error) {
    m_model->setRows({});
    m_listLoading = false;
    m_listFromCache = false;
    m_listError = error;
    _renderListSide();
    emit listShown();
}

QCoro::Task<void> DesktopPatientsScreen::_loadList() {
    QPointer<DesktopPatientsScreen> guard(this);
    // Only the newest load may change the list: an older answer (an earlier search text, the other
    // scope) that arrives late is dropped instead of replacing what the search field asks for.
    const quint64 generation = ++m_listGeneration;
    const auto current = [&] { return guard && generation == m_listGeneration; };
    try {
        m_listLoading = true;
        m_listError.reset();
        _renderListSide();
        const QString searchText = m_search->text();
        const QString scope = m_scope;

        if (!m_status.online()) {
            auto cached = co_await m_cache.readPatientsCacheForCurrentQuery(scope, searchText);
            if (!current())
                co_return;
            co_await _showCachedListOrError(
                std::move(cached), searchText,
                u"لا يوجد اتصال بالإنترنت، ولم تُحمَّل قائمة المرضى مسبقاً على هذا الجهاز.\nاتصل مرة واحدة على الأقل (زر تحديث) ليُحفظ نسخة للاطلاع دون إنترنت."_s,
                generation);
            co_return;
        }

        std::optional<QList<DoctorPatientSummary>> fetched;
        std::optional<ServerCallFailure> callFailure;
        QString otherError;
        try {
            fetched = co_await m_repository.listPatients(searchText, scope, m_isSecretary);
        } catch (const ServerCallFailure &f) {
            callFailure = f;
        } catch (const std::exception &e) {
            otherError = exceptionText(e);
        }
        if (!current())
            co_return;

        if (fetched) {
            // Saved under the text and scope it was fetched for, so the cache never pairs a list with
            // a search it does not answer.
            co_await m_cache.savePatientsCacheAfterSuccess(scope, searchText, *fetched);
            if (!current())
                co_return;
            auto merged = co_await _mergeLocalPendingCreates(std::move(*fetched), searchText);
            if (!current())
                co_return;
            _applyList(std::move(merged), false);
            co_return;
        }
        if (callFailure) {
            if (desktopPatientsAllowOfflineCacheTry(callFailure->statusCode(), *callFailure)) {
                auto cached = co_await m_cache.readPatientsCacheForCurrentQuery(scope, searchText);
                if (!current())
                    co_return;
                co_await _showCachedListOrError(std::move(cached), searchText,
                                                listLoadError(serverErrorUserMessage(*callFailure)),
                                                generation);
                co_return;
            }
            _applyListError(listLoadError(serverErrorUserMessage(*callFailure)));
            co_return;
        }
        _applyListError(listLoadError(otherError));
    } catch (const std::exception &e) {
        qDebug() << "DesktopPatientsScreen: list load failed:" << exceptionText(e);
    } catch (...) {
        qDebug() << "DesktopPatientsScreen: list load failed";
    }
}

QCoro::Task<void>
DesktopPatientsScreen::_showCachedListOrError(std::optional<QList<DoctorPatientSummary>> cached,
                                              QString searchText, std::optional<QString> errorWhenEmpty,
                                              quint64 generation) {
    QPointer<DesktopPatientsScreen> guard(this);
    const bool hadCache = cached.has_value();
    auto merged =
        co_await _mergeLocalPendingCreates(cached.value_or(QList<DoctorPatientSummary>()), searchText);
    if (!guard || generation != m_listGeneration)
        co_return;
    if (hadCache || !merged.isEmpty())
        _applyList(std::move(merged), true);
    else
        _applyListError(errorWhenEmpty.value_or(QString()));
}

QCoro::Task<QList<DoctorPatientSummary>>
DesktopPatientsScreen::_mergeLocalPendingCreates(QList<DoctorPatientSummary> list, QString searchText) {
    if (!m_outbox)
        co_return list;
    std::vector<Json> outboxRows;
    bool readFailed = false;
    try {
        // Built before the co_await: GCC 12 cannot keep a braced list's array in a coroutine frame.
        QStringList statuses;
        statuses << DesktopOutboxStatus::pending << DesktopOutboxStatus::failed;
        outboxRows =
            co_await m_outbox->listRowsByTypeAndStatuses(DesktopOutboxTypes::createPatient, statuses);
    } catch (const std::exception &e) {
        qDebug() << "DesktopPatientsScreen: pending registrations unavailable:" << exceptionText(e);
        readFailed = true;
    }
    if (readFailed)
        co_return list;
    try {
        QList<DoctorPatientSummary> pending;
        const QString q = searchText.trimmed();
        for (const Json &row : outboxRows) {
            auto summary = _summaryFromOutboxRow(row);
            if (!summary)
                continue;
            if (!q.isEmpty() && !DoctorPatientsCache::matchesSearch(summary->name, summary->phone, q))
                continue;
            pending.append(std::move(*summary));
        }
        if (pending.isEmpty())
            co_return list;
        // The server already knows a patient whose phone it lists.
        QSet<QString> phones;
        phones.reserve(list.size());
        for (const auto &row : list) {
            const QString phone = row.phone.trimmed();
            if (!phone.isEmpty())
                phones.insert(phone);
        }
        pending.removeIf([&phones](const DoctorPatientSummary &row) { return phones.contains(row.phone); });
        pending.append(std::move(list));
        co_return pending;
    } catch (const std::exception &e) {
        qDebug() << "DesktopPatientsScreen: merging pending registrations failed:" << exceptionText(e);
    }
    co_return list;
}

std::optional<DoctorPatientSummary> DesktopPatientsScreen::_summaryFromOutboxRow(const Json &row) {
    const auto id = jsonOptText(row, "id");
    if (!id || id->isEmpty())
        return std::nullopt;
    const Json &payload = jsonAt(row, "payload");
    const Json &body = jsonAt(payload, "body");
    if (!payload.is_object() || !body.is_object())
        return std::nullopt;
    const auto name = nonBlankText(body, "name");
    const auto phone = nonBlankText(body, "phone");
    if (!name || !phone)
        return std::nullopt;
    DoctorPatientSummary s;
    s.id = desktopSyntheticPatientUserIdFromOutboxId(*id);
    s.name = *name;
    s.phone = *phone;
    s.email = jsonOptText(body, "email");
    s.lastInteractionAt = jsonOptText(row, "created_at");
    s.inActiveWorkflow = false;
    s.pendingOutboxId = *id;
    s.pendingSyncFailed = jsonText(row, "status") == DesktopOutboxStatus::failed;
    s.pendingSyncLastError = jsonOptText(row, "last_error");
    return s;
}

DoctorPatientDetail DesktopPatientsScreen::_detailFromCreatePatientOutbox(const Json &row) {
    const QString id = jsonText(row, "id");
    const Json &body = jsonAt(jsonAt(row, "payload"), "body");
    DoctorPatientDetail d;
    d.profile.id = id.isEmpty() ? -1 : desktopSyntheticPatientUserIdFromOutboxId(id);
    d.profile.name = jsonText(body, "name");
    d.profile.phone = jsonText(body, "phone");
    d.profile.email = jsonOptText(body, "email");
    d.profile.isActive = true;
    DoctorPatientMedical m;
    m.dateOfBirth = jsonOptText(body, "date_of_birth");
    m.gender = jsonOptText(body, "gender");
    m.bloodType = jsonOptText(body, "blood_type");
    m.allergies = jsonOptText(body, "allergies");
    m.chronicDiseases = jsonOptText(body, "chronic_diseases");
    m.emergencyContact = jsonOptText(body, "emergency_contact");
    m.emergencyPhone = jsonOptText(body, "emergency_phone");
    d.profile.patient = m;
    return d;
}

void DesktopPatientsScreen::_clearSelectionIfMissingFromList() {
    const auto &rows = m_model->rows();
    bool missing = false;
    if (m_selectedOutboxId) {
        missing = std::none_of(rows.begin(), rows.end(),
                               [&](const auto &row) { return row.pendingOutboxId == m_selectedOutboxId; });
    } else if (m_selectedPatientId) {
        missing = std::none_of(rows.begin(), rows.end(), [&](const auto &row) {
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
    m_detailLoading = false;
    m_pendingLastError.reset();
    _renderDetailSide();
}

QCoro::Task<void> DesktopPatientsScreen::_loadDetail(std::int64_t patientId) {
    QPointer<DesktopPatientsScreen> guard(this);
    // A slow answer for a patient the user has already left is dropped.
    const auto stillSelected = [&] {
        return guard && !m_selectedOutboxId && m_selectedPatientId == patientId;
    };
    try {
        m_selectedPatientId = patientId;
        m_selectedOutboxId.reset();
        m_pendingLastError.reset();
        m_detailLoading = true;
        m_detailError.reset();
        _renderDetailSide();

        if (!m_status.online()) {
            auto cached = co_await m_cache.readPatientDetailCache(patientId);
            if (!stillSelected())
                co_return;
            m_detailLoading = false;
            if (!cached) {
                m_detail.reset();
                m_detailFromCache = false;
                m_detailError =
                    u"لا يوجد اتصال، ولم يُحمَّل ملف هذا المريض مسبقاً على هذا الجهاز.\nافتح الملف مرة وأنت متصل ليُحفظ للاطلاع أوفلاين."_s;
            } else {
                m_detail = std::move(cached);
                m_detailFromCache = true;
            }
            _renderDetailSide();
            co_return;
        }

        std::optional<DoctorPatientDetail> fetched;
        std::optional<ServerCallFailure> callFailure;
        QString otherError;
        try {
            fetched = co_await m_repository.getPatient(patientId, m_isSecretary);
        } catch (const ServerCallFailure &f) {
            callFailure = f;
        } catch (const std::exception &e) {
            otherError = exceptionText(e);
        }
        if (!stillSelected())
            co_return;

        if (fetched) {
            co_await m_cache.savePatientDetailCache(patientId, *fetched);
            if (!stillSelected())
                co_return;
            m_detail = std::move(fetched);
            m_detailFromCache = false;
            m_detailLoading = false;
            _renderDetailSide();
            co_return;
        }
        QString error;
        if (callFailure) {
            if (desktopPatientsAllowOfflineCacheTry(callFailure->statusCode(), *callFailure)) {
                auto cached = co_await m_cache.readPatientDetailCache(patientId);
                if (!stillSelected())
                    co_return;
                if (cached) {
                    m_detail = std::move(cached);
                    m_detailFromCache = true;
                    m_detailLoading = false;
                    _renderDetailSide();
                    co_return;
                }
            }
            error = detailLoadError(serverErrorUserMessage(*callFailure));
        } else {
            error = detailLoadError(otherError);
        }
        m_detail.reset();
        m_detailFromCache = false;
        m_detailLoading = false;
        m_detailError = error;
        _renderDetailSide();
    } catch (const std::exception &e) {
        qDebug() << "DesktopPatientsScreen: detail load failed:" << exceptionText(e);
    } catch (...) {
        qDebug() << "DesktopPatientsScreen: detail load failed";
    }
}

QCoro::Task<void> DesktopPatientsScreen::_loadPendingDetail(QString outboxId) {
    QPointer<DesktopPatientsScreen> guard(this);
    const auto stillSelected = [&] { return guard && m_selectedOutboxId == outboxId; };
    try {
        m_selectedOutboxId = outboxId;
        m_selectedPatientId.reset();
        m_pendingLastError.reset();
        m_detailLoading = true;
        m_detailError.reset();
        _renderDetailSide();

        std::optional<Json> row;
        QString readError;
        try {
            if (m_outbox)
                row = co_await m_outbox->getRowById(outboxId);
        } catch (const std::exception &e) {
            readError = exceptionText(e);
        }
        if (!stillSelected())
            co_return;
        m_detailLoading = false;
        m_detailFromCache = false;
        if (!readError.isEmpty()) {
            m_detail.reset();
            m_detailError = detailLoadError(readError);
        } else if (!row) {
            m_detail.reset();
            m_detailError = u"لم يُعثر على الطلب المحلي أو اكتملت مزامنته — حدّث القائمة."_s;
        } else {
            m_detail = _detailFromCreatePatientOutbox(*row);
            const auto lastError = jsonOptText(*row, "last_error");
            if (jsonText(*row, "status") == DesktopOutboxStatus::failed && lastError && !lastError->isEmpty())
                m_pendingLastError = lastError;
        }
        _renderDetailSide();
    } catch (const std::exception &e) {
        qDebug() << "DesktopPatientsScreen: pending registration load failed:" << exceptionText(e);
    } catch (...) {
        qDebug() << "DesktopPatientsScreen: pending registration load failed";
    }
}

void DesktopPatientsScreen::_reloadSelection() {
    if (m_selectedOutboxId)
        _loadPendingDetail(*m_selectedOutboxId);
    else if (m_selectedPatientId)
        _loadDetail(*m_selectedPatientId);
}

void DesktopPatientsScreen::_onSyncStatusChanged() {
    if (m_status.patientsListRefreshNonce() != m_lastPatientsNonce) {
        m_lastPatientsNonce = m_status.patientsListRefreshNonce();
        _loadList();
    }
    if (m_status.online() && (m_listFromCache || m_detailFromCache))
        _refreshPatientsAfterOnline();
}

QCoro::Task<void> DesktopPatientsScreen::_refreshPatientsAfterOnline() {
    QPointer<DesktopPatientsScreen> guard(this);
    try {
        co_await _loadList();
        if (!guard)
            co_return;
        _reloadSelection();
    } catch (...) {
        qDebug() << "DesktopPatientsScreen: refresh after coming online failed";
    }
}

} // namespace velmora
