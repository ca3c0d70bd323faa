// The print settings kept on this computer, whatever damage or an older release left in them: the
// template list, the four template assignments and the clinic print profile. "\n--\n" separates six
// texts: the list, the prescription, lab, x-ray and ultrasound assignments, and the profile. Reading
// never fails: the list is never empty, every assignment resolves to a template of the list (or the
// built-in one), and whatever was stored before, a save followed by a read gives back what was saved.
#include "core/models/user_model.h"
#include "core/storage/secure_store.h"
#include "core/storage/storage_service.h"
#include "features/doctor_desktop/services/desktop_clinic_profile_store.h"
#include "features/doctor_desktop/services/print_template_store.h"
#include "harness_support.h"

using namespace velmora;

namespace {

struct Env {
    StorageService storage{std::make_unique<MemorySecureStore>(),
                           fuzz::scratchFolder() + QStringLiteral("/print/settings.ini")};
    PrintTemplateStore templates{storage};
    DesktopClinicProfileStore profiles{storage};
    UserModel user = UserModel::fromJson(*parseJson(QByteArrayLiteral(
        R"({"id":7,"name":"د. سالم","phone":"07700000007","email":"s@clinic.example","role":"doctor",)"
        R"("doctor":{"id":3,"clinic_name":"عيادة النور"}})")));

    Env() { fuzz::expectSuccess(fuzz::runVoid(storage.init())); }
};

Env &env() {
    static Env *instance = [] {
        fuzz::ensureApplication();
        return new Env; // lives until exit
    }();
    return *instance;
}

void store(QCoro::Task<void> task) {
    fuzz::expectSuccess(fuzz::runVoid(std::move(task)));
}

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
    Env &e = env();
    const QList<QByteArray> pieces = fuzz::parts(fuzz::bytesOf(data, size), 6);
    // Never a null text: no caller stores one.
    auto text = [&](int i) {
        return pieces[i].isEmpty() ? QStringLiteral("") : QString::fromUtf8(pieces[i]);
    };

    store(e.storage.setDesktopPrintTemplatesJson(text(0)));
    store(e.storage.setDesktopPrintAssignRx(assignment(pieces[1])));
    store(e.storage.setDesktopPrintAssignLab(assignment(pieces[2])));
    store(e.storage.setDesktopPrintAssignImaging(assignment(pieces[3])));
    store(e.storage.setDesktopPrintAssignUltrasound(assignment(pieces[4])));
    checkTemplates(e.templates);
    // What the settings screen saves comes back unchanged.
    const QList<PrintTemplateModel> loaded = e.templates.loadTemplates();
    store(e.templates.saveTemplates(loaded));
    FUZZ_CHECK(e.templates.loadTemplates() == loaded);
    checkTemplates(e.templates);

    store(e.storage.setDesktopClinicProfileJson(text(5)));
    const DesktopClinicProfile profile = e.profiles.load(e.user);
    (void)profile.footerBookingDisplay();
    store(e.profiles.save(profile));
    FUZZ_CHECK(e.profiles.load(e.user) == profile);
    // The environment is never torn down: no settings write may still be running when the process
    // ends, or the writer thread meets Qt's globals already destroyed.
    FUZZ_CHECK(e.storage.flush());
    return 0;
}
