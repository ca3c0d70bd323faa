/*
 * Turns raw bytes from a connection into HttpRequest values and HttpResponse values back into
 * bytes. parseHttpRequest is meant to be called again as data arrives: it keeps no state of its
 * own, reads the headers anew on each call, and removes a request from the buffer only once its
 * whole body is there. Header names are lower-cased while parsing, which is what lets header and
 * hasHeader compare them directly. The path is decoded at that point too, while the query stays
 * raw until queryValue picks a field out of it.
 */
#include "http_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmora {

namespace {

// Both limits bound how much a caller has to buffer for one request: the first is checked even
// before the headers are complete, the second as soon as the declared length is known.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr long long kMaxBodyBytes = 64LL * 1024 * 1024;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Also removes a trailing carriage return, but no other control characters.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Looks for a whole entry in a comma-separated header value, so "close" is found in "Keep-Alive,
// Close" but not in "closed". Only the header value is lower-cased; the token must already be in
// lower case.
bool containsToken(std::string_view headerValue, std::string_view token) {
    const std::string value = lower(headerValue);
    size_t start = 0;
    while (start <= value.size()) {
        const size_t comma = value.find(',', start);
        const std::string_view part = trim(std::string_view(value).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        if (part == token)
            return true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return false;
}

// Returns -1 for anything that is not a hex digit, which percentDecode takes as a sign to leave
// the text alone.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Broken or cut-off escapes are copied unchanged instead of failing: "%41" gives "A" (4 * 16 + 1 =
// 65), while "%4" and "%zz" stay as they are. Each escape is decoded once, so "%2541" yields
// "%41".
std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

// The name must be given in lower case. When a header occurs more than once, the first value is
// returned.
std::string HttpRequest::header(std::string_view lowerName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(std::string_view lowerName) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return h.first == lowerName; });
}

// The first field with the name wins. Splitting comes before decoding, so an encoded "&" or "="
// stays inside its value: for "a=1&b=x%26y", asking for b gives "x&y". A field without "=" gives
// an empty string, just like a missing one; callers cannot tell them apart.
std::string HttpRequest::queryValue(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const size_t eq = pair.find('=');
        if (percentDecode(pair.substr(0, eq), true) == name)
            return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

// Codes without an entry get a neutral word, so the status line stays well formed for any status a
// fault rule may choose, such as 999.
const char *reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// The length is computed from the body, and Connection follows the argument, so neither belongs in
// the extra headers, where it would be sent twice. An empty content type leaves that header out.
QByteArray HttpResponse::serialize(bool keepAlive) const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.empty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

    QByteArray out;
    out.reserve(static_cast<qsizetype>(head.size() + body.size()));
    out.append(head.data(), static_cast<qsizetype>(head.size()));
    out.append(body.data(), static_cast<qsizetype>(body.size()));
    return out;
}

// NeedMore means call again with more bytes appended to the same buffer. Invalid leaves the bad
// request in the buffer, so calling again would fail the same way. The output argument is written
// only on Complete.
ParseResult parseHttpRequest(QByteArray &buffer, HttpRequest &out) {
    // Tolerate stray line breaks between pipelined requests.
    while (buffer.startsWith("\r\n"))
        buffer.remove(0, 2);

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            return {ParseStatus::Invalid, 431};
        return {};
    }
    if (headerEnd > kMaxHeaderBytes)
        return {ParseStatus::Invalid, 431};

    // A separate copy, so the views into it below stay valid after the request is removed from the
    // buffer. The blank line is not part of it, so the last header has no line break behind it and
    // ends the loop.
    const std::string head = buffer.left(headerEnd).toStdString();
    size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = std::string_view(head).substr(0, lineEnd);

    // Splits at the first and the last space, so a target that itself contains spaces stays in one
    // piece. With a single space both positions are equal and the version is missing.
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1)
        return {ParseStatus::Invalid, 400};
    HttpRequest request;
    request.method = std::string(requestLine.substr(0, sp1));
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (request.method.empty() || target.empty() || target.front() != '/' || !version.starts_with("HTTP/1."))
        return {ParseStatus::Invalid, 400};

    // The query is split off before decoding, so an encoded "%3F" stays part of the path. A plus
    // sign in the path is kept literally.
    const size_t qmark = target.find('?');
    request.path = percentDecode(target.substr(0, qmark), false);
    if (qmark != std::string_view::npos)
        request.query = std::string(target.substr(qmark + 1));

    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = std::string_view(head).substr(
            start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        if (line.empty())
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return {ParseStatus::Invalid, 400};
        request.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    }

    // Without a length, the end of such a body is unknown here and its bytes would be read as the
    // next request.
    if (containsToken(request.header("transfer-encoding"), "chunked"))
        return {ParseStatus::Invalid, 501};

    long long contentLength = 0;
    if (request.hasHeader("content-length")) {
        const std::string value = request.header("content-length");
        // The number must fill the whole value: "12abc", an empty value and one too large for long
        // long all give 400. A request without the header has no body.
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), contentLength);
        if (ec != std::errc() || ptr != value.data() + value.size() || contentLength < 0)
            return {ParseStatus::Invalid, 400};
        if (contentLength > kMaxBodyBytes)
            return {ParseStatus::Invalid, 413};
    }

    // For "POST /a HTTP/1.1" with only "Content-Length: 5", the headers end at 35, so 35 + 4 + 5 =
    // 44 bytes are needed. Bytes beyond that belong to the next request and stay in the buffer.
    const qsizetype total = headerEnd + 4 + static_cast<qsizetype>(contentLength);
    // The flag is set on each call until the body is complete, so a caller that answers with "100
    // Continue" has to remember that it did.
    if (buffer.size() < total)
        return {ParseStatus::NeedMore, 0, containsToken(request.header("expect"), "100-continue")};

    request.body = buffer.mid(headerEnd + 4, static_cast<qsizetype>(contentLength)).toStdString();
    buffer.remove(0, total);

    const std::string connection = request.header("connection");
    // HTTP/1.0 closes unless the client asks to keep the connection; later 1.x versions keep it
    // unless the client asks to close.
    if (version == "HTTP/1.0")
        request.keepAlive = containsToken(connection, "keep-alive");
    else
        request.keepAlive = !containsToken(connection, "close");

    out = std::move(request);
    return {ParseStatus::Complete, 0};
}

} // namespace velmora
