/*
 * Builds a referral form for one of three kinds, offers ready-made choices for its type field, and
 * prints the result. The text of the type field is the single source of truth: a click on a choice
 * changes that text, and _redraw() then works out again which buttons are checked. Typing leads to
 * the same _redraw(), so hand-written and clicked entries are marked alike. Printing waits for a
 * target, collects fields, profile and template into one content value, and hands that to the
 * delivery while m_printing blocks a second job. Wording and matching rules come from
 * DesktopReferralRules, and a small wrapping panel places the choices.
 */
#include "desktop_referral_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/async.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/progress_button.h"
#include "di/service_locator.h"
#include "document_screen_kit.h"
#include "features/doctor_desktop/printing/sheet_file_export.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "features/doctor_desktop/widgets/sheet_print_flow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
using namespace DocumentKit;

namespace {

// Children laid out in rows from right to left that wrap, `gap` apart; or, with `columns`, a grid of
// equal cells of the given width-to-height ratio whose column count follows the width.
class WrapPanel : public QWidget {
  public:
    // The size policy must announce height-for-width, or a parent layout would not ask
    // heightForWidth() and wrapped rows would get no room.
    explicit WrapPanel(int gap, QWidget *parent, bool grid = false)
        : QWidget(parent), m_gap(gap), m_grid(grid) {
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    // Neither places the widget nor announces a new size, so the builders below fill a panel
    // before adding it to a layout. The order of calls is the order on screen.
    void add(QWidget *w) {
        w->setParent(this);
        m_items << w;
    }
    // The limits belong to the lower step: 801 gives 4 columns, 800 gives 3, 601 gives 3 and 600
    // gives 2.
    int columnsFor(int width) const { return width > 800 ? 4 : width > 600 ? 3 : 2; }
    bool hasHeightForWidth() const override { return true; }
    // Measuring runs the same code as placing, with apply off, so the height reported always
    // agrees with the rows laid out later.
    int heightForWidth(int width) const override { return place(width, false); }
    // Assumes a nominal width of 400; the real height follows from heightForWidth() once the width
    // is known.
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

  protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

  private:
    // Returns the height needed at this width and, with apply, also moves the children. It is
    // const because measuring is, and the children are reached through pointers.
    int place(int width, bool apply) const {
        if (m_items.isEmpty())
            return 0;
        if (m_grid) {
            const int columns = columnsFor(width);
            // Gaps lie between cells, one fewer than the columns. At width 820 with gap 12 there
            // are 4 columns of (820 - 36) / 4 = 196 px, each 89 px high.
            const int cellWidth = (width - (columns - 1) * m_gap) / columns;
            const int cellHeight = qRound(cellWidth / 2.2);
            // Testing apply in the loop condition skips the placing altogether when just the
            // height is wanted.
            for (int i = 0; apply && i < m_items.size(); ++i) {
                const int column = i % columns, row = i / columns;
                // setGeometry() is not mirrored for right-to-left layouts, so positions are
                // counted from the right edge. At width 820 column 0 starts at 820 - 196 = 624 and
                // column 3 at 820 - 784 - 36 = 0.
                m_items[i]->setGeometry(width - (column + 1) * cellWidth - column * m_gap,
                                        row * (cellHeight + m_gap), cellWidth, cellHeight);
            }
            // Rounds up so that a partly filled last row counts: 8 items in 3 columns give (8 + 2)
            // / 3 = 3 rows.
            const int rows = (int(m_items.size()) + columns - 1) / columns;
            return rows * cellHeight + (rows - 1) * m_gap;
        }
        // x is the distance already used from the right edge, not a left coordinate.
        int x = 0, y = 0, rowHeight = 0;
        for (QWidget *w : m_items) {
            const QSize s = w->sizeHint();
            // At width 300 and gap 8, items of 120 and 100 px fill the row up to 228; x is then
            // 236, and a third of 90 px would reach 326, so it wraps. The test x > 0 keeps the
            // first item of a row from wrapping again and leaving an empty row.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += rowHeight + m_gap;
                rowHeight = 0;
            }
            if (apply)
                w->setGeometry(width - x - s.width(), y, std::min(s.width(), width), s.height());
            x += s.width() + m_gap;
            rowHeight = std::max(rowHeight, s.height());
        }
        // Adds the last row, which the loop never closes itself, and puts no gap below it.
        return y + rowHeight;
    }

    int m_gap;
    bool m_grid;
    QList<QWidget *> m_items;
};

// A pill of the library or the quick suggestions: plus and dark text, or tinted with a check.
QPushButton *pill(const QString &choice, const QColor &color, QWidget *parent) {
    auto *b = new QPushButton(choice, parent);
    b->setObjectName(u"referralChoice"_s);
    // _redraw() and chosenChoices() identify a button by this property and not by its visible
    // text.
    b->setProperty("choice", choice);
    // Qt flips a checkable button on every click by itself. The click handlers therefore end in
    // _redraw(), which puts the mark back in line with the type text.
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    QColor tint = color;
    tint.setAlphaF(0.15);
    QColor edge = color;
    edge.setAlphaF(0.5);
    // HexArgb writes the alpha first: #2D4FD6 at 0.15 becomes #262d4fd6 for the background and at
    // 0.5 #802d4fd6 for the border. The suffix and arg() apply to all the joined literals, not
    // just the last one.
    b->setStyleSheet(
        u"QPushButton { background: #F1F5F9; color: #0F172A; border: 1px solid #E2E8F0;"
        " border-radius: 14px; padding: 5px 12px; }"
        "QPushButton:checked { background: %1; color: %2; border: 1.5px solid %3; font-weight: 700; }"_s.arg(
            tint.name(QColor::HexArgb), color.name(), edge.name(QColor::HexArgb)));
    return b;
}

void refreshPill(QAbstractButton *b, bool chosen, const QColor &color) {
    // setChecked() does not emit clicked, so updating the marks cannot run the choice handlers
    // again.
    b->setChecked(chosen);
    b->setIcon(QIcon(documentIconPixmap(chosen ? DocumentIcon::check : DocumentIcon::plus,
                                        chosen ? color : QColor(0x64, 0x74, 0x8B), 14)));
}

} // namespace

// The kind has to be set before _buildUi(), which decides from it which widgets exist.
DesktopReferralScreen::DesktopReferralScreen(DesktopReferralKind kind, UserModel user, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_user(std::move(user)) {
    setObjectName(u"desktopReferralScreen"_s);
    setLayoutDirection(Qt::RightToLeft);
    _buildUi();
    _redraw();
}

// Creates the page from top to bottom and connects the signals last. The kind decides the type
// editor and where the ready-made choices go: inside the form card for xray, in a card of their
// own for lab and ultrasound.
void DesktopReferralScreen::_buildUi() {
    const DesktopReferralTexts &t = DesktopReferralRules::texts(m_kind);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget();
    page->setObjectName(u"referralPage"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    scroll->setWidget(page);

    // Any kind other than lab and xray falls through to the waves icon.
    const DocumentIcon icon = m_kind == DesktopReferralKind::lab    ? DocumentIcon::flask
                              : m_kind == DesktopReferralKind::xray ? DocumentIcon::focusFrame
                                                                    : DocumentIcon::waves;
    column->addWidget(banner(icon, t.bannerTitle, t.bannerSubtitle, {u"حجم A5"_s}, QColor(0x1A, 0x2F, 0x8E),
                             QColor(0x2D, 0x4F, 0xD6), page));
    column->addSpacing(20);

    auto *templateCard = card(page, u"referralTemplateCard"_s);
    cardLayout(templateCard)->addWidget(heading(u"القالب المستخدم"_s, t.templateNote, templateCard));
    column->addWidget(templateCard);
    column->addSpacing(16);

    auto *form = card(page, u"referralFormCard"_s);
    QVBoxLayout *formColumn = cardLayout(form);
    formColumn->addWidget(heading(u"بيانات التحويل"_s, t.formSubtitle, form));
    m_patient = new QLineEdit(form);
    m_patient->setObjectName(u"referralPatient"_s);
    m_patient->setPlaceholderText(u"أدخل الاسم الكامل للمريض"_s);
    formColumn->addWidget(field(DocumentIcon::person, u"اسم المريض"_s, FieldMark::required, m_patient, form));
    QWidget *typeEditor = nullptr;
    QPushButton *clearType = nullptr;
    // Exactly one type editor is created: a multi-line area for lab, where several tests can be
    // collected, and a single line otherwise. type(), setType() and the connections below depend
    // on testing which one exists.
    if (m_kind == DesktopReferralKind::lab) {
        m_typeArea = textArea(u"referralType"_s, t.typeHint, t.typeLines, form);
        typeEditor = m_typeArea;
        clearType = new QPushButton(u"مسح"_s, form);
        clearType->setObjectName(u"referralClearType"_s);
        clearType->setCursor(Qt::PointingHandCursor);
        clearType->setStyleSheet(u"QPushButton { color: #DC2626; background: transparent; border: none; }"_s);
        m_clearType = clearType;
        // Emptying the text is enough, since the resulting textChanged updates the pills and hides
        // this button.
        connect(clearType, &QPushButton::clicked, this, [this] { setType(QString()); });
    } else {
        m_typeLine = new QLineEdit(form);
        m_typeLine->setObjectName(u"referralType"_s);
        m_typeLine->setPlaceholderText(t.typeHint);
        typeEditor = m_typeLine;
    }
    formColumn->addWidget(
        field(DocumentIcon::document, t.typeLabel, FieldMark::required, typeEditor, form, clearType));
    if (m_kind == DesktopReferralKind::xray)
        formColumn->addWidget(_imagingChoices());
    m_details = textArea(u"referralDetails"_s, t.detailsHint, t.detailsLines, form);
    formColumn->addWidget(field(DocumentIcon::medicalInfo, t.detailsLabel, FieldMark::none, m_details, form));
    // Starts empty; the constructor's _redraw() fills in the first count.
    m_counter = text(QString(), 11, false, theme().textMuted, form);
    m_counter->setObjectName(u"referralCounter"_s);
    formColumn->addWidget(m_counter);
    column->addWidget(form);

    if (m_kind == DesktopReferralKind::lab) {
        column->addSpacing(16);
        column->addWidget(_labLibrary());
    } else if (m_kind == DesktopReferralKind::ultrasound) {
        column->addSpacing(16);
        column->addWidget(_ultrasoundCard());
    }
    column->addSpacing(20);

    auto *actions = new QHBoxLayout();
    actions->setSpacing(10);
    m_clear = static_cast<QPushButton *>(plainButton(u"مسح الحقول"_s, page, u"referralClear"_s));
    m_print = actionButton(u"طباعة التحويل (A5)"_s, QColor(0x1D, 0x4E, 0xD8), DocumentIcon::printer, page,
                           u"referralPrint"_s);
    actions->addWidget(m_clear, 1);
    actions->addWidget(m_print, 2);
    column->addLayout(actions);
    column->addStretch(1);

    // Every keystroke redraws: the print button and the chosen marks follow at once.
    connect(m_patient, &QLineEdit::textChanged, this, &DesktopReferralScreen::_redraw);
    if (m_typeArea)
        connect(m_typeArea, &QPlainTextEdit::textChanged, this, &DesktopReferralScreen::_redraw);
    if (m_typeLine)
        connect(m_typeLine, &QLineEdit::textChanged, this, &DesktopReferralScreen::_redraw);
    // _redraw() reads the editors but never writes to them, so these connections cannot form a
    // loop.
    connect(m_details, &QPlainTextEdit::textChanged, this, &DesktopReferralScreen::_redraw);
    connect(m_clear, &QPushButton::clicked, this, &DesktopReferralScreen::_clearFields);
    connect(m_print, &QPushButton::clicked, this, [this] { spawn(this, _printA5(), "referral print"); });
}

// Adds one titled group of pills per category, with the number of its tests as a badge. The card
// starts as a child of the screen and moves to the page when _buildUi() adds it to the layout.
QWidget *DesktopReferralScreen::_labLibrary() {
    auto *library = card(this, u"referralLibraryCard"_s);
    QVBoxLayout *l = cardLayout(library);
    l->addWidget(heading(u"مكتبة الفحوصات الشائعة"_s, u"انقر على أي فحص لإضافته إلى طلب التحويل"_s, library));
    for (const _LabCategory &category : DesktopReferralRules::labLibrary()) {
        auto *head = new QHBoxLayout();
        head->setSpacing(8);
        auto *icon = new QLabel(library);
        icon->setPixmap(documentIconPixmap(DocumentIcon::flask, category.color, 16));
        head->addWidget(icon);
        head->addWidget(text(category.name, 13, true, theme().textStrong, library));
        auto *badge = text(QString::number(category.tests.size()), 10, true, category.color, library);
        badge->setWordWrap(false);
        head->addWidget(badge);
        head->addStretch(1);
        l->addSpacing(4);
        l->addLayout(head);
        auto *pills = new WrapPanel(8, library);
        for (const QString &test : category.tests) {
            QPushButton *b = pill(test, category.color, pills);
            // m_choices is one flat list across categories, so the button has to carry its own
            // colour for _redraw().
            b->setProperty("color", category.color);
            // The name is captured by value because the handler runs long after the loop variable
            // is gone.
            connect(b, &QPushButton::clicked, this, [this, test] { _addExamToField(test); });
            pills->add(b);
            m_choices << b;
        }
        l->addWidget(pills);
    }
    return library;
}

// The suggestions share one colour, and a click replaces the whole type text, unlike the lab
// pills, which go through addExamToField().
QWidget *DesktopReferralScreen::_imagingChoices() {
    auto *box = new QWidget(this);
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    l->addWidget(text(u"اقتراحات سريعة:"_s, 12, true, theme().textMuted, box));
    auto *pills = new WrapPanel(8, box);
    const QColor color(0x2D, 0x4F, 0xD6);
    for (const QString &choice : DesktopReferralRules::imagingChoices()) {
        QPushButton *b = pill(choice, color, pills);
        b->setProperty("color", color);
        connect(b, &QPushButton::clicked, this, [this, choice] { _chooseType(choice); });
        pills->add(b);
        m_choices << b;
    }
    l->addWidget(pills);
    return box;
}

// Uses the panel's grid mode, so all cells have the same size whatever the length of their text,
// and more columns appear as the width grows.
QWidget *DesktopReferralScreen::_ultrasoundCard() {
    auto *types = card(this, u"referralTypesCard"_s);
    QVBoxLayout *l = cardLayout(types);
    auto *head = new QHBoxLayout();
    head->addWidget(heading(u"أنواع السونار الشائعة"_s, u"انقر على أي نوع لاختياره مباشرة"_s, types), 1);
    auto *badge = text(u"8 نوع"_s, 11, true, QColor(0x02, 0x84, 0xC7), types);
    badge->setWordWrap(false);
    head->addWidget(badge, 0, Qt::AlignTop);
    l->addLayout(head);
    auto *grid = new WrapPanel(12, types, true);
    grid->setObjectName(u"referralTypesGrid"_s);
    for (const DesktopUltrasoundType &type : DesktopReferralRules::ultrasoundTypes()) {
        // The label also holds the subtitle on a second line, so the plain name is stored in the
        // property for matching and is what a click writes into the type field.
        auto *b = new QPushButton(type.name + u'\n' + type.subtitle, grid);
        b->setObjectName(u"referralChoice"_s);
        b->setProperty("choice", type.name);
        b->setProperty("color", QColor(0x02, 0x84, 0xC7));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            u"QPushButton { background: #F8FAFC; color: #0F172A; border: 1px solid #E2E8F0;"
            " border-radius: 14px; padding: 6px; }"
            "QPushButton:checked { background: #0284C7; color: white; border-color: #0284C7; }"_s);
        const QString name = type.name;
        connect(b, &QPushButton::clicked, this, [this, name] { _chooseType(name); });
        grid->add(b);
        m_choices << b;
    }
    l->addWidget(grid);
    return types;
}

QString DesktopReferralScreen::patient() const {
    return m_patient->text();
}

// Returns the text as typed, untrimmed, from whichever editor this kind has.
QString DesktopReferralScreen::type() const {
    return m_typeArea ? m_typeArea->toPlainText() : m_typeLine->text();
}

QString DesktopReferralScreen::details() const {
    return m_details->toPlainText();
}

void DesktopReferralScreen::setType(const QString &text) {
    if (m_typeArea)
        m_typeArea->setPlainText(text);
    else
        m_typeLine->setText(text);
}

// Reads the check marks and not the type text, so the answer is as current as the last _redraw().
// The order is that in which the buttons were built.
QStringList DesktopReferralScreen::chosenChoices() const {
    QStringList out;
    for (QAbstractButton *b : m_choices)
        if (b->isChecked())
            out << b->property("choice").toString();
    return out;
}

void DesktopReferralScreen::_addExamToField(const QString &test) {
    const QString next = DesktopReferralRules::addExamToField(type(), test);
    // Setting the same text again would still reset the cursor and the undo history of the text
    // area, so an unchanged result is not written back.
    if (next != type())
        setType(next);
    // Needed even though a text change redraws by itself: if the text stays the same no signal
    // comes, and the click has already flipped the pill's check mark.
    _redraw();
}

void DesktopReferralScreen::_chooseType(const QString &choice) {
    setType(choice);
    // Clicking the choice that is already in the field changes no text and emits no signal, yet Qt
    // has unchecked the button; this call checks it again.
    _redraw();
}

// Derives every mark, the counter and the button states from the fields and m_printing. It keeps
// no state of its own, so extra calls are harmless.
void DesktopReferralScreen::_redraw() {
    const QString typed = type();
    for (QAbstractButton *b : std::as_const(m_choices)) {
        const bool chosen = DesktopReferralRules::isChosen(m_kind, typed, b->property("choice").toString());
        if (m_kind == DesktopReferralKind::ultrasound) {
            b->setChecked(chosen);
            // A chosen cell has a solid blue background, hence the white check. The empty icon
            // removes the mark from cells no longer chosen.
            b->setIcon(chosen ? QIcon(documentIconPixmap(DocumentIcon::check, Qt::white, 16)) : QIcon());
        } else {
            refreshPill(b, chosen, b->property("color").value<QColor>());
        }
    }
    // Null for the kinds with a single-line type field, which have no such button.
    if (m_clearType)
        m_clearType->setVisible(!typed.isEmpty());
    // Counts UTF-16 units, including spaces and line breaks; an emoji outside the basic plane
    // counts as two.
    m_counter->setText(QString::number(details().size()) + u" حرف"_s);
    m_print->setEnabled(DesktopReferralRules::canPrint(patient(), typed) && !m_printing);
    m_print->setBusy(m_printing, u"جارٍ إرسال الطلب..."_s);
    m_clear->setEnabled(!m_printing);
}

void DesktopReferralScreen::_clearFields() {
    m_patient->clear();
    setType(QString());
    m_details->clear();
    // Fields that were already empty send no signal, so this call makes sure the view is current
    // in every case.
    _redraw();
    MessageBar::showSuccess(u"تم مسح جميع الحقول"_s);
}

QCoro::Task<void> DesktopReferralScreen::_printA5() {
    // Both waits below can outlast the screen; the pointer turns null when it is destroyed.
    QPointer<DesktopReferralScreen> guard(this);
    const DesktopReferralTexts &t = DesktopReferralRules::texts(m_kind);
    // Covers calls that do not come through the enabled button. A missing field is explained to
    // the user, while a call during a running job is dropped silently.
    if (!DesktopReferralRules::canPrint(patient(), type()) || m_printing) {
        if (!m_printing)
            MessageBar::showError(t.notPrintable);
        co_return;
    }
    const QStringList nameParts{t.jobName, patient()};
    const QString suggestedName = sanitizedPdfFileName(nameParts);
    const std::optional<SheetPrintTarget> target = co_await pickSheetPrintTarget(this, suggestedName);
    // An empty target ends the job before the busy flag is set, so the form stays as it was.
    if (!guard || !target)
        co_return;
    m_printing = true;
    _redraw();
    // Read now: changes made in the settings since the screen opened are printed.
    const PrintTemplateModel tmpl = sl().get<PrintTemplateStore>().templateFor(t.assignment);
    const DesktopClinicProfile profile = sl().get<DesktopClinicProfileStore>().load(m_user);
    // The fields are read here, after the picker has closed, so the sheet shows what was typed
    // meanwhile, even though the suggested file name came from the earlier patient name.
    const VelmoraSheetContent content =
        DesktopReferralRules::sheet(m_kind, profile, tmpl, m_user, patient(), type(), details());
    // Holds its own copy of the content and no pointer to the screen, so later typing cannot alter
    // the sheet and closing the screen cannot invalidate it.
    std::function<SheetPainter()> prepare = [content] { return prepareVelmoraSheet(content); };
    const SheetDelivery delivery = co_await deliverSheet(*target, t.jobName, prepare);
    if (!guard)
        co_return;
    showSheetDeliveryOutcome(delivery, *target, u"تم إرسال الطلب للطباعة بنجاح"_s);
    // Reset whatever the delivery result was; the redraw then enables the buttons again according
    // to the current fields.
    m_printing = false;
    _redraw();
}

} // namespace velmora
