/*
 * Turns a phrase into spoken Iraqi Arabic, trying a cached sound file first, then a cloud
 * download, then the system speech engine. speak() drives it: the text is rewritten for the ear,
 * looked up under a hash of voice and text, and passed down that chain until one step starts a
 * sound or ends the attempt. Two counters tie the coroutines together: m_generation lets a
 * suspended speak() notice that a stop or a newer phrase overtook it, and m_soundSerial keeps late
 * engine notices off the shared flags. Both must be compared after the QPointer guard, since the
 * service can vanish during a wait.
 */
#include "arabic_tts_service.h"

#include "core/services/one_shot_event.h"
#include "core/utils/async.h"
#include "di/service_locator.h"

#include <velmora/build_config.h>

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace velmora {

namespace {

constexpr qint64 kMinCachedBytes = 1000;  // a cached file counts only above this size
constexpr qint64 kMinDownloadBytes = 500; // a cloud answer this small is an error page, not speech
constexpr int kLoggedBodyChars = 300;

// Carries its own spaces on both sides, so the number pieces are joined without adding more.
const QString kConnector = u" وَ "_s;

// The index is the digit itself; kTeens is indexed by n - 10, so 12 takes entry 2.
const std::array<QString, 10> kOnes = {u"صفر"_s,  u"واحد"_s, u"اثنين"_s, u"ثلاثة"_s,  u"أربعة"_s,
                                       u"خمسة"_s, u"ستة"_s,  u"سبعة"_s,  u"ثمانية"_s, u"تسعة"_s};
const std::array<QString, 10> kTeens = {u"عشرة"_s,   u"إحدعش"_s, u"اثنعش"_s,  u"ثلطعش"_s,  u"أربعطعش"_s,
                                        u"خمسطعش"_s, u"ستطعش"_s, u"سبعطعش"_s, u"ثمنطعش"_s, u"تسعطعش"_s};
// Entries 0 and 1 are empty placeholders that keep the index equal to the tens digit; numbers
// below 20 are answered before this table is read.
const std::array<QString, 10> kTens = {QString(),  QString(), u"عشرين"_s, u"ثلاثين"_s, u"أربعين"_s,
                                       u"خمسين"_s, u"ستين"_s, u"سبعين"_s, u"ثمانين"_s, u"تسعين"_s};
const std::array<QString, 10> kHundreds = {QString(),   u"مية"_s,   u"ميتين"_s,  u"ثلثمية"_s,  u"أربعمية"_s,
                                           u"خمسمية"_s, u"ستمية"_s, u"سبعمية"_s, u"ثمانمية"_s, u"تسعمية"_s};

// Works from the largest unit down and recurses on the remainder. 234 gives the word for 200, then
// 34, where the ones come before the tens: four "and" thirty. A zero remainder is dropped, so 200
// is one word and the word for zero appears only for 0 itself.
QString wordsOfNonNegative(std::uint64_t n) {
    if (n == 0)
        return kOnes[0];
    if (n < 10)
        return kOnes[n];
    if (n < 20)
        return kTeens[n - 10];
    if (n < 100)
        return n % 10 == 0 ? kTens[n / 10] : kOnes[n % 10] + kConnector + kTens[n / 10];
    if (n < 1000)
        return n % 100 == 0 ? kHundreds[n / 100]
                            : kHundreds[n / 100] + kConnector + wordsOfNonNegative(n % 100);
    // The count of thousands picks the noun: 1 and 2 have words of their own, 3 to 10 take the
    // plural, 11 and up the singular. 5000 is "five" plus the plural, 15000 "fifteen" plus the
    // singular. k stays below 1000 here, so the recursion ends quickly.
    if (n < 1000000) {
        const std::uint64_t k = n / 1000;
        QString thousands;
        if (k == 1)
            thousands = u"ألف"_s;
        else if (k == 2)
            thousands = u"ألفين"_s;
        else if (k <= 10)
            thousands = wordsOfNonNegative(k) + u" آلاف"_s;
        else
            thousands = wordsOfNonNegative(k) + u" ألف"_s;
        return n % 1000 == 0 ? thousands : thousands + kConnector + wordsOfNonNegative(n % 1000);
    }
    // From one million up the number stays in digits and its reading is left to the voice.
    return QString::number(n);
}

void log(const QString &line) {
    qDebug().noquote() << line;
}

// Compares the name or parses a literal address, without a name lookup: any host name other than
// localhost gives a null QHostAddress and counts as remote.
bool isLoopbackHost(const QString &host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Cuts the parameters off and lowers the case: "Audio/MPEG; x=1" becomes "audio/mpeg". A missing
// header gives an empty string, which matches no type.
QString mimeTypeOf(const QVariant &header) {
    return header.toString().section(u';', 0, 0).trimmed().toLower();
}

} // namespace

// The name goes into both the SSML and the cache key, so each voice has its own files.
QString iraqiVoiceName(IraqiVoice voice) {
    return voice == IraqiVoice::basselMale ? u"ar-IQ-BasselNeural"_s : u"ar-IQ-RanaNeural"_s;
}

// --- cloud settings -------------------------------------------------------------------------------

AzureSpeechSettings AzureSpeechSettings::fromBuild() {
    // Copies the values unchecked; endpointUrl() decides whether they can be used.
    AzureSpeechSettings s;
    s.key = QString::fromUtf8(build::kAzureSpeechKey);
    s.region = QString::fromUtf8(build::kAzureSpeechRegion);
    s.endpoint = QString::fromUtf8(build::kAzureSpeechEndpoint);
    return s;
}

// The single test of whether the cloud can be used, since configured() rests on it. Key and region
// are required even when an explicit endpoint is given, and the region must already be lower case:
// "EastUS" is refused, "eastus" passes. Surrounding blanks are ignored.
std::optional<QUrl> AzureSpeechSettings::endpointUrl() const {
    const QString k = key.trimmed();
    const QString r = region.trimmed();
    if (k.isEmpty() || r.isEmpty())
        return std::nullopt;
    // The region becomes a host name label: nothing else may slip into the address.
    static const QRegularExpression regionPattern(u"^[a-z0-9]+$"_s);
    if (!regionPattern.match(r).hasMatch())
        return std::nullopt;
    const QString e = endpoint.trimmed();
    if (e.isEmpty())
        return QUrl(u"https://"_s + r + u".tts.speech.microsoft.com/cognitiveservices/v1"_s);
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it into
    // something else.
    const QUrl url(e, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The key travels in a header: in clear text only to this machine.
    if (scheme == u"https"_s || (scheme == u"http"_s && isLoopbackHost(url.host())))
        return url;
    return std::nullopt;
}

// Only pointers are copied, so the platform objects must outlive the service. A null one means
// that ability is absent, and each is tested before use.
TtsPlatform TtsPlatform::fromPlatform() {
    PlatformServices &p = platform();
    return TtsPlatform{p.audio, p.speech, p.connectivity};
}

// --- text ---------------------------------------------------------------------------------------

QString ArabicTtsService::_numberToIraqiWords(std::int64_t n) {
    // Negating through unsigned arithmetic keeps the smallest int64 value defined, where -n would
    // overflow. For -5 the subtraction wraps round to 5.
    if (n < 0)
        return u"سالب "_s + wordsOfNonNegative(std::uint64_t(0) - std::uint64_t(n));
    return wordsOfNonNegative(std::uint64_t(n));
}

// Order matters: titles are expanded first, then spaces are collapsed, then numbers become words.
// The result is what gets hashed, sent to the cloud and given to the system engine, so a change
// here also changes the cache names of the phrases it affects.
QString ArabicTtsService::prepareIraqiText(const QString &input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        return text;
    text.replace(u"د."_s, u"دكتور "_s);
    text.replace(u"دكتوره"_s, u"دكتورة"_s);
    text.replace(u"ا."_s, u"أستاذ "_s);
    text.replace(u"م."_s, u"مهندس "_s);

    // Each expanded title ends in a space, so a title already followed by one leaves two; they are
    // reduced to one here.
    static const QRegularExpression spaces(u"\\s{2,}"_s, QRegularExpression::UseUnicodePropertiesOption);
    text.replace(spaces, u" "_s);
    text = text.trimmed();

    // Digits touching a Latin letter, another digit or an underscore are left alone: "A12" stays,
    // a free-standing "12" becomes a word. Only ASCII digits match.
    static const QRegularExpression digits(u"(?<![A-Za-z0-9_])[0-9]+(?![A-Za-z0-9_])"_s);
    QString out;
    qsizetype last = 0;
    // Copies the text between matches and puts the words in place of each number. The output is a
    // separate string, so the match positions stay valid for `text`.
    for (auto it = digits.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        bool ok = false;
        const qlonglong value = m.captured().toLongLong(&ok);
        // A run of digits too long for 64 bits fails to convert and is kept as written.
        out += ok ? _numberToIraqiWords(value) : m.captured();
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The ampersand has to go first; replaced later, it would also hit the entities just made and turn
// "&lt;" into "&amp;lt;".
QString ArabicTtsService::_xmlEscape(const QString &text) {
    QString s = text;
    s.replace(u"&"_s, u"&amp;"_s);
    s.replace(u"<"_s, u"&lt;"_s);
    s.replace(u">"_s, u"&gt;"_s);
    s.replace(u"\""_s, u"&quot;"_s);
    s.replace(u"'"_s, u"&apos;"_s);
    return s;
}

// Expresses the speed as a signed percentage off normal: 0.82 gives "-18%", 1.0 gives "+0%".
// Limits are -45 and +35, so 0.5 gives "-45%" and 1.5 gives "+35%". The plus is added by hand
// because QString::number writes only the minus.
QString ArabicTtsService::_speedToSsmlRate(double speed) {
    const long r = std::clamp(std::lround((speed - 1.0) * 100.0), -45L, 35L);
    return (r < 0 ? QString() : u"+"_s) + QString::number(r) + u"%"_s;
}

// Only the text is escaped. The voice name enters its attribute as given, so it has to be a plain
// name such as iraqiVoiceName() returns.
QString ArabicTtsService::_buildIraqiSsml(const QString &text, const QString &voiceName, double speed) {
    return u"<speak version=\"1.0\" xmlns=\"http://www.w3.org/2001/10/synthesis\" xml:lang=\"ar-IQ\">\n"_s +
           u"  <voice name=\""_s + voiceName + u"\">\n"_s + u"    <prosody rate=\""_s +
           _speedToSsmlRate(speed) + u"\" pitch=\"-3%\">\n"_s + u"      "_s + _xmlEscape(text) + u"\n"_s +
           u"    </prosody>\n"_s + u"  </voice>\n"_s + u"</speak>"_s;
}

// The number is already in words here, so prepareIraqiText() later finds digits only if the name
// contains them.
QString ArabicTtsService::queueCallText(const QString &name, int number) {
    return u"رقم "_s + _numberToIraqiWords(number) + u"، "_s + name + u"، تفضل للعيادة من فضلك."_s;
}

// isFemale switches the address forms throughout. An empty clinic name drops the greeting to the
// clinic. The patient count has three wordings: none for 0, a singular for 1, the number in words
// above that; an absent or negative count adds no such sentence.
QString ArabicTtsService::doctorWelcomeText(const QString &doctorName, const QString &clinicName,
                                            bool isFemale, std::optional<int> queueNumber) {
    QString text = (isFemale ? u"شلونج"_s : u"شلونك"_s) + u" "_s + (isFemale ? u"دكتورة"_s : u"دكتور"_s) +
                   u" "_s + doctorName + u"، "_s;
    if (!clinicName.isEmpty())
        text += u"أهلاً وسهلاً "_s + (isFemale ? u"بيج"_s : u"بيك"_s) + u" في "_s + clinicName + u". "_s;
    if (queueNumber && *queueNumber > 0) {
        const QString have = isFemale ? u"عندج"_s : u"عندك"_s;
        if (*queueNumber == 1)
            text += have + u" اليوم مريض واحد محجوز."_s;
        else
            text += have + u" اليوم "_s + _numberToIraqiWords(*queueNumber) + u" مريض محجوزين."_s;
    } else if (queueNumber && *queueNumber == 0) {
        text += isFemale ? u"ما عندج مرضى محجوزين هسه."_s : u"ما عندك مرضى محجوزين هسه."_s;
    }
    text += u" بالتوفيق إن شاء الله."_s;
    return text;
}

// Hashing gives a short name of fixed form whatever characters the phrase holds. Any change to the
// key, its prefix included, leaves the files cached so far unreachable.
QString ArabicTtsService::cacheFileName(const QString &voiceName, const QString &preparedText) {
    const QByteArray key = (u"azure_iq_v4_"_s + voiceName + u"_"_s + preparedText).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex()) + u".mp3"_s;
}

// The speed is given on the scale of the original engine binding, 0 … 1 with 0.5 as the normal
// speed; QTextToSpeech counts -1 … 1 with 0 as normal. Linear: 0.3 -> -0.4, 0.5 -> 0, 0.9 -> +0.8.
double ArabicTtsService::systemEngineRate(double speed) {
    // Clamping to 0.3 … 0.9 keeps the result within -0.4 … +0.8, inside the engine's range; the
    // default 0.82 gives +0.64.
    const double clamped = std::clamp(speed, 0.3, 0.9);
    return (clamped - 0.5) * 2.0;
}

bool ArabicTtsService::looksLikeMp3(const QByteArray &bytes) {
    if (bytes.startsWith("ID3"))
        return true;
    // A frame sync is eleven set bits: a full 0xFF and the top three bits of the next byte. FF FB
    // passes, FF 1B does not. The casts matter because char may be signed; an empty or one-byte
    // body fails on the size test.
    return bytes.size() >= 2 && quint8(bytes[0]) == 0xFF && (quint8(bytes[1]) & 0xE0) == 0xE0;
}

// --- service ------------------------------------------------------------------------------------

ArabicTtsService::ArabicTtsService()
    : ArabicTtsService(AzureSpeechSettings::fromBuild(), TtsPlatform::fromPlatform()) {}

ArabicTtsService::ArabicTtsService(AzureSpeechSettings cloud, TtsPlatform platform, QObject *parent)
    : QObject(parent), m_cloud(std::move(cloud)), m_platform(platform),
      m_cacheFolder(QDir::tempPath() + u"/tts_iraqi_cache"_s) {}

// Defined here and not in the header, where QNetworkAccessManager is only forward-declared and
// unique_ptr could not delete it.
ArabicTtsService::~ArabicTtsService() = default;

ArabicTtsService &ArabicTtsService::instance() {
    return sl().get<ArabicTtsService>();
}

// Stops first, while the members still point at the old engines. The player belongs to the old
// audio platform, so it is forgotten and player() makes one from the new platform when next
// needed.
void ArabicTtsService::setPlatform(TtsPlatform platform) {
    stop();
    m_platform = platform;
    m_player = nullptr;
}

// Returns null without an audio platform; _playFile() turns that into notStarted.
AudioPlayer *ArabicTtsService::player() {
    // Created on first playback rather than with the service: the audio plug-in loads on first use.
    if (!m_player && m_platform.audio)
        m_player = m_platform.audio->createPlayer();
    return m_player;
}

void ArabicTtsService::clearFlags() {
    m_soundPlaying = false;
    m_systemSpeechRunning = false;
}

// The counters move before the engines are told to stop, so a notice arriving from inside those
// calls already counts as late: it neither changes the flags nor runs the completion callback. A
// speak() still waiting finds its generation outdated and returns false.
void ArabicTtsService::stop() {
    ++m_generation;
    ++m_soundSerial; // notices of what was playing no longer touch the flags
    // Both engines are told to stop whatever the other does; the flags are cleared in any case.
    if (m_player)
        attemptNow("stopping the audio player", [this] { m_player->stop(); });
    if (m_platform.speech)
        attemptNow("stopping the system speech", [this] { m_platform.speech->stop(); });
    clearFlags();
}

// Replaces the previous callback and stays set for later phrases; an empty function switches it
// off.
void ArabicTtsService::onComplete(std::function<void()> callback) {
    m_onComplete = std::move(callback);
}

// Doubt counts as offline: no platform, an empty list, a `none` anywhere in it or an exception all
// give false, which sends speak() on to the system engine.
bool ArabicTtsService::_isOnline() const {
    if (!m_platform.connectivity)
        return false;
    try {
        const std::vector<ConnectivityKind> kinds = m_platform.connectivity->checkConnectivity();
        return !kinds.empty() && std::none_of(kinds.begin(), kinds.end(),
                                              [](ConnectivityKind k) { return k == ConnectivityKind::none; });
    } catch (...) {
        return false;
    }
}

// Runs for every phrase, so a folder that was removed is made again. Without a usable folder
// nothing can be read from the cache or stored in it, and the phrase is left to the system engine.
std::optional<QString> ArabicTtsService::_cacheFolderReady() const {
    if (m_cacheFolder.isEmpty())
        return std::nullopt;
    const QFileInfo info(m_cacheFolder);
    if (info.isSymLink()) {
        log(u"[TTS] ✗ مجلد الكاش رابط رمزي، تم تجاهله: "_s + m_cacheFolder);
        return std::nullopt;
    }
    if (!info.exists() && !QDir().mkpath(m_cacheFolder))
        return std::nullopt;
    if (!QFileInfo(m_cacheFolder).isDir())
        return std::nullopt;
#ifdef Q_OS_UNIX
    // In a shared temporary folder another user may have made the folder first, to read the
    // patients' names or to plant sounds: such a folder is not used.
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_cacheFolder);
    // lstat looks at the entry itself, where stat would follow a link and report its target.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    if (st.st_uid != ::geteuid()) {
        log(u"[TTS] ✗ مجلد الكاش لمستخدم آخر، تم تجاهله: "_s + m_cacheFolder);
        return std::nullopt;
    }
    if ((st.st_mode & 0777) != 0700)
        ::chmod(native.constData(), 0700);
#else
    QFile::setPermissions(m_cacheFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
    return m_cacheFolder;
}

// The strings are taken by value because the coroutine can outlive the caller's temporaries.
QCoro::Task<bool> ArabicTtsService::speakPatientQueue(QString name, int number) {
    co_return co_await speak(queueCallText(name, number), kDefaultSpeed);
}

QCoro::Task<bool> ArabicTtsService::speakDoctorWelcome(QString doctorName, QString clinicName, bool isFemale,
                                                       std::optional<int> queueNumber) {
    co_return co_await speak(doctorWelcomeText(doctorName, clinicName, isFemale, queueNumber), kWelcomeSpeed);
}

// Blank text returns before stop(), so it leaves a running sound alone. Anything else ends the
// current sound and takes a fresh generation, which is copied so it can be compared after each
// wait.
QCoro::Task<bool> ArabicTtsService::speak(QString text, double speed) {
    QPointer<ArabicTtsService> guard(this);
    if (text.trimmed().isEmpty())
        co_return false;
    stop();
    const std::uint64_t generation = m_generation;
    QString failure;
    try {
        const QString prepared = prepareIraqiText(text);
        const QString voiceName = iraqiVoiceName(m_voice);
        const std::optional<QString> folder = _cacheFolderReady();
        std::optional<QString> cacheFile;
        if (folder)
            cacheFile = *folder + u"/"_s + cacheFileName(voiceName, prepared);

        // The path is known without asking the network, so a phrase kept earlier plays offline
        // too.
        if (cacheFile && QFileInfo(*cacheFile).isFile() && QFileInfo(*cacheFile).size() > kMinCachedBytes) {
            log(u"[TTS] ▶ من الكاش"_s);
            const PlayResult played = co_await _playFile(*cacheFile, generation);
            if (!guard)
                co_return false;
            if (played == PlayResult::started)
                co_return true;
            // Only `failed` blames the file and moves on to the next source. With notStarted the
            // audio output is the trouble, and with stale the phrase is no longer wanted, so
            // neither tries another source.
            if (played != PlayResult::failed)
                co_return false;
            // Unplayable (truncated, not audio): fetched again below, or spoken by the engine.
            QFile::remove(*cacheFile);
        }

        if (_isOnline() && m_cloud.configured()) {
            log(u"[TTS] ▶ تحميل من Azure ar-IQ"_s);
            const std::optional<QString> downloaded =
                co_await _downloadAzure(prepared, voiceName, speed, cacheFile);
            // A newer phrase or a stop came meanwhile: the download stays cached, nothing plays.
            if (!guard || generation != m_generation)
                co_return false;
            if (downloaded) {
                const PlayResult played = co_await _playFile(*downloaded, generation);
                if (!guard)
                    co_return false;
                if (played == PlayResult::started)
                    co_return true;
                if (played != PlayResult::failed)
                    co_return false;
                QFile::remove(*downloaded);
            }
        }

        log(u"[TTS] ▶ محرك Windows النظام"_s);
        // Awaited inside the try block, so an exception from the engine ends in the handlers below
        // and not with the caller.
        co_return co_await _speakWindowsFallback(prepared, speed, generation);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = u"unknown"_s;
    }
    log(u"[TTS] ✗ خطأ: "_s + failure);
    // After an overtaking call the flags describe the newer phrase, so they are cleared only while
    // this generation is still current.
    if (guard && generation == m_generation)
        clearFlags();
    co_return false;
}

// Starts the file and returns once its fate is known, not when it has finished. The handlers may
// be called after this coroutine is gone, so they hold weak pointers to the service and the events
// and share ownership of `end`.
QCoro::Task<ArabicTtsService::PlayResult> ArabicTtsService::_playFile(QString path,
                                                                      std::uint64_t generation) {
    QPointer<ArabicTtsService> guard(this);
    AudioPlayer *audio = player();
    if (!audio) {
        log(u"[TTS] ✗ خطأ في التشغيل: no audio output"_s);
        co_return PlayResult::notStarted;
    }
    const std::uint64_t serial = ++m_soundSerial;
    auto started = OneShotEvent::make();
    auto finished = OneShotEvent::make();
    auto end = std::make_shared<PlaybackEnd>(PlaybackEnd::failed);
    QPointer<OneShotEvent> startedRef = started.get();
    QPointer<OneShotEvent> finishedRef = finished.get();

    PlaybackHandlers handlers;
    handlers.onStarted = [guard, serial, startedRef] {
        if (guard && serial == guard->m_soundSerial)
            guard->m_soundPlaying = true;
        if (startedRef)
            startedRef->fire();
    };
    // The outcome is stored before the event fires, so whoever wakes can read it. The flag is
    // cleared before the callback runs, because the callback may start the next phrase. A sound
    // that was stopped or never began does not run the callback.
    handlers.onFinished = [guard, serial, finishedRef, end](PlaybackEnd how) {
        *end = how;
        if (finishedRef)
            finishedRef->fire();
        if (!guard || serial != guard->m_soundSerial)
            return;
        const bool wasPlaying = guard->m_soundPlaying;
        guard->m_soundPlaying = false;
        if (wasPlaying && how != PlaybackEnd::stopped && guard->m_onComplete)
            guard->m_onComplete();
    };
    audio->playFile(path, std::move(handlers));

    // Whichever comes first: the sound began, it ended without beginning, or the limit passed.
    QObject::connect(finished.get(), &OneShotEvent::settled, started.get(), &OneShotEvent::fire);
    const bool startedOrEnded = co_await started->wait(kStartLimit);
    if (!guard)
        co_return PlayResult::stale;
    if (generation != m_generation)
        co_return PlayResult::stale;
    if (!startedOrEnded) {
        audio->stop();
        log(u"[TTS] ✗ خطأ في التشغيل: the sound did not start"_s);
        co_return PlayResult::notStarted;
    }
    // A very short sound can be over before the wait returns; if it ended normally it counts as
    // started. Failed lets speak() try another source, stopped does not.
    if (finished->isFired() && *end != PlaybackEnd::ended) {
        log(u"[TTS] ✗ خطأ في التشغيل: "_s + (*end == PlaybackEnd::failed ? u"failed"_s : u"stopped"_s));
        m_soundPlaying = false;
        co_return *end == PlaybackEnd::failed ? PlayResult::failed : PlayResult::stale;
    }
    co_return PlayResult::started;
}

// Returns the path of the stored file, or nothing for any failure, which speak() answers with the
// system engine. Playback works from a path, so an answer that cannot be saved is of no use.
QCoro::Task<std::optional<QString>> ArabicTtsService::_downloadAzure(QString text, QString voiceName,
                                                                     double speed,
                                                                     std::optional<QString> cacheFile) {
    QPointer<ArabicTtsService> guard(this);
    const std::optional<QUrl> url = m_cloud.endpointUrl();
    if (!url)
        co_return std::nullopt;
    // Created on first download and kept for later ones. Redirects are not followed, so a 3xx
    // answer fails the status test below.
    if (!m_nam) {
        m_nam = std::make_unique<QNetworkAccessManager>();
        // The subscription key must not follow a redirect to another host.
        m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Ocp-Apim-Subscription-Key", m_cloud.key.trimmed().toUtf8());
    request.setRawHeader("Content-Type", "application/ssml+xml");
    // The format is tied to the checks on the answer and to the .mp3 file name; asking for another
    // one means changing those as well.
    request.setRawHeader("X-Microsoft-OutputFormat", "audio-48khz-192kbitrate-mono-mp3");
    request.setRawHeader("User-Agent", "radev-izarez-ura/1.0");
    const QByteArray body = _buildIraqiSsml(text, voiceName, speed).toUtf8();

    QNetworkReply *reply = m_nam->post(request, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    // The wait itself has no limit (-1). The timer aborts the reply, which finishes it and ends
    // the wait, and the flag tells this abort from other network errors.
    auto timedOut = std::make_shared<bool>(false);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit.start(m_cloud.timeLimit);
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    limit.stop();
    if (!guard)
        co_return std::nullopt;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer arrived. A refusal such as 401 also sets an error but has a
    // status, so it passes here and is logged with its body below.
    if (*timedOut || (reply->error() != QNetworkReply::NoError && status == 0)) {
        log(u"[TTS] ✗ Azure استثناء: "_s + (*timedOut ? u"time limit reached"_s : reply->errorString()));
        co_return std::nullopt;
    }
    const QByteArray audio = reply->readAll();
    const QString mime = mimeTypeOf(reply->header(QNetworkRequest::ContentTypeHeader));
    // All four must hold: a 200 page of HTML fails on its type, and a body merely labelled as
    // audio fails on its first bytes. Nothing else reaches the cache.
    if (status != 200 || audio.size() <= kMinDownloadBytes || mime != u"audio/mpeg"_s ||
        !looksLikeMp3(audio)) {
        log(u"[TTS] ✗ Azure رمز الخطأ: "_s + QString::number(status));
        log(u"[TTS]   "_s + QString::fromUtf8(audio.left(kLoggedBodyChars)));
        co_return std::nullopt;
    }
    if (!cacheFile) {
        log(u"[TTS] ✗ Azure استثناء: the speech cache folder cannot be used"_s);
        co_return std::nullopt;
    }
    // Written beside the final name and renamed, so a cut-off write never looks like a phrase.
    QSaveFile file(*cacheFile);
    // Without this QSaveFile could write straight into the final file when it cannot create a
    // temporary one. If any step below fails, the unfinished data is discarded and the final name
    // stays untouched.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size() || !file.commit()) {
        log(u"[TTS] ✗ Azure استثناء: "_s + file.errorString());
        co_return std::nullopt;
    }
    QFile::setPermissions(*cacheFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    log(u"[TTS] ✓ تم تحميل الصوت من Azure ("_s + QString::number(audio.size()) + u" بايت)"_s);
    co_return *cacheFile;
}

// Last resort, whatever the platform. It speaks the prepared text directly and caches nothing.
QCoro::Task<bool> ArabicTtsService::_speakWindowsFallback(QString text, double speed,
                                                          std::uint64_t generation) {
    QPointer<ArabicTtsService> guard(this);
    SpeechPlatform *engine = m_platform.speech;
    if (!engine || !engine->isAvailable()) {
        log(u"[TTS] ✗ Windows Fallback: no speech engine"_s);
        clearFlags();
        co_return false;
    }
    engine->stop();
    // Saudi Arabic is tried when the engine refuses the Iraqi locale; the phrase is spoken even if
    // that is refused too.
    if (!engine->setLanguage(u"ar-IQ"_s))
        engine->setLanguage(u"ar-SA"_s);

    const std::uint64_t serial = ++m_soundSerial;
    auto started = OneShotEvent::make();
    auto finished = OneShotEvent::make();
    auto ok = std::make_shared<bool>(false);
    QPointer<OneShotEvent> startedRef = started.get();
    QPointer<OneShotEvent> finishedRef = finished.get();
    SpeechHandlers handlers;
    handlers.onStarted = [startedRef] {
        if (startedRef)
            startedRef->fire();
    };
    // Like the file player's handler: result first, then the event, then the flags, and the
    // callback last. It runs only for a successful end of the current phrase.
    handlers.onFinished = [guard, serial, finishedRef, ok](bool success) {
        *ok = success;
        if (finishedRef)
            finishedRef->fire();
        if (!guard || serial != guard->m_soundSerial)
            return;
        const bool wasRunning = guard->m_systemSpeechRunning;
        guard->clearFlags();
        if (wasRunning && success && guard->m_onComplete)
            guard->m_onComplete();
    };
    // Set before speak(), not on the start notice, so that an engine finishing at once still finds
    // the phrase marked as running and the callback is not lost.
    m_soundPlaying = true;
    m_systemSpeechRunning = true;
    engine->speak(text, systemEngineRate(speed), 1.0, std::move(handlers));

    QObject::connect(finished.get(), &OneShotEvent::settled, started.get(), &OneShotEvent::fire);
    const bool startedOrEnded = co_await started->wait(kStartLimit);
    // No flags are touched here: whoever raised the generation has already reset them or set them
    // for its own phrase.
    if (!guard || generation != m_generation)
        co_return false;
    if (!startedOrEnded || (finished->isFired() && !*ok)) {
        if (!startedOrEnded)
            engine->stop();
        log(u"[TTS] ✗ Windows Fallback: "_s +
            (startedOrEnded ? u"the engine failed"_s : u"the engine did not start"_s));
        // A new serial makes any later notice from this failed attempt stale, so it cannot clear
        // the flags of a following phrase.
        ++m_soundSerial;
        clearFlags();
        co_return false;
    }
    // The flags stay set while the engine talks; onFinished or stop() clears them.
    co_return true;
}

} // namespace velmora
