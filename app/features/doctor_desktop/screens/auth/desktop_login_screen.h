// Sign-in for doctors and secretaries: phone and password, validated when the button is pressed,
// sent as one sign-in event to the shared authentication holder. Errors appear in the root's
// message bar, never here.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace velmora {

class AuthController;
class ProgressButton;

class DesktopLoginScreen : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopLoginScreen(AuthController &auth, QWidget *parent = nullptr);

    // Validation messages of each input; empty when valid.
    static QString validatePhone(const QString &phone);
    static QString validatePassword(const QString &password);

    QLineEdit *phoneInput() const { return m_phone; }
    QLineEdit *passwordInput() const { return m_password; }
    ProgressButton *submitButton() const { return m_submit; }
    QString phoneError() const;
    QString passwordError() const;

    // Validates both inputs and, when both pass, sends the sign-in event.
    void submit();

  signals:
    // Emitted with what is sent, just before the event reaches the holder.
    void loginSubmitted(const QString &phone, const QString &password);

  private:
    void updateButton();
    static void setError(QLineEdit *input, QLabel *label, const QString &message);

    AuthController &m_auth;
    QLineEdit *m_phone;
    QLineEdit *m_password;
    QLabel *m_phoneError;
    QLabel *m_passwordError;
    ProgressButton *m_submit;
};

} // namespace velmora
