// What the program settings page edits and the rules it follows: the clinic print profile and its
// logo, the Iraqi voice, the template designer (working copy, editor, assignments, delete and
// clear-all) and the laboratories that live only while the page is open. The page keeps its widgets,
// its guard and the rendering. Nothing is written before a save, except the speech service's voice,
// which follows the choice at once for this run.
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "core/models/user_model.h"
#include "core/services/arabic_tts_service.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

class DesktopClinicProfileStore;
class PrintTemplateStore;
class StorageService;

// One laboratory of the third tab; never stored.
struct DesktopLabEntry {
    QString name;
    QString phone;
    std::optional<QString> logoPath;
    QString notes;
    bool operator==(const DesktopLabEntry &) const = default;
};

// The designer's editor fields as typed.
struct DesktopTemplateEditor {
    QString name;
    QString watermark;
    QString headerLine;
    QString footer;
    bool showLogo = true;
    bool operator==(const DesktopTemplateEditor &) const = default;
};

class DesktopProgramSettings {
  public:
    // `supportFolder`: where logo copies go; empty selects the per-user application data folder.
    DesktopProgramSettings(UserModel user, StorageService &storage, PrintTemplateStore &templates,
                           DesktopClinicProfileStore &profiles, ArabicTtsService &tts,
                           QString supportFolder = {});

    // The document labels in kind order; the designer's preview kind is one of them.
    static const QStringList &documentLabels();

    // Opening: the profile, the stored voice (also given to the speech service), the templates and
    // the two sample laboratories.
    void open();

    // --- clinic tab ---------------------------------------------------------------------------------
    // The six fields as typed and the logo path; the page writes into it as the user types.
    DesktopClinicProfile &profile() { return m_profile; }
    const DesktopClinicProfile &profile() const { return m_profile; }
    // Copies the picked image beside the fixed name "clinic_logo_<user id>.png" and renames it over,
    // so a second upload (or picking the copy itself) works too. Absent on success, else the whole
    // error message; the previous logo stays then. The profile is not saved.
    std::optional<QString> adoptClinicLogo(const QString &picked);
    void removeLogo() { m_profile.logoPath.reset(); }
    // Throws when the preferences cannot be written.
    QCoro::Task<void> saveProfile();

    // --- voice ----------------------------------------------------------------------------------------
    IraqiVoice voice() const { return m_voice; }
    // The dropdown: the page's voice and at once the speech service's.
    void chooseVoice(IraqiVoice voice);
    // The greeting with the doctor's print name (or "أحمد") and the clinic name field.
    QCoro::Task<bool> previewVoice();
    // Stores "male" or "female"; throws when the preferences cannot be written.
    QCoro::Task<void> saveVoice();
    void stopVoice();

    // --- template designer ----------------------------------------------------------------------------
    const QList<PrintTemplateModel> &templates() const { return m_templates; }
    const std::optional<PrintTemplateModel> &editingTemplate() const { return m_editing; }
    bool isNew() const { return m_isNew; }
    DesktopTemplateEditor &editor() { return m_editor; }
    const DesktopTemplateEditor &editor() const { return m_editor; }
    QString previewKind() const { return m_previewKind; }
    void setPreviewKind(const QString &label) { m_previewKind = label; }
    // Prescription, laboratory, X-ray, ultrasound.
    const std::array<QString, 4> &assignments() const { return m_assignments; }
    void setAssignment(int kind, const QString &id);
    QString &samplePatient() { return m_samplePatient; }
    const QString &samplePatient() const { return m_samplePatient; }

    // The working copy afresh, the assignments picked against it, and the first template into an
    // empty editor.
    void reload();
    void loadTemplateToEditor(const PrintTemplateModel &tmpl, bool isNew);
    // "قالب جديد": the built-in default as a new template.
    void newTemplate();
    // The template every preview draws with.
    PrintTemplateModel previewTemplate() const;
    // "أدخل اسم القالب" when the name is blank (nothing written); `nowMs` names a new template.
    // Throws when the preferences cannot be written.
    QCoro::Task<std::optional<QString>> saveCurrentTemplate(qint64 nowMs);
    // Why a delete is refused before asking, or absent.
    std::optional<QString> deleteRefusal() const;
    static QString deleteQuestion(const PrintTemplateModel &tmpl);
    // After confirmation. Assignments that named it stay as stored.
    QCoro::Task<void> deleteTemplate(QString id);
    // The four ids in kind order; an empty one removes its key.
    QCoro::Task<void> saveAssignments();
    static QString clearAllQuestion();
    // After confirmation: templates and assignments go, the profile stays; the editor shows the
    // built-in default.
    QCoro::Task<void> clearAllLocalPrintData();

    // --- laboratories ---------------------------------------------------------------------------------
    const QList<DesktopLabEntry> &labs() const { return m_labs; }
    int selectedLab() const { return m_selectedLab; }
    void selectLab(int index);
    // Appends "مختبر جديد" and selects it.
    void addLab();
    // Only while more than one remains; false when refused.
    bool removeLab(int index);
    // Replaces the selected entry's texts; its logo stays.
    void editSelectedLab(const QString &name, const QString &phone, const QString &notes);
    // Copies the picked image to "lab_logo_<index>.png" for the selected entry; as adoptClinicLogo.
    std::optional<QString> adoptLabLogo(const QString &picked);

    // Copies `source` to a temporary file beside `target` and renames it over `target`; the error
    // text, or absent.
    static std::optional<QString> copyFileOver(const QString &source, const QString &target);
    QString supportFolder() const;

  private:
    QString _pickId(const std::optional<QString> &stored) const;

    UserModel m_user;
    StorageService &m_storage;
    PrintTemplateStore &m_templateStore;
    DesktopClinicProfileStore &m_profileStore;
    ArabicTtsService &m_tts;
    QString m_supportFolder;

    DesktopClinicProfile m_profile;
    IraqiVoice m_voice = IraqiVoice::ranaFemale;
    QList<PrintTemplateModel> m_templates;
    std::optional<PrintTemplateModel> m_editing;
    bool m_isNew = true;
    DesktopTemplateEditor m_editor;
    QString m_previewKind;
    std::array<QString, 4> m_assignments;
    QString m_samplePatient;
    QList<DesktopLabEntry> m_labs;
    int m_selectedLab = 0;
};

} // namespace velmora
