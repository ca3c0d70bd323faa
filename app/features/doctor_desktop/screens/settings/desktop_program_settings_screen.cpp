/*
 * Builds the three tabs of the program settings page: clinic data with the voice choice, the print
 * template designer, and the laboratories. The state lives in a shared DesktopProgramSettings
 * object: edits in the widgets are written to it, and the render functions copy it back into the
 * widgets with signals blocked, so a refresh isn't taken for typing. Typing refreshes the print
 * previews, while larger changes such as another template or a finished write call render for the
 * whole page. Saving and deleting run as coroutines that set m_busy, hold their own reference to
 * the settings, and check that the page still exists before they touch it again.
 */
#include "desktop_program_settings_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/storage/storage_service.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_widgets.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/document_icons.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
namespace ui = patients_ui;

namespace {

// The clinic and designer previews print this text, one line per item; the laboratory preview
// prints kLabBody instead.
const QString kSampleBody =
    u"Amoxicillin 500mg — مرتين يومياً"_s + u"\n"_s + u"Paracetamol 500mg — عند الحاجة"_s;
const QString kLabBody = u"CBC - Complete Blood Count"_s + u"\n"_s + u"Blood Sugar Fasting"_s + u"\n"_s +
                         u"Kidney Function Tests"_s;
const QString kSampleAge = u"35"_s;
const QColor kRed(0xDC, 0x26, 0x26);

// A row of a list that reacts to a click anywhere outside its own buttons.
class ClickableRow : public QFrame {
  public:
    // The callback is stored by value, so whatever it captures must stay valid as long as the row.
    // The rows on this page capture the page and an index, and are rebuilt when their list is
    // rendered.
    ClickableRow(std::function<void()> onClick, QWidget *parent)
        : QFrame(parent), m_onClick(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt paint the background and border that the style sheet gives the row.
        setAttribute(Qt::WA_StyledBackground);
    }

  protected:
    // Acts on release, and only when the pointer is still over the row: Qt sends the release to
    // the widget that was pressed, so dragging off the row before letting go cancels the click. An
    // empty callback is skipped.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

  private:
    std::function<void()> m_onClick;
};

// The add-picture mark of an empty logo box: a frame with a mountain, a sun and a plus.
QPixmap addPictureIcon(const QColor &color, int size) {
    // Drawn at twice the size with a pixel ratio of 2, which keeps the lines sharp on dense
    // screens. For size 30 the pixmap is 60 by 60 pixels, while the painter works in coordinates
    // from 0 to 30, so the factors below are fractions of the logical size. The ratio must be set
    // before the painter is opened.
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(2.0);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    p.drawRoundedRect(QRectF(s * 0.1, s * 0.22, s * 0.62, s * 0.56), s * 0.06, s * 0.06);
    QPolygonF hill{QPointF(s * 0.16, s * 0.7), QPointF(s * 0.34, s * 0.48), QPointF(s * 0.46, s * 0.6),
                   QPointF(s * 0.54, s * 0.52), QPointF(s * 0.66, s * 0.7)};
    p.drawPolyline(hill);
    p.drawEllipse(QPointF(s * 0.52, s * 0.36), s * 0.05, s * 0.05);
    p.drawLine(QPointF(s * 0.84, s * 0.14), QPointF(s * 0.84, s * 0.38));
    p.drawLine(QPointF(s * 0.72, s * 0.26), QPointF(s * 0.96, s * 0.26));
    return pm;
}

// A small red delete button: a bin.
QToolButton *deleteButton(const QString &name, const QString &toolTip, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(toolTip);
    // The button shows an icon without text, so a screen reader needs this name to announce it.
    b->setAccessibleName(toolTip);
    const int size = 18;
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(2.0);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRed, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    p.drawLine(QPointF(s * 0.2, s * 0.28), QPointF(s * 0.8, s * 0.28));
    p.drawLine(QPointF(s * 0.4, s * 0.28), QPointF(s * 0.42, s * 0.16));
    p.drawLine(QPointF(s * 0.42, s * 0.16), QPointF(s * 0.58, s * 0.16));
    p.drawLine(QPointF(s * 0.58, s * 0.16), QPointF(s * 0.6, s * 0.28));
    p.drawRoundedRect(QRectF(s * 0.27, s * 0.34, s * 0.46, s * 0.52), s * 0.05, s * 0.05);
    p.drawLine(QPointF(s * 0.43, s * 0.46), QPointF(s * 0.43, s * 0.74));
    p.drawLine(QPointF(s * 0.57, s * 0.46), QPointF(s * 0.57, s * 0.74));
    // The painter has to finish before the pixmap is copied into the icon, because a paint device
    // must not be copied while it is being drawn on.
    p.end();
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(size, size));
    return b;
}

// Same shape as deleteButton, but with an icon from the shared document set in a colour chosen by
// the caller. The object name is what style sheets and lookups find it by.
QToolButton *iconToolButton(const QString &name, DocumentIcon icon, const QColor &color,
                            const QString &toolTip, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(toolTip);
    b->setAccessibleName(toolTip);
    b->setIcon(QIcon(documentIconPixmap(icon, color, 20)));
    b->setIconSize(QSize(20, 20));
    return b;
}

QLineEdit *lineField(const QString &name, QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// The height is fixed to a number of text lines plus 18 pixels: at a line spacing of 16, two lines
// give 16 * 2 + 18 = 50. Longer text scrolls inside the field. Tab moves to the next field instead
// of typing a tab character.
QPlainTextEdit *multiLineField(const QString &name, int lines, QWidget *parent) {
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setTabChangesFocus(true);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setFixedHeight(line * lines + 18);
    return edit;
}

// A label above its input.
void addField(QVBoxLayout *column, const QString &label, QWidget *input) {
    // The caption is created under the parent of the input, so the input must already have its
    // parent when it is passed in.
    auto *caption = ui::label(label, input->parentWidget(), true, -0.5, theme().textBody);
    column->addWidget(caption);
    column->addWidget(input);
}

// Used when the state is copied into a field. Equal text is left alone because setText would move
// the cursor to the end, which would disturb a user who is typing in that field.
void setLineText(QLineEdit *edit, const QString &text) {
    if (edit->text() == text)
        return;
    // Without the blocker textChanged would run the edit handler, which writes the field straight
    // back into the settings and redraws the previews.
    const QSignalBlocker block(edit);
    edit->setText(text);
}

// The multi-line counterpart of setLineText. Skipping equal text also keeps the undo history,
// which setPlainText would clear.
void setPlainText(QPlainTextEdit *edit, const QString &text) {
    if (edit->toPlainText() == text)
        return;
    const QSignalBlocker block(edit);
    edit->setPlainText(text);
}

// Empties the layout but keeps the layout itself, so the render functions can fill it again.
// takeAt hands over ownership of the item, hence the delete; the widget is separate from its item
// and has to be removed on its own.
void clearLayout(QVBoxLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        // The deletion must be deferred: a click on a row leads through render back to here while
        // that row's own mouse handler is still running. Deleting it at once would destroy the
        // callback in the middle of its call.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// The whole red message of a failed write.
QString writeFailureMessage(const TaskFailure &failure) {
    QString text = failure.text;
    // The prefix is 11 characters long, counting the space, so "Exception: disk full" is shown as
    // "disk full". Text without the prefix is used as it is.
    if (text.startsWith(u"Exception: "_s))
        text = text.mid(11);
    return u"تعذّر الحفظ: "_s + text;
}

// Returns a null pixmap when there is no path, the file is missing or the image can't be read.
// Callers test isNull and draw their placeholder instead.
QPixmap logoPixmap(const std::optional<QString> &path, int size) {
    if (!path || path->isEmpty() || !QFileInfo::exists(*path))
        return {};
    QPixmap pm(*path);
    if (pm.isNull())
        return {};
    // The result covers the square and may be larger in one direction: a 200 x 100 image at size
    // 70 becomes 140 x 70. The callers cut out the middle, here starting at x = (140 - 70) / 2 =
    // 35.
    return pm.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

// A settings tab laid out as one row.
std::pair<QWidget *, QHBoxLayout *> tabRow(QWidget *tabs) {
    // The tab widget and its row are returned together because the builders need both: the widget
    // as the parent of the controls, the row to add the columns to.
    auto *tab = new QWidget(tabs);
    auto *row = new QHBoxLayout(tab);
    row->setContentsMargins(8, 12, 8, 8);
    row->setSpacing(16);
    return {tab, row};
}

// The scrolling column of fields, 380 wide, that starts a tab's row: its widget and its layout.
std::pair<QWidget *, QVBoxLayout *> fieldsColumn(QWidget *tab, QHBoxLayout *row) {
    auto *scroll = new QScrollArea(tab);
    // Lets the inner widget follow the width of the scroll area, so the fields fill the column and
    // it scrolls when its content is taller than the tab.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(380);
    auto *fields = new QWidget(scroll);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);
    scroll->setWidget(fields);
    row->addWidget(scroll);
    return {fields, column};
}

} // namespace

// The settings object is shared and not owned alone, because a write or a voice preview that is
// still running keeps its own reference and may outlast the page.
DesktopProgramSettingsScreen::DesktopProgramSettingsScreen(UserModel user, QWidget *parent,
                                                           QString supportFolder)
    : QWidget(parent),
      m_settings(std::make_shared<DesktopProgramSettings>(
          std::move(user), sl().get<StorageService>(), sl().get<PrintTemplateStore>(),
          sl().get<DesktopClinicProfileStore>(), sl().get<ArabicTtsService>(), std::move(supportFolder))) {
    setObjectName(u"DesktopProgramSettingsScreen"_s);
    // Has to come before the tabs: their builders read the profile, the voice and the sample
    // patient as they create the fields.
    m_settings->open();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"settingsTabs"_s);
    m_tabs->addTab(buildClinicTab(), u"بيانات العيادة"_s);
    m_tabs->addTab(buildDesignerTab(), u"مصمم القوالب"_s);
    m_tabs->addTab(buildLabsTab(), u"قوالب المختبرات"_s);
    outer->addWidget(m_tabs);
    // Comes after the last tab, since render touches widgets of the three tabs, among them the
    // three previews that previewPanel creates.
    render();
}

// _previewVoice holds its own reference to the settings, so speech could go on after the page is
// closed. This call stops it.
DesktopProgramSettingsScreen::~DesktopProgramSettingsScreen() {
    m_settings->stopVoice();
}

// Shared by the three tabs. heading and extra may arrive without a parent and are taken over by
// the panel; extra may be null. The new preview is returned through the reference parameter, which
// is how m_clinicPreview, m_designerPreview and m_labPreview get their values.
QWidget *DesktopProgramSettingsScreen::previewPanel(QWidget *parent, QWidget *heading, QWidget *extra,
                                                    VelmoraPrintPreview *&preview, const QString &name) {
    auto *panel = new QWidget(parent);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    heading->setParent(panel);
    column->addWidget(heading);
    if (extra) {
        extra->setParent(panel);
        column->addWidget(extra);
    }
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget(scroll);
    holder->setObjectName(name + u"Holder"_s);
    holder->setAttribute(Qt::WA_StyledBackground);
    // The selector is built from the same name as the object name above: for clinicPreview both
    // give clinicPreviewHolder. Changing one alone would lose the grey background.
    holder->setStyleSheet(u"#%1Holder { background: #DDE6F0; border-radius: 12px; }"_s.arg(name));
    auto *centre = new QVBoxLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    // Starts with empty content; _renderPreviews fills it once the tabs are built.
    preview = new VelmoraPrintPreview(PrintPreviewContent{}, holder);
    preview->setObjectName(name);
    centre->addWidget(preview, 0, Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    return panel;
}

// --- clinic tab -----------------------------------------------------------------------------------

QWidget *DesktopProgramSettingsScreen::buildClinicTab() {
    const auto [tab, row] = tabRow(m_tabs);
    const auto [form, column] = fieldsColumn(tab, row);
    column->addWidget(ui::label(u"بيانات العيادة"_s, form, true, 3));
    column->addWidget(ui::label(u"تظهر في ترويسة جميع الفيلمورات"_s, form, false, -1, theme().textMuted));

    // The order of this table is the index order of m_clinicFields: clinic name, doctor, phone,
    // email, booking. The arrays initial and fields below follow the same order, so a new line has
    // to be added at the same position in the three of them.
    const struct {
        QString label;
        QString name;
    } lines[] = {{u"اسم العيادة"_s, u"clinicName"_s},
                 {u"اسم الطبيب للطباعة"_s, u"doctorPrintName"_s},
                 {u"رقم الهاتف"_s, u"clinicPhone"_s},
                 {u"البريد الإلكتروني"_s, u"clinicEmail"_s},
                 {u"رقم الحجز / واتساب"_s, u"clinicBooking"_s}};
    for (const auto &line : lines)
        m_clinicFields << lineField(line.name, form);
    // The address is a multi-line field of another type, so it stays outside m_clinicFields and
    // has its own connection below. It is shown after the doctor's name, between indexes 1 and 2.
    m_address = multiLineField(u"clinicAddress"_s, 2, form);
    addField(column, lines[0].label, m_clinicFields[0]);
    addField(column, lines[1].label, m_clinicFields[1]);
    addField(column, u"عنوان العيادة"_s, m_address);
    addField(column, lines[2].label, m_clinicFields[2]);
    addField(column, lines[3].label, m_clinicFields[3]);
    addField(column, lines[4].label, m_clinicFields[4]);

    const DesktopClinicProfile &p = m_settings->profile();
    const QString initial[] = {p.clinicName, p.doctorDisplayName, p.phone, p.email, p.bookingNumber};
    for (int i = 0; i < m_clinicFields.size(); ++i) {
        // The text is set before the signal is connected. The handler calls _renderPreviews, and
        // the previews don't exist at this point of the construction.
        m_clinicFields[i]->setText(initial[i]);
        connect(m_clinicFields[i], &QLineEdit::textChanged, this, [this, i](const QString &text) {
            DesktopClinicProfile &profile = m_settings->profile();
            // Looked up again at each change, so the handler holds no pointers into the profile,
            // just the index. For i = 2 the text goes to profile.phone.
            QString *fields[] = {&profile.clinicName, &profile.doctorDisplayName, &profile.phone,
                                 &profile.email, &profile.bookingNumber};
            *fields[i] = text;
            _renderPreviews();
        });
    }
    // Filled before the connection for the same reason as the line fields above.
    m_address->setPlainText(p.clinicAddress);
    connect(m_address, &QPlainTextEdit::textChanged, this, [this] {
        m_settings->profile().clinicAddress = m_address->toPlainText();
        _renderPreviews();
    });

    // Logo.
    column->addSpacing(8);
    column->addWidget(ui::label(u"شعار العيادة"_s, form, true, -0.5, theme().textBody));
    auto *logoRow = new QHBoxLayout();
    m_logoBox = new QLabel(form);
    m_logoBox->setObjectName(u"clinicLogoBox"_s);
    m_logoBox->setFixedSize(70, 70);
    m_logoBox->setAlignment(Qt::AlignCenter);
    m_logoBox->setStyleSheet(
        u"#clinicLogoBox { background: #F1F5F9; border: 1px solid #E2E8F0; border-radius: 10px; }"_s);
    logoRow->addWidget(m_logoBox);
    auto *upload = new QPushButton(u"رفع الشعار"_s, form);
    upload->setObjectName(u"clinicLogoUpload"_s);
    upload->setProperty("variant", u"tonal"_s);
    connect(upload, &QPushButton::clicked, this, &DesktopProgramSettingsScreen::uploadLogo);
    logoRow->addWidget(upload);
    m_logoRemove = new QPushButton(u"إزالة"_s, form);
    m_logoRemove->setObjectName(u"clinicLogoRemove"_s);
    m_logoRemove->setProperty("variant", u"text"_s);
    connect(m_logoRemove, &QPushButton::clicked, this, &DesktopProgramSettingsScreen::removeLogo);
    logoRow->addWidget(m_logoRemove);
    logoRow->addStretch(1);
    column->addLayout(logoRow);
    // The chosen logo goes through _uploadLogo, which asks for the file and then renders the page,
    // so this box and the previews change together.
    column->addWidget(
        ui::label(u"الشعار يُستخدم كعلامة مائية في الفيلمورات"_s, form, false, -1.5, theme().textMuted));

    // The Iraqi voice.
    column->addSpacing(10);
    auto *voiceCard = new QFrame(form);
    voiceCard->setObjectName(u"voiceCard"_s);
    voiceCard->setStyleSheet(
        u"#voiceCard { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 12px; }"_s);
    auto *voice = new QVBoxLayout(voiceCard);
    voice->setContentsMargins(12, 10, 12, 12);
    voice->setSpacing(6);
    voice->addWidget(ui::label(u"المساعد الصوتي العراقي"_s, voiceCard, true, 1));
    voice->addWidget(ui::label(u"يستخدم Azure TTS — صوت عراقي طبيعي عبر الإنترنت"_s, voiceCard, false, -1.5,
                               theme().textMuted));
    m_voiceChoice = new QComboBox(voiceCard);
    m_voiceChoice->setObjectName(u"voiceChoice"_s);
    m_voiceChoice->addItem(u"🎙️"_s + u" رنا — عراقي نسائي"_s, int(IraqiVoice::ranaFemale));
    m_voiceChoice->addItem(u"🎙️"_s + u" باسل — عراقي رجالي"_s, int(IraqiVoice::basselMale));
    // The positions follow the two addItem calls: 0 is ranaFemale and 1 is basselMale. chooseVoice
    // uses the same mapping.
    m_voiceChoice->setCurrentIndex(m_settings->voice() == IraqiVoice::basselMale ? 1 : 0);
    // activated is sent for a choice made by the user and not for setCurrentIndex, so showing the
    // stored voice doesn't count as choosing it. The voice is read from the item data, which keeps
    // the handler independent of the item order.
    connect(m_voiceChoice, &QComboBox::activated, this,
            [this](int index) { chooseVoice(IraqiVoice(m_voiceChoice->itemData(index).toInt())); });
    addField(voice, u"اختيار الصوت"_s, m_voiceChoice);
    auto *voiceButtons = new QHBoxLayout();
    // Pairs a button with the member function it calls, so the loop below can create and connect
    // the three buttons alike.
    const struct {
        QString label;
        QString name;
        void (DesktopProgramSettingsScreen::*slot)();
    } voiceActions[] = {{u"تجربة الصوت"_s, u"voicePreview"_s, &DesktopProgramSettingsScreen::previewVoice},
                        {u"حفظ الصوت"_s, u"voiceSave"_s, &DesktopProgramSettingsScreen::saveVoice},
                        {u"إيقاف الصوت"_s, u"voiceStop"_s, &DesktopProgramSettingsScreen::stopVoice}};
    for (const auto &action : voiceActions) {
        auto *b = new QPushButton(action.label, voiceCard);
        b->setObjectName(action.name);
        b->setProperty("variant", u"tonal"_s);
        connect(b, &QPushButton::clicked, this, action.slot);
        voiceButtons->addWidget(b);
    }
    voice->addLayout(voiceButtons);
    column->addWidget(voiceCard);

    column->addSpacing(10);
    auto *save = new QPushButton(u"حفظ بيانات العيادة"_s, form);
    save->setObjectName(u"clinicSave"_s);
    connect(save, &QPushButton::clicked, this, &DesktopProgramSettingsScreen::saveClinicProfile);
    column->addWidget(save);
    column->addStretch(1);

    // Created without a parent; previewPanel takes it over.
    auto *heading = new QWidget();
    auto *headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(0);
    headingColumn->addWidget(ui::label(u"معاينة الفيلموره — A5"_s, heading, true, 1));
    headingColumn->addWidget(
        ui::label(u"تتحدث تلقائياً مع كل تغيير"_s, heading, false, -1.5, theme().textMuted));
    row->addWidget(previewPanel(tab, heading, nullptr, m_clinicPreview, u"clinicPreview"_s), 1);
    return tab;
}

// --- designer tab ---------------------------------------------------------------------------------

QWidget *DesktopProgramSettingsScreen::buildDesignerTab() {
    // Builds the template list, the editor, the choice of template per document kind and the
    // preview. The list and most values are left empty here and filled by render at the end of the
    // constructor.
    const auto [tab, row] = tabRow(m_tabs);
    const auto [side, column] = fieldsColumn(tab, row);

    // Saved templates.
    auto *savedHead = new QHBoxLayout();
    savedHead->addWidget(ui::label(u"القوالب المحفوظة"_s, side, true, 1), 1);
    auto *clear = iconToolButton(u"templatesClearAll"_s, DocumentIcon::clear, kRed,
                                 u"مسح كل القوالب من هذا الجهاز"_s, side);
    connect(clear, &QToolButton::clicked, this, &DesktopProgramSettingsScreen::clearAll);
    savedHead->addWidget(clear);
    auto *add = iconToolButton(u"templateNew"_s, DocumentIcon::plus, theme().primary, u"قالب جديد"_s, side);
    connect(add, &QToolButton::clicked, this, &DesktopProgramSettingsScreen::newTemplate);
    savedHead->addWidget(add);
    column->addLayout(savedHead);
    // Holds nothing but template rows, because _renderTemplateRows clears this layout completely
    // before filling it.
    m_templateRows = new QVBoxLayout();
    m_templateRows->setSpacing(4);
    column->addLayout(m_templateRows);

    // Editor.
    column->addSpacing(10);
    m_editorHeading = ui::label({}, side, true, 1);
    m_editorHeading->setObjectName(u"templateEditorHeading"_s);
    column->addWidget(m_editorHeading);
    m_templateName = lineField(u"templateName"_s, side);
    m_watermark = lineField(u"templateWatermark"_s, side);
    m_headerLine = lineField(u"templateHeaderLine"_s, side);
    m_footer = multiLineField(u"templateFooter"_s, 2, side);
    addField(column, u"اسم القالب"_s, m_templateName);
    addField(column, u"العلامة المائية"_s, m_watermark);
    addField(column, u"سطر إضافي في الرأس (اختياري)"_s, m_headerLine);
    addField(column, u"نص الفوتر"_s, m_footer);
    // One handler serves the four text fields and copies them together into the editor state. That
    // is why _renderEditor must block signals: a single change made by the program would write the
    // old text of the other fields over the new state.
    const auto typed = [this] {
        DesktopTemplateEditor &e = m_settings->editor();
        e.name = m_templateName->text();
        e.watermark = m_watermark->text();
        e.headerLine = m_headerLine->text();
        e.footer = m_footer->toPlainText();
        _renderPreviews();
    };
    for (QLineEdit *edit : {m_templateName, m_watermark, m_headerLine})
        connect(edit, &QLineEdit::textChanged, this, typed);
    connect(m_footer, &QPlainTextEdit::textChanged, this, typed);
    m_showLogo = new QCheckBox(u"إظهار شعار التطبيق إن لم يُضف شعار"_s, side);
    m_showLogo->setObjectName(u"templateShowLogo"_s);
    // toggled is also sent when the program changes the box, so _renderEditor blocks signals
    // around setChecked.
    connect(m_showLogo, &QCheckBox::toggled, this, [this](bool on) {
        m_settings->editor().showLogo = on;
        _renderPreviews();
    });
    column->addWidget(m_showLogo);
    m_previewKind = new QComboBox(side);
    m_previewKind->setObjectName(u"templatePreviewKind"_s);
    m_previewKind->addItems(DesktopProgramSettings::documentLabels());
    // The combo box works with positions while the settings keep the kind as its label, so the
    // index is turned into text here and back into an index in _renderEditor.
    connect(m_previewKind, &QComboBox::activated, this, [this](int index) {
        m_settings->setPreviewKind(DesktopProgramSettings::documentLabels().value(index));
        _renderPreviews();
    });
    addField(column, u"نوع الوثيقة للمعاينة"_s, m_previewKind);

    // Assignments.
    column->addSpacing(10);
    column->addWidget(ui::label(u"ربط القوالب بنوع الوثيقة"_s, side, true, 1));
    // kind is the shared index of the document labels, the stored assignments and
    // m_assignmentChoices. The boxes are appended in that order, and _renderAssignments relies on
    // it.
    for (int kind = 0; kind < 4; ++kind) {
        auto *choice = new QComboBox(side);
        choice->setObjectName(u"templateAssignment%1"_s.arg(kind));
        // The item data holds the template id and the item text its name, so two templates with
        // the same name can still be told apart. Choosing here passes the id to the settings; the
        // save button below starts the write.
        connect(choice, &QComboBox::activated, this, [this, kind, choice](int index) {
            m_settings->setAssignment(kind, choice->itemData(index).toString());
        });
        addField(column, DesktopProgramSettings::documentLabels()[kind], choice);
        m_assignmentChoices << choice;
    }

    column->addSpacing(10);
    auto *buttons = new QHBoxLayout();
    auto *saveTemplateButton = new QPushButton(u"حفظ القالب"_s, side);
    saveTemplateButton->setObjectName(u"templateSave"_s);
    connect(saveTemplateButton, &QPushButton::clicked, this, &DesktopProgramSettingsScreen::saveTemplate);
    buttons->addWidget(saveTemplateButton);
    auto *saveAssignmentsButton = new QPushButton(u"حفظ الربط"_s, side);
    saveAssignmentsButton->setObjectName(u"assignmentsSave"_s);
    saveAssignmentsButton->setProperty("variant", u"tonal"_s);
    connect(saveAssignmentsButton, &QPushButton::clicked, this,
            &DesktopProgramSettingsScreen::saveAssignments);
    buttons->addWidget(saveAssignmentsButton);
    column->addLayout(buttons);
    column->addStretch(1);

    // The heading and the sample patient field are made without a parent and passed to
    // previewPanel as its heading and extra widget.
    m_designerHeading = ui::label({}, nullptr, true, 1);
    m_designerHeading->setObjectName(u"designerPreviewHeading"_s);
    m_samplePatient = new QLineEdit();
    m_samplePatient->setObjectName(u"samplePatient"_s);
    m_samplePatient->setPlaceholderText(u"اسم مريض تجريبي"_s);
    m_samplePatient->setMaximumWidth(260);
    // Set before the connection, since the handler would redraw previews that are not created yet.
    m_samplePatient->setText(m_settings->samplePatient());
    connect(m_samplePatient, &QLineEdit::textChanged, this, [this](const QString &text) {
        // samplePatient() returns a reference, so this assignment changes the stored name that
        // _renderPreviews reads next.
        m_settings->samplePatient() = text;
        _renderPreviews();
    });
    row->addWidget(
        previewPanel(tab, m_designerHeading, m_samplePatient, m_designerPreview, u"designerPreview"_s), 1);
    return tab;
}

// --- laboratories tab -----------------------------------------------------------------------------

QWidget *DesktopProgramSettingsScreen::buildLabsTab() {
    const auto [tab, row] = tabRow(m_tabs);

    auto *list = new QWidget(tab);
    list->setFixedWidth(220);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    auto *listHead = new QHBoxLayout();
    listHead->addWidget(ui::label(u"المختبرات"_s, list, true, 1), 1);
    auto *add = iconToolButton(u"labAdd"_s, DocumentIcon::plus, theme().primary, u"مختبر جديد"_s, list);
    connect(add, &QToolButton::clicked, this, &DesktopProgramSettingsScreen::addLab);
    listHead->addWidget(add);
    listColumn->addLayout(listHead);
    // Reserved for the rows of _renderLabs, which clears it on each call. The stretch that pushes
    // the rows to the top therefore belongs to listColumn and not to this layout.
    m_labRows = new QVBoxLayout();
    m_labRows->setSpacing(4);
    listColumn->addLayout(m_labRows);
    listColumn->addStretch(1);
    row->addWidget(list);

    auto *editor = new QWidget(tab);
    editor->setFixedWidth(300);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(ui::label(u"بيانات المختبر"_s, editor, true, 1));
    m_labLogo = new QPushButton(editor);
    m_labLogo->setObjectName(u"labLogoUpload"_s);
    m_labLogo->setFixedHeight(90);
    m_labLogo->setCursor(Qt::PointingHandCursor);
    m_labLogo->setStyleSheet(
        u"#labLogoUpload { background: #F1F5F9; color: %1; border: 1px dashed #94A3B8; border-radius: 10px; }"_s
            .arg(theme().textMuted.name()));
    connect(m_labLogo, &QPushButton::clicked, this, &DesktopProgramSettingsScreen::uploadLabLogo);
    column->addWidget(m_labLogo);
    m_labName = lineField(u"labName"_s, editor);
    m_labPhone = lineField(u"labPhone"_s, editor);
    m_labNotes = multiLineField(u"labNotes"_s, 3, editor);
    addField(column, u"اسم المختبر"_s, m_labName);
    addField(column, u"هاتف المختبر"_s, m_labPhone);
    addField(column, u"ملاحظات إضافية"_s, m_labNotes);
    // Passes the three fields to the settings, then rebuilds the list, whose rows show the name,
    // and the previews. It leaves out _renderLabEditor because the fields already hold what was
    // typed.
    const auto edited = [this] {
        m_settings->editSelectedLab(m_labName->text(), m_labPhone->text(), m_labNotes->toPlainText());
        _renderLabs();
        _renderPreviews();
    };
    connect(m_labName, &QLineEdit::textChanged, this, edited);
    connect(m_labPhone, &QLineEdit::textChanged, this, edited);
    connect(m_labNotes, &QPlainTextEdit::textChanged, this, edited);
    column->addStretch(1);
    row->addWidget(editor);

    // The heading and the hint for an empty list share one panel. _renderPreviews shows one or the
    // other, depending on whether a laboratory is selected.
    m_labHeading = ui::label({}, nullptr, true, 1);
    m_labHeading->setObjectName(u"labPreviewHeading"_s);
    m_labEmpty = ui::label(u"أضف مختبراً أولاً"_s, nullptr, false, 0, theme().textMuted);
    m_labEmpty->setObjectName(u"labPreviewEmpty"_s);
    row->addWidget(previewPanel(tab, m_labHeading, m_labEmpty, m_labPreview, u"labPreview"_s), 1);
    return tab;
}

// --- rendering ------------------------------------------------------------------------------------

void DesktopProgramSettingsScreen::render() {
    // Copies the whole state into the widgets. The row lists are rebuilt and the fields are set
    // silently, so it can be called after any change without starting an edit. Handlers for typing
    // call the smaller functions they need instead.
    _renderLogo();
    _renderTemplateRows();
    _renderEditor();
    _renderAssignments();
    _renderLabs();
    _renderLabEditor();
    _renderPreviews();
}

void DesktopProgramSettingsScreen::_renderLogo() {
    const std::optional<QString> &path = m_settings->profile().logoPath;
    // A null pixmap here means no path, a missing file or an unreadable image; the box then shows
    // the add-picture mark. Otherwise the middle 70 x 70 pixels are cut out of the scaled logo.
    const QPixmap logo = logoPixmap(path, 70);
    if (logo.isNull())
        m_logoBox->setPixmap(addPictureIcon(theme().textMuted, 30));
    else
        m_logoBox->setPixmap(logo.copy((logo.width() - 70) / 2, (logo.height() - 70) / 2, 70, 70));
    // Follows the stored path and not the loaded image, so a logo whose file has disappeared can
    // still be removed.
    m_logoRemove->setVisible(path.has_value());
}

// Rebuilds the rows from the current list. Their lambdas keep the index i, which is right as long
// as the rows are rebuilt after the list changes; selectTemplate and deleteTemplate check the
// range again.
void DesktopProgramSettingsScreen::_renderTemplateRows() {
    clearLayout(m_templateRows);
    const QList<PrintTemplateModel> &templates = m_settings->templates();
    const std::optional<PrintTemplateModel> &editing = m_settings->editingTemplate();
    for (int i = 0; i < templates.size(); ++i) {
        const PrintTemplateModel &t = templates[i];
        auto *rowWidget = new ClickableRow([this, i] { selectTemplate(i); }, nullptr);
        rowWidget->setObjectName(u"templateRow"_s);
        // No row is marked while a new template is being written, even if the settings still hold
        // one that was edited before. The match goes by id, so it doesn't depend on the position
        // in the list.
        const bool highlighted = !m_settings->isNew() && editing && editing->id == t.id;
        rowWidget->setProperty("highlighted", highlighted);
        rowWidget->setStyleSheet(
            highlighted
                ? u"#templateRow { background: #EFF6FF; border: 1.5px solid #1D4ED8; border-radius: 10px; }"_s
                : u"#templateRow { background: white; border: 1px solid #E2E8F0; border-radius: 10px; }"_s);
        auto *line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(10, 6, 6, 6);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto *name = ui::label(t.name, rowWidget, true);
        // The name is free text typed by the user. Without this format a label may take text with
        // tags for rich text and hide part of it.
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        auto *mark = ui::label(t.watermarkText, rowWidget, false, -1.5, theme().textMuted);
        mark->setTextFormat(Qt::PlainText);
        texts->addWidget(mark);
        line->addLayout(texts, 1);
        auto *remove = deleteButton(u"templateDelete"_s, u"حذف القالب"_s, rowWidget);
        connect(remove, &QToolButton::clicked, this, [this, i] { deleteTemplate(i); });
        line->addWidget(remove);
        m_templateRows->addWidget(rowWidget);
    }
}

void DesktopProgramSettingsScreen::_renderEditor() {
    // A reference into the live state and not a copy. If setting the first field sent its signal,
    // the handler would overwrite e.watermark and the rest with the old widget text before they
    // were shown.
    const DesktopTemplateEditor &e = m_settings->editor();
    m_editorHeading->setText(m_settings->isNew() ? u"قالب جديد"_s : u"تعديل القالب"_s);
    setLineText(m_templateName, e.name);
    setLineText(m_watermark, e.watermark);
    setLineText(m_headerLine, e.headerLine);
    setPlainText(m_footer, e.footer);
    {
        // The braces end this blocker right after the check box is set; the next one lasts until
        // the function returns.
        const QSignalBlocker block(m_showLogo);
        m_showLogo->setChecked(e.showLogo);
    }
    const QSignalBlocker block(m_previewKind);
    // indexOf gives -1 for a kind that isn't among the labels, and max turns that into 0, the
    // first kind. The template argument is needed because indexOf returns qsizetype while 0 is an
    // int.
    m_previewKind->setCurrentIndex(
        std::max<qsizetype>(0, DesktopProgramSettings::documentLabels().indexOf(m_settings->previewKind())));
}

void DesktopProgramSettingsScreen::_renderAssignments() {
    const QList<PrintTemplateModel> &templates = m_settings->templates();
    for (int kind = 0; kind < m_assignmentChoices.size(); ++kind) {
        QComboBox *choice = m_assignmentChoices[kind];
        // clear and addItem change the current index, so the box is kept silent while it is
        // refilled.
        const QSignalBlocker block(choice);
        choice->clear();
        for (const PrintTemplateModel &t : templates)
            choice->addItem(t.name, t.id);
        // findData gives -1 when no listed template has the assigned id, and max then selects the
        // first item. With no templates the box is empty and stays without a selection.
        choice->setCurrentIndex(std::max(0, choice->findData(m_settings->assignments()[size_t(kind)])));
    }
}

// Also runs on each edit of a laboratory's fields, so that its row follows the name as it is
// typed.
void DesktopProgramSettingsScreen::_renderLabs() {
    clearLayout(m_labRows);
    const QList<DesktopLabEntry> &labs = m_settings->labs();
    for (int i = 0; i < labs.size(); ++i) {
        auto *rowWidget = new ClickableRow([this, i] { selectLab(i); }, nullptr);
        rowWidget->setObjectName(u"labRow"_s);
        const bool selected = i == m_settings->selectedLab();
        rowWidget->setProperty("selected", selected);
        rowWidget->setStyleSheet(
            selected ? u"#labRow { background: #ECFDF5; border: 1.5px solid #059669; border-radius: 10px; }"_s
                     : u"#labRow { background: white; border: 1px solid #E2E8F0; border-radius: 10px; }"_s);
        auto *line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(8, 5, 4, 5);
        auto *icon = new QLabel(rowWidget);
        icon->setFixedSize(30, 30);
        // Loaded from the file on each rebuild. A 60 x 30 result, for example, is cut from x = 15
        // to a 30 x 30 icon; without a usable logo the flask is drawn.
        const QPixmap logo = logoPixmap(labs[i].logoPath, 30);
        icon->setPixmap(logo.isNull() ? documentIconPixmap(DocumentIcon::flask, QColor(0x05, 0x96, 0x69), 22)
                                      : logo.copy((logo.width() - 30) / 2, (logo.height() - 30) / 2, 30, 30));
        icon->setAlignment(Qt::AlignCenter);
        line->addWidget(icon);
        auto *name = ui::label(labs[i].name, rowWidget, selected);
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name, 1);
        auto *remove = deleteButton(u"labDelete"_s, u"حذف المختبر"_s, rowWidget);
        connect(remove, &QToolButton::clicked, this, [this, i] { removeLab(i); });
        line->addWidget(remove);
        m_labRows->addWidget(rowWidget);
    }
}

void DesktopProgramSettingsScreen::_renderLabEditor() {
    const QList<DesktopLabEntry> &labs = m_settings->labs();
    const int selected = m_settings->selectedLab();
    // The selected index may lie outside the list, for instance when there are no laboratories, so
    // it is checked before use.
    const bool any = selected >= 0 && selected < labs.size();
    // With nothing selected a default entry is used, which clears the fields and brings back the
    // upload mark. It is a copy because the expression may yield a temporary.
    const DesktopLabEntry entry = any ? labs[selected] : DesktopLabEntry{};
    setLineText(m_labName, entry.name);
    setLineText(m_labPhone, entry.phone);
    setPlainText(m_labNotes, entry.notes);
    const QPixmap logo = logoPixmap(entry.logoPath, 80);
    if (logo.isNull()) {
        m_labLogo->setIcon(QIcon(addPictureIcon(theme().textMuted, 28)));
        m_labLogo->setIconSize(QSize(28, 28));
        m_labLogo->setText(u"رفع شعار المختبر"_s);
    } else {
        m_labLogo->setIcon(QIcon(logo.copy((logo.width() - 80) / 2, (logo.height() - 80) / 2, 80, 80)));
        // The icon size must be set along with the icon, as the placeholder uses 28 and a logo 80.
        // The caption is removed so that the logo stands alone on the button.
        m_labLogo->setIconSize(QSize(80, 80));
        m_labLogo->setText({});
    }
}

void DesktopProgramSettingsScreen::_renderPreviews() {
    // Redraws the three previews from one reading of the profile, the template and the patient, so
    // they agree with each other. It runs on each keystroke and therefore leaves the editors and
    // lists alone.
    const DesktopClinicProfile profile = m_settings->profile();
    const PrintTemplateModel tmpl = m_settings->previewTemplate();
    const QString patient = m_settings->samplePatient();

    const QStringList &labels = DesktopProgramSettings::documentLabels();
    // The clinic tab shows the first document kind, whatever the designer has chosen. The three
    // empty values at the end are the logo, name and phone of a laboratory, which the third
    // preview fills in.
    m_clinicPreview->setContent(PrintPreviewContent{profile, tmpl, labels[0], patient, kSampleAge,
                                                    kSampleBody, std::nullopt, std::nullopt, std::nullopt});
    m_designerHeading->setText(u"معاينة: "_s + m_settings->previewKind() + u" — A5"_s);
    m_designerPreview->setContent(PrintPreviewContent{profile, tmpl, m_settings->previewKind(), patient,
                                                      kSampleAge, kSampleBody, std::nullopt, std::nullopt,
                                                      std::nullopt});

    const QList<DesktopLabEntry> &labs = m_settings->labs();
    const int selected = m_settings->selectedLab();
    const bool any = selected >= 0 && selected < labs.size();
    // The hint and the preview exclude each other. With nothing selected the preview keeps its
    // last content but is hidden.
    m_labEmpty->setVisible(!any);
    m_labPreview->setVisible(any);
    m_labHeading->setVisible(any);
    if (any) {
        const DesktopLabEntry &lab = labs[selected];
        m_labHeading->setText(u"معاينة تحويل مختبر: "_s + lab.name);
        // Uses the second document kind and adds the laboratory's own logo, name and phone to the
        // clinic's profile and template.
        m_labPreview->setContent(PrintPreviewContent{profile, tmpl, labels[1], patient, kSampleAge, kLabBody,
                                                     lab.logoPath, lab.name, lab.phone});
    }
}

// --- clinic actions -------------------------------------------------------------------------------

void DesktopProgramSettingsScreen::uploadLogo() {
    // A second click does nothing while a picker, a question or a write is under way. The slots
    // check m_busy themselves, since the buttons stay enabled.
    if (m_busy)
        return;
    spawn(this, _uploadLogo(false), "DesktopProgramSettingsScreen: logo upload");
}

void DesktopProgramSettingsScreen::uploadLabLogo() {
    if (m_busy)
        return;
    spawn(this, _uploadLogo(true), "DesktopProgramSettingsScreen: laboratory logo upload");
}

// Serves both logos; lab decides the title of the picker and who receives the file. m_busy covers
// the time the picker is open.
QCoro::Task<void> DesktopProgramSettingsScreen::_uploadLogo(bool lab) {
    QPointer guard(this);
    m_busy = true;
    const std::optional<QString> picked =
        co_await Dialogs::pickImage(this, lab ? u"رفع شعار المختبر"_s : u"رفع الشعار"_s);
    if (!guard)
        co_return;
    // Cleared before picked is tested, so that cancelling the picker doesn't leave the page
    // locked.
    m_busy = false;
    if (!picked)
        co_return;
    // A returned text is an error to show; no text means the image was taken. For the clinic the
    // success message tells the user that the profile still has to be saved.
    const std::optional<QString> error =
        lab ? m_settings->adoptLabLogo(*picked) : m_settings->adoptClinicLogo(*picked);
    if (error)
        MessageBar::showError(*error);
    else if (!lab)
        MessageBar::showSuccess(u"تم اختيار الشعار — اضغط حفظ بيانات العيادة"_s);
    render();
}

// Refreshes the box and the previews, the two places on the page that depend on the clinic logo.
void DesktopProgramSettingsScreen::removeLogo() {
    m_settings->removeLogo();
    _renderLogo();
    _renderPreviews();
}

// The common path of the saves that need no question and return no value. The task must come from
// m_settings, since that is the object kept alive here.
QCoro::Task<void> DesktopProgramSettingsScreen::_write(QCoro::Task<void> task, QString success) {
    QPointer guard(this);
    const std::shared_ptr<DesktopProgramSettings> settings = m_settings; // alive until the write ends
    m_busy = true;
    // attempt turns a failed task into a value in result.failure, so the lines that clear m_busy
    // and report are reached in both cases.
    const Attempt<void> result = co_await attempt(std::move(task));
    if (!guard)
        co_return;
    m_busy = false;
    if (result.failure)
        MessageBar::showError(writeFailureMessage(*result.failure));
    else
        MessageBar::showSuccess(success);
    // Runs after a failure too, so the widgets show what the settings hold after the attempt.
    render();
}

void DesktopProgramSettingsScreen::saveClinicProfile() {
    if (m_busy)
        return;
    // saveProfile is called here and its task handed to _write. A QCoro task starts running when
    // it is called, so the m_busy test above has to come first.
    spawn(this, _write(m_settings->saveProfile(), u"تم حفظ بيانات العيادة ✓"_s),
          "DesktopProgramSettingsScreen: save the clinic profile");
}

// --- voice ----------------------------------------------------------------------------------------

void DesktopProgramSettingsScreen::chooseVoice(IraqiVoice voice) {
    // Can be called directly as well as from the combo box, so the box is set here too. When the
    // call came from the box, this sets the index it already has.
    m_settings->chooseVoice(voice);
    const QSignalBlocker block(m_voiceChoice);
    m_voiceChoice->setCurrentIndex(voice == IraqiVoice::basselMale ? 1 : 0);
}

void DesktopProgramSettingsScreen::previewVoice() {
    spawn(this, _previewVoice(), "DesktopProgramSettingsScreen: voice preview");
}

// Needs no guard: after the await nothing of the page is used. The local reference keeps the
// settings alive while the voice plays.
QCoro::Task<void> DesktopProgramSettingsScreen::_previewVoice() {
    const std::shared_ptr<DesktopProgramSettings> settings = m_settings;
    co_await settings->previewVoice();
}

void DesktopProgramSettingsScreen::saveVoice() {
    if (m_busy)
        return;
    spawn(this, _write(m_settings->saveVoice(), u"تم حفظ اختيار الصوت العراقي ✓"_s),
          "DesktopProgramSettingsScreen: save the voice");
}

// Doesn't check m_busy, so speech can be stopped while a write is running.
void DesktopProgramSettingsScreen::stopVoice() {
    m_settings->stopVoice();
}

// --- designer actions -----------------------------------------------------------------------------

void DesktopProgramSettingsScreen::selectTemplate(int row) {
    // The range is checked because the index was captured when the row was built.
    if (m_busy || row < 0 || row >= m_settings->templates().size())
        return;
    // Loading another template replaces the editor state, so the whole page is rendered: the
    // marked row, the fields and the previews change together.
    m_settings->loadTemplateToEditor(m_settings->templates()[row], false);
    render();
}

void DesktopProgramSettingsScreen::newTemplate() {
    if (m_busy)
        return;
    m_settings->newTemplate();
    render();
}

void DesktopProgramSettingsScreen::saveTemplate() {
    if (m_busy)
        return;
    spawn(this, _saveTemplate(), "DesktopProgramSettingsScreen: save the template");
}

// Has its own coroutine instead of using _write because the save can also end with a message for
// the user, and not just succeed or fail.
QCoro::Task<void> DesktopProgramSettingsScreen::_saveTemplate() {
    QPointer guard(this);
    const std::shared_ptr<DesktopProgramSettings> settings = m_settings;
    m_busy = true;
    const qint64 now = Clock::instance().now().toMSecsSinceEpoch();
    const Attempt<std::optional<QString>> result = co_await attempt(settings->saveCurrentTemplate(now));
    if (!guard)
        co_return;
    m_busy = false;
    // Three outcomes: the task failed; it finished and returned a text, which is shown as an
    // error; or it finished with no text, which means saved. The first star opens the attempt's
    // value and the second the optional text inside it.
    if (result.failure)
        MessageBar::showError(writeFailureMessage(*result.failure));
    else if (*result.value)
        MessageBar::showError(**result.value);
    else
        MessageBar::showSuccess(u"تم حفظ القالب ✓"_s);
    render();
}

void DesktopProgramSettingsScreen::deleteTemplate(int row) {
    if (m_busy || row < 0 || row >= m_settings->templates().size())
        return;
    // A refusal is shown before the question, so the user isn't asked to confirm a deletion that
    // won't take place.
    if (const std::optional<QString> refusal = m_settings->deleteRefusal()) {
        MessageBar::showError(*refusal);
        return;
    }
    spawn(this, _deleteTemplate(row), "DesktopProgramSettingsScreen: delete a template");
}

QCoro::Task<void> DesktopProgramSettingsScreen::_deleteTemplate(int row) {
    QPointer guard(this);
    const std::shared_ptr<DesktopProgramSettings> settings = m_settings;
    // Copied before the first await. The question can stay open for a while, and after it the
    // deletion goes by the id of the template that was named in it, not by a row number that may
    // have moved.
    const PrintTemplateModel doomed = settings->templates()[row];
    // Set before the question and kept until the deletion ends, so no other template action can
    // start in between. Each way out while the page exists has to clear it.
    m_busy = true;
    const bool yes = co_await Dialogs::confirm(
        this, u"تأكيد"_s, DesktopProgramSettings::deleteQuestion(doomed), u"تأكيد"_s, u"إلغاء"_s);
    if (!guard)
        co_return;
    if (!yes) {
        m_busy = false;
        co_return;
    }
    const Attempt<void> result = co_await attempt(settings->deleteTemplate(doomed.id));
    if (!guard)
        co_return;
    m_busy = false;
    // A success has no message of its own; the row disappears when the page is rendered.
    if (result.failure)
        MessageBar::showError(writeFailureMessage(*result.failure));
    render();
}

void DesktopProgramSettingsScreen::saveAssignments() {
    if (m_busy)
        return;
    spawn(this, _write(m_settings->saveAssignments(), u"تم حفظ ربط القوالب ✓"_s),
          "DesktopProgramSettingsScreen: save the assignments");
}

void DesktopProgramSettingsScreen::clearAll() {
    if (m_busy)
        return;
    spawn(this, _clearAll(), "DesktopProgramSettingsScreen: clear the print data");
}

// Follows the same steps as _deleteTemplate: lock, ask, write, unlock, report. Answering no leaves
// before the write and only clears m_busy.
QCoro::Task<void> DesktopProgramSettingsScreen::_clearAll() {
    QPointer guard(this);
    const std::shared_ptr<DesktopProgramSettings> settings = m_settings;
    m_busy = true;
    const bool yes = co_await Dialogs::confirm(this, u"تأكيد"_s, DesktopProgramSettings::clearAllQuestion(),
                                               u"تأكيد"_s, u"إلغاء"_s);
    if (!guard)
        co_return;
    if (!yes) {
        m_busy = false;
        co_return;
    }
    const Attempt<void> result = co_await attempt(settings->clearAllLocalPrintData());
    // Checked a second time because the page may be closed during the write as well as during the
    // question.
    if (!guard)
        co_return;
    m_busy = false;
    if (result.failure)
        MessageBar::showError(writeFailureMessage(*result.failure));
    else
        MessageBar::showSuccess(u"تم مسح القوالب المحلية. يمكنك الآن إنشاء قالب جديد أو الحفظ."_s);
    // The templates, the editor and the assignments may have changed in the settings, so the whole
    // page is read again.
    render();
}

// --- laboratories ---------------------------------------------------------------------------------

void DesktopProgramSettingsScreen::addLab() {
    // The page is rendered in full because the new list affects the rows, the editor and the
    // preview, which may have been hidden until now.
    m_settings->addLab();
    render();
}

void DesktopProgramSettingsScreen::selectLab(int index) {
    // The index goes to the settings unchecked; _renderLabEditor and _renderPreviews check the
    // selection against the list before they use it.
    m_settings->selectLab(index);
    render();
}

void DesktopProgramSettingsScreen::removeLab(int index) {
    // When the settings report that nothing was removed, the page is left as it is.
    if (m_settings->removeLab(index))
        render();
}

} // namespace velmora
