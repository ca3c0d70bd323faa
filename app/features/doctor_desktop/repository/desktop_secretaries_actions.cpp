/*
 * Filters, counts and checks secretary data locally, and runs the server calls behind the same
 * page. The static helpers work only on their arguments. The four coroutines go through the
 * repository and wrap the call in attempt, so a failure becomes a text in the result instead of an
 * exception. The three that change data return no rows, so the list has to be loaded again to show
 * their effect.
 */
#include "desktop_secretaries_actions.h"

#include "core/network/server_error_messages.h"
#include "core/utils/async.h"
#include "doctor_secretaries_repository.h"

#include <QDebug>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The user's line for a failed call: a server-call failure in the shared wording (the server's own
// words when it gave some), a repository error in its printable form.
QString failureText(const TaskFailure &failure) {
    return failure.serverCall ? serverErrorUserMessage(*failure.serverCall) : clipServerText(failure.text);
}

QString firstCodePoint(const QString &text) {
    if (text.isEmpty())
        return {};
    // A character outside the basic plane takes two UTF-16 units, a high surrogate first. Taking
    // one unit would leave half a character, so both are kept.
    return text.size() > 1 && text.at(0).isHighSurrogate() ? text.left(2) : text.left(1);
}

} // namespace

QList<DoctorSecretaryModel> DesktopSecretariesActions::filteredRows(const QList<DoctorSecretaryModel> &rows,
                                                                    const QString &search) {
    if (search.isEmpty())
        return rows;
    // Lower-cased once, outside the loop. A search made only of spaces is not treated as empty: it
    // matches just the rows that contain those spaces.
    const QString needle = search.toLower();
    QList<DoctorSecretaryModel> out;
    for (const DoctorSecretaryModel &row : rows) {
        if (row.name.toLower().contains(needle) || row.phone.toLower().contains(needle))
            out.append(row);
    }
    return out;
}

DesktopSecretariesFigures DesktopSecretariesActions::figures(const QList<DoctorSecretaryModel> &rows) {
    DesktopSecretariesFigures f;
    f.total = int(rows.size());
    for (const DoctorSecretaryModel &row : rows)
        f.active += row.isActive() ? 1 : 0;
    // Derived by subtraction, so active and suspended add up to the total: 5 rows with 3 active
    // give 2 suspended.
    f.suspended = f.total - f.active;
    return f;
}

QString DesktopSecretariesActions::initials(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return u"؟"_s;
    const QStringList parts = trimmed.split(u' ');
    QString out;
    // The size check covers a one-word name: "Sara" gives "S", while "Sara Ali Omar" stops after
    // two parts with "SA".
    for (qsizetype i = 0; i < parts.size() && i < 2; ++i)
        out += firstCodePoint(parts.at(i));
    return out;
}

// The fields are checked independently, so one pass can report all three errors. The password is
// not trimmed: its spaces count towards the 8, and 7 characters are refused.
NewSecretaryErrors DesktopSecretariesActions::validate(const NewSecretaryFields &fields) {
    NewSecretaryErrors e;
    if (fields.name.trimmed().isEmpty())
        e.name = u"الاسم مطلوب"_s;
    if (fields.phone.trimmed().isEmpty())
        e.phone = u"رقم الهاتف مطلوب"_s;
    if (fields.password.size() < 8)
        e.password = u"كلمة المرور 8 أحرف على الأقل"_s;
    return e;
}

QCoro::Task<DesktopSecretariesList> DesktopSecretariesActions::load() {
    QCoro::Task<QList<DoctorSecretaryModel>> call = m_repository.listSecretaries();
    auto rows = co_await attempt(std::move(call));
    DesktopSecretariesList out;
    if (rows.ok()) {
        out.rows = std::move(*rows.value);
    } else {
        // The technical text goes to the log only; the user gets a fixed line, and rows stays
        // empty.
        qDebug().noquote() << "DesktopSecretariesScreen load:" << rows.failure->text;
        out.error = u"تعذر تحميل قائمة السكرتارية."_s;
    }
    co_return out;
}

// The fields are sent as typed and validate is not called here, so the caller checks them first.
// They are taken by value, because a reference could dangle while the coroutine is suspended.
QCoro::Task<std::optional<QString>> DesktopSecretariesActions::add(NewSecretaryFields fields,
                                                                   IdempotencyKey key) {
    QCoro::Task<void> call = m_repository.createSecretary(fields.name, fields.password, fields.phone, key);
    auto done = co_await attempt(std::move(call));
    if (done.ok())
        co_return std::nullopt;
    const QString shown = u"تعذرت الإضافة: "_s + failureText(*done.failure);
    co_return shown;
}

// An empty result means success. The technical text is logged, and the caller gets the readable
// form without the prefix that add puts in front.
QCoro::Task<std::optional<QString>> DesktopSecretariesActions::remove(std::int64_t id) {
    QCoro::Task<void> call = m_repository.deleteSecretary(id);
    auto done = co_await attempt(std::move(call));
    if (done.ok())
        co_return std::nullopt;
    qDebug().noquote() << "DesktopSecretariesScreen delete:" << done.failure->text;
    co_return failureText(*done.failure);
}

// The new state is not returned, so a caller that needs it has to call load again.
QCoro::Task<std::optional<QString>> DesktopSecretariesActions::toggle(std::int64_t id) {
    QCoro::Task<void> call = m_repository.toggleSecretary(id);
    auto done = co_await attempt(std::move(call));
    if (done.ok())
        co_return std::nullopt;
    qDebug().noquote() << "DesktopSecretariesScreen toggle:" << done.failure->text;
    co_return failureText(*done.failure);
}

} // namespace velmora
