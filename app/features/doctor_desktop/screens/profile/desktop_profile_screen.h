// "الملف الشخصي" for the doctor and for secretaries: the account's name, phone and e-mail, and an
// optional password change in the same save.
#pragma once

#include "core/models/user_model.h"
#include "features/auth/desktop_profile_editor.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace velmora {

class ProgressButton;

// Holds the account handed over at construction in m_user and, apart from it, an optional loaded
// copy in m_loaded. The field getters return the member pointers as they are, so they give null
// until the form's widgets have been assigned.
class DesktopProfileScreen : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopProfileScreen(UserModel user, QWidget *parent = nullptr);

    // True from construction on, because m_loading starts as true. A new screen therefore reads as
    // loading even before a load has been started.
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    // A reference to the member, not a copy: it is valid only while the screen lives, and its
    // content can change with the screen's state.
    const std::optional<QString> &loadNotice() const { return m_loadNotice; }
    const std::optional<UserModel> &loadedUser() const { return m_loaded; }

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *currentPasswordField() const { return m_current; }
    QLineEdit *newPasswordField() const { return m_new; }
    QLineEdit *confirmationField() const { return m_confirm; }
    QString initials() const;

    // Returns nothing, unlike the private load(), which is a coroutine with a task. A caller
    // cannot await the end through this method.
    void _load();
    void _saveProfile();

  private:
    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QWidget *buildForm();
    QLineEdit *passwordField(const QString &name, const QString &hint, QWidget *parent, QLayout *into);
    void refreshBanner();
    void refreshPasswordHints();
    void fillFrom(const UserModel &user);
    void render();

    UserModel m_user;
    DesktopProfileEditor m_editor;
    // Empty until a user has been stored here, so callers of loadedUser() must test it before use.
    std::optional<UserModel> m_loaded;
    bool m_loading = true;
    bool m_saving = false;
    std::optional<QString> m_loadNotice;
    int m_generation = 0;

    QWidget *m_loadingView = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_initials = nullptr;
    QLabel *m_bannerName = nullptr;
    QLabel *m_roleChip = nullptr;
    QLabel *m_bannerPhone = nullptr;
    QWidget *m_noticeRow = nullptr;
    QLabel *m_noticeText = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_current = nullptr;
    QLineEdit *m_new = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_strength = nullptr;
    QLabel *m_match = nullptr;
    ProgressButton *m_save = nullptr;
};

} // namespace velmora
