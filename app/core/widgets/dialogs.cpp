#include "dialogs.h"

#include "core/constants/desktop_theme.h"
#include "core/network/server_error_messages.h"

#include <QCoroTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <coroutine>

namespace velmora::Dialogs {

using namespace Qt::Literals::StringLiterals;

namespace {

// Awaits the dialog's result. Resumes on a later turn of the event loop, so the caller never runs
// inside the dialog's (or its parent's) destruction; a destroyed dialog counts as rejected.
class DialogResult {
  public:
    explicit DialogResult(QDialog *dialog) : m_dialog(dialog) {}
    bool await_ready() const noexcept { return !m_dialog; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto done = [this, handle](int result) {
            QObject::disconnect(m_finished);
            QObject::disconnect(m_destroyed);
            m_result = result;
            QTimer::singleShot(0, qApp, [handle] { handle.resume(); });
        };
        m_finished = QObject::connect(m_dialog, &QDialog::finished, m_dialog, done);
        m_destroyed =
            QObject::connect(m_dialog, &QObject::destroyed, qApp, [done] { done(QDialog::Rejected); });
    }
    int await_resume() const noexcept { return m_result; }

  private:
    QPointer<QDialog> m_dialog;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    int m_result = QDialog::Rejected;
};

QDialog *buildDialog(QWidget *parent, const QString &title, const QString &text) {
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(380);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(u"dialogTitle"_s);
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 3);
    heading->setFont(f);
    auto *body = new QLabel(text, dialog);
    body->setObjectName(u"dialogText"_s);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    column->addWidget(heading);
    column->addWidget(body);
    return dialog;
}

QHBoxLayout *buttonRow(QDialog *dialog) {
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    static_cast<QVBoxLayout *>(dialog->layout())->addLayout(row);
    return row;
}

QCoro::Task<void> nextTurn() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

TestHook &testHook() {
    static TestHook hook;
    return hook;
}

void preAnswer(std::initializer_list<bool> answers) {
    TestHook &h = testHook();
    h.enabled = true;
    for (bool a : answers)
        h.answers.push_back(a);
}

void resetTestHook() {
    testHook() = TestHook{};
}

QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString yesLabel, QString noLabel) {
    // Either may carry a server text; a dialog lays out whatever it gets.
    title = clipServerText(title);
    text = clipServerText(text);
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request{u"confirm"_s, title, text, {yesLabel, noLabel}});
        bool answer = false;
        if (!hook.answers.empty()) {
            answer = hook.answers.front();
            hook.answers.pop_front();
        }
        co_await nextTurn();
        co_return answer;
    }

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
    no->setDefault(true);
    dialog->open();
    const int result = co_await DialogResult(dialog);
    if (dialog)
        dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> info(QWidget *parent, QString title, QString text, QString closeLabel) {
    if (closeLabel.isEmpty())
        closeLabel = u"إغلاق"_s;
    title = clipServerText(title);
    text = clipServerText(text);
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request{u"info"_s, title, text, {closeLabel}});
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
    co_await DialogResult(dialog);
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<std::optional<QString>> pickPrinter(QWidget *parent, QStringList printers) {
    const QString title = u"اختر الطابعة"_s;
    TestHook &hook = testHook();
    if (hook.enabled) {
        hook.requests.append(Request{u"printer"_s, title, {}, printers});
        std::optional<QString> answer;
        if (!hook.printerAnswers.empty()) {
            answer = hook.printerAnswers.front();
            hook.printerAnswers.pop_front();
        }
        co_await nextTurn();
        co_return answer;
    }
    QPointer<QDialog> dialog = buildDialog(parent, title, {});
    dialog->findChild<QLabel *>(u"dialogText"_s)->hide();
    auto *list = new QListWidget(dialog);
    list->setObjectName(u"printerList"_s);
    list->addItems(printers);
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
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    ok->setDefault(true);
    dialog->open();
    const int result = co_await DialogResult(dialog);
    std::optional<QString> chosen;
    if (dialog && result == QDialog::Accepted && list->currentItem())
        chosen = list->currentItem()->text();
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}

} // namespace velmora::Dialogs
