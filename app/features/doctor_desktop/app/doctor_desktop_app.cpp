#include "doctor_desktop_app.h"

namespace velmora {

DoctorDesktopApp::DoctorDesktopApp(QWidget *parent) : QWidget(parent) {}

} // namespace velmora
