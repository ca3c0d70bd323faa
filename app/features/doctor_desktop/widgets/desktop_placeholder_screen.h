// Stands in for a screen that is not built yet: its heading and a short notice.
#pragma once

#include <QWidget>

namespace velmora {

class DesktopPlaceholderScreen : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopPlaceholderScreen(const QString &heading, QWidget *parent = nullptr);
    QString heading() const { return m_heading; }

    static QString notice();

  private:
    QString m_heading;
};

} // namespace velmora
