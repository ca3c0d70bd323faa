// Picks the one announcement the doctor's shell shows at start: the placements in order, the most
// important accepted entry that is not the one closed last.
#pragma once

#include "core/models/announcement_popup_item.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <functional>

#include <optional>

namespace velmora {

class ApiClient;
class StorageService;

class AnnouncementPopupService {
  public:
    AnnouncementPopupService(ApiClient &api, StorageService &storage) : m_api(api), m_storage(storage) {}

    // What the shell asks for, in this order.
    static const QStringList &shellPlacements();

    // Asked once the answers are in; false gives nothing (the asker is gone).
    using StillWanted = std::function<bool()>;

    // Never fails; a placement whose request or answer fails is skipped. The placements are asked
    // together; the first in their order with an item gives it.
    QCoro::Task<std::optional<AnnouncementPopupItem>> fetchFirstPopup(QStringList placements,
                                                                      StillWanted stillWanted = {});
    QCoro::Task<void> markDismissed(std::int64_t id);

    // One placement's answer: the accepted entries as items, most important first (priority, then
    // `sort_order`, ties in server order), ids of 0 or less skipped.
    static QList<AnnouncementPopupItem> candidates(const Json &body);

  private:
    ApiClient &m_api;
    StorageService &m_storage;
};

} // namespace velmora
