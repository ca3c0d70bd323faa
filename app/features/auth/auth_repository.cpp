/*
 * Runs the account requests and keeps the local session in step with them. Signing in checks the
 * whole answer before it writes the token and role to storage, and signing out erases the storage
 * after telling the server. The session check reads storage alone, while getMe asks the server who
 * the user is. Failures reach the caller as exceptions, except where signing out absorbs the
 * server call's failure.
 */
#include "auth_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_endpoints.h"
#include "core/network/server_error_messages.h"
#include "core/storage/storage_service.h"

#include <QDebug>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QCoro::Task<UserModel> AuthRepository::login(QString phone, QString password,
                                             std::optional<QString> pushToken) {
    Json body = Json::object();
    body["phone"] = phone.toStdString();
    body["password"] = password.toStdString();
    if (pushToken)
        body["fcm_token"] = pushToken->toStdString();

    const ApiResponse response = co_await m_api.post(ApiEndpoints::login, body);
    const Json &json = response.body;
    if (!json.is_object())
        throw AppException(u"استجابة الخادم ليست بصيغة JSON متوقعة."_s);
    const Json &success = jsonAt(json, "success");
    // Only an explicit false is a refusal. An answer without this field goes on to the data checks
    // below, which decide.
    if (success.is_boolean() && !success.get<bool>())
        throw AppException(clipServerText(jsonOptText(json, "message").value_or(u"فشل تسجيل الدخول"_s)));
    const Json &data = jsonAt(json, "data");
    if (!data.is_object())
        throw AppException(u"استجابة تسجيل الدخول ناقصة (لا يوجد حقل data)."_s);

    const auto token = jsonOptText(data, "token");
    const Json &userJson = jsonAt(data, "user");
    if (!token || token->isEmpty() || !userJson.is_object())
        throw AppException(u"الخادم لم يُرجع رمز الجلسة أو بيانات المستخدم."_s);

    UserModel user;
    // Rewrapping as AppException lets authErrorMessage show this text instead of its general one.
    try {
        user = UserModel::fromJson(userJson);
    } catch (const std::exception &e) {
        throw AppException(u"تعذر تحليل بيانات المستخدم من الخادم: "_s + QString::fromUtf8(e.what()));
    }

    // Storage is written last, so an answer rejected above leaves no token behind.
    co_await m_storage.saveToken(*token);
    co_await m_storage.saveRole(user.role);
    co_return user;
}

// Two kinds of failure differ here: a failed request throws, while an answer without a data object
// gives an empty result.
QCoro::Task<std::optional<UserModel>> AuthRepository::getMe() {
    const ApiResponse response = co_await m_api.get(ApiEndpoints::me);
    const Json &data = jsonAt(response.body, "data");
    if (!response.body.is_object() || !data.is_object())
        co_return std::nullopt;
    co_return UserModel::fromJson(data);
}

QCoro::Task<bool> AuthRepository::isLoggedIn() {
    co_return co_await m_storage.isLoggedIn();
}

QCoro::Task<void> AuthRepository::logout() {
    try {
        co_await m_api.post(ApiEndpoints::logout);
    } catch (const std::exception &e) {
        // The local session ends whether or not the server heard about it.
        qDebug().noquote() << "AuthRepository: the server did not hear the sign-out:" << e.what();
    }
    // This stays outside the try block so that it runs after success and failure alike; the
    // language also forbids co_await inside a catch handler.
    co_await m_storage.clearAll();
}

QCoro::Task<void> AuthRepository::updateProfile(QString name, QString phone, std::optional<QString> email) {
    Json body = Json::object();
    body["name"] = name.trimmed().toStdString();
    body["phone"] = phone.trimmed().toStdString();
    // The email key is always sent: a blank field such as "  " becomes null rather than being left
    // out.
    if (email && !email->trimmed().isEmpty())
        body["email"] = email->trimmed().toStdString();
    else
        body["email"] = nullptr;
    // One call is one press of the save button; its key covers Qt's own resend of the request.
    co_await m_api.put(ApiEndpoints::profile, body, IdempotencyKey::create());
}

QCoro::Task<void> AuthRepository::changePassword(QString currentPassword, QString newPassword,
                                                 QString confirmation) {
    Json body = Json::object();
    // Passwords are sent as typed, without the trimming that updateProfile applies, because spaces
    // may belong to them.
    body["current_password"] = currentPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    body["new_password_confirmation"] = confirmation.toStdString();
    // Applied twice, the second change would be refused (the current password has changed already).
    co_await m_api.post(ApiEndpoints::changePassword, body, IdempotencyKey::create());
}

} // namespace velmora
