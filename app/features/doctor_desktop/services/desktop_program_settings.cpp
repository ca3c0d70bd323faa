/*
 * Backs a settings page with in-memory working copies that a user edits and then saves through the
 * injected stores. open() must run first: it fills the profile, voice, templates and sample
 * laboratories, and code that takes the first template relies on reload() never leaving the list
 * empty. Edits change members at once, while the save methods write to storage and then wait on
 * awaitWritten(). Template saves, deletes and the clear-all finish by passing through reload(),
 * which reads the list back and picks the assignments again. Both logo uploads share
 * copyFileOver() and record the new path only once the copy has succeeded.
 */
#include "desktop_program_settings.h"

#include "core/storage/storage_service.h"
#include "features/doctor_desktop/printing/patient_doc_kind.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/desktop_voice_phrases.h"
#include "features/doctor_desktop/services/print_template_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

namespace {

QString prescriptionLabel() {
    return patientDocKindInfo(PatientDocKind::prescription).label;
}

// Only the blank test trims: " Ali " comes back with its spaces, "   " gives the fallback. Callers
// that want clean text trim before calling.
QString orDefault(const QString &typed, const QString &fallback) {
    return typed.trimmed().isEmpty() ? fallback : typed;
}

} // namespace

DesktopProgramSettings::DesktopProgramSettings(UserModel user, StorageService &storage,
                                               PrintTemplateStore &templates,
                                               DesktopClinicProfileStore &profiles, ArabicTtsService &tts,
                                               QString supportFolder)
    : m_user(std::move(user)), m_storage(storage), m_templateStore(templates), m_profileStore(profiles),
      m_tts(tts), m_supportFolder(std::move(supportFolder)), m_previewKind(prescriptionLabel()),
      m_samplePatient(u"محمد أحمد"_s) {}

// Built once, on the first call, and shared afterwards, so the returned reference stays valid for
// the whole run.
const QStringList &DesktopProgramSettings::documentLabels() {
    static const QStringList labels = [] {
        QStringList out;
        for (const PatientDocKind kind : kPatientDocKinds)
            out << patientDocKindInfo(kind).label;
        return out;
    }();
    return labels;
}

QString DesktopProgramSettings::supportFolder() const {
    if (!m_supportFolder.isEmpty())
        return m_supportFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void DesktopProgramSettings::open() {
    m_profile = m_profileStore.load(m_user);
    m_voice = desktopRestoreIraqiVoice(m_storage, m_tts).voice;
    // On a first opening nothing is being edited yet, so this also puts the first template into
    // the editor.
    reload();
    m_labs = {
        DesktopLabEntry{u"مختبر النور"_s, u"07701234567"_s, std::nullopt, {}},
        DesktopLabEntry{u"مختبر الأمل"_s, u"07801234567"_s, std::nullopt, {}},
    };
    m_selectedLab = 0;
}

// --- clinic ---------------------------------------------------------------------------------------

std::optional<QString> DesktopProgramSettings::copyFileOver(const QString &source, const QString &target) {
    // The source is opened before anything is created, so an unreadable pick leaves no new folder
    // behind.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return u"cannot create the folder "_s + folder;
    // Written beside the target and renamed over it on commit: an existing copy never blocks the new
    // one, and a source that is the target itself is read whole before it is replaced.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QByteArray chunk;
    // An empty chunk ends the loop both at the end of the file and on a read error; the check
    // after the loop tells them apart. A 100 KiB image takes reads of 64 and 36 KiB, then an empty
    // one.
    while (!(chunk = in.read(64 * 1024)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            const QString error = out.errorString();
            out.cancelWriting();
            return error;
        }
    }
    // Without this check a source that fails halfway would be committed as a truncated image over
    // the good copy.
    if (in.error() != QFileDevice::NoError) {
        const QString error = in.errorString();
        out.cancelWriting();
        return error;
    }
    // The target changes only here; every earlier return leaves the previous file as it was.
    if (!out.commit())
        return out.errorString();
    return std::nullopt;
}

std::optional<QString> DesktopProgramSettings::adoptClinicLogo(const QString &picked) {
    const QString target = supportFolder() + u"/clinic_logo_"_s + QString::number(m_user.id) + u".png"_s;
    if (const std::optional<QString> error = copyFileOver(picked, target))
        return u"تعذّر حفظ الشعار: "_s + *error;
    m_profile.logoPath = target;
    return std::nullopt;
}

QCoro::Task<void> DesktopProgramSettings::saveProfile() {
    // A copy, because the page can go on typing into m_profile while the save is suspended.
    const DesktopClinicProfile profile = m_profile;
    co_await m_profileStore.save(profile);
    co_await m_storage.awaitWritten();
}

// --- voice ----------------------------------------------------------------------------------------

void DesktopProgramSettings::chooseVoice(IraqiVoice voice) {
    m_voice = voice;
    m_tts.setVoice(voice);
}

QCoro::Task<bool> DesktopProgramSettings::previewVoice() {
    // Set again before speaking, so the greeting uses the page's choice even if the speech service
    // was given another voice meanwhile.
    m_tts.setVoice(m_voice);
    const QString name = orDefault(m_profile.doctorDisplayName.trimmed(), u"أحمد"_s);
    const QString clinic = m_profile.clinicName;
    co_return co_await m_tts.speakDoctorWelcome(name, clinic);
}

QCoro::Task<void> DesktopProgramSettings::saveVoice() {
    // Read once, so the stored preference and the voice set after the wait are the same choice.
    const IraqiVoice voice = m_voice;
    co_await m_storage.setDesktopPreferredIraqiVoice(desktopIraqiVoicePreference(voice));
    m_tts.setVoice(voice);
    co_await m_storage.awaitWritten();
}

void DesktopProgramSettings::stopVoice() {
    m_tts.stop();
}

// --- template designer ----------------------------------------------------------------------------

void DesktopProgramSettings::setAssignment(int kind, const QString &id) {
    // Valid kinds are 0 to 3; any other index is ignored.
    if (kind >= 0 && kind < int(m_assignments.size()))
        m_assignments[size_t(kind)] = id;
}

// Keeps the stored id only if a template in the working list still has it, otherwise takes the
// first one. With templates "a" and "b", a stored "c" gives "a". Storage itself is not changed by
// this fallback.
QString DesktopProgramSettings::_pickId(const std::optional<QString> &stored) const {
    if (m_templates.isEmpty())
        return u"default"_s;
    if (stored) {
        for (const PrintTemplateModel &t : m_templates) {
            if (t.id == *stored)
                return t.id;
        }
    }
    return m_templates.first().id;
}

// The templates must be loaded before the assignments, since _pickId searches them. Assignment
// choices not yet saved are replaced by the stored ones.
void DesktopProgramSettings::reload() {
    m_templates = m_templateStore.loadTemplates();
    if (m_templates.isEmpty())
        m_templates = {PrintTemplateModel::builtInDefault()};
    for (size_t k = 0; k < kDesktopPrintAssignments.size(); ++k)
        m_assignments[k] = _pickId(m_templateStore.assignedId(kDesktopPrintAssignments[k]));
    // While an existing template is being edited, the editor keeps its text across the reload.
    if (!m_editing)
        loadTemplateToEditor(m_templates.first(), false);
}

void DesktopProgramSettings::loadTemplateToEditor(const PrintTemplateModel &tmpl, bool isNew) {
    // For a new template nothing is read from tmpl: the editor starts with empty texts, the
    // prescription label as watermark and the logo shown. The empty m_editing is what makes the
    // save create an id.
    if (isNew) {
        m_editing.reset();
        m_isNew = true;
        m_editor = DesktopTemplateEditor{{}, prescriptionLabel(), {}, {}, true};
    } else {
        m_editing = tmpl;
        m_isNew = false;
        m_editor = DesktopTemplateEditor{tmpl.name, tmpl.watermarkText, tmpl.headerLine.value_or(QString()),
                                         tmpl.footerNote, tmpl.showLogo};
    }
    m_previewKind = prescriptionLabel();
}

void DesktopProgramSettings::newTemplate() {
    loadTemplateToEditor(PrintTemplateModel::builtInDefault(), true);
}

// Built from the editor as typed, without saving, so unsaved edits show. Blank name and watermark
// get placeholders, and a blank header line stays unset.
PrintTemplateModel DesktopProgramSettings::previewTemplate() const {
    PrintTemplateModel t;
    t.id = m_editing ? m_editing->id : u"preview"_s;
    t.name = orDefault(m_editor.name, u"معاينة"_s);
    t.watermarkText = orDefault(m_editor.watermark, u"—"_s);
    t.footerNote = m_editor.footer;
    t.showLogo = m_editor.showLogo;
    if (!m_editor.headerLine.trimmed().isEmpty())
        t.headerLine = m_editor.headerLine;
    return t;
}

QCoro::Task<std::optional<QString>> DesktopProgramSettings::saveCurrentTemplate(qint64 nowMs) {
    const QString name = m_editor.name.trimmed();
    if (name.isEmpty())
        co_return std::optional<QString>(u"أدخل اسم القالب"_s);
    PrintTemplateModel t;
    // A new template takes the time as its id, so nowMs 1700000000000 gives "1700000000000"; an
    // edited one keeps its id, and with it the assignments that name it.
    t.id = m_isNew || !m_editing ? QString::number(nowMs) : m_editing->id;
    t.name = name;
    t.watermarkText = orDefault(m_editor.watermark.trimmed(), u"—"_s);
    t.footerNote = m_editor.footer.trimmed();
    t.showLogo = m_editor.showLogo;
    if (const QString header = m_editor.headerLine.trimmed(); !header.isEmpty())
        t.headerLine = header;

    bool replaced = false;
    if (!m_isNew) {
        for (PrintTemplateModel &existing : m_templates) {
            if (existing.id == t.id) {
                existing = t;
                replaced = true;
                break;
            }
        }
    }
    // Reached by new templates, and by an edited one whose id is no longer in the list.
    if (!replaced)
        m_templates.append(t);
    // Done before the first wait: a second save then updates this template instead of appending
    // another, and the reload below leaves the editor alone.
    m_editing = t;
    m_isNew = false;

    const QList<PrintTemplateModel> list = m_templates;
    co_await m_templateStore.saveTemplates(list);
    co_await m_storage.awaitWritten();
    reload();
    co_return std::nullopt;
}

std::optional<QString> DesktopProgramSettings::deleteRefusal() const {
    if (m_templates.size() <= 1)
        return u"يجب الإبقاء على قالب واحد على الأقل"_s;
    return std::nullopt;
}

QString DesktopProgramSettings::deleteQuestion(const PrintTemplateModel &tmpl) {
    return u"حذف القالب «"_s + tmpl.name + u"»؟"_s;
}

QCoro::Task<void> DesktopProgramSettings::deleteTemplate(QString id) {
    // Checked again: the list may have shrunk while the question was open.
    if (deleteRefusal())
        co_return;
    // Removes every entry with this id; an unknown id removes nothing and the list is saved
    // unchanged.
    m_templates.removeIf([&](const PrintTemplateModel &t) { return t.id == id; });
    if (m_templates.isEmpty())
        m_templates = {PrintTemplateModel::builtInDefault()};
    // Moves the editor off the deleted template; otherwise a later save would not find its id and
    // would append it again.
    if (m_editing && m_editing->id == id)
        loadTemplateToEditor(m_templates.first(), false);
    const QList<PrintTemplateModel> list = m_templates;
    co_await m_templateStore.saveTemplates(list);
    co_await m_storage.awaitWritten();
    reload();
}

QCoro::Task<void> DesktopProgramSettings::saveAssignments() {
    // Copied before the first wait, so all four writes come from the same moment even if a choice
    // changes in between.
    const std::array<QString, 4> ids = m_assignments;
    auto idOrNone = [](const QString &id) {
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    };
    co_await m_storage.setDesktopPrintAssignRx(idOrNone(ids[0]));
    co_await m_storage.setDesktopPrintAssignLab(idOrNone(ids[1]));
    co_await m_storage.setDesktopPrintAssignImaging(idOrNone(ids[2]));
    co_await m_storage.setDesktopPrintAssignUltrasound(idOrNone(ids[3]));
    co_await m_storage.awaitWritten();
}

QString DesktopProgramSettings::clearAllQuestion() {
    return u"سيتم حذف كل القوالب المحفوظة على هذا الجهاز وربط الوصفة/المختبر/الأشعة/السونار."_s + u"\n"_s +
           u"سيعود التطبيق للقالب الافتراضي حتى تعيد الإعداد من «مصمم القوالب»."_s + u"\n\n"_s +
           u"هل تتابع؟"_s;
}

QCoro::Task<void> DesktopProgramSettings::clearAllLocalPrintData() {
    co_await m_templateStore.clearLocalDesktopPrintPreferences();
    reload();
    // Needed after reload(), which does not touch the editor while a template is being edited, and
    // that template may just have been cleared.
    loadTemplateToEditor(m_templates.first(), false);
    co_await m_storage.awaitWritten();
}

// --- laboratories ---------------------------------------------------------------------------------

void DesktopProgramSettings::selectLab(int index) {
    if (index >= 0 && index < m_labs.size())
        m_selectedLab = index;
}

void DesktopProgramSettings::addLab() {
    m_labs.append(DesktopLabEntry{u"مختبر جديد"_s, {}, std::nullopt, {}});
    m_selectedLab = int(m_labs.size()) - 1;
}

bool DesktopProgramSettings::removeLab(int index) {
    if (m_labs.size() <= 1 || index < 0 || index >= m_labs.size())
        return false;
    m_labs.removeAt(index);
    // Pulls the selection back into range when the end of the list is removed: with three entries
    // and index 2 selected, removing 2 selects 1.
    if (m_selectedLab >= m_labs.size())
        m_selectedLab = int(m_labs.size()) - 1;
    return true;
}

void DesktopProgramSettings::editSelectedLab(const QString &name, const QString &phone,
                                             const QString &notes) {
    // The list is empty until open() has run, so index 0 alone does not prove that an entry
    // exists.
    if (m_selectedLab < 0 || m_selectedLab >= m_labs.size())
        return;
    DesktopLabEntry &entry = m_labs[m_selectedLab];
    entry.name = name;
    entry.phone = phone;
    entry.notes = notes;
}

std::optional<QString> DesktopProgramSettings::adoptLabLogo(const QString &picked) {
    // With no entry selected nothing is copied and no error is returned, so an absent result does
    // not by itself mean a logo was set.
    if (m_selectedLab < 0 || m_selectedLab >= m_labs.size())
        return std::nullopt;
    const QString target = supportFolder() + u"/lab_logo_"_s + QString::number(m_selectedLab) + u".png"_s;
    if (const std::optional<QString> error = copyFileOver(picked, target))
        return u"تعذّر حفظ شعار المختبر: "_s + *error;
    m_labs[m_selectedLab].logoPath = target;
    return std::nullopt;
}

} // namespace velmora
