// What the shell says aloud and how it picks the voice: the stored voice preference, the
// woman-doctor test on a name, and the goodbye sentence.
#pragma once

#include "core/services/arabic_tts_service.h"

#include <QString>

#include <optional>

namespace velmora {

class StorageService;

// The voice a stored preference stands for: "male" and "ar-IQ-BasselNeural" give Bassel, any other
// text Rana. Absent when nothing (or only blanks) is stored: the caller then stores "female".
std::optional<IraqiVoice> desktopStoredIraqiVoice(const std::optional<QString> &stored);

struct RestoredIraqiVoice {
    IraqiVoice voice = IraqiVoice::ranaFemale;
    bool wasStored = false; // false: nothing (or only blanks) was stored, Rana stands in
};
// Gives the speech service the voice of the stored preference (Rana when none) and says which.
RestoredIraqiVoice desktopRestoreIraqiVoice(const StorageService &storage, ArabicTtsService &tts);
// The text a voice is stored as: "male" for Bassel, "female" for Rana.
QString desktopIraqiVoicePreference(IraqiVoice voice);

// True when the trimmed name carries the feminine title ("دكتورة", "د.ة") or contains, anywhere,
// one of the women's given names the clinic's users have.
bool desktopIsWomanDoctorName(const QString &name);

// "يعطيك العافية دكتور <name>، روح بالسلامة واعتن بنفسك." and its feminine form.
QString desktopGoodbyeText(const QString &name, bool isFemale);

} // namespace velmora
