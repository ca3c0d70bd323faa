/*
 * Moves print templates between the settings store and their model form, and picks the one a
 * document uses. Every lookup parses the stored list again, so templateFor() sees the latest save.
 */
#include "print_template_store.h"

#include "core/storage/storage_service.h"

namespace velmora {

QList<PrintTemplateModel> PrintTemplateStore::loadTemplates() const {
    return PrintTemplateModel::listFromJson(m_storage.getDesktopPrintTemplatesJson());
}

QCoro::Task<void> PrintTemplateStore::saveTemplates(QList<PrintTemplateModel> list) {
    // Turned into text before the wait, so the storage call works on a finished string.
    const QString text = PrintTemplateModel::listToJson(list);
    co_await m_storage.setDesktopPrintTemplatesJson(text);
}

std::optional<QString> PrintTemplateStore::assignedId(DesktopPrintAssignment kind) const {
    switch (kind) {
    case DesktopPrintAssignment::prescription:
        return m_storage.getDesktopPrintAssignRx();
    case DesktopPrintAssignment::lab:
        return m_storage.getDesktopPrintAssignLab();
    case DesktopPrintAssignment::xray:
        return m_storage.getDesktopPrintAssignImaging();
    case DesktopPrintAssignment::ultrasound:
        return m_storage.getDesktopPrintAssignUltrasound();
    }
    // Reached only for a value outside the four kinds; templateFor() then acts as if nothing were
    // assigned.
    return std::nullopt;
}

PrintTemplateModel PrintTemplateStore::templateFor(DesktopPrintAssignment kind) const {
    const QList<PrintTemplateModel> list = loadTemplates();
    const std::optional<QString> id = assignedId(kind);
    // An assigned id may name a template that is no longer in the list. The loop then finds
    // nothing and the first template is used, just as with no assignment.
    if (id && !id->isEmpty()) {
        for (const PrintTemplateModel &t : list) {
            if (t.id == *id)
                return t;
        }
    }
    return list.isEmpty() ? PrintTemplateModel::builtInDefault() : list.first();
}

QCoro::Task<void> PrintTemplateStore::clearLocalDesktopPrintPreferences() {
    co_await m_storage.clearDesktopPrintPreferences();
}

} // namespace velmora
