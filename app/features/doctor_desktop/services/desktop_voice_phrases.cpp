/*
 * Turns the stored voice preference into a voice and back, guesses from a name whether to address
 * a woman, and builds the goodbye sentence. Restoring sets the speech service's voice but does not
 * write to storage; wasStored tells the caller that nothing was there.
 */
#include "desktop_voice_phrases.h"

#include "core/storage/storage_service.h"

#include <QStringList>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

std::optional<IraqiVoice> desktopStoredIraqiVoice(const std::optional<QString> &stored) {
    if (!stored || stored->trimmed().isEmpty())
        return std::nullopt;
    // Both spellings are matched exactly, without trimming. "female" has no test of its own: it
    // reaches Rana through the fallback, so what desktopIraqiVoicePreference() writes reads back
    // as the same voice.
    if (*stored == u"male"_s || *stored == u"ar-IQ-BasselNeural"_s)
        return IraqiVoice::basselMale;
    return IraqiVoice::ranaFemale;
}

RestoredIraqiVoice desktopRestoreIraqiVoice(const StorageService &storage, ArabicTtsService &tts) {
    const std::optional<IraqiVoice> stored = desktopStoredIraqiVoice(storage.getDesktopPreferredIraqiVoice());
    const RestoredIraqiVoice restored{stored.value_or(IraqiVoice::ranaFemale), stored.has_value()};
    tts.setVoice(restored.voice);
    return restored;
}

QString desktopIraqiVoicePreference(IraqiVoice voice) {
    return voice == IraqiVoice::basselMale ? u"male"_s : u"female"_s;
}

bool desktopIsWomanDoctorName(const QString &name) {
    const QString n = name.trimmed();
    // A title decides at once, before the list of names is searched.
    if (n.contains(u"دكتورة"_s) || n.contains(u"د.ة"_s))
        return true;
    static const QStringList names =
        u"سارة، مريم، فاطمة، زينب، نور، هدى، رنا، ريم، لينا، سناء، هناء، آلاء، علاء، دينا، رهف، شيماء، أسماء، سمر، إيمان، ميسم، بتول، حوراء، زهراء، انتصار، وسام، نهاد، وفاء، ناديه، سهام، ابتسام، إنتصار، أمل، نجلاء، ميادة، غزل، روان، شذى، هبة، منى، اميره، رقية، خديجة، زينه، صفاء، ضحى، ندى، يسرى"_s
            .split(u"، "_s);
    // This is a substring test, so a listed name also matches as a family name or inside a longer
    // word.
    for (const QString &given : names) {
        if (n.contains(given))
            return true;
    }
    return false;
}

// Greeting, title and closing verb all follow isFemale, so the forms agree; the name goes in
// untrimmed.
QString desktopGoodbyeText(const QString &name, bool isFemale) {
    return (isFemale ? u"يعطيج العافية"_s : u"يعطيك العافية"_s) + u" "_s +
           (isFemale ? u"دكتورة"_s : u"دكتور"_s) + u" "_s + name + u"، روح بالسلامة "_s +
           (isFemale ? u"واعتني بنفسج"_s : u"واعتن بنفسك"_s) + u"."_s;
}

} // namespace velmora
