/*
 * Shows the signed-in user's profile for editing and saves it, with an optional password change.
 * The constructor builds a loading view and a scrollable form, then starts a load; the editor does
 * the loading, validation and saving, while this class holds the fields and the state flags.
 * load() and save() are coroutines that set their flags, call render() to show them, wait for the
 * editor and render again with the outcome. Typing refreshes the banner and the password hints
 * directly through signals. Since the widget may be deleted during a wait, both check a guard
 * before touching members again.
 */
#include "desktop_profile_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/widgets/desktop_icons.h"
#include "core/widgets/floating_message_bar.h"
#include "core/widgets/plain_text.h"
#include "core/widgets/progress_button.h"
#include "core/widgets/progress_indicators.h"
#include "di/service_locator.h"
#include "features/auth/auth_repository.h"
#include "features/doctor_desktop/screens/patients/desktop_patients_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;
namespace ui = patients_ui;

namespace {

// Levels not named here share the plain green; the strongest gets a darker shade of it.
QColor strengthColor(PasswordStrengthLevel level) {
    switch (level) {
    case PasswordStrengthLevel::weak:
        return theme().red;
    case PasswordStrengthLevel::medium:
        return theme().amber;
    case PasswordStrengthLevel::veryStrong:
        return theme().green.darker(140);
    default:
        return theme().green;
    }
}

// Adds a bold caption and the field below it to the layout, and returns the field so that the
// caller can keep it.
QLineEdit *textField(const QString &name, const QString &label, const QString &hint, QWidget *parent,
                     QLayout *into) {
    into->addWidget(ui::label(label, parent, true));
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(38);
    into->addWidget(edit);
    return edit;
}

} // namespace

// The parameter is moved into m_user, so later code has to read the member and not the argument.
DesktopProfileScreen::DesktopProfileScreen(UserModel user, QWidget *parent)
    : QWidget(parent), m_user(std::move(user)), m_editor(sl().get<AuthRepository>()) {
    setObjectName(u"DesktopProfileScreen"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_loadingView = new QWidget(this);
    m_loadingView->setObjectName(u"profileLoading"_s);
    auto *lc = new QVBoxLayout(m_loadingView);
    lc->addStretch(1);
    lc->addWidget(new CircularProgressIndicator(40, 4, m_loadingView), 0, Qt::AlignHCenter);
    lc->addWidget(ui::label(u"جاري تحميل بيانات الملف الشخصي..."_s, m_loadingView), 0, Qt::AlignHCenter);
    lc->addStretch(1);
    outer->addWidget(m_loadingView);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // m_form holds the page just long enough to hand it to the scroll area, then points to the
    // scroll area itself. render() thereby hides the whole scrolling view while loading, not
    // merely its content.
    m_form = buildForm();
    scroll->setWidget(m_form);
    outer->addWidget(scroll);
    m_form = scroll;

    // render() reads the name and phone fields through refreshBanner(), so it can run only once
    // buildForm() has created them.
    render();
    _load();
}

QWidget *DesktopProfileScreen::buildForm() {
    // Created without a parent because the scroll area takes ownership in setWidget().
    auto *page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);

    // Banner.
    auto *banner = new QWidget(page);
    banner->setObjectName(u"profileBanner"_s);
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(
        u"#profileBanner { background-color: %1; border-radius: 16px; }"_s.arg(theme().primary.name()));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(20, 16, 20, 16);
    m_initials = new QLabel(banner);
    m_initials->setObjectName(u"profileInitials"_s);
    m_initials->setTextFormat(Qt::PlainText);
    m_initials->setAlignment(Qt::AlignCenter);
    m_initials->setFixedSize(64, 64);
    // A radius of 32 on a 64 by 64 label makes a circle.
    m_initials->setStyleSheet(
        u"QLabel { background: white; color: %1; border-radius: 32px; font-weight: bold; }"_s.arg(
            theme().primary.name()));
    bannerRow->addWidget(m_initials);
    auto *texts = new QVBoxLayout();
    m_bannerName = ui::label(QString(), banner, true, 4, Qt::white);
    m_bannerName->setObjectName(u"profileBannerName"_s);
    texts->addWidget(m_bannerName);
    auto *chips = new QHBoxLayout();
    m_roleChip = ui::pill(QString(), Qt::white, banner);
    m_roleChip->setObjectName(u"profileRole"_s);
    chips->addWidget(m_roleChip);
    chips->addWidget(ui::pill(u"نشط"_s, Qt::white, banner));
    chips->addStretch(1);
    texts->addLayout(chips);
    m_bannerPhone = ui::label(QString(), banner, false, 0, QColor(255, 255, 255, 220));
    m_bannerPhone->setObjectName(u"profileBannerPhone"_s);
    texts->addWidget(m_bannerPhone);
    bannerRow->addLayout(texts, 1);
    column->addWidget(banner);

    // Load notice with its retry.
    m_noticeRow = new QWidget(page);
    auto *noticeLine = new QHBoxLayout(m_noticeRow);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    // Created empty: render() sets the text and shows the row only while a load notice is present.
    m_noticeText = ui::notice(QString(), theme().amber, m_noticeRow);
    m_noticeText->setObjectName(u"profileLoadNotice"_s);
    noticeLine->addWidget(m_noticeText, 1);
    auto *retry = new QToolButton(m_noticeRow);
    retry->setObjectName(u"profileRetryButton"_s);
    retry->setToolTip(u"إعادة المحاولة"_s);
    retry->setIcon(desktopIcon(DesktopIcon::sync, theme().amber.darker(130), 20));
    connect(retry, &QToolButton::clicked, this, &DesktopProfileScreen::_load);
    noticeLine->addWidget(retry);
    column->addWidget(m_noticeRow);

    // Basic information.
    QWidget *basics = ui::card(u"المعلومات الأساسية"_s, page);
    // card() lays its content out in a QVBoxLayout, which this cast relies on.
    auto *bl = static_cast<QVBoxLayout *>(basics->layout());
    bl->addWidget(ui::label(u"بياناتك الشخصية والاتصال"_s, basics, false, 0, theme().textMuted));
    m_name = textField(u"profileName"_s, u"الاسم الكامل"_s, u"أدخل اسمك الكامل"_s, basics, bl);
    m_phone = textField(u"profilePhone"_s, u"رقم الهاتف"_s, u"07XXXXXXXXX"_s, basics, bl);
    // These hints only steer input methods such as on-screen keyboards. Other characters can still
    // be typed and reach validate() as they are.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email = textField(u"profileEmail"_s, u"البريد الإلكتروني (اختياري)"_s, u"name@example.com (اختياري)"_s,
                        basics, bl);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(basics);
    // The banner follows the fields as they are typed in, so it may show a name or phone that has
    // not been saved yet.
    connect(m_name, &QLineEdit::textChanged, this, &DesktopProfileScreen::refreshBanner);
    connect(m_phone, &QLineEdit::textChanged, this, &DesktopProfileScreen::refreshBanner);

    // Security.
    QWidget *security = ui::card(u"الأمان وكلمة المرور"_s, page);
    auto *sl_ = static_cast<QVBoxLayout *>(security->layout());
    auto *optional = ui::pill(u"اختياري"_s, theme().primary, security);
    sl_->addWidget(optional, 0, Qt::AlignLeading);
    sl_->addWidget(ui::label(u"اتركها فارغة إن لم ترغب بالتغيير"_s, security, false, 0, theme().textMuted));
    m_current = passwordField(u"currentPassword"_s, u"كلمة المرور الحالية"_s, security, sl_);
    m_current->setPlaceholderText(u"أدخل كلمة المرور الحالية"_s);
    m_new = passwordField(u"newPassword"_s, u"كلمة المرور الجديدة"_s, security, sl_);
    m_new->setPlaceholderText(u"8 أحرف على الأقل"_s);
    m_strength = ui::label(QString(), security);
    m_strength->setObjectName(u"passwordStrength"_s);
    sl_->addWidget(m_strength);
    m_confirm = passwordField(u"confirmPassword"_s, u"تأكيد كلمة المرور الجديدة"_s, security, sl_);
    m_confirm->setPlaceholderText(u"أعد إدخال كلمة المرور الجديدة"_s);
    m_match = ui::label(QString(), security);
    m_match->setObjectName(u"passwordMatch"_s);
    sl_->addWidget(m_match);
    column->addWidget(security);
    // Connected after both hint labels and both fields exist, because the slot uses all four
    // whichever field changed.
    connect(m_new, &QLineEdit::textChanged, this, &DesktopProfileScreen::refreshPasswordHints);
    connect(m_confirm, &QLineEdit::textChanged, this, &DesktopProfileScreen::refreshPasswordHints);

    m_save = new ProgressButton(u"حفظ التعديلات"_s, page);
    m_save->setObjectName(u"saveProfileButton"_s);
    m_save->setMinimumHeight(44);
    connect(m_save, &QPushButton::clicked, this, &DesktopProfileScreen::_saveProfile);
    column->addWidget(m_save);
    column->addStretch(1);
    // Both fields are still empty here, so this first call hides the two hint labels.
    refreshPasswordHints();
    return page;
}

// Like textField(), but hides the input and puts a show/hide button beside it. The button's object
// name is the field's name plus "Toggle", for example newPasswordToggle. The layout passed in must
// be a QVBoxLayout, since it is cast to one to add the row.
QLineEdit *DesktopProfileScreen::passwordField(const QString &name, const QString &label, QWidget *parent,
                                               QLayout *into) {
    into->addWidget(ui::label(label, parent, true));
    auto *row = new QHBoxLayout();
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumHeight(38);
    row->addWidget(edit, 1);
    auto *eye = ui::iconButton(ui::Glyph::eye, u"إظهار"_s, parent);
    eye->setObjectName(name + u"Toggle"_s);
    connect(eye, &QPushButton::clicked, edit, [edit, eye] {
        // Read before the switch, so it tells the state the click is leaving: if the text was
        // hidden, it becomes visible and the button now offers to hide it.
        const bool hidden = edit->echoMode() == QLineEdit::Password;
        edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        eye->setIcon(ui::glyphIcon(hidden ? ui::Glyph::eyeOff : ui::Glyph::eye, theme().onPrimaryContainer));
        eye->setToolTip(hidden ? u"إخفاء"_s : u"إظهار"_s);
    });
    row->addWidget(eye);
    static_cast<QVBoxLayout *>(into)->addLayout(row);
    return edit;
}

QString DesktopProfileScreen::initials() const {
    return DesktopProfileEditor::userInitials(m_name->text(), m_loaded, m_user);
}

// Runs on each edit of the name or phone and from render(). A name of spaces only is trimmed to
// nothing and replaced by the page title, and a blank phone hides its line. The role comes from
// the loaded account, or before the first load from the user given to the constructor.
void DesktopProfileScreen::refreshBanner() {
    m_initials->setText(initials());
    const QString name = m_name->text().trimmed();
    setPlainText(m_bannerName, name.isEmpty() ? u"الملف الشخصي"_s : name);
    m_roleChip->setText(DesktopProfileEditor::roleLabel(m_loaded ? m_loaded->role : m_user.role));
    const QString phone = m_phone->text().trimmed();
    setPlainText(m_bannerPhone, phone);
    m_bannerPhone->setVisible(!phone.isEmpty());
}

// Each hint is shown only when its own field has text. The comparison is exact and does not trim,
// so "abcd1234" and "abcd1234 " count as different.
void DesktopProfileScreen::refreshPasswordHints() {
    const QString next = m_new->text();
    const double strength = DesktopProfileEditor::passwordStrength(next);
    m_strength->setVisible(!next.isEmpty());
    m_strength->setText(u"قوة كلمة المرور: "_s + DesktopProfileEditor::passwordStrengthLabel(strength));
    m_strength->setStyleSheet(
        u"color: %1;"_s.arg(strengthColor(DesktopProfileEditor::passwordStrengthLevel(strength)).name()));
    const QString confirmation = m_confirm->text();
    m_match->setVisible(!confirmation.isEmpty());
    const bool same = next == confirmation;
    m_match->setText(same ? u"كلمتا المرور متطابقتان"_s : u"كلمتا المرور غير متطابقتين"_s);
    m_match->setStyleSheet(u"color: %1;"_s.arg((same ? theme().green : theme().red).name()));
}

// Replaces what the three fields hold. setText() emits textChanged when the text differs, so the
// banner refreshes on the way; a missing email becomes an empty field.
void DesktopProfileScreen::fillFrom(const UserModel &user) {
    m_name->setText(user.name);
    m_phone->setText(user.phone);
    m_email->setText(user.email.value_or(QString()));
}

// Brings the widgets in line with the flags and the notice, so it has to be called after any of
// them changes. The loading view and the form are never shown together.
void DesktopProfileScreen::render() {
    m_loadingView->setVisible(m_loading);
    m_form->setVisible(!m_loading);
    m_noticeRow->setVisible(m_loadNotice.has_value());
    m_noticeText->setText(m_loadNotice.value_or(QString()));
    m_save->setBusy(m_saving, u"جارٍ حفظ التعديلات..."_s);
    m_save->setEnabled(!m_saving);
    refreshBanner();
}

// A plain slot for the constructor and the retry button. The returned task is dropped: a QCoro
// task starts at once and runs on without its handle.
void DesktopProfileScreen::_load() {
    load();
}

QCoro::Task<void> DesktopProfileScreen::load() {
    QPointer guard(this);
    // Numbers this load. If another one starts during the wait, the counter moves on, the older
    // call finds its number outdated and drops its result, and the newer one clears the loading
    // flag.
    const int generation = ++m_generation;
    m_loading = true;
    m_loadNotice.reset();
    render();
    const DesktopProfileLoad result = co_await m_editor.load(m_user);
    // The guard is tested first, because m_generation must not be read once the widget is gone.
    if (!guard || generation != m_generation)
        co_return;
    // Set before the fields are filled, as filling them refreshes the banner, which takes the role
    // from m_loaded.
    m_loaded = result.user;
    fillFrom(result.user);
    // The result's user is shown whether or not a notice comes with it, so a notice appears above
    // a filled form.
    m_loadNotice = result.notice;
    m_loading = false;
    render();
}

// Lets one save run at a time. save() sets m_saving before its first wait, so a second click
// cannot slip in between.
void DesktopProfileScreen::_saveProfile() {
    if (m_saving)
        return;
    save();
}

QCoro::Task<void> DesktopProfileScreen::save() {
    QPointer guard(this);
    // The texts are copied before the wait, so later typing does not alter what is being saved.
    // The struct lives in the coroutine frame and stays valid until the save returns.
    DesktopProfileFields fields;
    fields.name = m_name->text();
    fields.phone = m_phone->text();
    fields.email = m_email->text();
    fields.currentPassword = m_current->text();
    fields.newPassword = m_new->text();
    fields.confirmation = m_confirm->text();
    // Rejected input ends here, before m_saving is set, so there is no busy state to undo.
    if (const std::optional<QString> invalid = DesktopProfileEditor::validate(fields)) {
        MessageBar::showError(*invalid);
        co_return;
    }
    m_saving = true;
    render();
    const DesktopProfileSave result = co_await m_editor.save(fields);
    // No generation check is needed as in load(), because saves do not overlap.
    if (!guard)
        co_return;
    // On an error the password fields keep their text, so the user can correct it and try again.
    // On success they are cleared, which also hides the hints through textChanged.
    if (result.error) {
        MessageBar::showError(*result.error);
    } else {
        m_current->clear();
        m_new->clear();
        m_confirm->clear();
        MessageBar::showSuccess(u"تم حفظ الملف الشخصي بنجاح"_s);
    }
    // Reached after success and failure alike; without it the button would stay busy and
    // _saveProfile() would ignore further clicks.
    m_saving = false;
    render();
}

} // namespace velmora
