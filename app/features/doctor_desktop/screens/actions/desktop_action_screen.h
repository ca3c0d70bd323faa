// A simple form screen: a banner, a card of free-text fields and one submit button that answers
// with a message. The shell builds the new-appointment form from it.
#pragma once

#include "core/widgets/floating_message_bar.h"

#include <QList>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace velmora {

class ProgressButton;

class DesktopActionScreen : public QWidget {
    Q_OBJECT
  public:
    struct ActionField {
        QString label;
        int lines = 1;
    };

    // `resultKind`: the bar the message is shown in; the fields keep what was typed either way.
    DesktopActionScreen(QString title, QString subtitle, QList<ActionField> fields, QString submitLabel,
                        QString successMessage, QWidget *parent = nullptr,
                        MessageKind resultKind = MessageKind::success);

    // The one action screen of the shell. The server has no endpoint that creates an appointment, so
    // its submit says, in red, that nothing was saved, and keeps the form as typed.
    static DesktopActionScreen *newAppointment(QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    const QList<ActionField> &fields() const { return m_fields; }
    QString successMessage() const { return m_successMessage; }
    MessageKind resultKind() const { return m_resultKind; }
    ProgressButton *submitButton() const { return m_submit; }
    // The input of field i: a QLineEdit for one line, a QPlainTextEdit otherwise.
    QWidget *input(int i) const { return m_inputs.value(i); }

  private:
    void submit();

    QString m_title;
    QString m_subtitle;
    QList<ActionField> m_fields;
    QString m_successMessage;
    MessageKind m_resultKind;
    QList<QWidget *> m_inputs;
    ProgressButton *m_submit;
    bool m_busy = false;
};

} // namespace velmora
