// Small helpers shared by the tests: awaiting tasks with their failure, waiting for conditions,
// and a StorageService on a temporary settings file with an in-memory secure store.
#pragma once

#include "core/storage/storage_service.h"

#include <QCoroTask>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmora::test {

// Runs a task to completion in a local event loop. The result or the caught exception.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
};

template <class T> Outcome<T> await(QCoro::Task<T> task) {
    Outcome<T> out;
    auto wrapper = [](QCoro::Task<T> t, Outcome<T> *o) -> QCoro::Task<void> {
        try {
            o->value = co_await std::move(t);
        } catch (...) {
            o->error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), &out));
    return out;
}

inline std::exception_ptr awaitVoid(QCoro::Task<void> task) {
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<void> t, std::exception_ptr *e) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), &error));
    return error;
}

// Rethrows and catches as E; nullptr when the error is of another type.
template <class E> std::optional<E> errorAs(std::exception_ptr p) {
    if (!p)
        return std::nullopt;
    try {
        std::rethrow_exception(p);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Runs the event loop until `condition` holds; false after `timeoutMs` (times VELMORA_TEST_TIME_SCALE,
// which the sanitizer run sets).
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// The brightest grey level (qGray) inside `area` of `image`: whether something light was drawn there.
int brightestGrey(const QImage &image, const QRect &area);

// A StorageService backed by an ini file in a temporary folder and an in-memory secure store.
struct TempStorage {
    QTemporaryDir dir;
    std::unique_ptr<StorageService> storage;
    TempStorage();
    QString settingsPath() const;
};

} // namespace velmora::test
