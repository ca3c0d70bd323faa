// JSON documents keep their key order (request bodies, caches and the "errors" walk depend on it).
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::ordered_json;

// Integer reading that never fails: integers unchanged, other numbers truncated toward zero,
// anything else parsed from its text form, 0 when that fails.
std::int64_t _jsonInt(const Json &value);
// An id or count as the server or a stored document may write it: an integer unchanged, anything
// else parsed from its text form (decimal); absent for null/missing or a text that is not one.
std::optional<std::int64_t> jsonIntOrNumericText(const Json &value);
// Real reading: absent for null/missing or an unparsable text form.
std::optional<double> _jsonDouble(const Json &value);
// Text form: a text unchanged, numbers in decimal, true/false; null gives "null".
QString jsonTextForm(const Json &value);
// Text form, or absent when the value is null or missing (discarded also counts as missing).
std::optional<QString> jsonOptText(const Json &object, const char *key);
// Text form, or the empty text when null or missing.
QString jsonText(const Json &object, const char *key);
// The member, or a null value when `object` is not an object or lacks the key.
const Json &jsonAt(const Json &object, const char *key);
// Decimal integer parse of a text form; absent on failure.
std::optional<std::int64_t> parseDecimalInt(const QString &text);

// Deepest nesting of arrays and objects accepted from outside. Copying, comparing and printing a
// value recurse once per level, so a document nested many thousands deep would overflow the stack;
// such a document is refused before it is built. Real answers and caches stay within a dozen.
inline constexpr int kMaxJsonDepth = 512;
// True when the arrays and objects of `text` (brackets outside strings) nest deeper than `limit`.
// Looks only at brackets and strings; whether the text is valid JSON is the parser's business.
bool jsonNestsDeeperThan(std::string_view text, int limit);

// Parsing that never throws: a text that is not JSON, or nests deeper than kMaxJsonDepth, gives
// absent. Every document from outside (answers, caches, snapshots, outbox rows) is read through it.
std::optional<Json> parseJson(const QByteArray &bytes);
std::optional<Json> parseJson(const QString &text);
QByteArray toJsonBytes(const Json &value);
QString toJsonText(const Json &value);

inline std::string toStd(const QString &s) {
    return s.toStdString();
}
inline QString fromStd(const std::string &s) {
    return QString::fromStdString(s);
}

} // namespace velmora
