// The prescription quick action: the doctor types a patient's name and the prescription, watches the
// banded sheet take shape, saves it (server or outbox) and prints it on A5 (or saves it as a PDF).
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "core/models/user_model.h"
#include "features/doctor_desktop/repository/desktop_prescription_saver.h"

#include <QCoroTask>
#include <QWidget>

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace velmora {

class ProgressButton;
class VelmoraPrintPreview;

class DesktopPrescriptionScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRedrawDelayMs = 280;
    static constexpr int kSideBySideWidth = 1040;

    explicit DesktopPrescriptionScreen(UserModel user, QWidget *parent = nullptr);
    ~DesktopPrescriptionScreen() override;

    // The save button.
    QCoro::Task<void> _saveToServer();
    // The print button.
    QCoro::Task<void> _printA5();
    // The clear button.
    void _clearFields();

    DesktopPrescriptionForm form() const;
    bool isSaving() const { return m_saving; }
    bool isPrinting() const { return m_printing; }
    bool sideBySide() const { return m_sideBySide; }
    // Redraws the typing timer started.
    int redrawCount() const { return m_redraws; }
    QTimer *redrawTimer() const { return m_redrawTimer; }
    VelmoraPrintPreview *preview() const { return m_preview; }
    const DesktopClinicProfile &profile() const { return m_profile; }
    const PrintTemplateModel &printTemplate() const { return m_template; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void _buildUi();
    void _scheduleRedraw();
    void _redraw();
    void _arrange(bool sideBySide);

    UserModel m_user;
    DesktopClinicProfile m_profile;
    PrintTemplateModel m_template;
    bool m_saving = false;
    bool m_printing = false;
    bool m_sideBySide = true;
    int m_redraws = 0;

    QTimer *m_redrawTimer = nullptr;
    QLineEdit *m_patient = nullptr;
    QPlainTextEdit *m_visitReason = nullptr;
    QPlainTextEdit *m_diagnosis = nullptr;
    QPlainTextEdit *m_medications = nullptr;
    QPushButton *m_clear = nullptr;
    ProgressButton *m_save = nullptr;
    ProgressButton *m_print = nullptr;
    QWidget *m_formPanel = nullptr;
    QWidget *m_previewPanel = nullptr;
    QBoxLayout *m_work = nullptr;
    QScrollArea *m_scroll = nullptr;
    VelmoraPrintPreview *m_preview = nullptr;
};

} // namespace velmora
