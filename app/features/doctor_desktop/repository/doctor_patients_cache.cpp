#include "doctor_patients_cache.h"

#include "core/network/server_call_failure.h"
#include "core/storage/storage_service.h"
#include "core/utils/off_thread.h"
#include "features/doctor_desktop/services/desktop_offline_snapshot_store.h"

#include <QDebug>

#include <utility>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The decoded form of the last list document read. A search reads the document on every keystroke;
// decoding thousands of rows each time would make typing stutter, so the decoded rows are kept, keyed
// by the exact document text (a changed document is decoded afresh).
//
// Reading the snapshot itself costs a few milliseconds for a long list. Both copies are only ever
// written together, with the same text, so once the snapshot was seen to hold exactly the settings
// text, an unchanged settings text (kept in memory) vouches for an unchanged snapshot.
struct ListDocumentMemo {
    QString text;
    const DesktopOfflineSnapshotStore *store = nullptr;
    bool snapshotMatchesSettings = false;
    QString account;
    std::optional<QList<DoctorPatientSummary>> fullItems; // absent: not a list or no readable row
    QStringList lowerNames;                               // parallel to fullItems
    QString lastQ;
    std::optional<QList<DoctorPatientSummary>> lastQItems;
};

ListDocumentMemo &listMemo() {
    static ListDocumentMemo memo;
    return memo;
}

std::optional<QList<DoctorPatientSummary>> readRows(const Json &value) {
    if (!value.is_array())
        return std::nullopt;
    auto rows = readPatientSummaries(value);
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

// From this size a document is decoded or encoded on a worker thread.
constexpr qsizetype kOffUiThreadFromChars = 256 * 1024;
constexpr qsizetype kOffUiThreadFromRows = 2000;

// The decoded form of `text`; absent when the text is not a JSON object. Pure, so it may run on a
// worker thread.
std::optional<ListDocumentMemo> decodeListText(const QString &text) {
    const auto doc = parseJson(text);
    if (!doc || !doc->is_object())
        return std::nullopt;
    ListDocumentMemo fresh;
    fresh.account = jsonTextForm(jsonAt(*doc, "account"));
    fresh.fullItems = readRows(jsonAt(*doc, "full_items"));
    if (fresh.fullItems) {
        fresh.lowerNames.reserve(fresh.fullItems->size());
        for (const auto &row : *fresh.fullItems)
            fresh.lowerNames.append(row.name.toLower());
    }
    fresh.lastQ = jsonTextForm(jsonAt(*doc, "last_q"));
    fresh.lastQItems = readRows(jsonAt(*doc, "last_q_items"));
    fresh.text = text;
    return fresh;
}

// Decodes `text` into the memo unless it already holds exactly that text; a long document on a
// worker thread, which also frees the previous memo. False when the text is not a JSON object.
QCoro::Task<bool> decodeListDocument(QString text) {
    if (!listMemo().text.isNull() && listMemo().text == text)
        co_return true;
    std::optional<ListDocumentMemo> fresh;
    if (text.size() < kOffUiThreadFromChars) {
        listMemo() = ListDocumentMemo{};
        fresh = decodeListText(text);
    } else {
        // The previous memo (tens of thousands of rows) goes along and is freed on the worker. Named,
        // not a temporary: GCC 12 destroys a temporary argument of a co_awaited call twice.
        auto decode = [text, previous = std::exchange(listMemo(), ListDocumentMemo{})] {
            return decodeListText(text);
        };
        fresh = co_await runOffUiThread(std::move(decode));
    }
    if (!fresh)
        co_return false;
    listMemo() = std::move(*fresh);
    co_return true;
}

// The list document after a fetch: the stored one of the same account with the fetched rows put in.
// Pure, so a long list is encoded on a worker thread.
QString buildListDocument(const QString &account, const std::optional<QString> &stored, const QString &q,
                          const QList<DoctorPatientSummary> &list) {
    Json doc = Json::object();
    doc["account"] = account.toStdString();
    doc["full_items"] = Json::array();
    doc["last_q"] = "";
    doc["last_q_items"] = nullptr;
    if (stored) {
        if (auto parsed = parseJson(*stored);
            parsed && parsed->is_object() && jsonTextForm(jsonAt(*parsed, "account")) == account)
            doc = std::move(*parsed);
    }
    if (!q.isEmpty()) {
        doc["last_q"] = q.toStdString();
        doc["last_q_items"] = patientSummariesToJson(list);
    } else {
        doc["full_items"] = patientSummariesToJson(list);
        doc["last_q"] = "";
        doc["last_q_items"] = nullptr;
    }
    return toJsonText(doc);
}

} // namespace

DoctorPatientsCache::DoctorPatientsCache(StorageService &storage, DesktopOfflineSnapshotStore *snapshots,
                                         std::int64_t userId, bool isSecretary)
    : m_storage(storage), m_snapshots(snapshots), m_userId(userId), m_isSecretary(isSecretary) {}

QString DoctorPatientsCache::accountKey() const {
    return QString::number(m_userId) + u"_"_s + (m_isSecretary ? u"true"_s : u"false"_s);
}

QString DoctorPatientsCache::listAccount(const QString &scope) const {
    return accountKey() + u"_"_s + scope;
}

bool DoctorPatientsCache::matchesSearch(const QString &name, const QString &phone,
                                        const QString &trimmedQuery) {
    return name.toLower().contains(trimmedQuery.toLower()) || phone.contains(trimmedQuery);
}

QCoro::Task<std::optional<QString>>
DoctorPatientsCache::_readDocumentText(QString snapshotKey, std::optional<QString> settingsText) {
    if (!m_snapshots)
        co_return settingsText;
    if (auto snapshot = co_await m_snapshots->get(snapshotKey); snapshot && !snapshot->isEmpty())
        co_return snapshot;
    // A cache written before the local database existed: move it over once.
    if (settingsText && !settingsText->isEmpty())
        co_await m_snapshots->put(snapshotKey, *settingsText);
    co_return settingsText;
}

QCoro::Task<void> DoctorPatientsCache::savePatientsCacheAfterSuccess(QString scope, QString searchText,
                                                                     QList<DoctorPatientSummary> list) {
    try {
        const QString account = listAccount(scope);
        const std::optional<QString> stored = m_storage.getDesktopPatientsListCacheJson();
        const QString q = searchText.trimmed();
        QString text;
        if (list.size() >= kOffUiThreadFromRows || (stored && stored->size() >= kOffUiThreadFromChars)) {
            auto build = [account, stored, q, list = std::move(list)] {
                return buildListDocument(account, stored, q, list);
            };
            text = co_await runOffUiThread(std::move(build));
        } else {
            text = buildListDocument(account, stored, q, list);
        }
        co_await m_storage.setDesktopPatientsListCacheJson(text);
        if (m_snapshots)
            co_await m_snapshots->put(DesktopSnapshotKeys::patientsList, text);
    } catch (const std::exception &e) {
        qDebug() << "DoctorPatientsCache: list save failed:" << exceptionText(e);
    }
}

QCoro::Task<std::optional<QList<DoctorPatientSummary>>>
DoctorPatientsCache::readPatientsCacheForCurrentQuery(QString scope, QString searchText) {
    try {
        const auto settingsText = m_storage.getDesktopPatientsListCacheJson();
        const bool settingsNonEmpty = settingsText && !settingsText->isEmpty();
        const bool unchanged = m_snapshots && listMemo().store == m_snapshots &&
                               listMemo().snapshotMatchesSettings && settingsNonEmpty &&
                               *settingsText == listMemo().text;
        if (!unchanged) {
            const auto text = co_await _readDocumentText(DesktopSnapshotKeys::patientsList, settingsText);
            if (!text || text->isEmpty() || !co_await decodeListDocument(*text))
                co_return std::nullopt;
            listMemo().store = m_snapshots;
            listMemo().snapshotMatchesSettings = m_snapshots && settingsNonEmpty && *settingsText == *text;
            // Sharing the settings store's buffer lets the next comparison end at the pointers.
            if (listMemo().snapshotMatchesSettings)
                listMemo().text = *settingsText;
        }
        // Read-only from here: GCC 12 moves from a non-const lvalue named in co_return.
        const ListDocumentMemo &memo = listMemo();
        if (memo.account != listAccount(scope))
            co_return std::nullopt;
        const QString q = searchText.trimmed();
        if (q.isEmpty())
            co_return memo.fullItems;
        if (q == memo.lastQ)
            co_return memo.lastQItems; // null there means nothing, without falling back to the full list
        if (!memo.fullItems)
            co_return std::nullopt;
        const QString lowerQ = q.toLower();
        QList<DoctorPatientSummary> filtered;
        const auto &rows = *memo.fullItems;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (memo.lowerNames.at(i).contains(lowerQ) || rows.at(i).phone.contains(q))
                filtered.append(rows.at(i));
        }
        co_return filtered;
    } catch (const std::exception &e) {
        qDebug() << "DoctorPatientsCache: list read failed:" << exceptionText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<void> DoctorPatientsCache::savePatientDetailCache(std::int64_t patientId,
                                                              DoctorPatientDetail detail) {
    try {
        const QString account = accountKey();
        Json doc = Json::object();
        doc["account"] = account.toStdString();
        doc["entries"] = Json::object();
        if (const auto stored = m_storage.getDesktopPatientDetailsCacheJson()) {
            if (auto parsed = parseJson(*stored);
                parsed && parsed->is_object() && jsonTextForm(jsonAt(*parsed, "account")) == account)
                doc = std::move(*parsed);
        }
        Json entries = jsonAt(doc, "entries").is_object() ? doc["entries"] : Json::object();
        // Assigning an existing key keeps its place, so eviction goes by first insertion.
        entries[std::to_string(patientId)] = detail.toJson();
        while (entries.size() > static_cast<std::size_t>(kMaxDetailEntries))
            entries.erase(entries.begin());
        doc["entries"] = std::move(entries);
        const QString text = toJsonText(doc);
        co_await m_storage.setDesktopPatientDetailsCacheJson(text);
        if (m_snapshots)
            co_await m_snapshots->put(DesktopSnapshotKeys::patientDetails, text);
    } catch (const std::exception &e) {
        qDebug() << "DoctorPatientsCache: detail save failed:" << exceptionText(e);
    }
}

QCoro::Task<std::optional<DoctorPatientDetail>>
DoctorPatientsCache::readPatientDetailCache(std::int64_t patientId) {
    try {
        const auto text = co_await _readDocumentText(DesktopSnapshotKeys::patientDetails,
                                                     m_storage.getDesktopPatientDetailsCacheJson());
        if (!text || text->isEmpty())
            co_return std::nullopt;
        const auto doc = parseJson(*text);
        if (!doc || !doc->is_object() || jsonTextForm(jsonAt(*doc, "account")) != accountKey())
            co_return std::nullopt;
        const Json &entry = jsonAt(jsonAt(*doc, "entries"), std::to_string(patientId).c_str());
        if (!entry.is_object())
            co_return std::nullopt;
        co_return DoctorPatientDetail::fromJson(entry);
    } catch (const std::exception &e) {
        qDebug() << "DoctorPatientsCache: detail read failed:" << exceptionText(e);
    }
    co_return std::nullopt;
}

} // namespace velmora
