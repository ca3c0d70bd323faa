// The one way to await a task whose failure is a result rather than an escape, and the one way to
// start a task nobody awaits. C++ forbids co_await inside a catch block, so a coroutine that must
// react to a failure with another wait takes the failure as a value from `attempt`.
#pragma once

#include "core/network/server_call_failure.h"

#include <QCoroTask>
#include <QDebug>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace velmora {

// A failure, described while it was being caught: no rethrow later just to tell what it was.
struct TaskFailure {
    std::exception_ptr exception;                // the original, for a caller that passes it on
    QString text;                                // its printable form (exceptionText)
    std::optional<ServerCallFailure> serverCall; // set when it was a failed server call

    void rethrow() const { std::rethrow_exception(exception); }
};

// The value of a task or its failure.
template <class T> struct Attempt {
    std::optional<T> value;
    std::optional<TaskFailure> failure;
    bool ok() const { return !failure; }
};
template <> struct Attempt<void> {
    std::optional<TaskFailure> failure;
    bool ok() const { return !failure; }
};

namespace detail {
TaskFailure describeFailure(const ServerCallFailure &failure);
TaskFailure describeFailure(const std::exception &failure);
TaskFailure describeUnknownFailure();
} // namespace detail

// Awaits `task`; a failure comes back in the result instead of propagating.
template <class T> QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> task) {
    Attempt<T> out;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out.value.emplace(co_await std::move(task));
    } catch (const ServerCallFailure &f) {
        out.failure = detail::describeFailure(f);
    } catch (const std::exception &e) {
        out.failure = detail::describeFailure(e);
    } catch (...) {
        out.failure = detail::describeUnknownFailure();
    }
    co_return out;
}

// Runs `step` now; a failure is logged under `what` and reported as false. For the steps of a tear-down
// that must go on whatever one of them throws.
bool attemptNow(const char *what, const std::function<void()> &step);

// Starts `task` without awaiting it. Nothing escapes into the event loop: a failure is logged under
// `what`. `onFinished`, when given, runs after a success only while `owner` still exists.
void spawn(QObject *owner, QCoro::Task<void> task, const char *what, std::function<void()> onFinished = {});

} // namespace velmora
