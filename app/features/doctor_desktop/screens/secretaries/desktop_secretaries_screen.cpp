/*
 * Builds the page that lists a doctor's secretary accounts and runs the actions on them as
 * coroutines on DesktopSecretariesActions. _buildUi creates the widgets once; after that _render
 * picks the visible page of a stacked widget from m_loading, m_error and m_rows, and _renderList
 * rebuilds the cards from the rows that match the search text. Adding, switching and deleting go
 * through m_actions and end in _load on success, so the list shown is the one the load returned
 * and not a local edit. m_busy disables the action buttons during a request, m_generation drops
 * the answers of overtaken loads, and a QPointer guard after an await ends a coroutine whose page
 * is gone.
 */
#include "desktop_secretaries_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/async.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "di/service_locator.h"
#include "features/doctor_desktop/repository/doctor_secretaries_repository.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The values are indexes into m_content, so they must keep the order in which _buildUi adds the
// pages. A page inserted in the middle there needs its value inserted at the same place here.
enum Page { loadingPage, errorPage, emptyPage, noMatchPage, listPage };

// grow is added to the default size in points: a 10 pt font with grow 4 becomes 14 pt. With
// neither bold nor grow the label keeps its inherited font. The plain text format makes markup
// inside a name show as typed instead of being rendered.
QLabel *textLabel(const QString &text, QWidget *parent, bool bold = false, int grow = 0) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold || grow) {
        QFont f = label->font();
        f.setBold(bold);
        f.setPointSizeF(f.pointSizeF() + grow);
        label->setFont(f);
    }
    return label;
}

// Callers may create the items without a parent; setParent hands them to the page, which then owns
// and deletes them. The equal stretches above and below hold the group in the vertical middle.
QWidget *centred(QWidget *parent, const QList<QWidget *> &items) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    for (QWidget *item : items) {
        item->setParent(page);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

} // namespace

// The order matters: _render reads the labels and the search field, so _buildUi has to run first.
// m_loading starts as true, so the first render shows the loading page.
DesktopSecretariesScreen::DesktopSecretariesScreen(QWidget *parent)
    : QWidget(parent),
      m_actions(std::make_unique<DesktopSecretariesActions>(sl().get<DoctorSecretariesRepository>())) {
    // Child widgets inherit the direction, so the first item added to a horizontal row stands at
    // its right end.
    setLayoutDirection(Qt::RightToLeft);
    _buildUi();
    _render();
    spawn(this, _load(), "DesktopSecretariesScreen: load");
}

DesktopSecretariesScreen::~DesktopSecretariesScreen() = default;

// The search text is read from the field at the moment of the call and m_rows stays whole, so
// clearing the search brings the hidden rows back without another load.
QList<DoctorSecretaryModel> DesktopSecretariesScreen::_filteredRows() const {
    return DesktopSecretariesActions::filteredRows(m_rows, m_search->text());
}

void DesktopSecretariesScreen::_buildUi() {
    const DesktopTheme &t = theme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);

    auto *banner = new QFrame(this);
    banner->setObjectName(u"secretariesBanner"_s);
    // The selectors use the object name, which keeps the background and radius off child widgets;
    // the second rule turns the labels inside the banner white and leaves the button alone.
    banner->setStyleSheet(u"#secretariesBanner { background: %1; border-radius: 14px; } "
                          u"#secretariesBanner QLabel { color: white; }"_s.arg(t.primary.name()));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(20, 16, 20, 16);
    auto *bannerText = new QVBoxLayout();
    bannerText->addWidget(textLabel(u"إدارة السكرتارية"_s, banner, true, 4));
    bannerText->addWidget(textLabel(u"أضف وأدر حسابات السكرتارية المرتبطة بعيادتك"_s, banner));
    bannerRow->addLayout(bannerText, 1);
    m_add = new QPushButton(u"إضافة سكرتير"_s, banner);
    m_add->setProperty("variant", u"tonal"_s); // stands out on the blue banner
    connect(m_add, &QPushButton::clicked, this,
            [this] { spawn(this, _showCreateDialog(), "secretaries: add"); });
    bannerRow->addWidget(m_add);
    column->addWidget(banner);

    auto *figures = new QHBoxLayout();
    // _render writes to m_figures by position, 0 total, 1 active and 2 suspended, so reordering
    // these captions means reordering the writes there too.
    const QList<std::pair<QString, QString>> captions{{u"إجمالي السكرتارية"_s, u"العدد الكلي المسجل"_s},
                                                      {u"السكرتارية النشطين"_s, u"حسابات فعّالة"_s},
                                                      {u"السكرتارية الموقوفين"_s, u"حسابات موقوفة"_s}};
    for (const auto &[title, caption] : captions) {
        auto *card = new QFrame(this);
        card->setObjectName(u"secretariesFigure"_s);
        card->setStyleSheet(
            u"#secretariesFigure { background: %1; border: 1px solid %2; border-radius: 12px; }"_s.arg(
                t.surface.name(), t.border.name()));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->addWidget(textLabel(title, card, true));
        auto *value = textLabel(u"0"_s, card, true, 8);
        cardColumn->addWidget(value);
        cardColumn->addWidget(textLabel(caption, card));
        m_figures << value;
        figures->addWidget(card, 1);
    }
    column->addLayout(figures);

    auto *searchRow = new QHBoxLayout();
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(u"ابحث عن سكرتير بالاسم أو رقم الهاتف..."_s);
    m_search->setClearButtonEnabled(true);
    // Typing renders from the rows already loaded and sends no request. The clear button of the
    // field changes the text as well, so it takes the same path.
    connect(m_search, &QLineEdit::textChanged, this, [this] { _render(); });
    searchRow->addWidget(m_search, 1);
    m_refresh = new QPushButton(desktopIcon(DesktopIcon::sync, t.primary, 20), QString(), this);
    m_refresh->setObjectName(u"secretariesRefresh"_s);
    m_refresh->setProperty("variant", u"tonal"_s); // the blue icon on the light tone, not on blue
    m_refresh->setToolTip(u"تحديث"_s);
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawn(this, _load(), "secretaries: refresh"); });
    searchRow->addWidget(m_refresh);
    column->addLayout(searchRow);

    // The five pages are added in the order of the Page enum: loading, error, empty, no match,
    // list. Labels and buttons made without a parent here get one inside centred.
    m_content = new QStackedWidget(this);
    m_content->addWidget(centred(m_content, {textLabel(u"جاري تحميل قائمة السكرتارية..."_s, nullptr)}));
    m_errorText = textLabel(QString(), nullptr);
    m_retry = new QPushButton(u"إعادة المحاولة"_s);
    connect(m_retry, &QPushButton::clicked, this, [this] { spawn(this, _load(), "secretaries: retry"); });
    m_content->addWidget(centred(m_content, {m_errorText, m_retry}));
    m_emptyAdd = new QPushButton(u"إضافة سكرتير جديد"_s);
    connect(m_emptyAdd, &QPushButton::clicked, this,
            [this] { spawn(this, _showCreateDialog(), "secretaries: add"); });
    m_content->addWidget(centred(
        m_content, {textLabel(u"لا يوجد سكرتارية مضافة بعد"_s, nullptr, true, 2),
                    textLabel(u"ابدأ بإضافة سكرتير جديد لمساعدتك في إدارة العيادة"_s, nullptr), m_emptyAdd}));
    m_content->addWidget(centred(m_content, {textLabel(u"لا توجد نتائج مطابقة"_s, nullptr, true, 2),
                                             textLabel(u"جرب البحث بكلمات مختلفة"_s, nullptr)}));
    auto *listPageWidget = new QWidget(m_content);
    auto *listColumn = new QVBoxLayout(listPageWidget);
    auto *listHeader = new QHBoxLayout();
    listHeader->addWidget(textLabel(u"قائمة السكرتارية"_s, listPageWidget, true, 2), 1);
    m_listCount = textLabel(QString(), listPageWidget);
    listHeader->addWidget(m_listCount);
    listColumn->addLayout(listHeader);
    auto *scroll = new QScrollArea(listPageWidget);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_listHost);
    // This stretch stays the last item of the layout. It takes up the free height so that a few
    // cards sit at the top, and _renderList inserts the cards in front of it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    listColumn->addWidget(scroll, 1);
    m_content->addWidget(listPageWidget);
    column->addWidget(m_content, 1);
}

// Besides switching the existing buttons, the flag is stored because a render during a request
// builds new cards, and _card reads m_busy to decide whether their buttons start enabled.
void DesktopSecretariesScreen::_setBusy(bool busy) {
    m_busy = busy;
    m_add->setEnabled(!busy);
    m_refresh->setEnabled(!busy);
    m_emptyAdd->setEnabled(!busy);
    for (QWidget *card : std::as_const(m_cards))
        for (QPushButton *button : card->findChildren<QPushButton *>())
            button->setEnabled(!busy);
}

// The checks are in order of precedence: a running load hides an old error, and an error hides the
// empty page. The figures count m_rows and not the search result, so they don't change while the
// user types. During a reload m_rows still holds the previous list, and so do the figures.
void DesktopSecretariesScreen::_render() {
    const DesktopSecretariesFigures f = DesktopSecretariesActions::figures(m_rows);
    m_figures[0]->setText(QString::number(f.total));
    m_figures[1]->setText(QString::number(f.active));
    m_figures[2]->setText(QString::number(f.suspended));
    if (m_loading) {
        m_content->setCurrentIndex(loadingPage);
    } else if (m_error) {
        m_errorText->setText(*m_error);
        m_content->setCurrentIndex(errorPage);
    } else if (m_rows.isEmpty()) {
        m_content->setCurrentIndex(emptyPage);
    } else {
        _renderList();
    }
    // Sent last, after the page is switched and the cards exist, so a listener can look up cards
    // and labels directly.
    emit rendered();
}

// Rebuilds the cards from nothing. A plain delete takes a card out of the layout at once; with a
// deferred delete the old cards would stand beside the new ones until the event loop ran.
void DesktopSecretariesScreen::_renderList() {
    for (QWidget *card : std::as_const(m_cards))
        delete card;
    m_cards.clear();
    // The old cards are gone by this point, so when nothing matches, m_cards is empty and agrees
    // with the page shown.
    const QList<DoctorSecretaryModel> shown = _filteredRows();
    if (shown.isEmpty()) {
        m_content->setCurrentIndex(noMatchPage);
        return;
    }
    m_listCount->setText(QString::number(shown.size()) + u" سكرتير"_s);
    for (const DoctorSecretaryModel &row : shown) {
        QWidget *card = _card(row);
        // count() - 1 is the place just before the closing stretch. With the stretch alone the
        // count is 1 and the first card goes to 0; then the count is 2 and the next card goes to
        // 1, which keeps the order of shown.
        m_listLayout->insertWidget(m_listLayout->count() - 1, card);
        m_cards.insert(row.id, card);
    }
    m_content->setCurrentIndex(listPage);
}

// Builds one card from a row and the current m_busy. It doesn't add the card to the layout or to
// m_cards; _renderList does both.
QWidget *DesktopSecretariesScreen::_card(const DoctorSecretaryModel &row) {
    const DesktopTheme &t = theme();
    auto *card = new QFrame(m_listHost);
    card->setObjectName(u"secretaryCard"_s);
    card->setStyleSheet(
        u"#secretaryCard { background: %1; border: 1px solid %2; border-radius: 12px; }"_s.arg(
            t.surface.name(), t.border.name()));
    auto *line = new QHBoxLayout(card);
    auto *badge = textLabel(DesktopSecretariesActions::initials(row.name), card, true, 2);
    badge->setObjectName(u"secretaryInitials"_s);
    badge->setAlignment(Qt::AlignCenter);
    // The radius of 22 in the style below is half of this side, which makes the badge a circle.
    // Change the two together.
    badge->setFixedSize(44, 44);
    badge->setStyleSheet(u"background: %1; color: %2; border-radius: 22px;"_s.arg(
        t.primaryContainer.name(), t.onPrimaryContainer.name()));
    line->addWidget(badge);
    auto *texts = new QVBoxLayout();
    auto *name = textLabel(QString(), card, true);
    name->setObjectName(u"secretaryName"_s);
    setPlainText(name, row.name);
    texts->addWidget(name);
    auto *phone = textLabel(QString(), card);
    phone->setObjectName(u"secretaryPhone"_s);
    // Digits alone would align the label by their own direction, away from the name above it.
    phone->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    setPlainText(phone, row.phone);
    texts->addWidget(phone);
    line->addLayout(texts, 1);
    auto *state = textLabel(row.isActive() ? u"نشط"_s : u"موقوف"_s, card, true);
    state->setObjectName(u"secretaryState"_s);
    state->setStyleSheet(u"color: %1;"_s.arg(row.isActive() ? t.success.name() : t.error.name()));
    line->addWidget(state);
    auto *toggle = new QPushButton(row.isActive() ? u"إيقاف"_s : u"تفعيل"_s, card);
    toggle->setObjectName(u"secretaryToggle"_s);
    toggle->setToolTip(row.isActive() ? u"إيقاف الحساب"_s : u"تفعيل الحساب"_s);
    toggle->setEnabled(!m_busy);
    // The lambda keeps its own copy of the row, because a later load replaces m_rows and a
    // reference into it would dangle.
    connect(toggle, &QPushButton::clicked, this,
            [this, row] { spawn(this, _toggle(row), "secretaries: toggle"); });
    line->addWidget(toggle);
    auto *remove = new QPushButton(u"حذف"_s, card);
    remove->setObjectName(u"secretaryRemove"_s);
    remove->setToolTip(u"حذف السكرتير"_s);
    remove->setProperty("variant", u"text"_s);
    remove->setEnabled(!m_busy);
    connect(remove, &QPushButton::clicked, this,
            [this, row] { spawn(this, _delete(row), "secretaries: delete"); });
    line->addWidget(remove);
    return card;
}

// Loads can overlap, and the newest one wins. If the opening load has number 1 and a refresh
// starts number 2, a late answer to 1 finds m_generation at 2 and is dropped, while m_loading
// stays true until 2 is answered.
QCoro::Task<void> DesktopSecretariesScreen::_load() {
    QPointer guard(this);
    const int generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    _render();
    DesktopSecretariesList list = co_await m_actions->load();
    // guard has to be tested first: once the page is destroyed, reading m_generation would touch
    // freed memory.
    if (!guard || generation != m_generation)
        co_return;
    m_loading = false;
    m_rows = std::move(list.rows);
    m_error = std::move(list.error);
    _render();
}

// Asks for the data, sends it and reloads on success. A dialog that returns no values ends the
// coroutine without a request or a message.
QCoro::Task<void> DesktopSecretariesScreen::_showCreateDialog() {
    QPointer guard(this);
    const QList<Dialogs::FormField> fields{{u"الاسم الكامل"_s, u"مثال: أحمد محمد"_s},
                                           {u"رقم الهاتف"_s, u"07XXXXXXXXX"_s, false, true},
                                           {u"كلمة المرور"_s, u"8 أحرف على الأقل"_s, true, false}};
    // The errors go back in the order of the fields above: name, phone, password. A field without
    // an error still gets an empty entry, so the positions stay aligned.
    const Dialogs::FormValidator validate = [](const QStringList &values) {
        const NewSecretaryErrors e =
            DesktopSecretariesActions::validate({values.value(0), values.value(1), values.value(2)});
        return QStringList{e.name.value_or(QString()), e.phone.value_or(QString()),
                           e.password.value_or(QString())};
    };
    const QString title = u"إضافة سكرتير جديد"_s;
    const QString text = u"أدخل بيانات السكرتير لإنشاء حساب جديد"_s;
    const QString save = u"حفظ السكرتير"_s;
    const QString cancel = u"إلغاء"_s;
    std::optional<QStringList> values =
        co_await Dialogs::form(this, title, text, fields, save, cancel, validate);
    if (!guard || !values)
        co_return;
    _setBusy(true);
    // One key per press of save: a request Qt re-sends after a lost answer is not a second account.
    const IdempotencyKey key = IdempotencyKey::create();
    NewSecretaryFields typed{values->value(0), values->value(1), values->value(2)};
    values.reset(); // the password does not outlive the call
    std::optional<QString> error = co_await m_actions->add(std::move(typed), key);
    if (!guard)
        co_return;
    // Busy ends before the reload here, so the cards that the reload builds start enabled. _delete
    // and _toggle keep it until their reload is over.
    _setBusy(false);
    if (error) {
        MessageBar::showError(*error);
        co_return;
    }
    MessageBar::showSuccess(u"تمت إضافة السكرتير بنجاح"_s);
    co_await _load();
}

// The row is taken by value because the coroutine goes on after its caller has returned, and it
// needs the name for the question and the id for the request.
QCoro::Task<void> DesktopSecretariesScreen::_delete(DoctorSecretaryModel row) {
    QPointer guard(this);
    const QString title = u"تأكيد الحذف"_s;
    const QString text =
        u"هل أنت متأكد من حذف/فك ارتباط\n"_s + row.name + u"؟\nلا يمكن التراجع عن هذا الإجراء."_s;
    const QString yes = u"حذف"_s;
    const QString no = u"إلغاء"_s;
    const bool confirmed = co_await Dialogs::confirm(this, title, text, yes, no);
    // m_busy is tested after the answer, since another action may have started while the question
    // was open.
    if (!guard || !confirmed || m_busy)
        co_return;
    _setBusy(true);
    std::optional<QString> error = co_await m_actions->remove(row.id);
    if (!guard)
        co_return;
    if (error) {
        _setBusy(false);
        MessageBar::showError(*error);
        co_return;
    }
    MessageBar::showSuccess(u"تم حذف السكرتير بنجاح"_s);
    // Busy stays on through the reload, so the new cards are built disabled and the _setBusy below
    // enables them.
    co_await _load();
    // _load returns normally even when the page was destroyed during it, so the guard is needed
    // again before a member is touched.
    if (guard)
        _setBusy(false);
}

// Sends the id without asking first. There is no success message; the reloaded card shows the new
// state through its label and its button.
QCoro::Task<void> DesktopSecretariesScreen::_toggle(DoctorSecretaryModel row) {
    QPointer guard(this);
    if (m_busy)
        co_return;
    _setBusy(true);
    std::optional<QString> error = co_await m_actions->toggle(row.id);
    if (!guard)
        co_return;
    // On failure the rows on screen are left as they were, without a reload, and the buttons work
    // again for another try.
    if (error) {
        _setBusy(false);
        MessageBar::showError(*error);
        co_return;
    }
    co_await _load();
    if (guard)
        _setBusy(false);
}

} // namespace velmora
