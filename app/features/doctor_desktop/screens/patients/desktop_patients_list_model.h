// The patients list as a model: one row per patient, painted by DesktopPatientRowDelegate, so the
// list stays smooth with tens of thousands of rows. The texts a row shows are computed here, where
// the tests can read them through the roles.
#pragma once

#include "features/doctor_desktop/models/doctor_patient_models.h"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>

#include <optional>

namespace velmora {

class DesktopAvatarCache;

class DesktopPatientsListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        PhoneRole = Qt::UserRole + 1,
        AvatarLetterRole,    // QString
        AvatarPixmapRole,    // QPixmap, null while not (yet) loaded
        WorkflowChipRole,    // QString, empty when none
        WorkflowColorRole,   // QColor
        LastInteractionRole, // QString, empty when none
        PendingChipRole,     // QString, empty for a server row
        PendingFailedRole,   // bool
        PendingErrorRole,    // QString: tooltip of the error icon, empty when none
        AppointmentsTextRole,
        PrescriptionsTextRole,
        SelectedRole, // bool
        IsPendingRole,
        PatientIdRole,
        OutboxIdRole,
    };

    explicit DesktopPatientsListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setRows(QList<DoctorPatientSummary> rows);
    const QList<DoctorPatientSummary> &rows() const { return m_rows; }
    const DoctorPatientSummary &rowAt(int row) const { return m_rows.at(row); }

    // Highlight: a pending row by its outbox id, otherwise a server row by its id.
    void setSelection(std::optional<QString> pendingOutboxId, std::optional<std::int64_t> patientId);
    bool isSelected(const DoctorPatientSummary &row) const;

    void setAvatarCache(DesktopAvatarCache *cache);

    static QString avatarLetter(const QString &name);
    static QString workflowChipText(const DoctorPatientSummary &row);
    static QColor workflowChipColor(const DoctorPatientSummary &row);

  private:
    QList<DoctorPatientSummary> m_rows;
    std::optional<QString> m_selectedPending;
    std::optional<std::int64_t> m_selectedPatient;
    QPointer<DesktopAvatarCache> m_avatars;
};

} // namespace velmora
