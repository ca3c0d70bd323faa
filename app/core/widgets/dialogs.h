// The dialogs that ask the user something, awaited as tasks. Tests pre-answer them through the hook
// below, so no test ever blocks in a modal loop.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

class QWidget;

namespace velmora {

namespace Dialogs {

// Right to left; true only for the yes button. Escape, the close box or the parent going away
// count as no.
QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString yesLabel, QString noLabel);
// A message with one closing button; completes when the dialog is closed.
QCoro::Task<void> info(QWidget *parent, QString title, QString text, QString closeLabel = {});

// One input line of a form.
struct FormField {
    QString label;
    QString hint;
    bool secret = false; // hidden, with a button that shows or hides it
    bool phone = false;  // digits keyboard
};
// Checks the typed values (one per field); gives one error text per field, empty when it is valid.
using FormValidator = std::function<QStringList(const QStringList &values)>;

// A form of text fields that a click outside does not close. Save runs `validate` and closes only
// when every field is valid, otherwise the errors show under their fields and the input stays; the
// close box and cancel give nothing. Saved: the values as typed.
QCoro::Task<std::optional<QStringList>> form(QWidget *parent, QString title, QString text,
                                             QList<FormField> fields, QString saveLabel, QString cancelLabel,
                                             FormValidator validate);

struct Request {
    QString kind; // "confirm", "info" or "form"
    QString title;
    QString text;
    QStringList buttons; // confirm: yes, no; info: close; form: save, cancel
    QStringList values;  // form: what was in the fields when a button was pressed
    QStringList errors;  // form: what the fields showed after save (all empty when it closed)
};

// A pre-answered form: the values typed, then save or cancel.
struct FormAnswer {
    QStringList values;
    bool save = true;
};

// While enabled, no dialog is shown: confirm takes the next queued answer (no when the queue is
// empty), info closes at once, and a form takes queued form answers until one saves valid values or
// cancels (cancel when the queue is empty); each press is recorded as a request. Every dialog
// completes on the next turn of the event loop, as a real one would.
struct TestHook {
    bool enabled = false;
    std::deque<bool> answers;
    std::deque<FormAnswer> formAnswers;
    QList<Request> requests;
};
TestHook &testHook();
// Enables the hook and queues answers for the next confirmations.
void preAnswer(std::initializer_list<bool> answers);
// Enables the hook and queues presses of the next forms.
void preAnswerForm(std::initializer_list<FormAnswer> answers);
void resetTestHook();

} // namespace Dialogs

} // namespace velmora
