/*
 * Turns patient summaries into the texts, colours and flags that a row shows, one role for each.
 * The rows are replaced as a whole, while the selection is kept apart from them as an outbox id or
 * a patient id, so a highlight survives a reload that brings the same patient back. Changes of
 * selection and newly arrived photos are announced with dataChanged for just the role concerned,
 * which makes the view ask again without a reset.
 */
#include "desktop_patients_list_model.h"

#include "core/constants/desktop_theme.h"

#include "desktop_avatar_cache.h"

#include <QPixmap>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

DesktopPatientsListModel::DesktopPatientsListModel(QObject *parent) : QAbstractListModel(parent) {}

// A valid parent means a question about the children of a row. A flat list has none, so the answer
// is 0.
int DesktopPatientsListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// Leading spaces are skipped, and a blank name gives a question mark so the avatar circle is not
// left empty.
QString DesktopPatientsListModel::avatarLetter(const QString &name) {
    const QString t = name.trimmed();
    if (t.isEmpty())
        return u"?"_s;
    // Keep a surrogate pair whole.
    return t.at(0).isHighSurrogate() && t.size() > 1 ? t.left(2) : t.left(1);
}

// The label decides whether there is a chip at all: a queue number without a label shows nothing.
// With number 5 and a label, the text is "رقم 5 • " followed by the label.
QString DesktopPatientsListModel::workflowChipText(const DoctorPatientSummary &row) {
    const QString label = row.workflowLabel.value_or(QString());
    if (label.isEmpty())
        return {};
    if (row.queueNumberToday)
        return u"رقم "_s + QString::number(*row.queueNumberToday) + u" • "_s + label;
    return label;
}

QColor DesktopPatientsListModel::workflowChipColor(const DoctorPatientSummary &row) {
    return row.queueStatusToday == u"referred"_s ? theme().orange : theme().accent;
}

QVariant DesktopPatientsListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const DoctorPatientSummary &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case PhoneRole:
        return row.phone;
    case AvatarLetterRole:
        return avatarLetter(row.name);
    case AvatarPixmapRole:
        // A row without a photo address, or a cache that is gone, falls through to the null
        // pixmap, and the delegate then draws the letter.
        if (m_avatars && row.avatarUrl)
            return m_avatars->pixmap(*row.avatarUrl);
        return QPixmap();
    case WorkflowChipRole:
        return workflowChipText(row);
    case WorkflowColorRole:
        return workflowChipColor(row);
    case LastInteractionRole:
        if (!row.isPending() && row.lastInteractionAt)
            return QString(u"آخر تفاعل: "_s + *row.lastInteractionAt);
        return QString();
    case PendingChipRole:
        if (!row.isPending())
            return QString();
        return row.pendingSyncFailed ? u"فشل الرفع"_s : u"بانتظار المزامنة"_s;
    case PendingFailedRole:
        return row.isPending() && row.pendingSyncFailed;
    case PendingErrorRole:
        if (row.isPending() && row.pendingSyncFailed && row.pendingSyncLastError)
            return *row.pendingSyncLastError;
        return QString();
    case AppointmentsTextRole:
        // The explicit QString matters in builds where + yields a QStringBuilder, which does not
        // convert to QVariant as a string.
        return QString(u"حجوزات "_s + QString::number(row.appointmentsCount));
    case PrescriptionsTextRole:
        return QString(u"وصفات "_s + QString::number(row.prescriptionsCount));
    case SelectedRole:
        return isSelected(row);
    case IsPendingRole:
        return row.isPending();
    case PatientIdRole:
        // The type is spelled out so the variant holds qint64 on platforms where std::int64_t is a
        // different built-in type.
        return QVariant::fromValue<qint64>(row.id);
    case OutboxIdRole:
        return row.pendingOutboxId.value_or(QString());
    default:
        return {};
    }
}

void DesktopPatientsListModel::setRows(QList<DoctorPatientSummary> rows) {
    // The reset invalidates indexes held by the view, so the swap has to stay between the two
    // calls.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// A pending row must carry an outbox id, since it is dereferenced here. A server row matches only
// while no pending selection is set, so the pending one takes precedence if both are given.
bool DesktopPatientsListModel::isSelected(const DoctorPatientSummary &row) const {
    if (row.isPending())
        return m_selectedPending && *m_selectedPending == *row.pendingOutboxId;
    return !m_selectedPending && m_selectedPatient && *m_selectedPatient == row.id;
}

void DesktopPatientsListModel::setSelection(std::optional<QString> pendingOutboxId,
                                            std::optional<std::int64_t> patientId) {
    // An unchanged selection sends no signal, so repeated renders of the detail side cost the list
    // no repaint.
    if (m_selectedPending == pendingOutboxId && m_selectedPatient == patientId)
        return;
    m_selectedPending = std::move(pendingOutboxId);
    m_selectedPatient = patientId;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {SelectedRole});
}

void DesktopPatientsListModel::setAvatarCache(DesktopAvatarCache *cache) {
    m_avatars = cache;
    if (cache) {
        // The slot does not look up which row the photo belongs to; it announces the pixmap role
        // for the full range. Using this as context ends the connection together with the model.
        connect(cache, &DesktopAvatarCache::avatarLoaded, this, [this] {
            if (!m_rows.isEmpty())
                emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), {AvatarPixmapRole});
        });
    }
}

} // namespace velmora
