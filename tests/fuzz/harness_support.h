// What the fuzz harnesses share: the application object and the harness's long-lived state, a settings
// store of its own, running a task to its end, splitting one input into several documents, reading an
// answer's body, and a check that aborts on a broken invariant (so libFuzzer and the corpus replay both
// report the input that broke it).
#pragma once

#include "core/storage/storage_service.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

namespace velmora::fuzz {

// One QCoreApplication for the process; debug logging off (the readers log every refusal).
void ensureApplication();

// A folder that lives as long as the process.
QString scratchFolder();

// The harness's state: made once, after the application object, and kept until exit (libFuzzer never
// returns to a point where it could go).
template <class Env> Env &processEnv() {
    static Env *instance = [] {
        ensureApplication();
        return new Env;
    }();
    return *instance;
}

[[noreturn]] void fail(const char *condition, const char *file, int line);

// Splits `input` at each "\n--\n" into at most `count` parts (the last part keeps the rest); missing
// parts are empty. Lets one seed file carry several documents and stays readable in the corpus.
QList<QByteArray> parts(const QByteArray &input, int count);

// A part as stored text: never a null string (no caller stores one; text columns are NOT NULL).
inline QString textOf(const QByteArray &part) {
    return part.isEmpty() ? QStringLiteral("") : QString::fromUtf8(part);
}

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `task` to its end in a local event loop; its value or its failure.
template <class T> Outcome<T> run(QCoro::Task<T> task) {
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

std::exception_ptr runVoid(QCoro::Task<void> task);

// The printable form of a failure.
QString describe(const std::exception_ptr &error);
// Aborts, naming the failure, when there is one.
void expectSuccess(const std::exception_ptr &error);
// Runs a write to its end; a failure aborts.
void expectDone(QCoro::Task<void> task);

// A settings store of its own, in the folder `name` under the scratch folder, opened when made.
struct ScratchSettings {
    explicit ScratchSettings(const QString &name);
    StorageService storage;
    // Ends an input with every settings write done, so that none is running when the process ends.
    void finishWrites();
};

// An answer's body as the API client hands it over: JSON when it reads as JSON, else the text itself.
Json answerBody(const QByteArray &bytes);

} // namespace velmora::fuzz

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::velmora::fuzz::fail(#condition, __FILE__, __LINE__);                                           \
    } while (false)
