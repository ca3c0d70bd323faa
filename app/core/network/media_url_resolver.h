#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Turns server-relative and development-host media addresses into addresses on the API origin.
class MediaUrlResolver {
  public:
    static void configureFromApiBase(const QString &base);
    static std::optional<QString> resolve(const std::optional<QString> &address);
    static std::optional<QString> apiBase();
};

} // namespace velmora
