// Awaiting the end of a dialog or an in-window layer from a coroutine.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace velmora {

// Awaits the `finished(int)` of `Source` (a dialog or a modal layer) and gives its result. Resumes on
// a later turn of the event loop, so the caller never runs inside the source's (or its parent's)
// destruction; a source destroyed first completes with `whenDestroyed` (a rejected dialog, a layer
// closed from outside).
template <class Source> class FinishedResult {
  public:
    FinishedResult(Source *source, int whenDestroyed) : m_source(source), m_result(whenDestroyed) {}
    bool await_ready() const noexcept { return !m_source; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto done = [this, handle](int result) {
            QObject::disconnect(m_finished);
            QObject::disconnect(m_destroyed);
            m_result = result;
            QTimer::singleShot(0, qApp, [handle] { handle.resume(); });
        };
        const int whenDestroyed = m_result;
        m_finished = QObject::connect(m_source.data(), &Source::finished, qApp, done);
        m_destroyed = QObject::connect(m_source.data(), &QObject::destroyed, qApp,
                                       [done, whenDestroyed] { done(whenDestroyed); });
    }
    int await_resume() const noexcept { return m_result; }

  private:
    QPointer<Source> m_source;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    int m_result;
};

// A dialog's result; a dialog destroyed first counts as rejected.
inline FinishedResult<QDialog> dialogResult(QDialog *dialog) {
    return {dialog, QDialog::Rejected};
}

} // namespace velmora
