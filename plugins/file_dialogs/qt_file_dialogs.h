// File open and save dialogs through QFileDialog (the native dialogs where the platform has them).
#pragma once

#include "platform_services.h"
#include "velmora_plugin_export.h"

namespace velmora {

class VELMORA_PLUGIN_EXPORT QtFileDialogs final : public FileDialogPlatform {
  public:
    std::optional<QString> pickImage(QWidget *parent, const QString &title) override;
    std::optional<QString> pickSavePath(QWidget *parent, const QString &title, const QString &suggestedName,
                                        const QString &filter) override;
};

} // namespace velmora
