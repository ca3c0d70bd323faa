/*
 * Builds a two-panel screen in which edits to the form fields show in a sheet preview, and the
 * result can be saved or printed. Each text change restarts one timer, and its timeout, like every
 * change of the busy flags, goes through _redraw(), which sets both the preview and the button
 * states from the current fields. Saving and printing are coroutines that mark themselves busy in
 * m_saving and m_printing, wait, then test a QPointer before touching the screen again. A printed
 * sheet works on copies of the form, profile and template, so it does not depend on the screen
 * while the job runs.
 */
#include "desktop_prescription_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/async.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "di/service_locator.h"
#include "document_screen_kit.h"
#include "features/doctor_desktop/printing/sheet_file_export.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/sheet_print_flow.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
using namespace DocumentKit;

namespace {
// Shared by save and print, which both show it when the form's complete() is false.
const QString kIncomplete = u"يرجى إدخال اسم المريض والتشخيص أو الدواء"_s;
// Serves as the first part of the suggested PDF name and as the name handed to the delivery.
const QString kJobName = u"وصفة-طبية"_s;
} // namespace

DesktopPrescriptionScreen::DesktopPrescriptionScreen(UserModel user, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)) {
    setObjectName(u"desktopPrescriptionScreen"_s);
    setLayoutDirection(Qt::RightToLeft);
    // Read once: later changes in the settings show when the screen is opened again.
    m_profile = sl().get<DesktopClinicProfileStore>().load(m_user);
    // Has to be loaded before _buildUi(), which passes both the profile and the template to the
    // preview's constructor.
    m_template = sl().get<PrintTemplateStore>().templateFor(DesktopPrintAssignment::prescription);
    // Created before _buildUi() so that the text signals connected there find a timer to start.
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setSingleShot(true);
    m_redrawTimer->setInterval(kRedrawDelayMs);
    // Direct calls of _redraw() after construction, clearing, saving or printing leave the counter
    // alone.
    connect(m_redrawTimer, &QTimer::timeout, this, [this] {
        ++m_redraws;
        _redraw();
    });
    // _redraw() dereferences the editors, buttons and preview, so it must come after _buildUi().
    // This first run also puts the buttons into their state for an empty form.
    _buildUi();
    _redraw();
}

// The timer is a child and would be deleted by the base class destructor, after this class's
// members are gone. Stopping it here drops a pending redraw while they still exist.
DesktopPrescriptionScreen::~DesktopPrescriptionScreen() {
    m_redrawTimer->stop();
}

// Creates the widgets once. Both panels start as children of the screen without a place in a
// layout; _arrange() puts them into m_work, and can do so again without rebuilding them.
void DesktopPrescriptionScreen::_buildUi() {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(16);
    outer->addWidget(banner(DocumentIcon::receipt, u"وصفة طبية"_s,
                            u"إنشاء وطباعة الوصفات الطبية مع معاينة مباشرة"_s, {u"معاينة مباشرة"_s, u"A5"_s},
                            QColor(0x1A, 0x2F, 0x8E), QColor(0x2D, 0x4F, 0xD6), this, true));

    // Form panel.
    m_formPanel = card(this, u"prescriptionFormPanel"_s);
    QVBoxLayout *form = cardLayout(m_formPanel);
    form->addWidget(heading(u"بيانات الوصفة"_s, u"أدخل البيانات — المعاينة تتحدث تلقائياً"_s, m_formPanel));
    m_patient = new QLineEdit(m_formPanel);
    m_patient->setObjectName(u"prescriptionPatient"_s);
    m_patient->setPlaceholderText(u"أدخل الاسم الكامل للمريض"_s);
    form->addWidget(
        field(DocumentIcon::person, u"اسم المريض"_s, FieldMark::required, m_patient, m_formPanel));
    m_visitReason =
        textArea(u"prescriptionVisitReason"_s, u"مثال: ألم في الصدر، صداع متكرر..."_s, 2, m_formPanel);
    form->addWidget(
        field(DocumentIcon::document, u"سبب الزيارة"_s, FieldMark::optional, m_visitReason, m_formPanel));
    m_diagnosis =
        textArea(u"prescriptionDiagnosis"_s, u"اكتب التشخيص المبدئي أو النهائي..."_s, 3, m_formPanel);
    form->addWidget(
        field(DocumentIcon::medicalInfo, u"التشخيص"_s, FieldMark::none, m_diagnosis, m_formPanel));
    m_medications = textArea(u"prescriptionMedications"_s,
                             u"مثال:"_s + u'\n' + u"Paracetamol 500mg — حبة كل 8 ساعات"_s + u'\n' +
                                 u"Ibuprofen 400mg — عند الحاجة"_s,
                             5, m_formPanel);
    // Five lines, growing to ten with the panel.
    const int fiveLines = m_medications->height();
    // The height was read before these two limits are set, because it is the base for both of
    // them.
    m_medications->setMinimumHeight(fiveLines);
    // With a starting height of 100 px and a line spacing of 16 px, the box may grow to 100 + 5 *
    // 16 = 180 px. The stretch of 1 given to its field below is what hands it the spare height.
    m_medications->setMaximumHeight(fiveLines + 5 * m_medications->fontMetrics().lineSpacing());
    form->addWidget(field(DocumentIcon::medicalBag, u"الدواء وتعليمات الاستخدام"_s, FieldMark::none,
                          m_medications, m_formPanel),
                    1);
    form->addSpacing(6);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // The cast is unchecked, so plainButton() has to keep returning an object that really is a
    // QPushButton.
    m_clear = static_cast<QPushButton *>(plainButton(u"مسح"_s, m_formPanel, u"prescriptionClear"_s));
    m_save = actionButton(u"حفظ في النظام"_s, QColor(0x05, 0x96, 0x69), DocumentIcon::cloud, m_formPanel,
                          u"prescriptionSave"_s);
    m_print = actionButton(u"طباعة الوصفة (A5)"_s, QColor(0x1D, 0x4E, 0xD8), DocumentIcon::printer,
                           m_formPanel, u"prescriptionPrint"_s);
    buttons->addWidget(m_clear, 1);
    buttons->addWidget(m_save, 1);
    buttons->addWidget(m_print, 2);
    form->addLayout(buttons);

    // Preview panel.
    m_previewPanel = card(this, u"prescriptionPreviewPanel"_s);
    QVBoxLayout *previewColumn = cardLayout(m_previewPanel);
    auto *head = new QHBoxLayout();
    head->addWidget(heading(u"معاينة الفيلموره"_s, u"الشكل النهائي للوصفة قبل الطباعة"_s, m_previewPanel), 1);
    auto *live = text(u"● مباشرة"_s, 11, true, QColor(0x05, 0x96, 0x69), m_previewPanel);
    live->setWordWrap(false);
    head->addWidget(live, 0, Qt::AlignTop);
    previewColumn->addLayout(head);
    auto *area = new QScrollArea(m_previewPanel);
    area->setObjectName(u"prescriptionPreviewArea"_s);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // Has no parent here because setWidget() below gives the scroll area ownership of it.
    auto *holder = new QWidget();
    holder->setObjectName(u"prescriptionPreviewHolder"_s);
    // The id selector keeps the grey background on the holder itself; a bare rule would also reach
    // the preview inside it.
    holder->setStyleSheet(u"#prescriptionPreviewHolder { background: #E5EAF2; border-radius: 12px; }"_s);
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(20, 20, 20, 20);
    // The name and the dash are placeholders. The constructor's _redraw() replaces the patient
    // name and the body before the screen is first shown.
    m_preview = new VelmoraPrintPreview(m_profile, m_template, u"وصفة طبية"_s, u"اسم المريض"_s, u"—"_s,
                                        QString(), std::nullopt, std::nullopt, std::nullopt, holder);
    holderColumn->addWidget(m_preview, 0, Qt::AlignHCenter | Qt::AlignTop);
    area->setWidget(holder);
    previewColumn->addWidget(area, 1);

    // Work area: side by side, or a scrolling column with the preview first.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"prescriptionWorkArea"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As with the preview holder, the scroll area becomes the owner in setWidget().
    auto *work = new QWidget();
    work->setObjectName(u"prescriptionWork"_s);
    m_work = new QBoxLayout(QBoxLayout::LeftToRight, work);
    m_work->setContentsMargins(0, 0, 0, 0);
    m_work->setSpacing(16);
    m_scroll->setWidget(work);
    outer->addWidget(m_scroll, 1);
    // Gives the panels their first places and matches the initial value of m_sideBySide, which
    // resizeEvent() compares against. Without this call a wide first resize would see no change
    // and leave the panels outside the layout.
    _arrange(true);

    // All four inputs share one slot, so typing in several fields in quick succession still ends
    // in a single redraw.
    for (QPlainTextEdit *e : {m_visitReason, m_diagnosis, m_medications})
        connect(e, &QPlainTextEdit::textChanged, this, &DesktopPrescriptionScreen::_scheduleRedraw);
    connect(m_patient, &QLineEdit::textChanged, this, &DesktopPrescriptionScreen::_scheduleRedraw);
    connect(m_clear, &QPushButton::clicked, this, &DesktopPrescriptionScreen::_clearFields);
    // _saveToServer() returns a task that a signal cannot await, so it is handed to spawn() with a
    // label. Printing is started in the same way.
    connect(m_save, &QPushButton::clicked, this,
            [this] { spawn(this, _saveToServer(), "prescription save"); });
    connect(m_print, &QPushButton::clicked, this, [this] { spawn(this, _printA5(), "prescription print"); });
}

// Can be called repeatedly: removing a widget from a layout neither deletes nor reparents it, and
// removing one that is not in the layout does nothing. Taking both panels out first lets them go
// back in another order and with other stretch factors.
void DesktopPrescriptionScreen::_arrange(bool sideBySide) {
    m_sideBySide = sideBySide;
    m_work->removeWidget(m_formPanel);
    m_work->removeWidget(m_previewPanel);
    if (sideBySide) {
        // The form at the right, the preview beside it; both take the full height.
        // LeftToRight follows the layout direction: the first widget at the start.
        m_work->setDirection(QBoxLayout::LeftToRight);
        m_work->addWidget(m_formPanel, 1);
        m_work->addWidget(m_previewPanel, 1);
        // setFixedHeight() in the other branch sets both the minimum and the maximum, so both have
        // to be reset here or the preview would stay 520 px high.
        m_previewPanel->setMinimumHeight(0);
        m_previewPanel->setMaximumHeight(QWIDGETSIZE_MAX);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        m_work->setDirection(QBoxLayout::TopToBottom);
        m_work->addWidget(m_previewPanel);
        m_work->addWidget(m_formPanel);
        // In a scrolling column there is no window height to share, so the preview gets a height
        // of its own.
        m_previewPanel->setFixedHeight(520);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void DesktopPrescriptionScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The 40 px are the left and right margins of the outer layout, 20 each. At a width of 1080
    // the panels have 1040 and sit side by side; at 1079 they stack.
    const bool wide = event->size().width() - 40 >= kSideBySideWidth;
    // Rebuilding the arrangement just when the threshold is crossed spares the layout work during
    // an ordinary drag of the window edge.
    if (wide != m_sideBySide)
        _arrange(wide);
}

// A snapshot of the raw field texts. Later typing does not change a form already taken, which the
// save and print coroutines rely on across their waits.
DesktopPrescriptionForm DesktopPrescriptionScreen::form() const {
    return DesktopPrescriptionForm{m_patient->text(), m_visitReason->toPlainText(),
                                   m_diagnosis->toPlainText(), m_medications->toPlainText()};
}

void DesktopPrescriptionScreen::_scheduleRedraw() {
    // Keystrokes at 0, 100 and 200 ms lead to one redraw at about 480 ms, 280 ms after the last.
    m_redrawTimer->start(); // restarts a pending one
}

// The one place that turns fields and busy flags into what is visible. Call it after changing
// m_saving or m_printing, since nothing else updates the buttons.
void DesktopPrescriptionScreen::_redraw() {
    const DesktopPrescriptionForm f = form();
    // Starts from the preview's current content and replaces two members, so everything else set
    // at construction is kept.
    PrintPreviewContent content = m_preview->content();
    content.patientName = f.previewPatientName();
    content.body = f.previewText();
    m_preview->setContent(std::move(content));
    const bool complete = f.complete();
    m_save->setEnabled(complete && !m_saving);
    // A running save blocks printing and clearing, while a running print leaves saving available.
    m_print->setEnabled(complete && !m_printing && !m_saving);
    m_clear->setEnabled(!m_printing && !m_saving);
    m_save->setBusy(m_saving, u"جارٍ الحفظ..."_s);
    m_print->setBusy(m_printing, u"جارٍ الطباعة..."_s);
}

void DesktopPrescriptionScreen::_clearFields() {
    m_patient->clear();
    m_visitReason->clear();
    m_diagnosis->clear();
    m_medications->clear();
    // The clear() calls above have started the timer through textChanged. Stopping it and
    // redrawing directly shows the empty sheet at once, without a second redraw 280 ms later.
    m_redrawTimer->stop();
    _redraw();
    MessageBar::showSuccess(u"تم مسح جميع الحقول"_s);
}

QCoro::Task<void> DesktopPrescriptionScreen::_saveToServer() {
    // The screen may be closed while the save is awaited. The pointer then becomes null, and the
    // coroutine can tell without reading a member.
    QPointer<DesktopPrescriptionScreen> guard(this);
    const DesktopPrescriptionForm f = form();
    // The button state trails the typing by the redraw delay, so a click can arrive just after a
    // required field was emptied. The fields themselves are therefore checked again.
    if (!f.complete()) {
        MessageBar::showError(kIncomplete);
        co_return;
    }
    if (m_saving)
        co_return;
    const Json body = f.body();
    // One key for this press: the online POST and, when it falls back, the outbox row's id.
    IdempotencyKey key = IdempotencyKey::create();
    const DesktopPrescriptionSaver saver(sl().get<DoctorDesktopPrescriptionsRepository>(),
                                         sl().get<DesktopOutboxStore>(),
                                         sl().get<DesktopSyncStatusService>());
    // No wait lies between the test of m_saving and this line, so a second press cannot slip in
    // and start a parallel save.
    m_saving = true;
    _redraw();
    const DesktopPrescriptionSaveOutcome outcome = co_await saver.save(body, std::move(key));
    // This must stay the first step after the wait, because everything below uses members of the
    // screen.
    if (!guard)
        co_return;
    if (outcome.success())
        MessageBar::showSuccess(outcome.message);
    else
        MessageBar::showError(outcome.message);
    // Reset after failure as well as success, so the doctor can try again with the fields still
    // filled in.
    m_saving = false;
    _redraw();
}

QCoro::Task<void> DesktopPrescriptionScreen::_printA5() {
    QPointer<DesktopPrescriptionScreen> guard(this);
    const DesktopPrescriptionForm typed = form();
    if (!typed.complete()) {
        MessageBar::showError(kIncomplete);
        co_return;
    }
    if (m_printing || m_saving)
        co_return;
    const QStringList nameParts{kJobName, typed.patientName};
    const QString suggestedName = sanitizedPdfFileName(nameParts);
    // Suspends while the target is chosen. The suggested name comes from the patient name as it
    // was at the press.
    const std::optional<SheetPrintTarget> target = co_await pickSheetPrintTarget(this, suggestedName);
    // An empty target ends the job without a message. The busy flag is not set yet, so there is
    // nothing to undo.
    if (!guard || !target)
        co_return;
    m_printing = true;
    _redraw();
    // The sheet is drawn from the fields as they are when the job asks for it.
    const DesktopPrescriptionForm current = form();
    const DesktopClinicProfile profile = m_profile;
    const PrintTemplateModel tmpl = m_template;
    // Captures copies and not the screen, so the function stays valid if the screen is closed
    // before or while it runs.
    std::function<SheetPainter()> prepare = [current, profile, tmpl] {
        return prepareBandedPrescriptionSheet(current.bandedSheet(profile, tmpl));
    };
    const SheetDelivery delivery = co_await deliverSheet(*target, kJobName, prepare);
    if (!guard)
        co_return;
    // Gets the target as well as the delivery result; the text passed here is the success message
    // for a print.
    showSheetDeliveryOutcome(delivery, *target, u"تم إرسال الوصفة للطباعة بنجاح"_s);
    m_printing = false;
    _redraw();
}

} // namespace velmora
