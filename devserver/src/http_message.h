#pragma once

#include <QByteArray>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct HttpRequest {
    std::string method;
    std::string path;                                         // percent-decoded, without the query
    std::string query;                                        // raw, as sent
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;
    bool keepAlive = true;

    // Empty when the header is missing.
    std::string header(std::string_view lowerName) const;
    bool hasHeader(std::string_view lowerName) const;
    // Form-style decoding ('+' is a space), empty when missing.
    std::string queryValue(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8"; // sent exactly as set
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra, sent as given (Location)

    QByteArray serialize(bool keepAlive) const;
};

enum class ParseStatus { NeedMore, Complete, Invalid };

struct ParseResult {
    ParseStatus status = ParseStatus::NeedMore;
    int errorStatus = 0;          // for Invalid: the status to answer with before closing
    bool expectsContinue = false; // NeedMore with complete headers that ask for "100 Continue" (curl does)
};

// Takes one complete request off the front of `buffer` when there is one. Only Content-Length bodies
// are understood; a chunked body is refused rather than misread.
ParseResult parseHttpRequest(QByteArray &buffer, HttpRequest &out);

std::string percentDecode(std::string_view text, bool plusIsSpace);
const char *reasonPhrase(int status);

} // namespace velmora
