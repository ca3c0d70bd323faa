// The root view: boot splash, session restore, then the login screen or the desktop shell.
#pragma once

#include <QWidget>

namespace velmora {

class DoctorDesktopApp : public QWidget {
    Q_OBJECT
  public:
    explicit DoctorDesktopApp(QWidget *parent = nullptr);
};

} // namespace velmora
