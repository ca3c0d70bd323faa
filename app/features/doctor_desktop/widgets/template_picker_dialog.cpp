/*
 * Builds an in-window dialog for choosing a print template and hands the choice back to a
 * coroutine. The constructor lays out the list and the preview; a click on an entry then goes
 * through select(), which changes the current selection and lets refresh() bring the list, the
 * title and the preview in line with it. Confirming copies the selection into a separate result,
 * which stays absent when the dialog is cancelled or dismissed. The static pick() owns the
 * dialog's life: it opens it, waits for its end, reads the result and deletes it, or answers from
 * the test hook without creating a widget.
 */
#include "template_picker_dialog.h"

#include "core/widgets/dialogs.h"
#include "core/widgets/finished_awaiter.h"
#include "features/doctor_desktop/widgets/document_icons.h"
#include "features/doctor_desktop/widgets/velmora_print_preview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor kBorder(0xE2, 0xE8, 0xF0);
const QColor kInk(0x0F, 0x17, 0x2A);
const QColor kFaint(0x94, 0xA3, 0xB8);
const QColor kLight(0x93, 0xC5, 0xFD);

// Takes the colour by value, so the shared constants keep their own opacity.
QColor alpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

// Linear blend of all four channels, opacity included: 0 gives `a`, 1 gives `b`. Halfway between
// an opaque border and a colour at 0.4 the opacity is 0.7.
QColor mix(const QColor &a, const QColor &b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The switch has no default branch, so compilers can warn when a kind is added without an icon;
// until then such a kind falls through to the plain document.
DocumentIcon kindIcon(PatientDocKind kind) {
    switch (kind) {
    case PatientDocKind::prescription:
        return DocumentIcon::medicalInfo;
    case PatientDocKind::lab:
        return DocumentIcon::flask;
    case PatientDocKind::xray:
        return DocumentIcon::focusFrame;
    case PatientDocKind::ultrasound:
        return DocumentIcon::waves;
    }
    return DocumentIcon::document;
}

QLabel *label(const QString &text, qreal px, QFont::Weight weight, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    // Template names reach such a label through the preview title; as plain text, any markup in
    // them is shown literally.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    // Pixel sizes are whole numbers, so a requested 10.5 becomes 11.
    f.setPixelSize(qRound(px));
    f.setWeight(weight);
    l->setFont(f);
    // Written as #AARRGGBB, so a translucent colour keeps its opacity in the style sheet.
    l->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color.name(QColor::HexArgb)));
    return l;
}

QLabel *iconLabel(DocumentIcon icon, const QColor &color, int size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(documentIconPixmap(icon, color, size));
    l->setFixedSize(size, size);
    l->setStyleSheet(u"background: transparent;"_s);
    return l;
}

// One template of the list; the selected look fades in and out over 150 ms.
class TemplateEntry : public QAbstractButton {
  public:
    TemplateEntry(const PrintTemplateModel &t, const QColor &kindColor, QWidget *parent)
        : QAbstractButton(parent), m_name(t.name), m_watermark(t.watermarkText), m_color(kindColor) {
        setObjectName(u"templateEntry"_s);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(58);
        m_fade.setDuration(150);
        // Each step of the animation stores the blend factor that paintEvent() reads: 0 is the
        // plain look, 1 the selected one.
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_t = v.toReal();
            update();
        });
    }
    // With `animate`, an unchanged state returns early, because refresh() calls this for the whole
    // list and the untouched entries must not restart their fade. Without it, the call goes
    // through even for an unchanged state, which lets the constructor cut short a fade that has
    // just begun.
    void setSelected(bool selected, bool animate) {
        if (selected == m_selected && animate)
            return;
        m_selected = selected;
        // Mirrored as a dynamic property, which the constructor reads back through a plain QWidget
        // pointer.
        setProperty("selected", selected);
        m_fade.stop();
        if (!animate) {
            m_t = selected ? 1 : 0;
            update();
            return;
        }
        // Starts from the factor reached so far, so a selection reversed in mid-fade, say at 0.4,
        // turns back from there without a jump.
        m_fade.setStartValue(m_t);
        m_fade.setEndValue(selected ? 1.0 : 0.0);
        m_fade.start();
    }
    bool isSelected() const { return m_selected; }

  protected:
    // Background, border and icon box follow the fade, while the text colour, font weight and icon
    // colour switch at once with the selected state.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset is half of the widest pen, 1 + 0.5 = 1.5 pixels, so the full outline of a
        // selected entry stays inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setBrush(alpha(m_color, 0.08 * m_t));
        p.setPen(QPen(mix(kBorder, alpha(m_color, 0.4), m_t), 1 + 0.5 * m_t));
        p.drawRoundedRect(r, 11, 11);
        // The icon box sits 12 pixels from the right edge; in the fixed height of 58 its top is at
        // (58 - 32) / 2 = 13.
        const QRectF box(width() - 12 - 32, (height() - 32) / 2.0, 32, 32);
        p.setPen(Qt::NoPen);
        p.setBrush(mix(QColor(0xF1, 0xF5, 0xF9), alpha(m_color, 0.12), m_t));
        p.drawRoundedRect(box, 8, 8);
        paintDocumentIcon(p, box.adjusted(8, 8, -8, -8), DocumentIcon::document,
                          m_selected ? m_color : kFaint);
        const qreal textRight = box.left() - 10;
        QFont name = font();
        name.setPixelSize(13);
        name.setWeight(m_selected ? QFont::ExtraBold : QFont::Medium);
        QFont sub = font();
        sub.setPixelSize(11);
        const QFontMetricsF nm(name), sm(sub);
        // Both lines are centred as one block. The second line's height counts even when the
        // watermark text is empty, so names stand at the same height in all entries.
        const qreal top = (height() - nm.height() - sm.height()) / 2;
        const QRectF nameRect(12, top, textRight - 12, nm.height());
        const QRectF subRect(12, top + nm.height(), textRight - 12, sm.height());
        p.setFont(name);
        p.setPen(m_selected ? m_color : kInk);
        // AlignAbsolute keeps the text at the physical right; in a right-to-left widget a bare
        // AlignRight would be mirrored to the left.
        p.drawText(nameRect, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter,
                   nm.elidedText(m_name, Qt::ElideRight, nameRect.width()));
        p.setFont(sub);
        p.setPen(kFaint);
        p.drawText(subRect, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter,
                   sm.elidedText(m_watermark, Qt::ElideRight, subRect.width()));
    }

  private:
    QString m_name;
    QString m_watermark;
    QColor m_color;
    bool m_selected = false;
    qreal m_t = 0;
    QVariantAnimation m_fade;
};

const QString kPreviewBody =
    u"هذه معاينة حية للقالب المختار.\nسيظهر هنا محتوى الوصفة أو التحويل عند الطباعة الفعلية."_s;

} // namespace

// `m_selection` is computed from the member `m_templates`, since the parameter has already been
// moved from. This relies on `m_templates` being declared before `m_selection` in the class.
_TemplatePickerDialog::_TemplatePickerDialog(QList<PrintTemplateModel> templates,
                                             std::optional<QString> initialId, DesktopClinicProfile profile,
                                             QString patientName, PatientDocKind kind, QWidget *parent)
    : QDialog(parent), m_templates(std::move(templates)), m_profile(std::move(profile)),
      m_patientName(std::move(patientName)), m_kind(kind),
      m_selection(initialTemplateSelection(m_templates, initialId)),
      m_window(parent ? parent->window() : nullptr) {
    setObjectName(u"_TemplatePickerDialog"_s);
    setLayoutDirection(Qt::RightToLeft);
    const PatientDocKindInfo &info = patientDocKindInfo(kind);
    const QColor kc = info.color;

    if (m_window) {
        // Inside the window, over a barrier of its own, like the other in-window layers.
        setParent(m_window, Qt::Widget);
        // Lets eventFilter() see the window's resizes, so that the barrier and the card follow its
        // size.
        m_window->installEventFilter(this);
    } else {
        setFixedSize(kCardWidth, kCardHeight);
    }

    m_card = new QWidget(this);
    m_card->setObjectName(u"templatePickerCard"_s);
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(u"#templatePickerCard { background: #F1F5F9; border-radius: 20px; }"_s);
    // The direction is right to left, so the panel added first lands at the right and the preview
    // at the left; the rounded corners in the style sheets are absolute and depend on that order.
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Right: heading, list, buttons.
    auto *panel = new QWidget(m_card);
    panel->setObjectName(u"templatePanel"_s);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(260);
    panel->setStyleSheet(u"#templatePanel { background: white; border-left: 1px solid #E2E8F0;"
                         " border-top-right-radius: 20px; border-bottom-right-radius: 20px; }"_s);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 12);
    panelColumn->setSpacing(0);

    auto *heading = new QWidget(panel);
    heading->setObjectName(u"templateHeading"_s);
    heading->setAttribute(Qt::WA_StyledBackground);
    heading->setStyleSheet(u"#templateHeading { border-top-right-radius: 20px; background: qlineargradient("
                           "x1:1, y1:0, x2:0, y2:1, stop:0 #060D1F, stop:1 %1); }"_s.arg(kc.name()));
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(18, 18, 18, 18);
    headingRow->setSpacing(10);
    auto *kindBox = new QLabel(heading);
    kindBox->setFixedSize(38, 38);
    kindBox->setAlignment(Qt::AlignCenter);
    kindBox->setPixmap(documentIconPixmap(kindIcon(kind), Qt::white, 20));
    kindBox->setStyleSheet(u"background: rgba(255,255,255,38); border-radius: 10px;"_s);
    headingRow->addWidget(kindBox);
    auto *headingTexts = new QVBoxLayout();
    headingTexts->setSpacing(2);
    headingTexts->addWidget(label(u"اختر قالب الفيلموره"_s, 13, QFont::ExtraBold, Qt::white, heading));
    headingTexts->addWidget(label(info.label, 10.5, QFont::Normal, kLight, heading));
    headingRow->addLayout(headingTexts, 1);
    panelColumn->addWidget(heading);

    auto *listArea = new QScrollArea(panel);
    listArea->setObjectName(u"templateList"_s);
    listArea->setFrameShape(QFrame::NoFrame);
    listArea->setWidgetResizable(true);
    listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listArea->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    auto *list = new QWidget();
    list->setStyleSheet(u"background: transparent;"_s);
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(10, 10, 10, 10);
    listColumn->setSpacing(7);
    // Entries are created in the order of `m_templates` and capture their index. select() and
    // refresh() use the same index for both lists, so neither may be reordered or changed in
    // length alone.
    for (int i = 0; i < m_templates.size(); ++i) {
        auto *entry = new TemplateEntry(m_templates.at(i), kc, list);
        connect(entry, &QAbstractButton::clicked, this, [this, i] { select(i); });
        listColumn->addWidget(entry);
        m_entries << entry;
    }
    listColumn->addStretch(1);
    listArea->setWidget(list);
    // The list takes the spare height and scrolls inside it, which keeps the buttons below in view
    // however many templates there are.
    panelColumn->addWidget(listArea, 1);

    auto *use = new QPushButton(documentIconPixmap(DocumentIcon::check, Qt::white, 16),
                                u"استخدام هذا القالب"_s, panel);
    use->setObjectName(u"templateUse"_s);
    use->setCursor(Qt::PointingHandCursor);
    use->setStyleSheet(u"QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                       " padding: 10px; font-weight: 700; }"_s.arg(kc.name()));
    connect(use, &QPushButton::clicked, this, &_TemplatePickerDialog::useSelection);
    auto *cancelButton = new QPushButton(u"إلغاء"_s, panel);
    cancelButton->setObjectName(u"templateCancel"_s);
    cancelButton->setCursor(Qt::PointingHandCursor);
    cancelButton->setStyleSheet(
        u"QPushButton { background: transparent; color: #94A3B8; border: none; padding: 6px; }"_s);
    // Rejecting leaves `m_chosen` empty, even if other entries were clicked before.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QVBoxLayout();
    buttons->setContentsMargins(12, 0, 12, 0);
    buttons->setSpacing(7);
    buttons->addWidget(use);
    buttons->addWidget(cancelButton);
    panelColumn->addLayout(buttons);
    row->addWidget(panel);

    // Left: the bar over the live preview.
    auto *side = new QWidget(m_card);
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(0);
    auto *bar = new QWidget(side);
    bar->setObjectName(u"templatePreviewBar"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(u"#templatePreviewBar { background: white; border-top-left-radius: 20px; }"_s);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 11, 18, 11);
    barRow->setSpacing(0);
    barRow->addWidget(iconLabel(kindIcon(kind), kc, 16, bar));
    barRow->addSpacing(7);
    // Stays empty until the first refresh() writes the template's name.
    m_previewTitle = label(QString(), 13, QFont::Bold, kInk, bar);
    m_previewTitle->setObjectName(u"templatePreviewTitle"_s);
    barRow->addWidget(m_previewTitle);
    barRow->addSpacing(8);
    auto *chip = label(u"A5"_s, 10, QFont::Bold, kc, bar);
    // This replaces the style sheet that label() set, so the text colour has to be given again.
    chip->setStyleSheet(u"color: %1; background: %2; border-radius: 6px; padding: 2px 8px;"_s.arg(
        kc.name(), alpha(kc, 0.1).name(QColor::HexArgb)));
    barRow->addWidget(chip);
    barRow->addStretch(1);
    barRow->addWidget(label(u"تتحدث تلقائياً"_s, 11, QFont::Normal, kFaint, bar));
    sideColumn->addWidget(bar);
    auto *divider = new QWidget(side);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: #E2E8F0;"_s);
    sideColumn->addWidget(divider);
    auto *previewArea = new QScrollArea(side);
    previewArea->setObjectName(u"templatePreviewArea"_s);
    previewArea->setFrameShape(QFrame::NoFrame);
    previewArea->setWidgetResizable(true);
    previewArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    previewArea->setStyleSheet(u"QScrollArea, #templatePreviewHolder { background: #DDE6F0;"
                               " border-bottom-left-radius: 20px; }"_s);
    auto *holder = new QWidget();
    holder->setObjectName(u"templatePreviewHolder"_s);
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(24, 24, 24, 24);
    // Without a laboratory name the preview draws no laboratory box, also for the lab kind. The
    // dash stands in for the patient's age.
    m_preview = new VelmoraPrintPreview(m_profile, m_selection, info.label, m_patientName, u"—"_s,
                                        kPreviewBody, std::nullopt, std::nullopt, std::nullopt, holder);
    holderColumn->addWidget(m_preview, 0, Qt::AlignHCenter | Qt::AlignTop);
    previewArea->setWidget(holder);
    sideColumn->addWidget(previewArea, 1);
    row->addWidget(side, 1);

    // Must come after the entries, the title and the preview exist, as it touches all three. It
    // starts a fade on the initially selected entry; the loop below ends it at once, so the dialog
    // opens with that entry fully highlighted.
    refresh();
    for (QWidget *e : std::as_const(m_entries))
        static_cast<TemplateEntry *>(e)->setSelected(e->property("selected").toBool(), false);
    place();
    // As the focused default button, it lets Enter accept the initial selection right after
    // opening.
    use->setDefault(true);
    use->setFocus();
}

// Changes the selection and the preview but does not close the dialog. An index outside the list
// is ignored and the current selection stays.
void _TemplatePickerDialog::select(int index) {
    if (index < 0 || index >= m_templates.size())
        return;
    m_selection = m_templates.at(index);
    refresh();
}

void _TemplatePickerDialog::useSelection() {
    // Set before accept(), whose finished signal may lead a listener straight to chosen().
    m_chosen = m_selection;
    accept();
}

// Entries are matched by template id, not by index: a selection whose id is not in the list
// highlights none, and entries sharing an id light up together.
void _TemplatePickerDialog::refresh() {
    for (int i = 0; i < m_entries.size(); ++i)
        static_cast<TemplateEntry *>(m_entries.at(i))
            ->setSelected(m_templates.at(i).id == m_selection.id, true);
    m_previewTitle->setText(u"معاينة: "_s + m_selection.name);
    // Takes the preview's present content and swaps the template alone, so patient, title and body
    // carry over. setContent() also scrolls the body back to the top.
    PrintPreviewContent content = m_preview->content();
    content.printTemplate = m_selection;
    m_preview->setContent(content);
}

void _TemplatePickerDialog::place() {
    if (!m_window) {
        m_card->setGeometry(rect());
        return;
    }
    // Comes first, because the card's size below is limited by the dialog's new size.
    setGeometry(m_window->rect());
    // The card keeps at least 12 pixels of barrier on each side: a window of 800 by 700 gives a
    // card of 776 by 640 at (12, 30). The lower bound of 1 keeps the size positive in a window
    // smaller than the margins.
    const QSize size =
        QSize(kCardWidth, kCardHeight).boundedTo(this->size() - QSize(24, 24)).expandedTo(QSize(1, 1));
    m_card->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
}

// Paints the barrier under the card, black at 138 of 255, about 54%. As a plain window the dialog
// has no barrier, because the card fills it.
void _TemplatePickerDialog::paintEvent(QPaintEvent *) {
    if (!m_window)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}

// Presses that the card's own widgets ignore also travel up to here, hence the test against the
// card's rectangle before dismissing.
void _TemplatePickerDialog::mousePressEvent(QMouseEvent *event) {
    // A click on the barrier dismisses it.
    if (m_window && !m_card->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

// The window already has its new size when the resize event arrives, so place() can read it
// directly. The event is passed on, and the window still handles it.
bool _TemplatePickerDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    return QDialog::eventFilter(watched, event);
}

QCoro::Task<std::optional<PrintTemplateModel>>
_TemplatePickerDialog::pick(QWidget *parent, QList<PrintTemplateModel> templates,
                            std::optional<QString> initialId, DesktopClinicProfile profile,
                            QString patientName, PatientDocKind kind) {
    Dialogs::TestHook &hook = Dialogs::testHook();
    if (hook.enabled) {
        QStringList names;
        for (const PrintTemplateModel &t : templates)
            names << t.name;
        // Recorded before the first suspension, so a test finds the request as soon as the call
        // returns to it.
        hook.requests.append(
            Dialogs::Request{u"template"_s, patientDocKindInfo(kind).label, patientName, names, {}, {}});
        // Stays -1, a dismissal, when no press is queued.
        int press = -1;
        if (!hook.presses.empty()) {
            press = hook.presses.front();
            hook.presses.pop_front();
        }
        // Even a zero delay goes through the event loop, so callers get the answer asynchronously,
        // as with the real dialog.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        std::optional<PrintTemplateModel> answer;
        // With three templates, a press of 2 answers the third one, while 3 is out of range and
        // leaves the answer absent.
        if (press >= 0 && press < templates.size())
            answer = templates.at(press);
        else if (press == 0 && templates.isEmpty())
            answer = PrintTemplateModel::builtInDefault();
        co_return answer;
    }
    // A guarded pointer, because the dialog is a child of the window and is destroyed with it if
    // the window goes away during the wait; the result is then absent.
    QPointer<_TemplatePickerDialog> dialog = new _TemplatePickerDialog(
        std::move(templates), std::move(initialId), std::move(profile), std::move(patientName), kind, parent);
    dialog->open();
    co_await dialogResult(dialog);
    std::optional<PrintTemplateModel> chosen;
    if (dialog) {
        chosen = dialog->chosen();
        // Deletion is left to the event loop, since the coroutine can resume while the dialog's
        // own code, such as accept(), is still on the stack. The choice has been copied out by
        // then.
        dialog->deleteLater();
    }
    co_return chosen;
}

} // namespace velmora
