// The authentication state holder: accepts events, publishes immutable states.
#pragma once

#include "core/models/user_model.h"

#include <QCoroTask>
#include <QObject>

#include <optional>
#include <variant>

namespace velmora {

class AuthRepository;

// The value the holder starts with; no handler returns to it.
struct AuthInitial {
    bool operator==(const AuthInitial &) const = default;
};
struct AuthChecking {
    bool operator==(const AuthChecking &) const = default;
};
// Emitted only for a sign-in; the session check has its own state.
struct AuthLoading {
    bool operator==(const AuthLoading &) const = default;
};
// Equality includes the user, so a changed account counts as a new state for listeners that skip
// repeats.
struct AuthAuthenticated {
    UserModel user;
    bool operator==(const AuthAuthenticated &) const = default;
};
struct AuthUnauthenticated {
    bool operator==(const AuthUnauthenticated &) const = default;
};
// Carries text ready for display, already chosen by authErrorMessage.
struct AuthError {
    QString message;
    bool operator==(const AuthError &) const = default;
};
using AuthState =
    std::variant<AuthInitial, AuthChecking, AuthLoading, AuthAuthenticated, AuthUnauthenticated, AuthError>;

struct AuthCheckStatus {
    bool operator==(const AuthCheckStatus &) const = default;
};
struct AuthLoginRequested {
    QString phone;
    QString password;
    // When absent, the login request leaves the field out.
    std::optional<QString> pushToken;
    bool operator==(const AuthLoginRequested &) const = default;
};
struct AuthLogoutRequested {
    bool operator==(const AuthLogoutRequested &) const = default;
};
using AuthEvent = std::variant<AuthCheckStatus, AuthLoginRequested, AuthLogoutRequested>;

// Message rules of a failed sign-in (they differ from the shared server-error rules).
QString authErrorMessage(const std::exception *error);

class AuthController : public QObject {
    Q_OBJECT
  public:
    explicit AuthController(AuthRepository &repository, QObject *parent = nullptr);

    // The reference follows the live member, so copy the state to keep it past the next change.
    const AuthState &state() const { return m_state; }
    // Starts the event's handler at once; handlers interleave where they wait.
    void add(const AuthEvent &event);

  signals:
    // The type is fully qualified because moc records parameter types as they are written.
    void stateChanged(const velmora::AuthState &state);

  private:
    void emitState(AuthState state);
    QCoro::Task<void> onCheckStatus();
    QCoro::Task<void> onLoginRequested(AuthLoginRequested event);
    QCoro::Task<void> onLogoutRequested();

    // Not owned; it has to outlive this object.
    AuthRepository &m_repository;
    AuthState m_state = AuthInitial{};
};

} // namespace velmora
