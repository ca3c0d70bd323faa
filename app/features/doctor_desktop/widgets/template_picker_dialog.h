// The dialog in which the doctor chooses the print template of one document: the templates at the
// right, a live preview of the selection at the left, over a black barrier at 54% covering the
// window. It opens with QDialog::open(), so nothing waits in a nested event loop.
#pragma once

#include "core/models/desktop_clinic_profile.h"
#include "core/models/print_template_model.h"
#include "features/doctor_desktop/printing/patient_doc_kind.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <optional>

class QVBoxLayout;
class QLabel;

namespace velmora {

class VelmoraPrintPreview;

class _TemplatePickerDialog : public QDialog {
    Q_OBJECT
  public:
    // The dialog covers the window of `parent` (a plain window of the card's size without one).
    _TemplatePickerDialog(QList<PrintTemplateModel> templates, std::optional<QString> initialId,
                          DesktopClinicProfile profile, QString patientName, PatientDocKind kind,
                          QWidget *parent = nullptr);

    const PrintTemplateModel &selection() const { return m_selection; }
    // As a click on entry `index` of the list.
    void select(int index);
    // "استخدام هذا القالب" and "إلغاء".
    void useSelection();
    void cancel() { reject(); }
    // After it finished: the chosen template, absent when cancelled or dismissed.
    const std::optional<PrintTemplateModel> &chosen() const { return m_chosen; }

    VelmoraPrintPreview *preview() const { return m_preview; }
    QWidget *card() const { return m_card; }

    static constexpr int kCardWidth = 920;
    static constexpr int kCardHeight = 640;

    // Opens the dialog and completes with the chosen template. While the dialogs' test hook is on,
    // nothing is shown: the request is recorded as kind "template" (title: the kind label, text: the
    // patient, buttons: the template names) and the next queued press answers it: an index of the list
    // (0 with an empty list: the default template), or -1 and an empty queue for a dismissal.
    static QCoro::Task<std::optional<PrintTemplateModel>>
    pick(QWidget *parent, QList<PrintTemplateModel> templates, std::optional<QString> initialId,
         DesktopClinicProfile profile, QString patientName, PatientDocKind kind);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void place();
    void refresh();

    QList<PrintTemplateModel> m_templates;
    DesktopClinicProfile m_profile;
    QString m_patientName;
    PatientDocKind m_kind;
    PrintTemplateModel m_selection;
    std::optional<PrintTemplateModel> m_chosen;
    QPointer<QWidget> m_window;
    QWidget *m_card = nullptr;
    QList<QWidget *> m_entries;
    QLabel *m_previewTitle = nullptr;
    VelmoraPrintPreview *m_preview = nullptr;
};

} // namespace velmora
