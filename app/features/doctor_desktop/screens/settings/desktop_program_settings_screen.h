// The doctor's "الإعدادات" page: what this computer keeps for printing and speech. Three tabs, each
// with a live sheet preview: the clinic header and logo with the Iraqi voice, the template designer
// with its assignments, and laboratories that live only while the page is open. The rules live in
// DesktopProgramSettings; the page keeps the widgets, the guard and the rendering.
#pragma once

#include "features/doctor_desktop/services/desktop_program_settings.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace velmora {

class VelmoraPrintPreview;

class DesktopProgramSettingsScreen : public QWidget {
    Q_OBJECT
  public:
    // `supportFolder`: where logo copies go (tests); empty selects the application data folder.
    explicit DesktopProgramSettingsScreen(UserModel user, QWidget *parent = nullptr,
                                          QString supportFolder = {});
    ~DesktopProgramSettingsScreen() override;

    const DesktopProgramSettings &settings() const { return *m_settings; }
    QTabWidget *tabs() const { return m_tabs; }
    // The previews of the three tabs (the laboratories' is absent while the list is empty).
    VelmoraPrintPreview *clinicPreview() const { return m_clinicPreview; }
    VelmoraPrintPreview *designerPreview() const { return m_designerPreview; }
    VelmoraPrintPreview *labPreview() const { return m_labPreview; }
    // True while a save, a pick or a question is running; presses are ignored meanwhile.
    bool isBusy() const { return m_busy; }

    // The buttons, for the keyboard and tests.
    void uploadLogo();
    void removeLogo();
    void saveClinicProfile();
    void chooseVoice(IraqiVoice voice);
    void previewVoice();
    void saveVoice();
    void stopVoice();
    void selectTemplate(int row);
    void newTemplate();
    void deleteTemplate(int row);
    void saveTemplate();
    void saveAssignments();
    void clearAll();
    void addLab();
    void selectLab(int index);
    void removeLab(int index);
    void uploadLabLogo();

  private:
    QCoro::Task<void> _uploadLogo(bool lab);
    QCoro::Task<void> _write(QCoro::Task<void> task, QString success);
    QCoro::Task<void> _saveTemplate();
    QCoro::Task<void> _deleteTemplate(int row);
    QCoro::Task<void> _clearAll();
    QCoro::Task<void> _previewVoice();

    QWidget *buildClinicTab();
    QWidget *buildDesignerTab();
    QWidget *buildLabsTab();
    QWidget *previewPanel(QWidget *parent, QWidget *heading, QWidget *extra, VelmoraPrintPreview *&preview,
                          const QString &name);

    void render();
    void _renderLogo();
    void _renderTemplateRows();
    void _renderEditor();
    void _renderAssignments();
    void _renderLabs();
    void _renderLabEditor();
    void _renderPreviews();

    std::shared_ptr<DesktopProgramSettings> m_settings;
    bool m_busy = false;

    QTabWidget *m_tabs = nullptr;
    // Clinic tab.
    QList<QLineEdit *> m_clinicFields; // name, print name, phone, e-mail, booking
    QPlainTextEdit *m_address = nullptr;
    QLabel *m_logoBox = nullptr;
    QPushButton *m_logoRemove = nullptr;
    QComboBox *m_voiceChoice = nullptr;
    VelmoraPrintPreview *m_clinicPreview = nullptr;
    // Designer tab.
    QVBoxLayout *m_templateRows = nullptr;
    QLabel *m_editorHeading = nullptr;
    QLineEdit *m_templateName = nullptr;
    QLineEdit *m_watermark = nullptr;
    QLineEdit *m_headerLine = nullptr;
    QPlainTextEdit *m_footer = nullptr;
    QCheckBox *m_showLogo = nullptr;
    QComboBox *m_previewKind = nullptr;
    QList<QComboBox *> m_assignmentChoices;
    QLabel *m_designerHeading = nullptr;
    QLineEdit *m_samplePatient = nullptr;
    VelmoraPrintPreview *m_designerPreview = nullptr;
    // Laboratories tab.
    QVBoxLayout *m_labRows = nullptr;
    QPushButton *m_labLogo = nullptr;
    QLineEdit *m_labName = nullptr;
    QLineEdit *m_labPhone = nullptr;
    QPlainTextEdit *m_labNotes = nullptr;
    QLabel *m_labHeading = nullptr;
    QLabel *m_labEmpty = nullptr;
    VelmoraPrintPreview *m_labPreview = nullptr;
};

} // namespace velmora
