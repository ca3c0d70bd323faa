// The doctor's "العيادة" page: the reception switch, the clinic's address and phone, and the weekly
// hours with the default appointment length, edited here and saved together.
#pragma once

#include "features/doctor_desktop/repository/desktop_clinic_settings.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace velmora {

class DesktopClinicScreen : public QWidget {
    Q_OBJECT
  public:
    explicit DesktopClinicScreen(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    bool isToggling() const { return m_toggling; }
    const std::optional<QString> &errorText() const { return m_error; }
    const DesktopClinicState &clinicState() const { return m_state; }

    // The header's "تحديث" and the error view's "إعادة المحاولة".
    void reload();
    // The save button.
    void saveSchedule();
    // The availability switch, given its new value (ignored while a toggle runs).
    void setAvailability(bool wanted);
    // A day's switch; the edit stays on the page until saved.
    void setDayEnabled(int day, bool enabled);
    // The length card and the "من" / "إلى" buttons.
    void chooseDuration();
    void pickDayTime(int day, bool isStart);

  private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _save();
    QCoro::Task<void> _toggle(bool wanted);
    QCoro::Task<void> _chooseDuration();
    QCoro::Task<void> _pickTime(int day, bool isStart);
    void render();
    QWidget *buildContent();
    QWidget *buildAvailabilityCard();
    QWidget *buildFigures();
    QWidget *buildSchedule();

    DesktopClinicSettings m_settings;
    bool m_loading = true;
    bool m_saving = false;
    bool m_toggling = false;
    std::optional<QString> m_error;
    DesktopClinicState m_state;
    int m_generation = 0;

    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_refreshButton;
    QPointer<QWidget> m_body;
};

} // namespace velmora
