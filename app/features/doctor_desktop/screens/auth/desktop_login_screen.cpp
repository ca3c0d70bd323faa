/*
 * Builds a sign-in page of two equal halves and turns a press of its button into at most one
 * sign-in event. A press goes through submit(), which checks the controller's state, validates
 * both inputs, updates both error lines, and then emits the signal and hands the event to the
 * shared AuthController. The page keeps no loading flag of its own: updateButton() and submit()
 * both read the controller's state, so the button and the guard follow the same source.
 */
#include "desktop_login_screen.h"

#include "core/constants/desktop_theme.h"
#include "core/utils/picture_files.h"
#include "core/widgets/progress_button.h"
#include "features/auth/auth_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The right half: a dark blue diagonal gradient behind the logo and the product name.
class LoginBrandingPanel : public QWidget {
  public:
    explicit LoginBrandingPanel(QWidget *parent) : QWidget(parent) {
        setObjectName(u"loginBranding"_s);
        auto *column = new QVBoxLayout(this);
        column->setSpacing(10);
        // Equal stretches here and at the end of the column keep the logo and texts centred
        // vertically at any height.
        column->addStretch(1);
        auto *logo = new QLabel(this);
        logo->setObjectName(u"loginLogo"_s);
        logo->setFixedSize(88, 88);
        logo->setAlignment(Qt::AlignCenter);
        const QPixmap pm = readShippedPng(u":/assets/images/logo.png"_s);
        // Without a picture the label stays empty but keeps its fixed 88 x 88 place, so the texts
        // below do not move.
        if (!pm.isNull()) {
            // Scaled to physical pixels: at a ratio of 1.5 the picture may be 132 pixels wide. The
            // ratio set on the result makes it draw at 88 again; otherwise the fixed-size label
            // would crop it.
            QPixmap scaled =
                pm.scaled(QSize(88, 88) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(devicePixelRatioF());
            logo->setPixmap(scaled);
        }
        column->addWidget(logo, 0, Qt::AlignHCenter);
        column->addSpacing(8);
        auto *title = new QLabel(u"ZAN DOCTOR"_s, this);
        title->setObjectName(u"loginBrandTitle"_s);
        QFont tf = title->font();
        tf.setBold(true);
        tf.setPointSizeF(tf.pointSizeF() + 14);
        title->setFont(tf);
        title->setStyleSheet(u"color: white;"_s);
        column->addWidget(title, 0, Qt::AlignHCenter);
        auto *subtitle = new QLabel(u"لوحة الطبيب"_s, this);
        subtitle->setObjectName(u"loginBrandSubtitle"_s);
        QFont sf = subtitle->font();
        sf.setPointSizeF(sf.pointSizeF() + 3);
        subtitle->setFont(sf);
        subtitle->setStyleSheet(u"color: rgba(255, 255, 255, 200);"_s);
        column->addWidget(subtitle, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }

  protected:
    // The gradient is built from the current rectangle at each paint, so it still runs from corner
    // to corner after a resize.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, theme().navy);
        g.setColorAt(1, theme().primaryDark);
        p.fillRect(rect(), g);
    }
};

// Starts hidden, so it takes no room in the form's column until setError() shows it. phoneError()
// and passwordError() read that hidden state as "no error".
QLabel *errorLabel(QWidget *parent, const QString &name) {
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(u"color: %1;"_s.arg(theme().error.name()));
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() - 1);
    l->setFont(f);
    l->hide();
    return l;
}

} // namespace

// Counts characters after trimming both ends, so seven digits with spaces around them fail and
// eight pass. submit() trims in the same way before sending.
QString DesktopLoginScreen::validatePhone(const QString &phone) {
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty())
        return u"أدخل رقم الهاتف"_s;
    if (trimmed.size() < 8)
        return u"رقم الهاتف غير صحيح"_s;
    return {};
}

// The password is not trimmed: spaces count towards the six characters, and submit() sends the
// text exactly as typed.
QString DesktopLoginScreen::validatePassword(const QString &password) {
    if (password.isEmpty())
        return u"أدخل كلمة المرور"_s;
    if (password.size() < 6)
        return u"كلمة المرور قصيرة"_s;
    return {};
}

// The controller is kept by reference, so it must outlive the page.
DesktopLoginScreen::DesktopLoginScreen(AuthController &auth, QWidget *parent)
    : QWidget(parent), m_auth(auth) {
    setObjectName(u"DesktopLoginScreen"_s);
    auto *halves = new QHBoxLayout(this);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);

    // Right to left: the first half added is the right one.
    auto *branding = new LoginBrandingPanel(this);
    halves->addWidget(branding, 1);

    auto *formHalf = new QWidget(this);
    formHalf->setObjectName(u"loginFormHalf"_s);
    // A plain child widget shows its parent through; filling it with the Window colour of its own
    // palette gives this half a solid surface.
    formHalf->setAutoFillBackground(true);
    QPalette pal = formHalf->palette();
    pal.setColor(QPalette::Window, theme().surface);
    formHalf->setPalette(pal);
    halves->addWidget(formHalf, 1);

    auto *centre = new QVBoxLayout(formHalf);
    centre->addStretch(1);
    auto *form = new QWidget(formHalf);
    form->setObjectName(u"loginForm"_s);
    form->setFixedWidth(360);
    centre->addWidget(form, 0, Qt::AlignHCenter);
    centre->addStretch(1);

    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = new QLabel(u"تسجيل الدخول"_s, form);
    heading->setObjectName(u"loginHeading"_s);
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() + 10);
    heading->setFont(hf);
    column->addWidget(heading);
    auto *line = new QLabel(u"الدخول إلى نظام الطبيب على ويندوز"_s, form);
    line->setObjectName(u"loginLine"_s);
    line->setStyleSheet(u"color: %1;"_s.arg(theme().onSurfaceMuted.name()));
    column->addWidget(line);
    column->addSpacing(22);

    auto *phoneLabel = new QLabel(u"رقم الهاتف"_s, form);
    m_phone = new QLineEdit(form);
    m_phone->setObjectName(u"loginPhone"_s);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setLayoutDirection(Qt::LeftToRight); // numbers read left to right
    m_phone->setAccessibleName(phoneLabel->text());
    m_phone->setMinimumHeight(42);
    phoneLabel->setBuddy(m_phone);
    m_phoneError = errorLabel(form, u"loginPhoneError"_s);
    column->addWidget(phoneLabel);
    column->addWidget(m_phone);
    column->addWidget(m_phoneError);
    column->addSpacing(10);

    auto *passwordLabel = new QLabel(u"كلمة المرور"_s, form);
    m_password = new QLineEdit(form);
    m_password->setObjectName(u"loginPassword"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(passwordLabel->text());
    m_password->setMinimumHeight(42);
    passwordLabel->setBuddy(m_password);
    m_passwordError = errorLabel(form, u"loginPasswordError"_s);
    column->addWidget(passwordLabel);
    column->addWidget(m_password);
    column->addWidget(m_passwordError);
    column->addSpacing(18);

    m_submit = new ProgressButton(u"دخول"_s, form);
    m_submit->setObjectName(u"loginSubmit"_s);
    m_submit->setFixedHeight(46);
    m_submit->setCursor(Qt::PointingHandCursor);
    // Enter submits only when the button itself has the focus; Enter in an input does nothing.
    m_submit->setAutoDefault(true);
    column->addWidget(m_submit);

    setTabOrder(m_phone, m_password);
    setTabOrder(m_password, m_submit);
    m_phone->setFocus();

    connect(m_submit, &QPushButton::clicked, this, &DesktopLoginScreen::submit);
    connect(&m_auth, &AuthController::stateChanged, this, &DesktopLoginScreen::updateButton);
    // The signal reports later changes, so the state at construction is read once here; a sign-in
    // may already be running.
    updateButton();
}

// isHidden() reports the label's own flag and not whether it is on screen, so the answer is right
// even before the window is shown.
QString DesktopLoginScreen::phoneError() const {
    return m_phoneError->isHidden() ? QString() : m_phoneError->text();
}

QString DesktopLoginScreen::passwordError() const {
    return m_passwordError->isHidden() ? QString() : m_passwordError->text();
}

// An empty message clears the error. A style sheet does not look at a changed dynamic property by
// itself, so the input is unpolished and polished to apply the rules for "invalid" again.
void DesktopLoginScreen::setError(QLineEdit *input, QLabel *label, const QString &message) {
    label->setText(message);
    label->setVisible(!message.isEmpty());
    input->setProperty("invalid", !message.isEmpty());
    input->style()->unpolish(input);
    input->style()->polish(input);
}

void DesktopLoginScreen::submit() {
    // The button is disabled while loading, but submit() is public and can be called without it,
    // so the state is checked here too.
    if (std::holds_alternative<AuthLoading>(m_auth.state()))
        return;
    const QString phoneMessage = validatePhone(m_phone->text());
    const QString passwordMessage = validatePassword(m_password->text());
    // Both results are shown before the early return, so two bad inputs are marked in one press
    // and a corrected one loses its old message even when the other fails.
    setError(m_phone, m_phoneError, phoneMessage);
    setError(m_password, m_passwordError, passwordMessage);
    if (!phoneMessage.isEmpty() || !passwordMessage.isEmpty())
        return;
    // Copied before the signal goes out, so a slot that edits the inputs cannot change what the
    // event carries.
    const QString phone = m_phone->text().trimmed();
    const QString password = m_password->text();
    emit loginSubmitted(phone, password);
    m_auth.add(AuthLoginRequested{phone, password, std::nullopt});
}

// Every state other than AuthLoading enables the button again, so a sign-in that ends without
// success can be repeated.
void DesktopLoginScreen::updateButton() {
    const bool loading = std::holds_alternative<AuthLoading>(m_auth.state());
    m_submit->setEnabled(!loading);
    m_submit->setBusy(loading);
}

} // namespace velmora
