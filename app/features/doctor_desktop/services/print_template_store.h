// The only reader and writer of the template list; reads the assignment keys. Nothing is cached: a
// template saved in the settings screen is used by the next document printed anywhere.
#pragma once

#include "core/models/print_template_model.h"

#include <QCoroTask>

namespace velmora {

class StorageService;

class PrintTemplateStore {
  public:
    explicit PrintTemplateStore(StorageService &storage) : m_storage(storage) {}

    QList<PrintTemplateModel> loadTemplates() const;
    QCoro::Task<void> saveTemplates(QList<PrintTemplateModel> list);
    std::optional<QString> assignedId(DesktopPrintAssignment kind) const;
    // The assigned template, else the first of the list, else the built-in default.
    PrintTemplateModel templateFor(DesktopPrintAssignment kind) const;
    // Templates and the four assignments; the clinic profile stays.
    QCoro::Task<void> clearLocalDesktopPrintPreferences();

  private:
    StorageService &m_storage;
};

} // namespace velmora
