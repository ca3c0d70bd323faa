/*
 * Answers text-to-speech requests with MP3 audio made by two local programs. handle() checks a
 * request step by step, turns its SSML into a Phrase, and runs synthesise() only when m_audio has
 * no audio for that exact body. Refusals are plain-text answers with an error status. Whatever the
 * result, one entry goes into m_log through record(), which callers can also use for requests they
 * answered without handle().
 */
#include "cloud_speech.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace velmora {

namespace {

// What synthesise() needs from one request. ratePercent is relative to normal speed: 0 is normal,
// -20 is a fifth slower.
struct Phrase {
    std::string voice;
    int ratePercent = 0;
    std::string text;
};

// Parses the client's SSML: <speak><voice name><prosody rate>text</prosody></voice></speak>.
std::optional<Phrase> parseSsml(const std::string &body) {
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    Phrase phrase;
    // Well-formed XML without a speak element is refused too, so this is tracked apart from the
    // parser's own errors.
    bool sawSpeak = false;
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("speak"))
                sawSpeak = true;
            else if (name == QLatin1String("voice"))
                phrase.voice = xml.attributes().value(QLatin1String("name")).toString().toStdString();
            else if (name == QLatin1String("prosody")) {
                // "+20%" becomes "+20" and then 20. A missing or empty rate counts as 0, while
                // text that is not a whole number, such as "fast", rejects the whole body.
                QString rate = xml.attributes().value(QLatin1String("rate")).toString();
                rate.remove(QLatin1Char('%'));
                bool ok = false;
                const int value = rate.toInt(&ok);
                if (!rate.isEmpty() && !ok)
                    return std::nullopt;
                phrase.ratePercent = value;
            }
        } else if (xml.isCharacters()) {
            // The reader may deliver text in several pieces, so they are joined and trimmed once
            // at the end.
            text += xml.text();
        }
    }
    if (xml.hasError() || !sawSpeak)
        return std::nullopt;
    phrase.text = text.trimmed().toStdString();
    return phrase;
}

// espeak-ng piped into lame. Empty on failure.
std::string synthesise(const Phrase &phrase) {
    // 175 words a minute is the base speed: a rate of 20 gives 175 * 120 / 100 = 210, and -20
    // gives 140.
    const int wordsPerMinute = int(std::lround(175.0 * (100 + phrase.ratePercent) / 100.0));
    QProcess espeak;
    QProcess lame;
    // The pipe between the two processes has to be set up before either one starts.
    espeak.setStandardOutputProcess(&lame);
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"),
                  phrase.voice == "ar-IQ-RanaNeural" ? QStringLiteral("ar+f3") : QStringLiteral("ar"),
                  QStringLiteral("-s"), QString::number(wordsPerMinute), QStringLiteral("--stdout"),
                  QStringLiteral("--stdin")});
    lame.start(QStringLiteral("lame"),
               {QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("m"), QStringLiteral("-b"),
                QStringLiteral("192"), QStringLiteral("--resample"), QStringLiteral("48"),
                QStringLiteral("-"), QStringLiteral("-")});
    if (!espeak.waitForStarted(5000) || !lame.waitForStarted(5000))
        return {};
    espeak.write(QByteArray::fromStdString(phrase.text));
    espeak.waitForBytesWritten(5000); // no event loop runs here to send it
    // espeak-ng reads its text until end of input, so without this close it would keep waiting for
    // more.
    espeak.closeWriteChannel();
    // lame's output is drained while it runs: a full pipe would stall both processes.
    QByteArray mp3;
    QElapsedTimer clock;
    clock.start();
    // Short waits of 100 ms keep the reads going, and the 20 second limit stops a stuck encoder
    // from blocking the server for good.
    while (lame.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        lame.waitForReadyRead(100);
        mp3 += lame.readAllStandardOutput();
    }
    // Picks up what lame wrote between the last read and its exit.
    mp3 += lame.readAllStandardOutput();
    espeak.waitForFinished(1000);
    // Output from a failed or unfinished run is thrown away, so partial audio never reaches the
    // cache.
    if (lame.state() != QProcess::NotRunning || espeak.exitCode() != 0 || lame.exitCode() != 0) {
        espeak.kill();
        lame.kill();
        espeak.waitForFinished(1000);
        lame.waitForFinished(1000);
        return {};
    }
    return mp3.toStdString();
}

HttpResponse textAnswer(int status, const std::string &text) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text;
    return response;
}

} // namespace

bool CloudSpeech::keyValid(const HttpRequest &request) const {
    return request.header("ocp-apim-subscription-key") == m_key;
}

// The key itself is left out of the logged headers; key_valid tells whether it matched. A null
// fault is logged as JSON null.
void CloudSpeech::record(const HttpRequest &request, int status, const char *fault) {
    Json headers = Json::object();
    for (const auto &[name, value] : request.headers) {
        if (name != "ocp-apim-subscription-key")
            headers[name] = value;
    }
    m_log.push_back(Json{{"method", request.method},
                         {"path", request.path},
                         {"status", status},
                         {"fault", fault ? Json(fault) : Json(nullptr)},
                         {"key_valid", keyValid(request)},
                         {"authorization_present", request.hasHeader("authorization")},
                         {"headers", headers},
                         {"ssml", request.body}});
}

HttpResponse CloudSpeech::handle(const HttpRequest &request) {
    // The checks sit in a lambda so that each early return still passes through the single
    // record() call below.
    HttpResponse response = [&] {
        if (request.method != "POST")
            return textAnswer(405, "Method Not Allowed");
        if (!keyValid(request))
            return textAnswer(401, "Access denied due to invalid subscription key.");
        const std::string contentType = request.header("content-type");
        // Parameters are cut off before comparing, so "application/ssml+xml; charset=utf-8"
        // passes.
        if (contentType.substr(0, contentType.find(';')) != "application/ssml+xml")
            return textAnswer(415, "Unsupported Media Type");
        if (request.header("x-microsoft-outputformat").empty())
            return textAnswer(400, "X-Microsoft-OutputFormat is required");
        const std::optional<Phrase> phrase = parseSsml(request.body);
        if (!phrase)
            return textAnswer(400, "SSML could not be parsed");
        if (phrase->voice != "ar-IQ-RanaNeural" && phrase->voice != "ar-IQ-BasselNeural")
            return textAnswer(400, "Unsupported voice");
        // The whole body is the cache key, so a change of voice, rate or text makes new audio. A
        // failed synthesis is not stored, and the same request tries again next time.
        auto it = m_audio.find(request.body);
        if (it == m_audio.end()) {
            std::string mp3 = synthesise(*phrase);
            if (mp3.empty())
                return textAnswer(500, "speech synthesis failed");
            it = m_audio.emplace(request.body, std::move(mp3)).first;
        }
        HttpResponse ok;
        ok.contentType = "audio/mpeg";
        ok.body = it->second;
        return ok;
    }();
    record(request, response.status, nullptr);
    return response;
}

} // namespace velmora
