/*
 * Builds the dialog in which a doctor writes one patient document, a prescription or a lab, X-ray
 * or ultrasound referral, beside a live preview. m_fields maps each field of the current kind to
 * its editor, and typing, chips and the free line all end in those editors. Each edit restarts one
 * timer whose end redraws the preview, so a burst of typing costs one drawing. Printing and saving
 * are coroutines that read the editors when they run and check after each wait that the dialog
 * still exists. openPatientDocumentDialog creates, places, opens and finally deletes the dialog.
 */
#include "patient_document_dialog.h"

#include "core/constants/desktop_theme.h"
#include "core/network/api_client.h"
#include "core/storage/storage_service.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/finished_awaiter.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "di/service_locator.h"
#include "document_icons.h"
#include "features/doctor_desktop/printing/desktop_print_job.h"
#include "features/doctor_desktop/printing/sheet_file_export.h"
#include "features/doctor_desktop/repository/desktop_patient_document_saver.h"
#include "features/doctor_desktop/repository/doctor_desktop_prescriptions_repository.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_outbox_store.h"
#include "features/doctor_desktop/services/desktop_sync_status_service.h"
#include "features/doctor_desktop/services/patient_medical_history_store.h"
#include "platform/platform_services.h"
#include "sheet_print_flow.h"
#include "velmora_print_preview.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor kGreen(0x05, 0x96, 0x69);
const QColor kRed(0xDC, 0x26, 0x26);
// For messages that are only read; the one after printing that offers to save stays for 4000 ms.
constexpr int kMessageMs = 2000;

// Ultrasound leaves the switch and takes the return at the end, which also serves a value outside
// the enum.
DocumentIcon kindIcon(PatientDocKind kind) {
    switch (kind) {
    case PatientDocKind::prescription:
        return DocumentIcon::medicalInfo;
    case PatientDocKind::lab:
        return DocumentIcon::flask;
    case PatientDocKind::xray:
        return DocumentIcon::focusFrame;
    case PatientDocKind::ultrasound:
        break;
    }
    return DocumentIcon::waves;
}

// Chips that wrap onto as many lines as they need, right to left.
class ChipFlowLayout : public QLayout {
  public:
    explicit ChipFlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing) {
        setContentsMargins(0, 0, 0, 0);
    }
    // A QLayout subclass has to delete its own items, and takeAt() ends the loop with null when
    // none is left. Only the layout items go here; the chips belong to their parent widget.
    ~ChipFlowLayout() override {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // value() gives null past the end, and Qt's own loops over a layout rely on that to stop.
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same arrangement without moving a chip, so the height promised for a width is the
    // one setGeometry() will fill.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // The largest single chip, not the sum, since the layout can shrink to one chip per line.
    // sizeHint() returns the same, so the real height comes from heightForWidth().
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

  private:
    // Walks x leftwards from the right edge and returns the height used. With width 200, spacing 7
    // and chips 90, 90 and 50 wide and 28 high, x starts at 199; the first chip covers 110 to 199,
    // the second 13 to 102, and x is then 5. The third does not fit, so y becomes 35 and the
    // result is 63.
    int arrange(const QRect &rect, bool apply) const {
        int x = rect.right();
        int y = rect.top();
        int lineHeight = 0;
        for (QLayoutItem *item : m_items) {
            const QSize hint = item->sizeHint();
            // The height test keeps a chip wider than the whole line on the line it starts;
            // otherwise it would first move down and leave a gap above it.
            if (x - hint.width() < rect.left() && lineHeight > 0) {
                x = rect.right();
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            // QRect::right() is the last column inside the rectangle, so a chip that ends at x
            // begins at x - width + 1.
            if (apply)
                item->setGeometry(QRect(QPoint(x - hint.width() + 1, y), hint));
            x -= hint.width() + m_spacing;
            lineHeight = qMax(lineHeight, hint.height());
        }
        return y + lineHeight - rect.top();
    }
    QList<QLayoutItem *> m_items;
    int m_spacing;
};

// Plain text, because some captions hold a patient's or a template's name, in which characters
// such as < and & must appear as typed.
QLabel *caption(const QString &text, QWidget *parent, bool bold = true) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    return l;
}

// Heights follow the font: with a line spacing of 20, 4 to 10 lines give 98 to 218 pixels, after
// which the field scrolls. Tab moves to the next field instead of writing a tab into the document.
QPlainTextEdit *textField(QWidget *parent, int minLines, int maxLines) {
    auto *edit = new QPlainTextEdit(parent);
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * minLines + 18);
    edit->setMaximumHeight(line * maxLines + 18);
    return edit;
}

} // namespace

// The order of the steps matters. The parameters are moved into members first, so the saver is
// created from m_user and m_patient, which must therefore be declared ahead of m_saver in the
// class. The presets are loaded before _buildUi(), which makes the medication chips from them, and
// the fields are filled after it, because only then do the editors exist.
DesktopPatientDocumentDialog::DesktopPatientDocumentDialog(PatientDocKind kind, DoctorPatientProfile patient,
                                                           PrintTemplateModel printTemplate,
                                                           std::optional<std::int64_t> queueEntryId,
                                                           UserModel user,
                                                           std::optional<PatientMedicalRecordEntry> reopened,
                                                           QWidget *parent)
    : QDialog(parent), m_kind(kind), m_patient(std::move(patient)), m_template(std::move(printTemplate)),
      m_queueEntryId(queueEntryId), m_user(std::move(user)),
      m_saver(DesktopPatientDocumentSaver::create(
          {sl().get<DoctorDesktopPrescriptionsRepository>(), sl().get<DesktopOutboxStore>(),
           sl().get<DesktopSyncStatusService>(), PatientMedicalHistoryStore::ensureRegistered(),
           sl().get<ApiClient>()},
          m_user, m_patient, kind, queueEntryId)),
      m_profiles(sl().get<DesktopClinicProfileStore>()) {
    setObjectName(u"patientDocumentDialog"_s);
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(patientDocKindInfo(kind).dialogTitle);
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(kRedrawDelayMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, [this] { _redraw(); });
    // Other kinds get no preset store, and the methods that add or remove a preset return at once
    // when it is null.
    if (kind == PatientDocKind::prescription) {
        m_presetStore = std::make_unique<DesktopMedicationPresets>(sl().get<StorageService>(), m_user.id);
        m_presets = m_presetStore->load();
    }
    _buildUi();
    // The window's own bar lies beneath this dialog, which covers all but its margins.
    new FloatingMessageBar(this);
    setFieldText(PatientDocField::patientLine, patientDocumentLine(m_patient));
    if (reopened) {
        const PatientDocumentFields filled = patientDocumentFieldsFromRecord(kind, *reopened);
        for (const PatientDocField field :
             {PatientDocField::visitReason, PatientDocField::diagnosis, PatientDocField::medications,
              PatientDocField::examination, PatientDocField::details, PatientDocField::imagingType,
              PatientDocField::medicalReason}) {
            // Each kind has editors for only a few of these fields; a lab referral, for instance,
            // has no diagnosis field.
            if (m_fields.contains(field))
                setFieldText(field, filled[field]);
        }
        // Built from the editors and not from `reopened`, so the saver gets the same record that
        // _saveHistoryRecord() would make from the untouched form.
        m_saver->markSaved(patientDocumentRecord(kind, fields()));
    }
    // Filling the editors has started the timer. The first drawing is made directly instead, so
    // the preview is ready before the dialog is shown.
    m_redrawTimer.stop();
    _redraw();
}

DesktopPatientDocumentDialog::~DesktopPatientDocumentDialog() {
    m_redrawTimer.stop();
}

// Sets m_fields, m_preview and m_bodyLayout, on which fieldText(), _redraw() and resizeEvent()
// depend; it runs once, in the constructor, before any of them is needed.
void DesktopPatientDocumentDialog::_buildUi() {
    const PatientDocKindInfo &info = patientDocKindInfo(m_kind);
    setStyleSheet(u"#patientDocumentDialog { background: white; }"_s);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: from the dark navy to the kind's colour.
    auto *header = new QFrame(this);
    header->setObjectName(u"patientDocumentHeader"_s);
    // Selected by object name, so that the gradient does not repeat on the labels inside the
    // header.
    header->setStyleSheet(u"#patientDocumentHeader { background: qlineargradient(x1:1, y1:0, x2:0, y2:1,"
                          " stop:0 #060D1F, stop:1 %1); }"_s.arg(info.color.name()));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->setSpacing(12);
    auto *icon = new QLabel(header);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(u"background: rgba(255,255,255,38); border-radius: 10px;"_s);
    icon->setPixmap(documentIconPixmap(kindIcon(m_kind), Qt::white, 22));
    headerRow->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = caption(info.dialogTitle, header);
    title->setObjectName(u"patientDocumentTitle"_s);
    title->setStyleSheet(u"color: white; font-size: 15pt;"_s);
    auto *patientName = caption(m_patient.name, header, false);
    patientName->setObjectName(u"patientDocumentPatient"_s);
    patientName->setStyleSheet(u"color: #93C5FD;"_s);
    titles->addWidget(title);
    titles->addWidget(patientName);
    headerRow->addLayout(titles, 1);
    auto *templateChip = new QLabel(header);
    templateChip->setObjectName(u"patientDocumentTemplate"_s);
    templateChip->setTextFormat(Qt::PlainText);
    templateChip->setText(m_template.name);
    templateChip->setStyleSheet(u"color: white; background: rgba(255,255,255,38); border-radius: 10px;"
                                " padding: 4px 10px;"_s);
    headerRow->addWidget(templateChip);
    auto *close = new QPushButton(u"✕"_s, header);
    close->setObjectName(u"patientDocumentHeaderClose"_s);
    close->setToolTip(u"إغلاق"_s);
    close->setFixedSize(32, 32);
    close->setStyleSheet(u"QPushButton { color: white; background: transparent; border: none; }"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    root->addWidget(header);

    // Body: form and preview side by side, or the preview above the form when narrow.
    auto *body = new QWidget(this);
    // This direction is provisional; resizeEvent() chooses it from the dialog's width.
    m_bodyLayout = new QBoxLayout(QBoxLayout::RightToLeft, body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    m_formScroll = _buildForm();
    m_previewPane = new QWidget(body);
    m_previewPane->setObjectName(u"patientDocumentPreviewPane"_s);
    m_previewPane->setAttribute(Qt::WA_StyledBackground);
    m_previewPane->setStyleSheet(u"#patientDocumentPreviewPane { background: #DDE6F0; }"_s);
    auto *paneColumn = new QVBoxLayout(m_previewPane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    paneColumn->setSpacing(0);
    auto *paneBar = new QWidget(m_previewPane);
    paneBar->setStyleSheet(u"background: white;"_s);
    auto *paneRow = new QHBoxLayout(paneBar);
    paneRow->setContentsMargins(18, 11, 18, 11);
    auto *paneTitle = caption(u"معاينة حية — "_s + m_template.name, paneBar);
    paneRow->addWidget(paneTitle, 1);
    auto *a5 = caption(u"A5"_s, paneBar);
    a5->setStyleSheet(u"color: %1;"_s.arg(info.color.name()));
    paneRow->addWidget(a5);
    auto *live = caption(u"تتحدث تلقائياً"_s, paneBar, false);
    live->setStyleSheet(u"color: #059669;"_s);
    paneRow->addWidget(live);
    paneColumn->addWidget(paneBar);
    auto *previewScroll = new QScrollArea(m_previewPane);
    previewScroll->setFrameShape(QFrame::NoFrame);
    previewScroll->setAlignment(Qt::AlignHCenter);
    previewScroll->setStyleSheet(u"background: #DDE6F0;"_s);
    m_preview = new VelmoraPrintPreview(PrintPreviewContent{}, previewScroll);
    m_preview->setObjectName(u"patientDocumentPreview"_s);
    // The scroll area is not told to resize its widget, so the sheet keeps its own size and
    // scrolls when the pane is smaller.
    previewScroll->setWidget(m_preview);
    paneColumn->addWidget(previewScroll, 1);

    auto *divider = new QFrame(body);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(u"color: #E2E8F0;"_s);
    // The order form, divider, preview serves both arrangements: laid out from bottom to top, the
    // preview, being last, comes out above the form. Side by side the stretches 11 and 9 share the
    // width 55 to 45 per cent, as far as the minimum widths allow.
    m_bodyLayout->addWidget(m_formScroll, 11);
    m_bodyLayout->addWidget(divider);
    m_bodyLayout->addWidget(m_previewPane, 9);
    root->addWidget(body, 1);
}

// The order of the calls is the order on screen. The chips come before the fields they write to,
// which works because a chip looks its field up only when it is clicked.
QWidget *DesktopPatientDocumentDialog::_buildForm() {
    const PatientDocKindInfo &info = patientDocKindInfo(m_kind);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"patientDocumentForm"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);

    // An editor counts as a field only once it is entered here: fieldText(), setFieldText() and
    // fields() look nowhere else. The two editor types each have their own textChanged signal,
    // hence the two casts.
    const auto watch = [this](PatientDocField field, QWidget *widget) {
        m_fields.insert(field, widget);
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            connect(line, &QLineEdit::textChanged, this, [this] { _scheduleRedraw(); });
        else if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
            connect(edit, &QPlainTextEdit::textChanged, this, [this] { _scheduleRedraw(); });
    };

    column->addWidget(caption(u"المريض"_s, form));
    auto *patientLine = new QLineEdit(form);
    patientLine->setObjectName(u"patientDocumentPatientLine"_s);
    // Not editable, yet a field like the others: its trimmed text is the name _printA5() puts on
    // the sheet.
    patientLine->setReadOnly(true);
    patientLine->setStyleSheet(u"background: #F8FAFC;"_s);
    watch(PatientDocField::patientLine, patientLine);
    column->addWidget(patientLine);
    column->addSpacing(16);

    const QList<PatientDocPhraseGroup> groups = patientDocPhraseGroups(m_kind);
    for (int i = 0; i < groups.size(); ++i) {
        if (i > 0)
            column->addSpacing(14);
        column->addWidget(_buildChipGroup(groups[i].title, groups[i].phrases, groups[i].target, false));
    }
    if (m_kind == PatientDocKind::prescription) {
        column->addSpacing(14);
        // This holder stays as long as the form while _rebuildMedicationChips() exchanges the
        // group inside it. It must have its layout before the first such call, which takes the old
        // group out of that layout.
        m_medicationChips = new QWidget(form);
        auto *holder = new QVBoxLayout(m_medicationChips);
        holder->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_medicationChips);
        _rebuildMedicationChips();
    }
    column->addSpacing(16);

    const auto addField = [&](PatientDocField field, const QString &labelText, int minLines, int maxLines,
                              int gapAfter) {
        column->addWidget(caption(labelText, form));
        column->addSpacing(4);
        auto *edit = textField(form, minLines, maxLines);
        watch(field, edit);
        column->addWidget(edit);
        column->addSpacing(gapAfter);
    };
    QString hint;
    // Each kind creates only its own fields, and fields() later returns just these. The last one
    // holds the main text, with room for 4 to 10 lines.
    switch (m_kind) {
    case PatientDocKind::prescription:
        addField(PatientDocField::visitReason, u"سبب الزيارة (اختياري)"_s, 1, 2, 10);
        addField(PatientDocField::diagnosis, u"التشخيص"_s, 1, 3, 10);
        addField(PatientDocField::medications, u"الدواء والتعليمات"_s, 4, 10, 12);
        hint = u"سطر مخصص → اضغط + لإضافته للعلاجات"_s;
        break;
    case PatientDocKind::lab:
        addField(PatientDocField::examination, u"نوع الفحص"_s, 1, 3, 10);
        addField(PatientDocField::details, u"التفاصيل والتشخيص"_s, 4, 10, 12);
        hint = u"سطر مخصص → يُضاف للتفاصيل"_s;
        break;
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        addField(PatientDocField::imagingType,
                 m_kind == PatientDocKind::xray ? u"نوع الأشعة"_s : u"نوع السونار"_s, 1, 2, 10);
        addField(PatientDocField::medicalReason, u"السبب السريري"_s, 4, 10, 12);
        hint = u"سطر مخصص → يُضاف للسبب السريري"_s;
        break;
    }

    // The free line and its "+".
    auto *draftRow = new QHBoxLayout;
    draftRow->setSpacing(8);
    m_freeLine = textField(form, 1, 2);
    m_freeLine->setObjectName(u"patientDocumentFreeLine"_s);
    m_freeLine->setPlaceholderText(hint);
    draftRow->addWidget(m_freeLine, 1);
    auto *plus = new QPushButton(form);
    plus->setObjectName(u"patientDocumentAddLine"_s);
    plus->setFixedSize(44, 44);
    plus->setToolTip(u"إضافة للفيلموره"_s);
    plus->setIcon(QIcon(documentIconPixmap(DocumentIcon::plus, Qt::white, 20)));
    plus->setStyleSheet(u"QPushButton { background: %1; border-radius: 10px; }"_s.arg(info.color.name()));
    connect(plus, &QPushButton::clicked, this, [this] { _appendDraftToPrimary(); });
    draftRow->addWidget(plus, 0, Qt::AlignTop);
    column->addLayout(draftRow);
    if (m_kind == PatientDocKind::prescription) {
        column->addSpacing(8);
        auto *keep = new QPushButton(u"حفظ السطر ضمن علاجاتي الشائعة"_s, form);
        keep->setObjectName(u"patientDocumentKeepLine"_s);
        keep->setProperty("variant", u"text"_s);
        connect(keep, &QPushButton::clicked, this, [this] { _addDraftAsMedicationPreset(); });
        column->addWidget(keep, 0, Qt::AlignLeft);
    }
    column->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_printButton = new QPushButton(u"طباعة A5"_s, form);
    m_printButton->setObjectName(u"patientDocumentPrint"_s);
    m_printButton->setIcon(QIcon(documentIconPixmap(DocumentIcon::printer, Qt::white, 18)));
    connect(m_printButton, &QPushButton::clicked, this,
            [this] { spawn(this, _printA5(), "DesktopPatientDocumentDialog: print"); });
    m_saveButton = new ProgressButton(u"حفظ التشخيص بالسجل"_s, form);
    m_saveButton->setObjectName(u"patientDocumentSave"_s);
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { spawn(this, _saveHistoryRecord(), "DesktopPatientDocumentDialog: save"); });
    m_closeButton = new QPushButton(u"إغلاق"_s, form);
    m_closeButton->setObjectName(u"patientDocumentClose"_s);
    m_closeButton->setProperty("variant", u"text"_s);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_printButton);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_closeButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    // Handed over last: QScrollArea needs the widget's layout in place before setWidget(), and it
    // takes ownership of the form.
    scroll->setWidget(form);
    return scroll;
}

// Makes one titled group of chips and enters each chip in m_chips under its bare text, without the
// added sign. `medications` is true only for the group of common medicines; a phrase chip with the
// same text as a preset therefore never becomes removable.
QWidget *DesktopPatientDocumentDialog::_buildChipGroup(const QString &title, const QStringList &chips,
                                                       PatientDocField target, bool medications) {
    const QColor color = patientDocKindInfo(m_kind).color;
    auto *group = new QWidget(this);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    auto *bar = new QFrame(group);
    bar->setFixedSize(4, 16);
    bar->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(color.name()));
    head->addWidget(bar);
    head->addWidget(caption(title, group));
    auto *tap = caption(u"(نقرة للإضافة)"_s, group, false);
    tap->setStyleSheet(u"color: #94A3B8;"_s);
    head->addWidget(tap);
    head->addStretch(1);
    column->addLayout(head);
    auto *flowHolder = new QWidget(group);
    auto *flow = new ChipFlowLayout(flowHolder, 7);
    // Alpha runs from 0 to 255. For the colour #059669, tint(18) gives rgba(5,150,105,18), about 7
    // per cent opaque, for the ground, and tint(90) about 35 per cent for the border.
    const auto tint = [&color](int alpha) {
        return u"rgba(%1,%2,%3,%4)"_s.arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
    };
    const QString chipStyle = u"QPushButton { background: "_s + tint(18) + u"; color: "_s + color.name() +
                              u"; border: 1px solid "_s + tint(90) +
                              u"; border-radius: 12px; padding: 4px 10px; }"_s;
    for (const QString &text : chips) {
        const bool removable = medications && m_presets.contains(text);
        auto *chip = new QPushButton(removable ? text + u"  ×"_s : text, flowHolder);
        // removableChipTexts() tells the two sorts apart by this name, so both places must change
        // together.
        chip->setObjectName(removable ? u"patientDocumentPresetChip"_s : u"patientDocumentChip"_s);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle);
        connect(chip, &QPushButton::clicked, this, [this, target, text] { _appendLine(target, text); });
        if (removable) {
            chip->setContextMenuPolicy(Qt::NoContextMenu);
            // A child of the chip that takes the mouse press itself, so removing a preset does not
            // also add its line to the field.
            auto *remove = new QPushButton(u"×"_s, chip);
            remove->setObjectName(u"patientDocumentPresetRemove"_s);
            remove->setToolTip(text);
            remove->setFixedSize(18, 18);
            remove->setStyleSheet(
                u"QPushButton { border: none; background: transparent; color: %1; }"_s.arg(color.name()));
            remove->move(4, 4);
            connect(remove, &QPushButton::clicked, this, [this, text] { _removeMedicationPreset(text); });
        }
        flow->addWidget(chip);
        // When two chips share a text, look-ups find the later one, and the text moves to the end
        // of the order instead of appearing there twice.
        m_chips.insert(text, chip);
        m_chipOrder.removeAll(text);
        m_chipOrder << text;
    }
    column->addWidget(flowHolder);
    return group;
}

// Replaces the whole group after the presets change. The entries of the old chips must leave
// m_chips and m_chipOrder here, or clickChip() and removableChipTexts() would reach deleted
// buttons.
void DesktopPatientDocumentDialog::_rebuildMedicationChips() {
    if (!m_medicationChips)
        return;
    auto *holder = m_medicationChips->layout();
    while (QLayoutItem *item = holder->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            for (auto it = m_chips.begin(); it != m_chips.end();) {
                if (w->isAncestorOf(it.value())) {
                    m_chipOrder.removeAll(it.key());
                    it = m_chips.erase(it);
                } else {
                    ++it;
                }
            }
            // When a preset is removed, the click on its × is still being handled inside this
            // group, so the group cannot be deleted on the spot. Hiding it keeps the old and the
            // new group from showing together until the event loop deletes the old one.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    holder->addWidget(_buildChipGroup(u"علاجات شائعة"_s, DesktopMedicationPresets::chips(m_presets),
                                      PatientDocField::medications, true));
}

// A field that this kind does not have reads as empty, since a null pointer fails both casts.
QString DesktopPatientDocumentDialog::fieldText(PatientDocField field) const {
    QWidget *w = m_fields.value(field);
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(w))
        return edit->toPlainText();
    return {};
}

// Ignores a field this kind does not have. A changed text emits textChanged and so schedules a
// redraw, the same as typing.
void DesktopPatientDocumentDialog::setFieldText(PatientDocField field, const QString &text) {
    QWidget *w = m_fields.value(field);
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(text);
    else if (auto *edit = qobject_cast<QPlainTextEdit *>(w))
        edit->setPlainText(text);
}

// Only the kind's own fields are written; the rest keep the defaults of PatientDocumentFields.
PatientDocumentFields DesktopPatientDocumentDialog::fields() const {
    PatientDocumentFields f;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        f[it.key()] = fieldText(it.key());
    return f;
}

// Judges the record as it would be saved at this moment, so the answer can change with each edit.
bool DesktopPatientDocumentDialog::canSave() const {
    return DesktopPatientDocumentSaver::canSave(patientDocumentRecord(m_kind, fields()));
}

bool DesktopPatientDocumentDialog::isSaving() const {
    return m_saver->isSaving();
}

// Goes through the button's own click(), so the line takes the same path as with the mouse. False
// when no chip has this text.
bool DesktopPatientDocumentDialog::clickChip(const QString &text) {
    QPushButton *chip = m_chips.value(text);
    if (!chip)
        return false;
    chip->click();
    return true;
}

QStringList DesktopPatientDocumentDialog::chipTexts() const {
    return m_chipOrder;
}

QStringList DesktopPatientDocumentDialog::removableChipTexts() const {
    QStringList out;
    for (const QString &text : m_chipOrder) {
        // Each text in m_chipOrder has a chip in m_chips, because both are filled and emptied
        // together. The look-up relies on that, as it does not check for null.
        if (m_chips.value(text)->objectName() == u"patientDocumentPresetChip"_s)
            out << text;
    }
    return out;
}

QPushButton *DesktopPatientDocumentDialog::printButton() const {
    return m_printButton;
}

QPushButton *DesktopPatientDocumentDialog::saveButton() const {
    return m_saveButton;
}

// An absent result leaves the editor untouched, cursor included.
void DesktopPatientDocumentDialog::_appendLine(PatientDocField field, const QString &line) {
    if (const auto changed = appendLineToField(fieldText(field), line))
        setFieldText(field, *changed);
    _scheduleRedraw();
}

// The draft is copied before the clearing, and the free line ends up empty whether or not the
// field took the line.
void DesktopPatientDocumentDialog::_appendDraftToPrimary() {
    const QString draft = m_freeLine->toPlainText();
    _appendLine(patientDocPrimaryField(m_kind), draft);
    m_freeLine->clear();
}

void DesktopPatientDocumentDialog::_addDraftAsMedicationPreset() {
    if (!m_presetStore)
        return;
    // Trimmed first, so a line of blanks counts as empty, and outer blanks do not hide a
    // duplicate. The comparison below is otherwise exact, letter case included.
    const QString line = m_freeLine->toPlainText().trimmed();
    if (line.isEmpty()) {
        MessageBar::show(u"اكتب سطراً أولاً ثم احفظه ضمن العلاجات الشائعة."_s, MessageKind::info, kMessageMs);
        return;
    }
    if (m_presets.contains(line)) {
        MessageBar::show(u"هذا العلاج موجود بالفعل ضمن قائمتك."_s, MessageKind::info, kMessageMs);
        return;
    }
    // The list and the chips change at once while the save runs on its own; the message does not
    // wait for it. The free line keeps its text, so the + button can still add it to the
    // prescription.
    m_presets << line;
    _rebuildMedicationChips();
    spawn(this, m_presetStore->save(m_presets), "DesktopPatientDocumentDialog: save presets");
    MessageBar::show(u"تمت إضافة العلاج إلى قائمتك الشائعة."_s, MessageKind::info, kMessageMs);
}

// Changes the list of presets only: a line already added to the prescription stays there.
// removeAll() also takes any duplicates a stored list may hold.
void DesktopPatientDocumentDialog::_removeMedicationPreset(const QString &line) {
    if (!m_presetStore)
        return;
    m_presets.removeAll(line);
    _rebuildMedicationChips();
    spawn(this, m_presetStore->save(m_presets), "DesktopPatientDocumentDialog: save presets");
    MessageBar::show(u"تم حذف العلاج من قائمتك الشائعة."_s, MessageKind::info, kMessageMs);
}

// start() on a running timer begins the interval again, so the redraw comes only once the edits
// have paused for kRedrawDelayMs.
void DesktopPatientDocumentDialog::_scheduleRedraw() {
    m_redrawTimer.start();
}

// Draws from the editors as they stand, but takes the name from the patient profile, whereas the
// printed sheet takes it from the patient line. The clinic profile is requested anew for each
// drawing instead of being kept in the dialog.
void DesktopPatientDocumentDialog::_redraw() {
    ++m_redraws;
    const PatientDocKindInfo &info = patientDocKindInfo(m_kind);
    PrintPreviewContent content;
    content.profile = m_profiles.load(m_user);
    content.printTemplate = m_template;
    content.title = info.label;
    content.patientName = m_patient.name;
    content.age = patientDocumentAge(m_patient.patient ? m_patient.patient->dateOfBirth : std::nullopt,
                                     Clock::instance().now().date());
    content.body = patientDocumentPreviewContent(m_kind, fields());
    // The prompt exists in the preview only; _printA5() builds its sheet from the fields and does
    // not see it.
    if (content.body.isEmpty())
        content.body = u"ابدأ بكتابة التشخيص أو العلاج"_s + u"\n"_s + u"لتظهر هنا في الفيلموره"_s;
    m_preview->setContent(std::move(content));
    m_preview->update();
}

void DesktopPatientDocumentDialog::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // At 1000 pixels the two panes stand side by side; at 700 the preview goes on top with its
    // height held at 320 by an equal minimum and maximum. Both limits have to be lifted when the
    // dialog is wide again, or the pane would stay 320 high.
    const bool wide = event->size().width() >= 880;
    m_bodyLayout->setDirection(wide ? QBoxLayout::RightToLeft : QBoxLayout::BottomToTop);
    m_previewPane->setMinimumHeight(wide ? 0 : 320);
    m_previewPane->setMaximumHeight(wide ? QWIDGETSIZE_MAX : 320);
}

// Leaves 32 pixels of the window free in each direction, within 400 to 1320 by 300 to 860. A
// window of 1280 by 800 gives 1248 by 768, moved 16 pixels in from its left and top edges. The
// size is set before the move, which reads it to centre the dialog. Without a parent window the
// largest size is used and the position is left alone.
void DesktopPatientDocumentDialog::_place() {
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize available = window ? window->size() - QSize(32, 32) : QSize(1320, 860);
    resize(qMin(1320, qMax(available.width(), 400)), qMin(860, qMax(available.height(), 300)));
    if (window)
        move(window->mapToGlobal(QPoint((window->width() - width()) / 2, (window->height() - height()) / 2)));
}

// Asks for the target, builds the sheet, delivers it and reports. printFinished goes out after a
// delivery whether it succeeded or not, but not when no target was chosen or the dialog has gone.
QCoro::Task<void> DesktopPatientDocumentDialog::_printA5() {
    QPointer<DesktopPatientDocumentDialog> guard(this);
    const PatientDocKindInfo &info = patientDocKindInfo(m_kind);
    const QStringList nameParts{info.printJobName, m_patient.name};
    const std::optional<SheetPrintTarget> target =
        co_await pickSheetPrintTarget(this, sanitizedPdfFileName(nameParts));
    // The dialog can be destroyed while the choice is open, and the lines below read its members.
    // Without a target there is nothing to print to.
    if (!guard || !target)
        co_return;
    // The sheet is drawn from the fields and the clinic profile as they are now.
    const PatientDocumentFields f = fields();
    const QString patientName = f.patientLine.trimmed();
    const DesktopClinicProfile profile = m_profiles.load(m_user);
    const UserModel nobody = _fallbackUser();
    VelmoraSheetContent content;
    // X-ray and ultrasound share one sheet builder and are told apart there by the kind's label.
    switch (m_kind) {
    case PatientDocKind::prescription:
        content = prescriptionSheet(profile, f.diagnosis, f.medications, patientName, m_template, nobody,
                                    f.visitReason);
        break;
    case PatientDocKind::lab:
        content = labReferralSheet(profile, f.details, f.examination, patientName, m_template, nobody);
        break;
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        content = imagingReferralSheet(profile, f.imagingType, f.medicalReason, patientName, info.label,
                                       m_template, nobody);
        break;
    }
    // Captures the content by value, so later edits in the dialog do not reach the sheet being
    // delivered.
    std::function<SheetPainter()> prepare = [content] { return prepareVelmoraSheet(content); };
    const SheetDelivery delivery = co_await deliverSheet(*target, info.printJobName, prepare);
    if (!guard)
        co_return;
    const PrintReport &report = delivery.report;
    const QString sentText =
        delivery.savedAsPdf ? savedPdfMessage(target->pdfPath) : u"تم إرسال الملف للطباعة ✓"_s;
    switch (report.status) {
    case PrintStatus::sent:
        if (canSave()) {
            // The message may outlast the dialog, so its action holds a pointer that turns null
            // with it. The action saves what the fields contain at the click, which can differ
            // from what was printed.
            QPointer<DesktopPatientDocumentDialog> self(this);
            MessageBar::show(sentText, MessageKind::success, 4000,
                             MessageOptions{u"حفظ بالسجل"_s,
                                            [self] {
                                                if (self)
                                                    spawn(self, self->_saveHistoryRecord(),
                                                          "DesktopPatientDocumentDialog: save");
                                            },
                                            true, kGreen});
        } else {
            MessageBar::show(sentText, MessageKind::success, kMessageMs,
                             MessageOptions{{}, {}, false, kGreen});
        }
        break;
    case PrintStatus::notSent:
        MessageBar::show(printCancelledMessage(), MessageKind::neutral, kMessageMs);
        break;
    case PrintStatus::failed:
        MessageBar::show(printFailureMessage(report), MessageKind::error, kMessageMs,
                         MessageOptions{{}, {}, false, kRed});
        break;
    }
    emit printFinished();
}

QCoro::Task<void> DesktopPatientDocumentDialog::_saveHistoryRecord() {
    QPointer<DesktopPatientDocumentDialog> guard(this);
    // Holding a share of the saver in the coroutine keeps it alive through the wait, even when the
    // dialog is destroyed meanwhile.
    const std::shared_ptr<DesktopPatientDocumentSaver> saver = m_saver;
    // Taken before the wait, so typing during the save does not change what is stored.
    const PatientDocumentRecord record = patientDocumentRecord(m_kind, fields());
    // The save button is disabled during a save, but the action in the message after printing is
    // not; that second request ends here, without a message or signal.
    if (saver->isSaving())
        co_return;
    m_saveButton->setBusy(true);
    m_saveButton->setEnabled(false);
    const PatientDocumentSaveReport report = co_await saver->saveHistoryRecord(record);
    if (!guard)
        co_return;
    // Reached only while the dialog lives: the button belongs to it, which is why the check comes
    // first.
    m_saveButton->setBusy(false);
    m_saveButton->setEnabled(true);
    _showSaveReport(int(report.result), report.message);
    emit saveFinished();
}

// `result` is a PatientDocumentSaveReport::Result passed as a number. Busy shows nothing. A
// failure, like a number outside the enum, leaves the switch and ends in the red message.
void DesktopPatientDocumentDialog::_showSaveReport(int result, const QString &message) {
    using Result = PatientDocumentSaveReport::Result;
    switch (Result(result)) {
    case Result::busy:
        return;
    case Result::nothingToSave:
    case Result::alreadySaved:
        MessageBar::show(message, MessageKind::info, kMessageMs);
        return;
    case Result::saved:
        MessageBar::show(message, MessageKind::success, kMessageMs, MessageOptions{{}, {}, false, kGreen});
        return;
    case Result::failed:
        break;
    }
    MessageBar::show(message, MessageKind::error, kMessageMs, MessageOptions{{}, {}, false, kRed});
}

// The patient, template and user are taken by value because the coroutine goes on after the
// caller's own objects may have gone. Without a context the dialog has no parent, and _place()
// falls back to its largest size.
QCoro::Task<void> openPatientDocumentDialog(QWidget *context, PatientDocKind kind,
                                            DoctorPatientProfile patient, PrintTemplateModel printTemplate,
                                            std::optional<std::int64_t> queueEntryId, UserModel user,
                                            std::optional<PatientMedicalRecordEntry> reopened) {
    QWidget *window = context ? context->window() : nullptr;
    QPointer<DesktopPatientDocumentDialog> dialog =
        new DesktopPatientDocumentDialog(kind, std::move(patient), std::move(printTemplate), queueEntryId,
                                         std::move(user), std::move(reopened), window);
    dialog->setWindowFlag(Qt::Dialog);
    // Sized and placed before it is shown, so that it does not jump on screen.
    dialog->_place();
    // open() returns at once and blocks input to the parent window only; the wait for the dialog's
    // end is the next line.
    dialog->open();
    co_await dialogResult(dialog);
    // Destroying the parent window destroys the dialog too and leaves this pointer null.
    // deleteLater() puts the deletion off to the event loop, since the coroutine may have been
    // resumed from within one of the dialog's own signals.
    if (dialog)
        dialog->deleteLater();
}

} // namespace velmora
