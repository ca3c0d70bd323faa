/*
 * Shows the state of the sync service as a coloured banner and offers up to three buttons.
 * redraw() reads everything afresh from the service, once at construction and again on each
 * changed signal, so the labels hold no state of their own. The sync button only asks the worker
 * for a pass. The other two run coroutines that ask for confirmation, call the outbox store and
 * report the row count in a message bar; they leave the labels alone, which follow the service's
 * next signal.
 */
#include "desktop_sync_status_banner.h"

#include "core/network/server_call_failure.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_worker.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The colour serves both the text and the border; the background fills the frame.
struct StateLook {
    QString mark;
    QString colour;
    QString background;
};

// syncIssue leaves the switch and takes the final return, so there is a result on every path, even
// for a value outside the enum. Having no default label lets a compiler warn when a new state is
// added without a look.
StateLook lookOf(DesktopSyncDisplayState state) {
    switch (state) {
    case DesktopSyncDisplayState::synced:
        return {u"🟢"_s, u"#16A34A"_s, u"#F0FDF4"_s};
    case DesktopSyncDisplayState::syncing:
        return {u"🟡"_s, u"#D97706"_s, u"#FFFBEB"_s};
    case DesktopSyncDisplayState::offline:
        return {u"🔴"_s, u"#DC2626"_s, u"#FEF2F2"_s};
    case DesktopSyncDisplayState::syncIssue:
        break;
    }
    return {u"🟠"_s, u"#EA580C"_s, u"#FFF7ED"_s};
}

} // namespace

// The service is kept by reference and has to outlive the banner. The closing redraw() is needed
// because the signal reports later changes only, and the labels are still empty at that point.
DesktopSyncStatusBanner::DesktopSyncStatusBanner(DesktopSyncStatusService &service, QWidget *parent)
    : QFrame(parent), m_service(service) {
    setObjectName(u"DesktopSyncStatusBanner"_s);
    setLayoutDirection(Qt::RightToLeft);

    m_mark = new QLabel(this);
    m_title = new QLabel(this);
    m_body = new QLabel(this);
    m_body->setWordWrap(true);
    // Plain text stops Qt from guessing at rich text, so a "<" in a label is shown as it is.
    for (QLabel *label : {m_mark, m_title, m_body})
        label->setTextFormat(Qt::PlainText);
    m_syncNow = new QPushButton(u"مزامنة الآن"_s, this);
    m_clearFailed = new QPushButton(u"مسح المرفوض من الجهاز"_s, this);
    m_retryFailed = new QPushButton(u"إعادة المحاولة"_s, this);

    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_syncNow);
    auto *failedRow = new QHBoxLayout;
    failedRow->addWidget(m_retryFailed);
    failedRow->addWidget(m_clearFailed);
    buttons->addLayout(failedRow);
    buttons->addStretch();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addLayout(buttons);

    connect(m_syncNow, &QPushButton::clicked, this, &DesktopSyncStatusBanner::onSyncNow);
    connect(m_clearFailed, &QPushButton::clicked, this, [this] {
        // Fire and forget: the task catches everything itself.
        onClearFailed();
    });
    connect(m_retryFailed, &QPushButton::clicked, this, [this] {
        // Fire and forget: the task catches everything itself.
        onRetryFailed();
    });
    connect(&m_service, &DesktopSyncStatusService::changed, this, &DesktopSyncStatusBanner::redraw);
    redraw();
}

QString DesktopSyncStatusBanner::markText() const {
    return m_mark->text();
}
QString DesktopSyncStatusBanner::titleText() const {
    return m_title->text();
}
QString DesktopSyncStatusBanner::bodyText() const {
    return m_body->text();
}

// One reading of the state picks the wording, the colours and the buttons. Counts enter the title
// only from 1 upwards: offline with 3 pending operations puts the 3 in brackets, offline with 0
// drops the brackets and changes the body as well.
void DesktopSyncStatusBanner::redraw() {
    // Kept in the member so that displayState() answers with the state the labels show, not with a
    // newer one from the service.
    m_state = m_service.displayState();
    const int p = m_service.pendingOutgoing();
    const int f = m_service.failedOutgoing();
    QString title;
    QString body;
    switch (m_state) {
    case DesktopSyncDisplayState::synced:
        title = u"متصل ومتزامن"_s;
        body = u"كل شيء على ما يرام."_s;
        break;
    case DesktopSyncDisplayState::syncing:
        title =
            p < 1 ? u"متصل، جارٍ المزامنة"_s : u"متصل، جارٍ المزامنة ("_s + QString::number(p) + u" معلّقة)"_s;
        body = u"عمليات الرفع جارية. اترك الاتصال حتى تكتمل المزامنة."_s;
        break;
    case DesktopSyncDisplayState::offline:
        title = p < 1 ? u"غير متصل"_s : u"غير متصل ("_s + QString::number(p) + u" عملية معلّقة)"_s;
        body = p < 1 ? u"أوف لاين — صفحة العمل تعمل محلياً؛ أعد الاتصال للمزامنة مع السحابة."_s
                     : u"أوف لاين — عند عودة الإنترنت ستُرفع العمليات تلقائياً."_s;
        break;
    case DesktopSyncDisplayState::syncIssue:
        title = f < 1 ? u"متصل — مشكلة في المزامنة"_s
                      : u"متصل — "_s + QString::number(f) + u" عملية لم تُرفع (مرفوضة من الخادم)"_s;
        body =
            u"غالباً: رقم هاتف مكرر، أو طابور قديم حُذف من الخادم، أو بيانات قديمة على الجهاز. راجع رسالة الخطأ عند تمرير الماوس على أيقونة التحذير في قائمة المرضى، أو امسح السجلات المرفوضة من الجهاز إن لم تعد تحتاجها."_s;
        break;
    }
    const StateLook look = lookOf(m_state);
    m_mark->setText(look.mark);
    m_title->setText(title);
    m_body->setText(body);
    // The object name in the selectors limits the frame rule to this banner and the text colour to
    // its labels, so the buttons keep their usual style. %2 is used twice, for the border and for
    // the text.
    setStyleSheet(
        u"QFrame#DesktopSyncStatusBanner { background: %1; border: 1px solid %2; border-radius: 10px; }"
        "QFrame#DesktopSyncStatusBanner QLabel { color: %2; }"_s.arg(look.background, look.colour));
    // Offline hides the button; a running pass leaves it in view but disabled.
    m_syncNow->setVisible(m_service.online());
    m_syncNow->setEnabled(!m_service.syncing());
    // A sync issue can come without refused rows. With f at 0 there is nothing to retry or delete,
    // so both buttons stay hidden.
    const bool failedRows = m_state == DesktopSyncDisplayState::syncIssue && f > 0;
    m_clearFailed->setVisible(failedRows);
    m_retryFailed->setVisible(failedRows);
}

void DesktopSyncStatusBanner::onSyncNow() {
    // The count shown is the one at the moment of the click.
    const int pending = m_service.pendingOutgoing();
    // Covers the registry lookup as well as the request: a standard exception from either is
    // logged here and does not escape into Qt's event handling.
    try {
        sl().get<DesktopSyncWorker>().requestSync();
    } catch (const std::exception &e) {
        qDebug().noquote() << "DesktopSyncStatusBanner: sync request failed:" << e.what();
    }
    MessageBar::showInfo(pending < 1 ? u"لا توجد عمليات في الطابور المحلي للرفع حالياً."_s
                                     : u"جارٍ رفع العمليات المحلية إلى الخادم عبر الـ API…"_s,
                         3000);
}

// Deletes the refused rows after a confirmation. The banner may be destroyed during either wait,
// so the guard is tested after each one before anything else happens.
QCoro::Task<void> DesktopSyncStatusBanner::onClearFailed() {
    QPointer<DesktopSyncStatusBanner> guard(this);
    try {
        const bool yes = co_await Dialogs::confirm(
            this, u"مسح العمليات المرفوضة؟"_s,
            u"سُحذف من هذا الجهاز فقط ما في حالة «مرفوض من الخادم» ولن يُعاد رفعه. العمليات التي لم تُرفع بعد (معلّقة) لا تُمس."_s,
            u"مسح"_s, u"إلغاء"_s);
        if (!guard || !yes)
            co_return;
        const int deleted = co_await sl().get<DesktopOutboxStore>().clearFailedOutboxRows();
        if (!guard)
            co_return;
        // The count comes from the store and not from the banner, because the rows may have
        // changed while the question was open; 0 gets its own message.
        if (deleted < 1)
            MessageBar::showInfo(u"لا توجد سجلات فاشلة للحذف."_s);
        else
            MessageBar::showSuccess(u"تم حذف "_s + QString::number(deleted) + u" سجلاً مرفوضاً من الجهاز."_s);
    } catch (const std::exception &e) {
        if (guard)
            MessageBar::showError(exceptionText(e));
    } catch (...) {
        // Whatever is not a std::exception has no text to show, so it ends in the log.
        qWarning() << "DesktopSyncStatusBanner: clearing the refused operations failed";
    }
}

// Same course as onClearFailed(): confirm, test the guard, call the store, test again, report the
// count.
QCoro::Task<void> DesktopSyncStatusBanner::onRetryFailed() {
    QPointer<DesktopSyncStatusBanner> guard(this);
    try {
        const bool yes = co_await Dialogs::confirm(
            this, u"إعادة محاولة العمليات المرفوضة؟"_s,
            u"ستعود العمليات التي لم تُرفع إلى الطابور المحلي وتُرسل إلى الخادم من جديد. ما يرفضه الخادم مرة أخرى يعود إلى قائمة المرفوض."_s,
            u"إعادة المحاولة"_s, u"إلغاء"_s);
        if (!guard || !yes)
            co_return;
        // Back to pending with fresh attempts; the store refreshes the counts and asks for a pass.
        const int retried = co_await sl().get<DesktopOutboxStore>().retryFailedOutboxRows();
        if (!guard)
            co_return;
        if (retried < 1)
            MessageBar::showInfo(u"لا توجد عمليات مرفوضة لإعادة المحاولة."_s);
        else
            MessageBar::showSuccess(u"أُعيدت "_s + QString::number(retried) + u" عملية إلى طابور الرفع."_s);
    } catch (const std::exception &e) {
        // No error is shown once the banner has gone.
        if (guard)
            MessageBar::showError(exceptionText(e));
    }
}

} // namespace velmora
