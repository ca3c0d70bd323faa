// Runs CPU-heavy work (parsing, converting or serialising a large document) on Qt's thread pool and
// resumes the awaiting coroutine on its own thread with the result, or with the work's exception.
// The work object (and whatever it captured) is destroyed on the worker, so a large input handed
// over by move is freed there too. The result is moved back, never copied. Pass the work as a named
// object (std::move(work)), never a temporary lambda: GCC 12 destroys a temporary argument of a
// co_awaited call twice.
#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmora {

template <typename F> QCoro::Task<std::invoke_result_t<F &>> runOffUiThread(F work) {
    using Result = std::invoke_result_t<F &>;
    static_assert(!std::is_void_v<Result>, "runOffUiThread is for work that produces a value");
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QFuture<std::shared_ptr<Outcome>> future = QtConcurrent::run([work = std::move(work)]() mutable {
        auto done = std::make_shared<Outcome>();
        try {
            done->value.emplace(work());
        } catch (...) {
            done->error = std::current_exception();
        }
        return done;
    });
    const std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace velmora
