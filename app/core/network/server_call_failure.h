// What a failed server call reports, and the repositories' own error type.
#pragma once

#include "core/utils/json.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace velmora {

enum class FailureKind {
    connectionError,
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badResponse,
    cancelled,
    badCertificate,
    unknown,
};

struct ApiResponse {
    int statusCode = 0;
    Json body; // decoded JSON; a body that is not JSON is kept as a text; an empty body is null
};

class ServerCallFailure : public std::exception {
  public:
    ServerCallFailure(FailureKind kind, std::optional<QString> message,
                      std::optional<ApiResponse> response = {})
        : m_kind(kind), m_message(std::move(message)), m_response(std::move(response)),
          m_what(m_message.value_or(QStringLiteral("ServerCallFailure")).toStdString()) {}

    FailureKind kind() const { return m_kind; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<ApiResponse> &response() const { return m_response; }
    std::optional<int> statusCode() const {
        return m_response ? std::optional<int>(m_response->statusCode) : std::nullopt;
    }
    const char *what() const noexcept override { return m_what.c_str(); }

  private:
    FailureKind m_kind;
    std::optional<QString> m_message;
    std::optional<ApiResponse> m_response;
    std::string m_what;
};

// A repository's or store's own error: one Arabic message; printable form "Exception: " + message.
class AppException : public std::exception {
  public:
    explicit AppException(QString message)
        : m_message(std::move(message)), m_what(toString().toStdString()) {}
    const QString &message() const { return m_message; }
    QString toString() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

  private:
    QString m_message;
    std::string m_what;
};

// Printable form of any caught exception, for logs and stored error texts.
QString exceptionText(const std::exception &e);

} // namespace velmora
