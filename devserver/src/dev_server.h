#pragma once

#include "api_json.h"
#include "clinic_api.h"
#include "clinic_state.h"
#include "cloud_speech.h"
#include "fault_rules.h"
#include "http_server.h"
#include "media_files.h"

#include <QObject>

#include <memory>
#include <string>
#include <unordered_map>

namespace velmora {

// Puts the pieces together: control routes under /__control/, the API under /api/v1/ behind the armed
// faults, idempotency replay and the request log that tests assert on.
class DevServer : public QObject {
    Q_OBJECT
  public:
    DevServer(int generatedPatients, bool quiet, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    // A second listener with TLS (PEM certificate chain and key) for the installer downloads; their
    // files come from `downloads`.
    bool listenTls(const QHostAddress &address, quint16 port, const QString &certificatePem,
                   const QString &keyPem, QString &error);
    quint16 tlsPort() const { return m_https ? m_https->port() : 0; }
    void setDownloadsFolder(const QString &folder) { m_downloads = folder; }
    quint16 port() const { return m_http.port(); }
    QString errorString() const { return m_http.errorString(); }
    void setSpeechKey(std::string key) { m_speech = CloudSpeech(std::move(key)); }
    // Extra waiting entries in today's queue, kept across resets (benchmarks).
    void setSeedQueue(int entries);
    void setSeedAppointments(int count);

  private:
    HttpOutcome dispatch(const HttpRequest &request);
    HttpOutcome route(const HttpRequest &request);
    HttpOutcome handleApi(const HttpRequest &request);
    HttpOutcome handleSpeech(const HttpRequest &request);
    HttpOutcome handleDownload(const HttpRequest &request);
    HttpResponse applyApi(const HttpRequest &request, bool &replayed);
    HttpResponse handleControl(const HttpRequest &request);
    void record(const HttpRequest &request, int status, const char *fault, bool replayed);
    void print(const HttpRequest &request, std::string_view result) const;

    bool m_quiet;
    ClinicState m_state;
    ClinicApi m_api;
    FaultRules m_faults;
    CloudSpeech m_speech{"test-speech-key"};
    MediaFiles m_media;
    int m_seedQueue = 0;
    int m_seedAppointments = 0;
    Json m_log = Json::array();
    std::unordered_map<std::string, HttpResponse> m_idempotent; // "METHOD path key" -> first answer
    HttpServer m_http;
    std::unique_ptr<HttpServer> m_https;
    QString m_downloads;
};

} // namespace velmora
