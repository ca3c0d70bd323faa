/*
 * Turns authentication events into states by calling the repository and publishing each outcome
 * through one signal. An event passed to add() starts a coroutine, which reports progress, waits
 * for the repository and then emits the resulting state. Every change goes through emitState, so
 * the stored state and the signal stay in step. The holder may be destroyed during a wait, so each
 * handler checks a QPointer before touching it again.
 */
#include "auth_controller.h"

#include "auth_repository.h"
#include "core/network/server_call_failure.h"
#include "core/network/server_error_messages.h"

#include <QDebug>
#include <QPointer>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// Null is allowed: both casts then give null and the general text is returned. The order sets the
// priority: the app's own text, the server's message, a connection hint, then the call's own text.
QString authErrorMessage(const std::exception *error) {
    if (auto *own = dynamic_cast<const AppException *>(error))
        return own->message();
    auto *call = dynamic_cast<const ServerCallFailure *>(error);
    if (!call)
        return u"حدث خطأ، حاول مجدداً"_s;
    if (call->response() && call->response()->body.is_object()) {
        const Json &message = jsonAt(call->response()->body, "message");
        if (!message.is_null())
            return clipServerText(jsonTextForm(message));
    }
    if (call->kind() == FailureKind::connectionError || call->kind() == FailureKind::connectionTimeout)
        return u"تعذر الاتصال بالخادم. تحقق من الشبكة أو من عنوان الـ API في الإعدادات."_s;
    const QString text = call->message().value_or(QString()).trimmed();
    if (!text.isEmpty())
        return text;
    return u"حدث خطأ في الاتصال، حاول مجدداً"_s;
}

AuthController::AuthController(AuthRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository) {}

// The member is updated before the signal, so a slot that calls state() already sees the new
// value.
void AuthController::emitState(AuthState state) {
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void AuthController::add(const AuthEvent &event) {
    std::visit(
        [this](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            // The last branch takes whatever is not matched above, so a new event type needs its
            // own branch or it would sign the user out.
            if constexpr (std::is_same_v<E, AuthCheckStatus>)
                onCheckStatus();
            else if constexpr (std::is_same_v<E, AuthLoginRequested>)
                onLoginRequested(e);
            else
                onLogoutRequested();
        },
        event);
}

QCoro::Task<void> AuthController::onCheckStatus() {
    QPointer guard(this);
    // The repository is a service and outlives this holder; the member is not read after a wait.
    AuthRepository &repository = m_repository;
    emitState(AuthChecking{});
    try {
        const bool loggedIn = co_await repository.isLoggedIn();
        // After the holder is gone, emitState would touch freed memory, so the coroutine ends
        // silently.
        if (!guard)
            co_return;
        if (!loggedIn) {
            emitState(AuthUnauthenticated{});
            co_return;
        }
        auto user = co_await repository.getMe();
        if (!guard)
            co_return;
        if (user)
            emitState(AuthAuthenticated{*user});
        else
            emitState(AuthUnauthenticated{});
    } catch (const std::exception &) {
        // Unreachable server or a refused token: the login screen shows; the token stays unless a
        // 401 already removed it.
        if (guard)
            emitState(AuthUnauthenticated{});
    } catch (...) {
        if (guard)
            emitState(AuthUnauthenticated{});
    }
}

// The event is taken by value because the coroutine outlives the call to add(), whose argument may
// be a temporary.
QCoro::Task<void> AuthController::onLoginRequested(AuthLoginRequested event) {
    QPointer guard(this);
    emitState(AuthLoading{});
    try {
        UserModel user = co_await m_repository.login(event.phone, event.password, event.pushToken);
        if (guard)
            emitState(AuthAuthenticated{std::move(user)});
    } catch (const std::exception &e) {
        if (guard)
            emitState(AuthError{authErrorMessage(&e)});
    } catch (...) {
        if (guard)
            emitState(AuthError{authErrorMessage(nullptr)});
    }
}

QCoro::Task<void> AuthController::onLogoutRequested() {
    QPointer guard(this);
    try {
        // The repository itself absorbs a failed server call, so an exception caught here comes
        // from clearing the storage.
        co_await m_repository.logout();
    } catch (const std::exception &e) {
        qWarning().noquote() << "AuthController: sign-out cleanup failed:" << e.what();
    }
    if (guard)
        emitState(AuthUnauthenticated{});
}

} // namespace velmora
