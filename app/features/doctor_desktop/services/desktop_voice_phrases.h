// What the shell says aloud and how it picks the voice: the stored voice preference, the
// woman-doctor test on a name, and the goodbye sentence.
#pragma once

#include "core/services/arabic_tts_service.h"

#include <QString>

#include <optional>

namespace velmora {

// The voice a stored preference stands for: "male" and "ar-IQ-BasselNeural" give Bassel, any other
// text Rana. Absent when nothing (or only blanks) is stored: the caller then stores "female".
std::optional<IraqiVoice> desktopStoredIraqiVoice(const std::optional<QString> &stored);

// True when the trimmed name carries the feminine title ("دكتورة", "د.ة") or contains, anywhere,
// one of the women's given names the clinic's users have.
bool desktopIsWomanDoctorName(const QString &name);

// "يعطيك العافية دكتور <name>، روح بالسلامة واعتن بنفسك." and its feminine form.
QString desktopGoodbyeText(const QString &name, bool isFemale);

} // namespace velmora
