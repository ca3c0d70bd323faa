// The dialogs that ask the user something, awaited as tasks. Tests pre-answer them through the hook
// below, so no test ever blocks in a modal loop.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QTime>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace velmora {

namespace Dialogs {

// Right to left; true only for the yes button. Escape, the close box or the parent going away
// count as no.
QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString yesLabel, QString noLabel);
// A message with one closing button; completes when the dialog is closed.
QCoro::Task<void> info(QWidget *parent, QString title, QString text, QString closeLabel = {});

// A list of choices, the current one highlighted, and a close button: the index chosen, or absent
// when the dialog was closed without a choice.
QCoro::Task<std::optional<int>> choose(QWidget *parent, QString title, QString text, QStringList choices,
                                       int current);
// A time picker opened at `initial`: the time picked, or absent when cancelled.
QCoro::Task<std::optional<QTime>> pickTime(QWidget *parent, QString title, QTime initial);

// The printer picker "اختر الطابعة": one row per printer in the given order, the first selected.
// Absent when the dialog is closed without a choice.
QCoro::Task<std::optional<QString>> pickPrinter(QWidget *parent, QStringList printers);

// The platform's image picker: the path of the file chosen, or absent when it was closed (or there
// is no file dialog service).
QCoro::Task<std::optional<QString>> pickImage(QWidget *parent, QString title);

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

struct Request;
// Shows `card` centred on a dimmed barrier over the window of `parent` (ModalLayer); a click on the
// barrier or Escape closes it. Completes with what the card passed to ModalLayer::close, or -1 for
// outside. While the test hook is enabled the card is recorded by `description` and dropped, and the
// next queued press (-1 when none) is the result.
QCoro::Task<int> showInLayer(QWidget *parent, QWidget *card, Request description);
// A card with a title, a text and a row of buttons: the index of the button pressed, or -1.
QCoro::Task<int> offer(QWidget *parent, QString title, QString text, QStringList buttons);

// A layer built and laid out ahead, hidden, to be shown by `showPrepared`; deleted with `parent`'s
// window when it is never shown. While the test hook is enabled only the description is kept.
struct PreparedLayer;
// The card of `offer`, prepared over `parent`'s window.
PreparedLayer prepareOffer(QWidget *parent, QString title, QString text, QStringList buttons);
// Shows what was prepared as `showInLayer` shows a card, with the same result.
QCoro::Task<int> showPrepared(QWidget *parent, PreparedLayer prepared);
// Deletes a prepared layer that will not be shown.
void discard(PreparedLayer &prepared);

struct Request {
    Request() = default;
    // Spelled out so that a description may leave out the trailing lists.
    explicit Request(QString kind, QString title = {}, QString text = {}, QStringList buttons = {},
                     QStringList values = {}, QStringList errors = {})
        : kind(std::move(kind)), title(std::move(title)), text(std::move(text)), buttons(std::move(buttons)),
          values(std::move(values)), errors(std::move(errors)) {}

    QString kind; // "confirm", "info", "choose", "time", "offer", "printer", "image", "form", or what a
                  // layer's card calls itself
    QString title;
    QString text;
    QStringList buttons; // confirm: yes, no; info: close; choose: the choices; time: the initial HH:MM;
                         // form: save, cancel
    QStringList values;  // form: what was in the fields when a button was pressed
    QStringList errors;  // form: what the fields showed after save (all empty when it closed)
};

struct PreparedLayer {
    QPointer<QWidget> layer; // a ModalLayer opened later; absent under the test hook
    Request description;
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
    std::deque<std::optional<int>> choices; // choose: absent, or the queue is empty, means closed
    std::deque<std::optional<QTime>> times; // pickTime: absent, or the queue is empty, means cancelled
    std::deque<int> presses;                // layers: a button's result, or -1 (the queue empty too)
    // The printer picker's answers; an empty queue closes it without a choice.
    std::deque<std::optional<QString>> printerAnswers;
    // The image picker's answers; an empty queue closes it without a choice.
    std::deque<std::optional<QString>> imageAnswers;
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
