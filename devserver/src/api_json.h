#pragma once

#include "http_message.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::ordered_json;

std::string dumpJson(const Json &value);
HttpResponse jsonResponse(int status, const Json &body);

// The envelope every API answer wears: {"success", "message", "data"}.
HttpResponse success(Json data, std::string_view message = {}, int status = 200);
HttpResponse failure(int status, std::string_view message);

// Collects field errors in the order they were found; the first one doubles as the message, which is
// what the client shows.
class ValidationErrors {
  public:
    void add(const std::string &field, const std::string &text);
    bool empty() const { return m_errors.empty(); }
    HttpResponse response() const;

  private:
    Json m_errors = Json::object();
    std::string m_first;
};

// Text of a member after trimming (numbers in their JSON form); empty when missing, null or another type.
std::string trimmedText(const Json &object, const char *key);
std::string trimmed(std::string_view text);

} // namespace velmora
