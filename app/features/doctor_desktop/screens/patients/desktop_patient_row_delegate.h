// Paints one patients-list row: avatar, name, phone, workflow and sync chips, and the two counts.
#pragma once

#include <QStyledItemDelegate>

namespace velmora {

class DesktopPatientRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 84;

    explicit DesktopPatientRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The error icon of a failed registration shows the sync error as its tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the error icon sits in a row (empty when the row has none).
    QRect errorIconRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
};

} // namespace velmora
