/*
 * Converts between the document dialog's fields, the three-part record that is saved and the text
 * shown as preview. The document kind drives nearly all of it: it decides which fields are used,
 * where they go in the record and which phrases are offered. Going out, fields pass through
 * patientDocumentRecord; coming back, patientDocKindOfRecord finds the kind first and
 * patientDocumentFieldsFromRecord then refills the fields. The medication presets stand apart:
 * load and save keep one user's lines in a settings document shared by all users, and chips merges
 * them with the built-in lines.
 */
#include "patient_document_content.h"

#include "core/storage/storage_service.h"

#include <QSet>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

QString &PatientDocumentFields::operator[](PatientDocField field) {
    switch (field) {
    case PatientDocField::patientLine:
        return patientLine;
    case PatientDocField::visitReason:
        return visitReason;
    case PatientDocField::diagnosis:
        return diagnosis;
    case PatientDocField::medications:
        return medications;
    case PatientDocField::examination:
        return examination;
    case PatientDocField::details:
        return details;
    case PatientDocField::imagingType:
        return imagingType;
    // This case leaves the switch and is served by the last return, so every path through the
    // function returns a reference.
    case PatientDocField::medicalReason:
        break;
    }
    return medicalReason;
}

// The cast lets the non-const overload do the lookup, which keeps the mapping in one place. That
// overload writes nothing, and the result goes back out as const.
const QString &PatientDocumentFields::operator[](PatientDocField field) const {
    return const_cast<PatientDocumentFields &>(*this)[field];
}

QString patientDocumentLine(const DoctorPatientProfile &patient) {
    return patient.name + u" — "_s + patient.phone;
}

// The order is context, diagnosis, treatment. Lab and imaging have only two fields of their own,
// so the first one fills both context and treatment: a lab with examination "CBC" and details
// "fever" gives {"CBC", "fever", "CBC"}.
PatientDocumentRecord patientDocumentRecord(PatientDocKind kind, const PatientDocumentFields &f) {
    switch (kind) {
    case PatientDocKind::prescription:
        return {f.visitReason.trimmed(), f.diagnosis.trimmed(), f.medications.trimmed()};
    case PatientDocKind::lab:
        return {f.examination.trimmed(), f.details.trimmed(), f.examination.trimmed()};
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        break;
    }
    return {f.imagingType.trimmed(), f.medicalReason.trimmed(), f.imagingType.trimmed()};
}

// Must mirror patientDocumentRecord. For lab and imaging the treatment is not read, as it merely
// repeats the context. Fields of other kinds stay empty, and so does patientLine, which the record
// does not hold.
PatientDocumentFields patientDocumentFieldsFromRecord(PatientDocKind kind,
                                                      const PatientMedicalRecordEntry &r) {
    PatientDocumentFields f;
    switch (kind) {
    case PatientDocKind::prescription:
        f.visitReason = r.context;
        f.diagnosis = r.diagnosis;
        f.medications = r.treatment;
        break;
    case PatientDocKind::lab:
        f.examination = r.context;
        f.details = r.diagnosis;
        break;
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        f.imagingType = r.context;
        f.medicalReason = r.diagnosis;
        break;
    }
    return f;
}

std::optional<PatientDocKind> patientDocKindOfRecord(const PatientMedicalRecordEntry &record) {
    for (const PatientDocKind kind : kPatientDocKinds) {
        // The stored type is matched against the kind's label, exact but for outer spaces.
        // Changing a label therefore means that records saved under the old one no longer find
        // their kind.
        if (record.docType.trimmed() == patientDocKindInfo(kind).label)
            return kind;
    }
    return std::nullopt;
}

PatientDocField patientDocPrimaryField(PatientDocKind kind) {
    switch (kind) {
    case PatientDocKind::prescription:
        return PatientDocField::medications;
    case PatientDocKind::lab:
        // For a lab this is details, not examination, so free lines land in the record's
        // diagnosis.
        return PatientDocField::details;
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        break;
    }
    return PatientDocField::medicalReason;
}

// Each group's target has to be a field that patientDocumentRecord uses for the same kind; a
// phrase put into another field would not reach the saved record.
QList<PatientDocPhraseGroup> patientDocPhraseGroups(PatientDocKind kind) {
    switch (kind) {
    case PatientDocKind::prescription:
        return {{u"تشخيصات شائعة"_s,
                 PatientDocField::diagnosis,
                 {u"التهاب حلق فيروسي"_s, u"التهاب جيوب أنفية حاد"_s, u"التهاب قصبات حاد"_s,
                  u"ارتفاع ضغط الدم — متابعة وضبط نمط الحياة"_s, u"سكري النوع الثاني — متابعة سكر الدم"_s,
                  u"آلام عضلية / شد عضلي"_s, u"حرقة معدية — ارتجاع معدي مريئي"_s, u"التهاب مثانة بسيط"_s,
                  u"فقر دم نقص حديد"_s, u"صداع توتر"_s}}};
    case PatientDocKind::lab:
        return {
            {u"فحوصات مختبر شائعة"_s,
             PatientDocField::examination,
             {u"CBC — تعداد دم كامل"_s, u"سكر صائم + HbA1c"_s, u"وظائف كلى (Creatinine, Urea)"_s,
              u"وظائف كبد (AST, ALT, Bilirubin)"_s, u"TSH — هرمون الغدة الدرقية"_s, u"CRP — بروتين التفاعل"_s,
              u"تحليل بول كامل"_s, u"فيتامين د"_s, u"زنك / حديد"_s, u"PT / INR"_s}},
            {u"تشخيصات شائعة للتحويل"_s,
             PatientDocField::details,
             {u"اشتباه عدوى بكتيرية — للتأكد مخبرياً"_s, u"فقر دم — استبعاد نقص حديد"_s,
              u"ارتفاع ضغط — تقييم وظائف كلى"_s, u"سكري — متابعة تحكم سكري"_s,
              u"ألم بطن غير محدد — استبعاد التهاب"_s, u"حمى غير محددة المصدر"_s, u"التهاب بولي متكرر"_s,
              u"فحص ما قبل العملية"_s}}};
    case PatientDocKind::xray:
        return {{u"أنواع أشعة شائعة"_s,
                 PatientDocField::imagingType,
                 {u"أشعة سينية صدر"_s, u"أشعة سينية عظام / مفصل"_s, u"CT للصدر أو البطن"_s,
                  u"MRI عمود فقري"_s, u"موجات صوتية بطن"_s}},
                {u"أسباب طبية شائعة"_s,
                 PatientDocField::medicalReason,
                 {u"آلام صدرية — استبعاد مسببات عضوية"_s, u"سعال مزمن"_s, u"آلام ظهر حادة"_s,
                  u"اشتباه كسر بعد إصابة"_s, u"متابعة بعد علاج"_s}}};
    case PatientDocKind::ultrasound:
        // Ultrasound shares its fields with x-ray but has its own phrases, returned after the
        // switch.
        break;
    }
    return {{u"أنواع سونار شائعة"_s,
             PatientDocField::imagingType,
             {u"سونار بطن كامل"_s, u"سونار حوض"_s, u"سونار غدة درقية"_s, u"سونار ثدي"_s, u"سونار قلب"_s}},
            {u"أسباب طبية شائعة"_s,
             PatientDocField::medicalReason,
             {u"آلام بطن غير محددة"_s, u"متابعة كيس أو كتلة"_s, u"فحص دوري"_s, u"اشتباه حصوات"_s,
              u"ألم جانبي بطني"_s}}};
}

std::optional<QString> appendLineToField(const QString &field, const QString &line) {
    const QString added = line.trimmed();
    if (added.isEmpty())
        return std::nullopt;
    // The trimmed text is also what the new line is appended to, so outer spaces and trailing line
    // breaks of the field disappear: "A\n\n" plus "B" becomes "A\nB".
    const QString current = field.trimmed();
    if (current.isEmpty())
        return added;
    // Whole lines are compared, not parts of them. With "A 500 daily" in the field, "A 500" is
    // still added, while " A 500 daily " counts as already there.
    for (const QString &existing : current.split(u'\n')) {
        if (existing.trimmed() == added)
            return std::nullopt;
    }
    return current + u"\n"_s + added;
}

QString patientDocumentPreviewContent(PatientDocKind kind, const PatientDocumentFields &f) {
    QStringList parts;
    // A blank value drops its heading too, so the preview has no empty sections. With sameLine the
    // value follows the heading directly, which is why that heading ends in a space.
    const auto section = [&parts](const QString &heading, const QString &value, bool sameLine = false) {
        const QString t = value.trimmed();
        if (!t.isEmpty())
            parts << heading + (sameLine ? QString() : u"\n"_s) + t;
    };
    switch (kind) {
    case PatientDocKind::prescription:
        section(u"سبب الزيارة: "_s, f.visitReason, true);
        section(u"التشخيص:"_s, f.diagnosis);
        section(u"الدواء والتعليمات:"_s, f.medications);
        break;
    case PatientDocKind::lab:
        section(u"نوع الفحص:"_s, f.examination);
        section(u"التفاصيل:"_s, f.details);
        break;
    case PatientDocKind::xray:
    case PatientDocKind::ultrasound:
        section(u"النوع:"_s, f.imagingType);
        section(u"السبب السريري:"_s, f.medicalReason);
        break;
    }
    // An empty line separates the sections, and joining no sections gives an empty text.
    return parts.join(u"\n\n"_s);
}

QString patientDocumentAge(const std::optional<QString> &dateOfBirth, const QDate &today) {
    if (!dateOfBirth)
        return u"—"_s;
    const QStringList parts = dateOfBirth->split(u'-');
    // Three parts are required although only the first is read: "1990" or "1990/05/12" does not
    // split into three and gives the dash, as does a first part that is no number.
    if (parts.size() < 3)
        return u"—"_s;
    bool ok = false;
    const int year = parts.first().trimmed().toInt(&ok);
    if (!ok)
        return u"—"_s;
    return QString::number(today.year() - year) + u" سنة"_s;
}

// The order here is the order of the chips. Lines are matched by their full text, so after a
// rewording a doctor's saved copy of the old line shows up beside the new one.
QStringList DesktopMedicationPresets::builtInLines() {
    return {u"أموكسيسلين 500 مج — كبسولة كل 8 ساعات بعد الأكل لمدة 7 أيام"_s,
            u"أزيثرومايسين 500 مج — كبسولة يومياً لمدة 3 أيام"_s,
            u"إيبوبروفين 400 مج — عند اللزوم بعد الأكل"_s,
            u"باراسيتامول 500 مج — كل 6–8 ساعات عند الحرارة أو الألم"_s,
            u"أوميبرازول 20 مج — كبسولة صباحاً قبل الفطور لمدة 14 يوماً"_s,
            u"ميتفورمين 500 مج — مع الوجبات حسب تعليمات السكر"_s,
            u"فيتامين د 50000 وحدة — أسبوعياً (حسب البروتوكول)"_s,
            u"قطرة أنف — مرتين يومياً لمدة أسبوع"_s,
            u"مرهم موضعي — مرتين يومياً على المنطقة المصابة"_s,
            u"مضمضة مطهرة — بعد الوجبات لمدة 5 أيام"_s};
}

// load and save both depend on this form, for example "doctor_7" for user 7; a changed prefix
// would leave the stored lists unfound.
std::string DesktopMedicationPresets::userKey() const {
    return "doctor_" + std::to_string(m_userId);
}

QStringList DesktopMedicationPresets::load() const {
    QStringList out;
    try {
        const auto text = m_storage.getDesktopRxQuickMedsJson();
        if (!text || text->trimmed().isEmpty())
            return out;
        const auto decoded = parseJson(*text);
        if (!decoded || !decoded->is_object())
            return out;
        const auto it = decoded->find(userKey());
        if (it == decoded->end() || !it->is_array())
            return out;
        for (const Json &element : *it) {
            // Cleaning happens on reading: blank lines go, and of equal lines the first keeps its
            // place.
            const QString line = jsonTextForm(element).trimmed();
            if (!line.isEmpty() && !out.contains(line))
                out << line;
        }
    } catch (const std::exception &) {
        // Lines gathered before the exception are thrown away, so the caller gets the full list or
        // none, not a part.
        out.clear();
    }
    return out;
}

QCoro::Task<void> DesktopMedicationPresets::save(QStringList presets) {
    Json stored = Json::object();
    // One document holds the lists of all users, so it is read first and only this user's entry is
    // replaced before the whole is written back.
    if (const auto text = m_storage.getDesktopRxQuickMedsJson()) {
        if (auto decoded = parseJson(*text); decoded && decoded->is_object())
            stored = std::move(*decoded);
    }
    // The lines are stored as given, neither trimmed nor checked for duplicates, because load and
    // chips do that.
    Json lines = Json::array();
    for (const QString &line : presets)
        lines.push_back(toStd(line));
    stored[userKey()] = std::move(lines);
    co_await m_storage.setDesktopRxQuickMedsJson(toJsonText(stored));
}

QStringList DesktopMedicationPresets::chips(const QStringList &presets) {
    QStringList out;
    // The doctor's lines come first, so a preset equal to a built-in line appears once, at the
    // doctor's position.
    for (const QString &line : presets + builtInLines()) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

} // namespace velmora
