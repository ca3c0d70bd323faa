/*
 * Turns exceptions into TaskFailure values and runs work whose failure is logged instead of
 * thrown. The catch clauses of attempt call the describe functions. spawn hands its task to
 * runSpawned, which awaits it through attempt; attemptNow does the same job for a plain function
 * called on the spot.
 */
#include "async.h"

namespace velmora {

namespace detail {

TaskFailure describeFailure(const ServerCallFailure &failure) {
    // The cast selects the std::exception overload; without it this function would call itself
    // without end.
    TaskFailure out = describeFailure(static_cast<const std::exception &>(failure));
    out.serverCall = failure;
    return out;
}

TaskFailure describeFailure(const std::exception &failure) {
    TaskFailure out;
    // Yields the exception only while a handler is running, so call this from inside a catch
    // block.
    out.exception = std::current_exception();
    out.text = exceptionText(failure);
    return out;
}

TaskFailure describeUnknownFailure() {
    TaskFailure out;
    out.exception = std::current_exception();
    out.text = QStringLiteral("unknown error");
    return out;
}

} // namespace detail

namespace {

QCoro::Task<void> runSpawned(QPointer<QObject> owner, QCoro::Task<void> task, const char *what,
                             std::function<void()> onFinished) {
    const Attempt<void> result = co_await attempt(std::move(task));
    if (!result.ok()) {
        qWarning().noquote() << what << "failed:" << result.failure->text;
        co_return;
    }
    // The QPointer turns null when the owner is destroyed; a null owner passed to spawn also skips
    // the callback.
    if (onFinished && owner)
        onFinished();
}

} // namespace

bool attemptNow(const char *what, const std::function<void()> &step) {
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << what << "failed:" << exceptionText(e);
    } catch (...) {
        qWarning().noquote() << what << "failed: unknown error";
    }
    return false;
}

void spawn(QObject *owner, QCoro::Task<void> task, const char *what, std::function<void()> onFinished) {
    // QCoro tasks start at once; the wrapper keeps the frame alive until the inner task has ended.
    runSpawned(QPointer<QObject>(owner), std::move(task), what, std::move(onFinished));
}

} // namespace velmora
