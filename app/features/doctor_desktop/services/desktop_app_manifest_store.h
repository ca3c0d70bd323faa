// The server's description of the newest desktop release, fetched and cached exactly as received,
// and what the installed version makes of it (the updates page, the start-up offer, the about box).
#pragma once

#include "core/utils/json.h"
#include "features/doctor_desktop/services/desktop_update_installer.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class ApiClient;
class StorageService;

struct DesktopAppManifestData {
    QString latestVersion;
    std::optional<QString> minSupportedVersion;
    std::optional<QString> downloadUrl;
    std::optional<QString> heroTitle;
    std::optional<QString> heroSubtitle;
    QStringList highlights;
    std::optional<QString> details;
    std::optional<QString> updatedAt;

    // `data` must be an object.
    static DesktopAppManifestData fromJson(const Json &data);
    bool operator==(const DesktopAppManifestData &) const = default;
};

// A manifest and where it came from.
struct DesktopAppManifestFetch {
    std::optional<DesktopAppManifestData> manifest;
    bool fromServer = false; // false: the cache (or nothing) stood in
    // The verified installer, only ever from the server's answer just received.
    std::optional<DesktopInstallerOffer> installer;
};

class DesktopAppManifestStore {
  public:
    // A real manifest is a few kilobytes; a larger "data" is not cached (it would sit in the
    // settings file and be parsed at every look).
    static constexpr qsizetype kMaxManifestChars = 256 * 1024;

    DesktopAppManifestStore(ApiClient &api, StorageService &storage) : m_api(api), m_storage(storage) {}

    // Never fails: the server's manifest (cached as received), else the cached one, else absent.
    QCoro::Task<std::optional<DesktopAppManifestData>> prefetch();
    // The same, telling whether the server answered with a manifest.
    QCoro::Task<DesktopAppManifestFetch> fetch();
    // From the cache only; a corrupt cache counts as none.
    std::optional<DesktopAppManifestData> decodeCached() const;

  private:
    QCoro::Task<std::optional<DesktopAppManifestFetch>> _fromServer();

    ApiClient &m_api;
    StorageService &m_storage;
};

// The installed version against a manifest.
struct DesktopUpdateStatus {
    enum class Card { none, belowMinimum, newer, upToDate };

    QString installed;
    QString latest;  // empty without a manifest
    QString minimum; // trimmed; empty when none
    QString download;
    bool newer = false;
    bool belowMinimum = false;
    bool offerDownload = false;
    Card card = Card::none;

    static DesktopUpdateStatus of(const QString &installed,
                                  const std::optional<DesktopAppManifestData> &manifest);
    QString cardTitle() const;
    QString cardText() const; // empty for cards without a second line
};

// The dialog the shell offers at start, when there is something to offer.
struct DesktopUpdateOffer {
    bool required = false;
    QString title;
    QString text;
    std::optional<QString> downloadUrl; // present only when the button may be offered

    static std::optional<DesktopUpdateOffer> of(const QString &installed,
                                                const std::optional<DesktopAppManifestData> &manifest);
};

} // namespace velmora
