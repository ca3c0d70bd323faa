/*
 * Holds the fixed table of titles, colours, job names and print assignments per document kind, and
 * picks the template a picker starts with.
 */
#include "patient_doc_kind.h"

namespace velmora {

using namespace Qt::Literals::StringLiterals;

const PatientDocKindInfo &patientDocKindInfo(PatientDocKind kind) {
    static const std::array<PatientDocKindInfo, 4> infos = {
        PatientDocKindInfo{u"تشخيص وعلاج (وصفة)"_s, u"وصفة طبية"_s, QColor(0x1D, 0x4E, 0xD8), u"وصفة-طبية"_s,
                           DesktopPrintAssignment::prescription},
        PatientDocKindInfo{u"تحويل مختبر"_s, u"تحويل مختبر"_s, QColor(0x05, 0x96, 0x69), u"تحويل-مختبر"_s,
                           DesktopPrintAssignment::lab},
        PatientDocKindInfo{u"تحويل أشعة"_s, u"تحويل أشعة"_s, QColor(0x7C, 0x3A, 0xED), u"تحويل-اشعة"_s,
                           DesktopPrintAssignment::xray},
        PatientDocKindInfo{u"تحويل سونار"_s, u"تحويل سونار"_s, QColor(0x02, 0x84, 0xC7), u"تحويل-سونار"_s,
                           DesktopPrintAssignment::ultrasound},
    };
    // The enum value is the row number, prescription 0 to ultrasound 3, so the rows must keep the
    // enum's order; a kind added without a row would index past the array.
    return infos[static_cast<std::size_t>(kind)];
}

PrintTemplateModel initialTemplateSelection(const QList<PrintTemplateModel> &templates,
                                            const std::optional<QString> &initialId) {
    if (initialId) {
        for (const PrintTemplateModel &t : templates) {
            // An id that matches no template falls through to the choice made when no id is given.
            if (t.id == *initialId)
                return t;
        }
    }
    return templates.isEmpty() ? PrintTemplateModel::builtInDefault() : templates.first();
}

} // namespace velmora
