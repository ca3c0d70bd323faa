// The four document kinds a doctor writes for a patient, in the order every switch on the kind uses,
// with what each shows and prints under.
#pragma once

#include "core/models/print_template_model.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace velmora {

enum class PatientDocKind { prescription, lab, xray, ultrasound };

inline constexpr std::array<PatientDocKind, 4> kPatientDocKinds = {
    PatientDocKind::prescription, PatientDocKind::lab, PatientDocKind::xray, PatientDocKind::ultrasound};

struct PatientDocKindInfo {
    QString dialogTitle;
    QString label; // the document label, also the sheet's title
    QColor color;
    QString printJobName;
    DesktopPrintAssignment assignment;
};

const PatientDocKindInfo &patientDocKindInfo(PatientDocKind kind);

// The template picker's first selection: the template with `initialId`, else the first of the list,
// else the built-in default.
PrintTemplateModel initialTemplateSelection(const QList<PrintTemplateModel> &templates,
                                            const std::optional<QString> &initialId);

} // namespace velmora
