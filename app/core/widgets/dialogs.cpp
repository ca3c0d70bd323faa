/*
 * Asks the user questions from coroutines: the caller awaits a function and gets the answer once
 * the dialog or layer is closed. Confirmations, notices, choices and forms open a QDialog and
 * await dialogResult, offers put a card into a ModalLayer, and pickImage hands over to a platform
 * service. While the shared TestHook is enabled nothing is shown: the request is recorded, a
 * queued pre-answer is taken and the coroutine gives up one event loop turn before it returns. A
 * layer built ahead by prepareOffer has to end in showPrepared or discard.
 */
#include "dialogs.h"

#include "core/constants/desktop_theme.h"
#include "core/network/server_error_messages.h"
#include "core/widgets/finished_awaiter.h"
#include "core/widgets/modal_layer.h"
#include "platform/platform_services.h"

#include <QCoroTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <coroutine>

namespace velmora::Dialogs {

using namespace Qt::Literals::StringLiterals;

namespace {

// The next pre-answer of a queue, or `whenEmpty`.
template <class T> T takeNext(std::deque<T> &queue, T whenEmpty) {
    // An exhausted queue is no error: the caller's fallback stands for a declined or dismissed
    // dialog.
    if (queue.empty())
        return whenEmpty;
    // The value has to be moved out first, since pop_front destroys the element.
    T next = std::move(queue.front());
    queue.pop_front();
    return next;
}

QLabel *titleLabel(const QString &title, QWidget *parent) {
    auto *heading = new QLabel(title, parent);
    heading->setObjectName(u"dialogTitle"_s);
    // Plain text shows any markup in the title as it is written instead of rendering it.
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 3);
    heading->setFont(f);
    return heading;
}

QLabel *textLabel(const QString &text, QWidget *parent) {
    auto *body = new QLabel(text, parent);
    // pickPrinter finds this label by its name, so the two must change together.
    body->setObjectName(u"dialogText"_s);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    return body;
}

// Builds the common frame: title at column index 0, text at 1, and whatever the caller adds below.
// Delete-on-close is off because callers read the result and the child widgets after closing, then
// delete the dialog themselves.
QDialog *buildDialog(QWidget *parent, const QString &title, const QString &text) {
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(380);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(titleLabel(title, dialog));
    column->addWidget(textLabel(text, dialog));
    return dialog;
}

// The stretch is the row's first item and callers insert their buttons at index 0, in front of it.
// In this right-to-left layout that packs them on the right, with the button inserted last
// outermost. The cast relies on the QVBoxLayout made by buildDialog.
QHBoxLayout *buttonRow(QDialog *dialog) {
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(row);
    return row;
}

// Suspends through a zero timer, so a pre-answered call also returns to the event loop before its
// caller goes on, as a real dialog would.
QCoro::Task<void> nextTurn() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

// One hook for the whole process, made on first use. The coroutines below keep a reference to it.
TestHook &testHook() {
    static TestHook hook;
    return hook;
}

// Answers go to the end of the queue, so repeated calls add up. After preAnswer({true, false}) the
// first confirm gives true, the second false, and further ones fall back to false. An empty list
// still enables the hook.
void preAnswer(std::initializer_list<bool> answers) {
    TestHook &h = testHook();
    h.enabled = true;
    for (bool a : answers)
        h.answers.push_back(a);
}

void preAnswerForm(std::initializer_list<FormAnswer> answers) {
    TestHook &h = testHook();
    h.enabled = true;
    for (const FormAnswer &a : answers)
        h.formAnswers.push_back(a);
}

// Assigns over the same object instead of replacing it, so references already held by running
// coroutines stay valid.
void resetTestHook() {
    testHook() = TestHook{};
}

// Gives true only for the yes button; any other result code counts as no. The strings are taken by
// value because the coroutine outlives the call expression that started it.
QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString yesLabel, QString noLabel) {
    // Either may carry a server text; a dialog lays out whatever it gets.
    title = clipServerText(title);
    text = clipServerText(text);
    TestHook &hook = testHook();
    if (hook.enabled) {
        // The request holds the clipped texts, the same ones the dialog would show.
        hook.requests.append(Request(u"confirm"_s, title, text, {yesLabel, noLabel}));
        // Taken before the suspension, so overlapping calls get their answers in the order they
        // were started.
        const bool answer = takeNext(hook.answers, false);
        co_await nextTurn();
        co_return answer;
    }

    // The parent can delete the dialog while the coroutine is suspended. The QPointer then turns
    // null, which is why it is tested after the await.
    QPointer<QDialog> dialog = buildDialog(parent, title, text);
    auto *row = buttonRow(dialog);
    auto *no = new QPushButton(noLabel, dialog);
    no->setObjectName(u"dialogNo"_s);
    no->setProperty("variant", u"text"_s);
    auto *yes = new QPushButton(yesLabel, dialog);
    yes->setObjectName(u"dialogYes"_s);
    // Right to left: the first button added sits on the right.
    row->insertWidget(0, no);
    row->insertWidget(0, yes);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    // Pressing Enter straight away declines; agreeing takes a deliberate step.
    no->setDefault(true);
    // open() returns at once, and the waiting is done by the co_await, without a nested event
    // loop.
    dialog->open();
    const int result = co_await dialogResult(dialog);
    // deleteLater leaves the deletion to the event loop, so the dialog is not destroyed beneath a
    // signal of its own that may still be running.
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> info(QWidget *parent, QString title, QString text, QString closeLabel) {
    // The fallback is set before the hook branch, so the recorded request carries the label that
    // would be shown.
    if (closeLabel.isEmpty())
        closeLabel = u"إغلاق"_s;
    title = clipServerText(title);
    text = clipServerText(text);
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request(u"info"_s, title, text, {closeLabel}));
        co_await nextTurn();
        co_return;
    }
    QPointer<QDialog> dialog = buildDialog(parent, title, text);
    auto *row = buttonRow(dialog);
    auto *close = new QPushButton(closeLabel, dialog);
    close->setObjectName(u"dialogClose"_s);
    row->insertWidget(0, close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    close->setDefault(true);
    dialog->open();
    co_await dialogResult(dialog);
    if (dialog)
        dialog->deleteLater();
}

// Takes over the card: it is deleted when nothing can be shown, otherwise it goes into the new
// layer. The result is the index of the pressed button, or kOutside when the layer was closed
// another way.
QCoro::Task<int> showInLayer(QWidget *parent, QWidget *card, Request description) {
    TestHook &hook = testHook();
    // Without a parent there is no window to hold a layer, so the call takes the same path as a
    // pre-answered one.
    if (hook.enabled || !parent) {
        hook.requests.append(description);
        delete card;
        const int press = takeNext(hook.presses, int(ModalLayer::kOutside));
        co_await nextTurn();
        co_return press;
    }
    auto *layer = new ModalLayer(parent, card);
    co_return co_await FinishedResult<ModalLayer>(layer, ModalLayer::kOutside);
}

namespace {

// The card is created without a parent and has to be placed directly in a ModalLayer, because its
// buttons close whatever layer is their card's parent at the time of the click.
QWidget *offerCard(const QString &title, const QString &text, const QStringList &buttons) {
    auto *card = new QWidget();
    card->setObjectName(u"offerCard"_s);
    card->setMinimumWidth(420);
    card->setMaximumWidth(560);
    // The selector names the card, so the background and the rounded corners do not spread to its
    // labels and buttons.
    card->setStyleSheet(u"#offerCard { background: white; border-radius: 16px; }"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(titleLabel(title, card));
    column->addWidget(textLabel(text, card));
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    column->addLayout(row);
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons.at(i), card);
        button->setObjectName(u"dialogButton%1"_s.arg(i));
        // With several buttons the first one is toned down; a lone button keeps the normal look.
        if (i == 0 && buttons.size() > 1)
            button->setProperty("variant", u"text"_s);
        QObject::connect(button, &QPushButton::clicked, card, [card, i] {
            if (auto *layer = qobject_cast<ModalLayer *>(card->parentWidget()))
                layer->close(i);
        });
        // Inserting in front reverses the order: for two buttons, index 1 ends up rightmost and
        // index 0 to its left. The reported index still follows the caller's list.
        row->insertWidget(0, button);
    }
    return card;
}

} // namespace

QCoro::Task<int> offer(QWidget *parent, QString title, QString text, QStringList buttons) {
    title = clipServerText(title);
    text = clipServerText(text);
    // The card is built even when the hook is enabled; showInLayer deletes it in that case.
    QWidget *card = offerCard(title, text, buttons);
    const Request description{u"offer"_s, title, text, buttons};
    co_return co_await showInLayer(parent, card, description);
}

// Builds the layer ahead of time without opening it. With the hook enabled or no parent the layer
// stays null and only the description is filled in, which is all showPrepared needs on that path.
PreparedLayer prepareOffer(QWidget *parent, QString title, QString text, QStringList buttons) {
    title = clipServerText(title);
    text = clipServerText(text);
    PreparedLayer prepared{nullptr, Request(u"offer"_s, title, text, buttons)};
    if (!testHook().enabled && parent)
        prepared.layer = new ModalLayer(parent, offerCard(title, text, buttons), ModalLayer::Opening::later);
    return prepared;
}

QCoro::Task<int> showPrepared(QWidget *parent, PreparedLayer prepared) {
    TestHook &hook = testHook();
    if (hook.enabled || !parent) {
        // The hook may have been enabled after the layer was prepared, so a layer that does exist
        // is removed here.
        discard(prepared);
        hook.requests.append(prepared.description);
        const int press = takeNext(hook.presses, int(ModalLayer::kOutside));
        co_await nextTurn();
        co_return press;
    }
    // Gone with its window already: as if it had been closed with it.
    auto *layer = qobject_cast<ModalLayer *>(prepared.layer.data());
    if (!layer)
        co_return ModalLayer::kOutside;
    // The layer was made with Opening::later, so it has to be opened before its end is awaited.
    layer->open();
    co_return co_await FinishedResult<ModalLayer>(layer, ModalLayer::kOutside);
}

// Deleting null does nothing and the pointer is cleared afterwards, so a second call is harmless.
void discard(PreparedLayer &prepared) {
    delete prepared.layer.data();
    prepared.layer = nullptr;
}

// Gives the index of the pressed choice, or nothing when the dialog is dismissed. A `current`
// outside the list, such as -1, marks no choice.
QCoro::Task<std::optional<int>> choose(QWidget *parent, QString title, QString text, QStringList choices,
                                       int current) {
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request{u"choose"_s, title, text, choices});
        std::optional<int> answer = takeNext(hook.choices, std::optional<int>());
        co_await nextTurn();
        // A pre-answer that fits no choice counts as a dismissal, matching the range check on the
        // real dialog's result.
        if (answer && (*answer < 0 || *answer >= choices.size()))
            answer.reset();
        co_return answer;
    }
    QPointer<QDialog> dialog = buildDialog(parent, title, text);
    auto *column = static_cast<QVBoxLayout *>(dialog->layout());
    for (int i = 0; i < choices.size(); ++i) {
        auto *button = new QPushButton(choices.at(i), dialog);
        button->setObjectName(u"dialogChoice"_s);
        button->setProperty("variant", i == current ? QString() : u"outlined"_s);
        button->setCheckable(true);
        button->setChecked(i == current);
        // The choice travels in the dialog's result code, moved past Rejected (0) and Accepted
        // (1): choice 0 ends with 2, choice 2 with 4.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] {
            if (dialog)
                dialog->done(QDialog::Accepted + 1 + i);
        });
        column->addWidget(button);
    }
    auto *row = buttonRow(dialog);
    auto *close = new QPushButton(u"إغلاق"_s, dialog);
    close->setObjectName(u"dialogClose"_s);
    close->setProperty("variant", u"text"_s);
    row->insertWidget(0, close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    const int result = co_await dialogResult(dialog);
    if (dialog)
        dialog->deleteLater();
    // Undoes the shift: 4 becomes index 2, while a rejected dialog gives 0 - 1 - 1 = -2 and so no
    // choice.
    const int index = result - QDialog::Accepted - 1;
    if (index < 0 || index >= choices.size())
        co_return std::nullopt;
    co_return index;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *parent, QString title, QTime initial) {
    TestHook &hook = testHook();
    const QString initialText = initial.toString(u"HH:mm"_s);
    if (hook.enabled) {
        hook.requests.append(Request{u"time"_s, title, QString(), {initialText}});
        const std::optional<QTime> answer = takeNext(hook.times, std::optional<QTime>());
        co_await nextTurn();
        co_return answer;
    }
    QPointer<QDialog> dialog = buildDialog(parent, title, QString());
    auto *edit = new QTimeEdit(initial, dialog);
    edit->setObjectName(u"dialogTime"_s);
    // Before the format: a time edit that reads its format right to left shows 09:00 as "00:09".
    edit->setLayoutDirection(Qt::LeftToRight);
    edit->setDisplayFormat(u"HH:mm"_s);
    static_cast<QVBoxLayout *>(dialog->layout())->addWidget(edit);
    auto *row = buttonRow(dialog);
    auto *cancel = new QPushButton(u"إلغاء"_s, dialog);
    cancel->setProperty("variant", u"text"_s);
    auto *ok = new QPushButton(u"موافق"_s, dialog);
    row->insertWidget(0, cancel);
    row->insertWidget(0, ok);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    ok->setDefault(true);
    dialog->open();
    const int result = co_await dialogResult(dialog);
    std::optional<QTime> picked;
    // The time edit is a child of the dialog, so it may be read only while the dialog still
    // exists.
    if (dialog && result == QDialog::Accepted)
        picked = edit->time();
    if (dialog)
        dialog->deleteLater();
    co_return picked;
}

QCoro::Task<std::optional<QString>> pickPrinter(QWidget *parent, QStringList printers) {
    const QString title = u"اختر الطابعة"_s;
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request{u"printer"_s, title, {}, printers});
        const std::optional<QString> answer = takeNext(hook.printerAnswers, std::optional<QString>());
        co_await nextTurn();
        co_return answer;
    }
    QPointer<QDialog> dialog = buildDialog(parent, title, {});
    // There is no text to show, so the empty label is hidden and the list goes in at index 1,
    // right below the title.
    dialog->findChild<QLabel *>(u"dialogText"_s)->hide();
    auto *list = new QListWidget(dialog);
    list->setObjectName(u"printerList"_s);
    list->addItems(printers);
    // The first printer is preselected, so Enter alone picks it. An empty list has no current
    // item, and accepting then gives no printer.
    list->setCurrentRow(0);
    static_cast<QVBoxLayout *>(dialog->layout())->insertWidget(1, list);
    auto *row = buttonRow(dialog);
    auto *cancel = new QPushButton(u"إلغاء"_s, dialog);
    cancel->setObjectName(u"dialogNo"_s);
    cancel->setProperty("variant", u"text"_s);
    auto *ok = new QPushButton(u"طباعة"_s, dialog);
    ok->setObjectName(u"dialogYes"_s);
    row->insertWidget(0, cancel);
    row->insertWidget(0, ok);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // Activating an entry, for example by a double click, accepts the dialog just like the print
    // button.
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    ok->setDefault(true);
    dialog->open();
    const int result = co_await dialogResult(dialog);
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted && list->currentItem())
        chosen = list->currentItem()->text();
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> pickImage(QWidget *parent, QString title) {
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request{u"image"_s, title, {}, {}});
        std::optional<QString> answer;
        if (!hook.imageAnswers.empty()) {
            answer = hook.imageAnswers.front();
            hook.imageAnswers.pop_front();
        }
        co_await nextTurn();
        co_return answer;
    }
    // A platform that offers no file dialogs gives the same result as a cancelled choice.
    FileDialogPlatform *files = platform().fileDialogs;
    if (!files)
        co_return std::nullopt;
    // This call is not awaited: the picker has finished by the time it returns.
    co_return files->pickImage(parent, title);
}

namespace {

// An empty list passes as well, which is how a form without a validator counts as valid.
bool allEmpty(const QStringList &errors) {
    for (const QString &e : errors)
        if (!e.isEmpty())
            return false;
    return true;
}

// A QDialog that a click outside never closes and that keeps itself open while the input is invalid.
class FormDialog : public QDialog {
  public:
    FormDialog(QWidget *parent, FormValidator validate) : QDialog(parent), m_validate(std::move(validate)) {}
    // Parallel lists: the error label at index i belongs to the input at index i, and errors from
    // the validator are matched the same way. The widgets belong to the dialog; the lists only
    // point to them.
    QList<QLineEdit *> inputs;
    QList<QLabel *> errorLabels;

    QStringList values() const {
        QStringList out;
        for (const QLineEdit *input : inputs)
            out << input->text();
        return out;
    }
    // Runs the validator on the current texts and shows or clears the message under each input.
    // The dialog is accepted only when no message is left; otherwise it stays open with the input
    // untouched.
    void trySave() {
        const QStringList errors = m_validate ? m_validate(values()) : QStringList();
        for (qsizetype i = 0; i < errorLabels.size(); ++i) {
            // value() gives an empty string past the end, so a validator may return fewer entries
            // than there are fields.
            const QString e = errors.value(i);
            errorLabels[i]->setText(e);
            errorLabels[i]->setVisible(!e.isEmpty());
        }
        if (allEmpty(errors))
            accept();
    }

  private:
    FormValidator m_validate;
};

} // namespace

// Gives the texts in field order after a valid save, or nothing when the form is cancelled or its
// dialog is gone.
QCoro::Task<std::optional<QStringList>> form(QWidget *parent, QString title, QString text,
                                             QList<FormField> fields, QString saveLabel, QString cancelLabel,
                                             FormValidator validate) {
    TestHook &hook = testHook();
    if (hook.enabled) {
        std::optional<QStringList> result;
        // Replays a user who corrects the input: an invalid save is recorded with its errors and
        // the next answer is tried. With a validator that refuses empty text, the answers "" and
        // "12" give two requests and the result "12". A cancel, or a queue that runs out first,
        // gives no result.
        while (!hook.formAnswers.empty()) {
            const FormAnswer answer = hook.formAnswers.front();
            hook.formAnswers.pop_front();
            Request request(u"form"_s, title, text, {saveLabel, cancelLabel}, answer.values);
            // A cancel is recorded without running the validator, so its request carries no errors
            // from it.
            if (!answer.save) {
                hook.requests.append(request);
                break;
            }
            request.errors = validate ? validate(answer.values) : QStringList();
            hook.requests.append(request);
            if (allEmpty(request.errors)) {
                result = answer.values;
                break;
            }
        }
        co_await nextTurn();
        co_return result;
    }

    QPointer<FormDialog> dialog = new FormDialog(parent, validate);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(420);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(8);
    column->addWidget(titleLabel(title, dialog));
    column->addWidget(textLabel(text, dialog));
    for (const FormField &field : fields) {
        auto *label = new QLabel(field.label, dialog);
        label->setTextFormat(Qt::PlainText);
        auto *input = new QLineEdit(dialog);
        input->setPlaceholderText(field.hint);
        if (field.phone)
            input->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        auto *error = new QLabel(dialog);
        error->setTextFormat(Qt::PlainText);
        error->setStyleSheet(u"color: #DC2626;"_s);
        // A hidden label takes no room in the column, so the form grows only when a message
        // appears.
        error->setVisible(false);
        column->addWidget(label);
        if (field.secret) {
            input->setEchoMode(QLineEdit::Password);
            auto *line = new QHBoxLayout();
            auto *reveal = new QPushButton(u"إظهار"_s, dialog);
            reveal->setObjectName(u"dialogReveal"_s);
            reveal->setProperty("variant", u"text"_s);
            reveal->setCheckable(true);
            // The button switches just the echo mode, so the typed text stays as it is. The
            // stretch of 1 below gives the input the width the button leaves.
            QObject::connect(reveal, &QPushButton::toggled, input, [input, reveal](bool shown) {
                input->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
                reveal->setText(shown ? u"إخفاء"_s : u"إظهار"_s);
            });
            line->addWidget(input, 1);
            line->addWidget(reveal);
            column->addLayout(line);
        } else {
            column->addWidget(input);
        }
        column->addWidget(error);
        // Both lists are filled in the same pass, which keeps their indexes in step.
        dialog->inputs << input;
        dialog->errorLabels << error;
    }
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    column->addLayout(row);
    auto *cancel = new QPushButton(cancelLabel, dialog);
    cancel->setObjectName(u"dialogNo"_s);
    cancel->setProperty("variant", u"text"_s);
    auto *save = new QPushButton(saveLabel, dialog);
    save->setObjectName(u"dialogYes"_s);
    row->insertWidget(0, cancel);
    row->insertWidget(0, save);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    FormDialog *raw = dialog;
    // Save goes through trySave rather than accept, so invalid input cannot close the form. The
    // dialog is the connection's context, so the raw pointer is not used after the dialog is
    // destroyed.
    QObject::connect(save, &QPushButton::clicked, dialog, [raw] { raw->trySave(); });
    save->setDefault(true);
    dialog->open();
    const int result = co_await dialogResult(dialog);
    std::optional<QStringList> values;
    // The values are read before the deletion is scheduled, and not at all if the dialog went away
    // with its parent.
    if (dialog) {
        if (result == QDialog::Accepted)
            values = dialog->values();
        dialog->deleteLater();
    }
    co_return values;
}

} // namespace velmora::Dialogs
