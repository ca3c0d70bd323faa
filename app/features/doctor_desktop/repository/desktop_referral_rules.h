// The referral screens without their widgets: the three kinds and what sets them apart (texts,
// choices, print title and job name), the examination field's list rules, and the sheet of a typed
// referral.
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "core/models/user_model.h"
#include "features/doctor_desktop/printing/velmora_pdf_builder.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

enum class DesktopReferralKind { lab, xray, ultrasound };

struct _LabCategory {
    QString name;
    QColor color;
    QStringList tests;
};

struct DesktopUltrasoundType {
    QString name;
    QString subtitle;
};

struct DesktopReferralTexts {
    QString bannerTitle;
    QString bannerSubtitle;
    QString templateNote;
    QString formSubtitle;
    QString typeLabel;
    QString typeHint;
    int typeLines = 1;
    QString detailsLabel;
    QString detailsHint;
    int detailsLines = 4;
    QString notPrintable;
    QString printTitle; // imaging sheets only; the laboratory sheet has its own
    QString jobName;
    DesktopPrintAssignment assignment;
};

class DesktopReferralRules {
  public:
    static const DesktopReferralTexts &texts(DesktopReferralKind kind);
    static const QList<_LabCategory> &labLibrary();
    static const QStringList &imagingChoices();
    static const QList<DesktopUltrasoundType> &ultrasoundTypes();

    // The examination field's pieces: split at "," and "،", each trimmed.
    static QStringList examPieces(const QString &field);
    // The field after adding `test`: the test alone when the trimmed field is empty; unchanged when a
    // piece already equals it; else the trimmed field, "، " and the test.
    static QString addExamToField(const QString &field, const QString &test);
    // Laboratory: a piece equals the test. Imaging and ultrasound: the trimmed type equals it exactly.
    static bool isChosen(DesktopReferralKind kind, const QString &field, const QString &choice);

    // Trimmed patient and type not empty.
    static bool canPrint(const QString &patient, const QString &type);
    // The A5 sheet of the typed referral (texts trimmed), with the template and profile given.
    static VelmoraSheetContent sheet(DesktopReferralKind kind, const DesktopClinicProfile &profile,
                                     const PrintTemplateModel &tmpl, const UserModel &user,
                                     const QString &patient, const QString &type, const QString &details);
};

} // namespace velmora
