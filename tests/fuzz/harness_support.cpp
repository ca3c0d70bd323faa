/*
 * Splits a raw input into documents, drives coroutine tasks to their end synchronously and ends
 * the process on a broken invariant. A task's failure travels as an exception_ptr: runVoid
 * captures it, expectSuccess prints it through describe and aborts through fail, and expectDone
 * chains the two. The application object has to exist before a task is waited on, so processEnv
 * calls ensureApplication before it builds the state.
 */
#include "harness_support.h"

#include "core/network/server_call_failure.h"
#include "core/storage/secure_store.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace velmora::fuzz {

void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so both must live as long as the
    // application itself.
    static int argc = 1;
    static char name[] = "velmora-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

QString scratchFolder() {
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("temporary folder", __FILE__, __LINE__);
    return dir.path();
}

void fail(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::fflush(stderr);
    // Aborting instead of throwing keeps a catch block, such as the one in runVoid, from
    // swallowing a broken invariant.
    std::abort();
}

QList<QByteArray> parts(const QByteArray &input, int count) {
    static const QByteArray separator("\n--\n");
    QList<QByteArray> out;
    qsizetype from = 0;
    // Stops one part short so that the remainder stays whole: with count 2, "a\n--\nb\n--\nc"
    // gives "a" and "b\n--\nc"; with count 3, "a\n--\nb" gives "a", "b" and an empty part.
    while (out.size() < count - 1) {
        const qsizetype at = input.indexOf(separator, from);
        if (at < 0)
            break;
        out.append(input.mid(from, at - from));
        from = at + separator.size();
    }
    out.append(input.mid(from));
    while (out.size() < count)
        out.append(QByteArray());
    return out;
}

std::exception_ptr runVoid(QCoro::Task<void> task) {
    std::exception_ptr error;
    // Task and error pointer are passed as parameters, not captured, so they live in the
    // coroutine's own frame.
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

QString describe(const std::exception_ptr &error) {
    if (!error)
        return QStringLiteral("no failure");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return exceptionText(e);
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void expectSuccess(const std::exception_ptr &error) {
    if (!error)
        return;
    std::fprintf(stderr, "unexpected failure: %s\n", qPrintable(describe(error)));
    fail("no failure", __FILE__, __LINE__);
}

void expectDone(QCoro::Task<void> task) {
    expectSuccess(runVoid(std::move(task)));
}

ScratchSettings::ScratchSettings(const QString &name)
    : storage(std::make_unique<MemorySecureStore>(), scratchFolder() + u'/' + name + u"/settings.ini") {
    // Opened here, in the base constructor, so members of a derived Env are built on a store that
    // is ready.
    expectDone(storage.init());
}

void ScratchSettings::finishWrites() {
    FUZZ_CHECK(storage.flush());
}

Json answerBody(const QByteArray &bytes) {
    const std::optional<Json> parsed = parseJson(bytes);
    // Bytes that do not parse become a JSON string, so the readers also meet a body that is not an
    // object.
    return parsed ? *parsed : Json(bytes.toStdString());
}

} // namespace velmora::fuzz
