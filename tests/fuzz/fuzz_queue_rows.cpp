// Today's queue as the server lists it: the repository's reading of the answer, then every row through
// the row readers (id rule, pending mark, status and its label, number, name, phone) and the counts.
// Nothing throws; an id read from a row is found again from its own text form; the counts add up.
#include "features/queue/queue_repository.h"
#include "features/queue/queue_row.h"
#include "harness_support.h"

#include <string>

using namespace velmora;

namespace {

void readRow(const Json &row) {
    const std::int64_t id = queueRowId(row);
    // The rule reads integers, their text form and a number's text up to the "." alike.
    FUZZ_CHECK(queueIdFromValue(Json(id)) == id);
    FUZZ_CHECK(queueIdFromValue(Json(std::to_string(id))) == id);
    FUZZ_CHECK(queueIdFromValue(Json(std::to_string(id) + ".75")) == id);
    if (id < 0)
        FUZZ_CHECK(queueRowIsLocalPending(row));

    const QString status = queueRowStatus(row);
    const std::optional<QString> label = queueStatusLabel(status);
    FUZZ_CHECK(!label || !label->isEmpty());
    FUZZ_CHECK(!label || status == QueueStatus::waiting || status == QueueStatus::called ||
               status == QueueStatus::inExam || status == QueueStatus::done || status == QueueStatus::left);
    FUZZ_CHECK(!queueRowNumberText(row).isEmpty());
    FUZZ_CHECK(!queueRowPatientName(row).isEmpty());
    (void)queueRowPatientPhone(row);
}

void readRows(const QueueRows &rows) {
    for (const Json &row : rows)
        readRow(row);
    const QMap<QString, int> counts = queueCounts(rows);
    FUZZ_CHECK(counts.size() == 4);
    FUZZ_CHECK(counts.value(QStringLiteral("total")) == int(rows.size()));
    const int sorted = counts.value(QStringLiteral("waiting")) + counts.value(QStringLiteral("in_exam")) +
                       counts.value(QStringLiteral("done"));
    FUZZ_CHECK(sorted >= 0 && sorted <= int(rows.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Json body = fuzz::answerBody(bytes);

    const QueueFetch fetched = QueueRepository::readTodayQueue(body);
    const Json &list = jsonAt(body, "data");
    FUZZ_CHECK(fetched.wellFormed == (body.is_object() && list.is_array()));
    FUZZ_CHECK(fetched.wellFormed || fetched.rows.empty());
    if (fetched.wellFormed)
        FUZZ_CHECK(fetched.rows.size() == list.size());
    readRows(fetched.rows);
    // A row met alone (the saved copy, a pending registration) and the bare values of the id rule.
    readRow(body);
    (void)queueIdFromValue(body);
    (void)queueIdFromValue(list);
    return 0;
}
