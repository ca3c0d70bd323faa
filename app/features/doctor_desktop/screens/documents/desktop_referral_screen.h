// The three referral quick actions (laboratory, imaging, ultrasound): near twins that differ only by
// their texts, their choices and what they print, so one screen serves all three. Nothing is saved:
// the referral is printed on A5 (or saved as a PDF) with the template and clinic profile as they are
// at that moment.
#pragma once

#include "core/models/user_model.h"
#include "features/doctor_desktop/repository/desktop_referral_rules.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmora {

class ProgressButton;

class DesktopReferralScreen : public QWidget {
    Q_OBJECT
  public:
    DesktopReferralScreen(DesktopReferralKind kind, UserModel user, QWidget *parent = nullptr);

    DesktopReferralKind kind() const { return m_kind; }
    // Laboratory: adds a test of the library to the examination field. The other two: replaces the
    // type with the choice.
    void _addExamToField(const QString &test);
    void _chooseType(const QString &choice);
    QCoro::Task<void> _printA5();
    void _clearFields();

    QString patient() const;
    QString type() const;
    QString details() const;
    void setType(const QString &text);
    bool isPrinting() const { return m_printing; }
    // The choices shown as chosen now, in display order.
    QStringList chosenChoices() const;

  private:
    void _buildUi();
    QWidget *_labLibrary();
    QWidget *_imagingChoices();
    QWidget *_ultrasoundCard();
    void _redraw();

    DesktopReferralKind m_kind;
    UserModel m_user;
    bool m_printing = false;

    QLineEdit *m_patient = nullptr;
    QLineEdit *m_typeLine = nullptr;      // one-line type (imaging, ultrasound)
    QPlainTextEdit *m_typeArea = nullptr; // the laboratory's examination list
    QPlainTextEdit *m_details = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_clearType = nullptr;
    QPushButton *m_clear = nullptr;
    ProgressButton *m_print = nullptr;
    QList<QAbstractButton *> m_choices; // text in the "choice" property
};

class DesktopLabReferralScreen : public DesktopReferralScreen {
    Q_OBJECT
  public:
    explicit DesktopLabReferralScreen(UserModel user, QWidget *parent = nullptr)
        : DesktopReferralScreen(DesktopReferralKind::lab, std::move(user), parent) {}
};

class DesktopImagingReferralScreen : public DesktopReferralScreen {
    Q_OBJECT
  public:
    explicit DesktopImagingReferralScreen(UserModel user, QWidget *parent = nullptr)
        : DesktopReferralScreen(DesktopReferralKind::xray, std::move(user), parent) {}
};

class DesktopUltrasoundReferralScreen : public DesktopReferralScreen {
    Q_OBJECT
  public:
    explicit DesktopUltrasoundReferralScreen(UserModel user, QWidget *parent = nullptr)
        : DesktopReferralScreen(DesktopReferralKind::ultrasound, std::move(user), parent) {}
};

} // namespace velmora
