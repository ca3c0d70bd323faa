/*
 * Builds the JSON answers of the API and reads text fields out of request bodies. The success and
 * failure envelopes and the collected field errors all end in jsonResponse, which serialises
 * through dumpJson. Invalid UTF-8 is therefore replaced in each of them instead of throwing.
 */
#include "api_json.h"

namespace velmora {

std::string dumpJson(const Json &value) {
    // Arabic stays readable UTF-8; a stray invalid byte from a client must not abort the answer.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

HttpResponse jsonResponse(int status, const Json &body) {
    HttpResponse response;
    response.status = status;
    response.body = dumpJson(body);
    return response;
}

HttpResponse success(Json data, std::string_view message, int status) {
    Json body = Json::object();
    body["success"] = true;
    body["message"] = std::string(message);
    body["data"] = std::move(data);
    return jsonResponse(status, body);
}

HttpResponse failure(int status, std::string_view message) {
    Json body = Json::object();
    body["success"] = false;
    body["message"] = std::string(message);
    return jsonResponse(status, body);
}

void ValidationErrors::add(const std::string &field, const std::string &text) {
    if (m_first.empty())
        m_first = text;
    // The first text for a field turns its null entry into an array, so several errors of one
    // field are kept together.
    m_errors[field].push_back(text);
}

HttpResponse ValidationErrors::response() const {
    Json body = Json::object();
    body["success"] = false;
    body["message"] = m_first;
    body["errors"] = m_errors;
    return jsonResponse(422, body);
}

std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string trimmedText(const Json &object, const char *key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    // A phone sent as the number 770 is read as "770", so clients may send digits without quotes.
    if (it->is_number())
        return it->dump();
    // Null, booleans, arrays and nested objects count as missing, not as an error.
    if (!it->is_string())
        return {};
    return trimmed(it->get_ref<const std::string &>());
}

} // namespace velmora
