// The dialogs that ask the user something, awaited as tasks. Tests pre-answer them through the hook
// below, so no test ever blocks in a modal loop.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class QWidget;

namespace velmora {

namespace Dialogs {

// Right to left; true only for the yes button. Escape, the close box or the parent going away
// count as no.
QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString yesLabel, QString noLabel);
// A message with one closing button; completes when the dialog is closed.
QCoro::Task<void> info(QWidget *parent, QString title, QString text, QString closeLabel = {});

// The printer picker "اختر الطابعة": one row per printer in the given order, the first selected.
// Absent when the dialog is closed without a choice.
QCoro::Task<std::optional<QString>> pickPrinter(QWidget *parent, QStringList printers);

struct Request {
    QString kind; // "confirm", "info" or "printer"
    QString title;
    QString text;
    QStringList buttons; // confirm: yes, no; info: close
};

// While enabled, no dialog is shown: confirm takes the next queued answer (no when the queue is
// empty) and info closes at once; both complete on the next turn of the event loop, as a real
// dialog would. Every request is recorded.
struct TestHook {
    bool enabled = false;
    std::deque<bool> answers;
    // The printer picker's answers; an empty queue closes it without a choice.
    std::deque<std::optional<QString>> printerAnswers;
    QList<Request> requests;
};
TestHook &testHook();
// Enables the hook and queues answers for the next confirmations.
void preAnswer(std::initializer_list<bool> answers);
void resetTestHook();

} // namespace Dialogs

} // namespace velmora
