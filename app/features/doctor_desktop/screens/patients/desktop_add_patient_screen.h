// Registers a new patient: on the server when online, otherwise (or when the server cannot be
// reached) as a registration waiting in the outbox that shows at once in the patients list and in
// today's queue.
#pragma once

#include "core/models/user_model.h"
#include "features/doctor_desktop/repository/desktop_patient_registration.h"
#include "features/doctor_desktop/repository/doctor_patients_repository.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

class ProgressButton;

class DesktopAddPatientScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTotalFields = 11;

    // `onCompleted` runs after every saved registration (the shell switches to the patients page).
    DesktopAddPatientScreen(UserModel user, std::function<void()> onCompleted, QWidget *parent = nullptr);
    ~DesktopAddPatientScreen() override;

    // The save button.
    QCoro::Task<void> submit();
    // The generate button.
    void generatePassword();
    // The clear button: asks first.
    QCoro::Task<void> clearForm();
    // The date picker (not modal for the event loop: it is shown and answers through its buttons).
    void openDatePicker();
    // What the picker does with a chosen date.
    void setBirthDate(const QDate &date);

    bool isSaving() const { return m_saving; }
    int completedFields() const;
    std::optional<QDate> birthDate() const { return m_birthDate; }
    QString gender() const { return m_gender; }
    void setGender(const QString &gender);
    void setBloodType(const QString &bloodType);
    // The registration body the form gives now.
    Json buildBody() const;

    // The strength meter's colour for a score of DesktopPatientRegistration::passwordStrength.
    static QColor passwordStrengthColor(int score);

  signals:
    // The success dialog closed (tests).
    void successDialogClosed();

  private:
    void _buildUi();
    QWidget *_section(const QString &title, const QString &subtitle);
    QWidget *_quickChoices(QPlainTextEdit *field, const QStringList &choices);
    bool _validate();
    void _clearValidation();
    void _refreshProgress();
    void _refreshPassword();
    void _refreshQuickChoices();
    void _setSaving(bool saving);
    void _complete(const QPointer<DesktopAddPatientScreen> &guard);
    void _showSuccessDialog(const QString &password, const std::optional<QString> &queueText,
                            std::function<void()> onClosed);
    void _startEntranceAnimation();

    UserModel m_user;
    std::function<void()> m_onCompleted;
    DesktopPatientRegistration m_registration;

    bool m_saving = false;
    bool m_passwordHidden = true;
    std::optional<QDate> m_birthDate;
    QString m_gender;
    QString m_bloodType;

    // Widgets.
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_birth = nullptr;
    QComboBox *m_blood = nullptr;
    QButtonGroup *m_genderGroup = nullptr;
    QPlainTextEdit *m_allergies = nullptr;
    QPlainTextEdit *m_chronic = nullptr;
    QLineEdit *m_emergencyContact = nullptr;
    QLineEdit *m_emergencyPhone = nullptr;
    QLabel *m_nameError = nullptr;
    QLabel *m_phoneError = nullptr;
    QLabel *m_emailError = nullptr;
    QLabel *m_age = nullptr;
    QPushButton *m_togglePassword = nullptr;
    QPushButton *m_generate = nullptr;
    QWidget *m_strength = nullptr;
    QList<QFrame *> m_strengthSegments;
    QLabel *m_strengthLabel = nullptr;
    QLabel *m_progressText = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusChip = nullptr;
    ProgressButton *m_save = nullptr;
    QList<QWidget *> m_sections;
    QList<std::pair<QPushButton *, std::pair<QPlainTextEdit *, QString>>> m_choiceButtons;
};

} // namespace velmora
