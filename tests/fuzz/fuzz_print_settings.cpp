// The print settings kept on this computer, whatever damage or an older release left in them: the
// template list, the four template assignments and the clinic print profile. "\n--\n" separates six
// texts: the list, the prescription, lab, x-ray and ultrasound assignments, and the profile. Reading
// never fails: the list is never empty, every assignment resolves to a template of the list (or the
// built-in one), and whatever was stored before, a save followed by a read gives back what was saved.
#include "core/models/user_model.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "harness_support.h"

using namespace velmora;

namespace {

struct Env : fuzz::ScratchSettings {
    Env() : ScratchSettings(QStringLiteral("print")) {}
    PrintTemplateStore templates{storage};
    DesktopClinicProfileStore profiles{storage};
    UserModel user = UserModel::fromJson(*parseJson(QByteArrayLiteral(
        R"({"id":7,"name":"د. سالم","phone":"07700000007","email":"s@clinic.example","role":"doctor",)"
        R"("doctor":{"id":3,"clinic_name":"عيادة النور"}})")));
};

std::optional<QString> assignment(const QByteArray &piece) {
    // An empty part stands for no assignment.
    return piece.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(piece));
}

void checkTemplates(const PrintTemplateStore &templates) {
    const QList<PrintTemplateModel> list = templates.loadTemplates();
    FUZZ_CHECK(!list.isEmpty());
    FUZZ_CHECK(PrintTemplateModel::listFromJson(PrintTemplateModel::listToJson(list)) == list);
    for (const DesktopPrintAssignment kind : kDesktopPrintAssignments) {
        const PrintTemplateModel chosen = templates.templateFor(kind);
        FUZZ_CHECK(list.contains(chosen) || chosen == PrintTemplateModel::builtInDefault());
        const std::optional<QString> id = templates.assignedId(kind);
        const bool named =
            id && !id->isEmpty() &&
            std::any_of(list.begin(), list.end(), [&](const PrintTemplateModel &t) { return t.id == *id; });
        FUZZ_CHECK(!named || chosen.id == *id);
        FUZZ_CHECK(named || chosen == list.first());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Env &e = fuzz::processEnv<Env>();
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 6);

    fuzz::expectDone(e.storage.setDesktopPrintTemplatesJson(fuzz::textOf(pieces[0])));
    fuzz::expectDone(e.storage.setDesktopPrintAssignRx(assignment(pieces[1])));
    fuzz::expectDone(e.storage.setDesktopPrintAssignLab(assignment(pieces[2])));
    fuzz::expectDone(e.storage.setDesktopPrintAssignImaging(assignment(pieces[3])));
    fuzz::expectDone(e.storage.setDesktopPrintAssignUltrasound(assignment(pieces[4])));
    checkTemplates(e.templates);
    // What the settings screen saves comes back unchanged.
    const QList<PrintTemplateModel> loaded = e.templates.loadTemplates();
    fuzz::expectDone(e.templates.saveTemplates(loaded));
    FUZZ_CHECK(e.templates.loadTemplates() == loaded);
    checkTemplates(e.templates);

    fuzz::expectDone(e.storage.setDesktopClinicProfileJson(fuzz::textOf(pieces[5])));
    const DesktopClinicProfile profile = e.profiles.load(e.user);
    (void)profile.footerBookingDisplay();
    fuzz::expectDone(e.profiles.save(profile));
    FUZZ_CHECK(e.profiles.load(e.user) == profile);
    // The environment is never torn down: no settings write may still be running when the process
    // ends, or the writer thread meets Qt's globals already destroyed.
    e.finishWrites();
    return 0;
}
