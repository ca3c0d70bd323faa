#pragma once

#include "api_json.h"
#include "http_message.h"

#include <string>
#include <unordered_map>

namespace velmora {

// The cloud text-to-speech endpoint (POST /cognitiveservices/v1) as the client uses it: the key in
// Ocp-Apim-Subscription-Key, an SSML body naming one of the two Iraqi voices, an output format. The
// answer is a real 48 kHz mono MP3, spoken by espeak-ng and encoded by lame, memoised per body.
class CloudSpeech {
  public:
    static constexpr const char *kPath = "/cognitiveservices/v1";

    explicit CloudSpeech(std::string key) : m_key(std::move(key)) {}

    HttpResponse handle(const HttpRequest &request);
    // Also records requests that a fault rule answered (status 0 for a drop or a hang).
    void record(const HttpRequest &request, int status, const char *fault);

    // {method, path, status, fault, key_valid, authorization_present, headers (without the key), ssml}
    const Json &log() const { return m_log; }
    void clearLog() { m_log = Json::array(); }

  private:
    bool keyValid(const HttpRequest &request) const;

    std::string m_key;
    Json m_log = Json::array();
    std::unordered_map<std::string, std::string> m_audio; // SSML body -> MP3
};

} // namespace velmora
