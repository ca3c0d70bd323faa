/*
 * Reads integers, reals and text out of JSON values leniently, and parses or prints whole
 * documents. The readers fall back on jsonTextForm, so the number 5 and the text "5" give the same
 * integer. Member lookups go through jsonAt, which answers a miss with a shared null. parseJson
 * first scans the nesting depth and then runs the parser, so a document that is too deep is not
 * built.
 */
#include "json.h"

#include <QByteArray>

#include <cmath>
#include <limits>

namespace velmora {

namespace {
const Json kNull = nullptr;

QString formatDouble(double d) {
    // Below 1e15 an integral double converts to long long exactly: 3.0 becomes "3.0". Other values
    // get 17 significant digits, enough to read the same double back.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        // Integral reals keep a fraction digit, so they are told apart from integers.
        return QString::number(static_cast<long long>(d)) + QStringLiteral(".0");
    }
    return QString::number(d, 'g', 17).toLower();
}
} // namespace

std::optional<std::int64_t> parseDecimalInt(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The whole text must be a number within 64 bits: " 42 " was trimmed and gives 42, while
    // "12abc" and "4.5" fail.
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::int64_t _jsonInt(const Json &value) {
    if (value.is_number_integer())
        return value.is_number_unsigned() ? static_cast<std::int64_t>(value.get<std::uint64_t>())
                                          : value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // NaN and the infinities have no integer value, and casting them would be undefined
        // behaviour.
        if (!std::isfinite(d))
            return 0;
        // As a double the maximum rounds up to 2^63, which no longer fits, so the test must be >=
        // for the cast below to stay in range.
        if (d >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        if (d <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return parseDecimalInt(jsonTextForm(value)).value_or(0);
}

std::optional<std::int64_t> jsonIntOrNumericText(const Json &value) {
    if (value.is_number_integer())
        return _jsonInt(value);
    if (value.is_null() || value.is_discarded())
        return std::nullopt;
    // Reals are not truncated here: 5.0 has the text form "5.0" and gives absent, where _jsonInt
    // gives 5.
    return parseDecimalInt(jsonTextForm(value));
}

std::optional<double> _jsonDouble(const Json &value) {
    if (value.is_null() || value.is_discarded())
        return std::nullopt;
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double d = jsonTextForm(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

QString jsonTextForm(const Json &value) {
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    // Read as unsigned so that values above the signed 64-bit range print unchanged.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return formatDouble(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QStringLiteral("null");
    default:
        return QString::fromStdString(value.dump());
    }
}

// The reference points into `object` or at the static null, so `object` must outlive it; do not
// pass a temporary and keep the result.
const Json &jsonAt(const Json &object, const char *key) {
    if (!object.is_object())
        return kNull;
    auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::optional<QString> jsonOptText(const Json &object, const char *key) {
    const Json &v = jsonAt(object, key);
    if (v.is_null() || v.is_discarded())
        return std::nullopt;
    return jsonTextForm(v);
}

QString jsonText(const Json &object, const char *key) {
    return jsonOptText(object, key).value_or(QString());
}

// One pass without recursion, so the check itself cannot exhaust the stack. With limit 2, "[[[" is
// refused at the third bracket, while a "[" inside a string is not counted.
bool jsonNestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, a quote included, never ends the string
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth; // unbalanced text is refused by the parser
            break;
        case '\0':
            return false; // the parser takes a NUL outside a string for the end of the text
        default:
            break;
        }
    }
    return false;
}

std::optional<Json> parseJson(const QByteArray &bytes) {
    if (jsonNestsDeeperThan(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                            kMaxJsonDepth))
        return std::nullopt;
    // The last argument turns exceptions off; a syntax error comes back as a discarded value.
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

std::optional<Json> parseJson(const QString &text) {
    return parseJson(text.toUtf8());
}

QByteArray toJsonBytes(const Json &value) {
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString toJsonText(const Json &value) {
    return QString::fromUtf8(toJsonBytes(value));
}

} // namespace velmora
