// What the profile page checks and sends: the initials, the password strength, the validation that
// runs before any request, loading the account and saving it (profile first, then the password).
// The page keeps only its widgets, its guard and the rendering.
#pragma once

#include "core/models/user_model.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmora {

class AuthRepository;

enum class PasswordStrengthLevel { none, weak, medium, strong, veryStrong };

struct DesktopProfileFields {
    QString name;
    QString phone;
    QString email;
    QString currentPassword; // the three passwords exactly as typed
    QString newPassword;
    QString confirmation;
};

struct DesktopProfileLoad {
    UserModel user;
    std::optional<QString> notice; // set when the server could not be asked
};

struct DesktopProfileSave {
    bool profileSaved = false;
    bool passwordChanged = false;
    std::optional<QString> error; // the whole red message
};

class DesktopProfileEditor {
  public:
    explicit DesktopProfileEditor(AuthRepository &repository) : m_repository(repository) {}

    // The name field when not blank, else the loaded user's, else the shell user's: the first code
    // point of one word, of each of the first two words, or "؟".
    static QString userInitials(const QString &nameField, const std::optional<UserModel> &loaded,
                                const UserModel &shellUser);
    static double passwordStrength(const QString &password);
    static PasswordStrengthLevel passwordStrengthLevel(double strength);
    static QString passwordStrengthLabel(double strength);
    static QString roleLabel(const QString &role);
    static bool wantsPasswordChange(const DesktopProfileFields &fields);
    // The failure notice, or absent when the fields may be sent.
    static std::optional<QString> validate(const DesktopProfileFields &fields);

    // Never throw.
    QCoro::Task<DesktopProfileLoad> load(UserModel shellUser);
    QCoro::Task<DesktopProfileSave> save(DesktopProfileFields fields);

  private:
    AuthRepository &m_repository;
};

} // namespace velmora
