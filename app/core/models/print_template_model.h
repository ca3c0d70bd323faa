// A print template (watermark, footer note, header line, logo permission) and the document kinds that
// carry a template assignment. Templates live only on this computer, as JSON in the preferences.
#pragma once

#include "core/utils/json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The order is that of every switch on the kind.
enum class DesktopPrintAssignment { prescription, lab, xray, ultrasound };

inline constexpr std::array<DesktopPrintAssignment, 4> kDesktopPrintAssignments = {
    DesktopPrintAssignment::prescription, DesktopPrintAssignment::lab, DesktopPrintAssignment::xray,
    DesktopPrintAssignment::ultrasound};

struct PrintTemplateModel {
    QString id;
    QString name;
    QString watermarkText;
    QString footerNote;
    bool showLogo = true;
    std::optional<QString> headerLine;

    // Used wherever no template can be found.
    static PrintTemplateModel builtInDefault();

    // Throws std::invalid_argument when a key holds a value of the wrong type.
    static PrintTemplateModel fromJson(const Json &object);
    Json toJson() const;

    // Never empty: any failure (not JSON, not an array, one bad element) gives the default-only list.
    static QList<PrintTemplateModel> listFromJson(const std::optional<QString> &text);
    static QString listToJson(const QList<PrintTemplateModel> &list);

    // The empty text and "—" both mean no watermark at all, neither text nor faded logo.
    bool watermarkOn() const;

    bool operator==(const PrintTemplateModel &) const = default;
};

} // namespace velmora
