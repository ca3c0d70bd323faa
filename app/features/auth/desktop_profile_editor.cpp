/*
 * Holds the rules behind the profile form and carries out its loading and saving through the
 * repository. The static helpers work only on their arguments, so they can be called without an
 * editor. Loading falls back to the user the shell already has. Saving sends the profile first and
 * the password second, and reports each step separately. save() does not call validate(), so the
 * caller has to do that beforehand.
 */
#include "desktop_profile_editor.h"

#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "features/auth/auth_repository.h"

#include <QRegularExpression>

#include <algorithm>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// A character outside the basic plane takes two UTF-16 units; cutting between them would leave
// half a character.
QString firstCodePoint(const QString &text) {
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return text.left(2);
    return text.left(1);
}

// A server failure gets the shared user message; any other failure shows its own text, clipped.
QString failureText(const TaskFailure &failure) {
    if (failure.serverCall)
        return serverErrorUserMessage(*failure.serverCall);
    return clipServerText(failure.text);
}

} // namespace

// "Sara Ali Omar" gives "SA": words after the second are ignored, and repeated spaces add no empty
// words.
QString DesktopProfileEditor::userInitials(const QString &nameField, const std::optional<UserModel> &loaded,
                                           const UserModel &shellUser) {
    QString source = nameField.trimmed();
    if (source.isEmpty())
        source = loaded ? loaded->name : shellUser.name;
    source = source.trimmed();
    if (source.isEmpty())
        return u"؟"_s;
    const QStringList parts = source.split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return u"؟"_s;
    if (parts.size() == 1)
        return firstCodePoint(parts.at(0));
    return firstCodePoint(parts.at(0)) + firstCodePoint(parts.at(1));
}

// Length gives up to 0.40 and each of four character classes 0.15. Eight characters with lower
// case and digits score 0.25 + 0.30 = 0.55; twelve with all four classes reach 1.0.
double DesktopProfileEditor::passwordStrength(const QString &password) {
    if (password.isEmpty())
        return 0;
    double s = 0;
    if (password.size() >= 8)
        s += 0.25;
    if (password.size() >= 12)
        s += 0.15;
    // Static, so each pattern is built once and not on every keystroke. Only ASCII letters and
    // digits count.
    static const QRegularExpression upper(u"[A-Z]"_s);
    static const QRegularExpression lower(u"[a-z]"_s);
    static const QRegularExpression digit(u"[0-9]"_s);
    static const QRegularExpression symbol(u"[!@#$%^&*(),.?\":{}|<>]"_s);
    for (const QRegularExpression *re : {&upper, &lower, &digit, &symbol}) {
        if (password.contains(*re))
            s += 0.15;
    }
    return std::min(s, 1.0);
}

// The highest level needs twelve characters and all four classes, since the next lower score is
// 0.85. A score of 0.55 is medium. The exact test for zero works because an untouched score is
// exactly 0.
PasswordStrengthLevel DesktopProfileEditor::passwordStrengthLevel(double strength) {
    if (strength == 0)
        return PasswordStrengthLevel::none;
    if (strength < 0.4)
        return PasswordStrengthLevel::weak;
    if (strength < 0.7)
        return PasswordStrengthLevel::medium;
    if (strength >= 0.9)
        return PasswordStrengthLevel::veryStrong;
    return PasswordStrengthLevel::strong;
}

QString DesktopProfileEditor::passwordStrengthLabel(double strength) {
    switch (passwordStrengthLevel(strength)) {
    case PasswordStrengthLevel::none:
        return QString();
    case PasswordStrengthLevel::weak:
        return u"ضعيفة"_s;
    case PasswordStrengthLevel::medium:
        return u"متوسطة"_s;
    case PasswordStrengthLevel::strong:
        return u"قوية"_s;
    case PasswordStrengthLevel::veryStrong:
        return u"قوية جداً"_s;
    }
    return QString();
}

// The match is case-sensitive after trimming, so "Doctor" gets the general label.
QString DesktopProfileEditor::roleLabel(const QString &role) {
    const QString r = role.trimmed();
    if (r == u"secretary"_s)
        return u"سكرتير"_s;
    if (r == u"doctor"_s)
        return u"طبيب"_s;
    return u"مستخدم"_s;
}

// Nothing is trimmed: a single space in one password field already counts as a wish to change it.
bool DesktopProfileEditor::wantsPasswordChange(const DesktopProfileFields &f) {
    return !f.currentPassword.isEmpty() || !f.newPassword.isEmpty() || !f.confirmation.isEmpty();
}

// Checks run in order and the first failure wins. Blank password fields skip the rest, so a change
// of name alone passes.
std::optional<QString> DesktopProfileEditor::validate(const DesktopProfileFields &f) {
    if (f.name.trimmed().isEmpty() || f.phone.trimmed().isEmpty())
        return u"الاسم ورقم الهاتف مطلوبان."_s;
    if (!wantsPasswordChange(f))
        return std::nullopt;
    if (f.currentPassword.isEmpty() || f.newPassword.isEmpty() || f.confirmation.isEmpty())
        return u"أكمل حقول كلمة المرور الثلاثة."_s;
    if (f.newPassword.size() < 8)
        return u"كلمة المرور الجديدة يجب أن تكون 8 أحرف على الأقل."_s;
    if (f.newPassword != f.confirmation)
        return u"تأكيد كلمة المرور غير مطابق."_s;
    return std::nullopt;
}

QCoro::Task<DesktopProfileLoad> DesktopProfileEditor::load(UserModel shellUser) {
    DesktopProfileLoad out;
    const Attempt<std::optional<UserModel>> me = co_await attempt(m_repository.getMe());
    if (!me.ok()) {
        out.user = shellUser;
        out.notice = u"تعذر تحميل أحدث بيانات الملف، تم عرض البيانات المحلية."_s;
        co_return out;
    }
    // An answer without user data also falls back to the shell user, but without the notice, since
    // the request itself succeeded.
    out.user = me.value->value_or(shellUser);
    co_return out;
}

QCoro::Task<DesktopProfileSave> DesktopProfileEditor::save(DesktopProfileFields fields) {
    DesktopProfileSave out;
    const QString name = fields.name.trimmed();
    const QString phone = fields.phone.trimmed();
    const QString email = fields.email.trimmed();
    // An absent email makes updateProfile send null.
    const std::optional<QString> emailOrNone = email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    const Attempt<void> profile = co_await attempt(m_repository.updateProfile(name, phone, emailOrNone));
    if (!profile.ok()) {
        out.error = u"تعذر حفظ التعديلات: "_s + failureText(*profile.failure);
        co_return out;
    }
    // Set before the password step, so if that step fails the result holds both a saved profile
    // and an error.
    out.profileSaved = true;
    if (wantsPasswordChange(fields)) {
        const Attempt<void> password = co_await attempt(
            m_repository.changePassword(fields.currentPassword, fields.newPassword, fields.confirmation));
        if (!password.ok()) {
            out.error = u"تعذر حفظ التعديلات: "_s + failureText(*password.failure);
            co_return out;
        }
        out.passwordChanged = true;
    }
    co_return out;
}

} // namespace velmora
