/*
 * Supplies the fixed texts and choice lists of the lab, X-ray and ultrasound referrals, and the
 * rules that turn typed fields into a printable sheet. The exam field is plain text and the only
 * record of what was picked: a choice is added to it as text, and whether a choice is selected is
 * read back from it. Lab referrals treat the field as a comma-separated list, the other kinds as
 * one value. Everything works on its arguments and on constant tables built on first use, so no
 * call depends on an earlier one.
 */
#include "desktop_referral_rules.h"

#include <QRegularExpression>

namespace velmora {

using namespace Qt::Literals::StringLiterals;

// Each table is a local static, so the returned reference stays valid until program exit. The
// values are matched to the struct's fields by position: two neighbouring texts in the wrong order
// would still compile and show up only on the screen or the print.
const DesktopReferralTexts &DesktopReferralRules::texts(DesktopReferralKind kind) {
    static const DesktopReferralTexts lab{
        u"تحويل مختبر"_s,
        u"إنشاء وطباعة تحويلات الفحوصات المختبرية للمرضى"_s,
        u"يُستخدم القالب المختار في: الإعدادات ← ربط القوالب ← وصفة المختبر"_s,
        u"أدخل معلومات المريض ونوع الفحص المختبري المطلوب"_s,
        u"نوع الفحص"_s,
        u"اختر من المكتبة أدناه أو اكتب الفحص يدوياً..."_s,
        2,
        u"تفاصيل إضافية"_s,
        u"ملاحظات أو تعليمات خاصة (مثل: صائم، توقيت معين...)"_s,
        4,
        u"يرجى إدخال اسم المريض ونوع الفحص"_s,
        u"تحويل مختبر"_s,
        u"تحويل-مختبر"_s,
        DesktopPrintAssignment::lab};
    static const DesktopReferralTexts xray{
        u"تحويل أشعة / سونار"_s,
        u"إنشاء وطباعة تحويلات التصوير الطبي للمرضى"_s,
        u"يُستخدم القالب المربوط في: الإعدادات ← تصميم القوالب ← وصفة الأشعة"_s,
        u"أدخل معلومات المريض ونوع الفحص المطلوب"_s,
        u"نوع الأشعة أو السونار"_s,
        u"مثال: أشعة سينية للصدر، سونار بطن..."_s,
        1,
        u"السبب الطبي"_s,
        u"اكتب السبب الطبي أو الأعراض التي استدعت طلب هذا الفحص..."_s,
        5,
        u"يرجى إدخال اسم المريض ونوع الأشعة"_s,
        u"تحويل أشعة"_s,
        u"تحويل-اشعة"_s,
        DesktopPrintAssignment::xray};
    static const DesktopReferralTexts ultrasound{
        u"تحويل سونار"_s,
        u"إنشاء وطباعة تحويلات فحص السونار للمرضى"_s,
        u"يُستخدم القالب المربوط في: الإعدادات ← تصميم القوالب ← وصفة السونار"_s,
        u"أدخل معلومات المريض ونوع السونار المطلوب"_s,
        u"نوع السونار"_s,
        u"اختر من الأنواع أدناه أو اكتب يدوياً..."_s,
        1,
        u"السبب الطبي"_s,
        u"اكتب السبب الطبي أو الأعراض التي استدعت طلب هذا الفحص..."_s,
        5,
        u"يرجى إدخال اسم المريض ونوع السونار"_s,
        u"تحويل سونار"_s,
        u"تحويل-سونار"_s,
        DesktopPrintAssignment::ultrasound};
    switch (kind) {
    case DesktopReferralKind::lab:
        return lab;
    case DesktopReferralKind::xray:
        return xray;
    case DesktopReferralKind::ultrasound:
        return ultrasound;
    }
    // Only a value outside the three enumerators gets here; it is given the lab texts.
    return lab;
}

// An entry must contain neither a Latin nor an Arabic comma. examPieces would cut it in two, so
// isChosen would never find it and addExamToField would add it again on each call.
const QList<_LabCategory> &DesktopReferralRules::labLibrary() {
    static const QList<_LabCategory> library{
        {u"فحوصات الدم العامة"_s,
         QColor(0xEF, 0x44, 0x44),
         {u"CBC - صورة دم كاملة"_s, u"ESR - سرعة الترسيب"_s, u"Blood Group - فصيلة الدم"_s}},
        {u"السكر والهرمونات"_s,
         QColor(0xF5, 0x9E, 0x0B),
         {u"FBS - سكر صائم"_s, u"RBS - سكر عشوائي"_s, u"HbA1c - السكر التراكمي"_s,
          u"TSH - هرمون الغدة الدرقية"_s}},
        {u"وظائف الكبد والكلى"_s,
         QColor(0x10, 0xB9, 0x81),
         {u"LFT - وظائف الكبد"_s, u"RFT - وظائف الكلى"_s, u"Urea & Creatinine - اليوريا والكرياتينين"_s,
          u"Uric Acid - حمض اليوريك"_s}},
        {u"الدهون والقلب"_s,
         QColor(0x8B, 0x5C, 0xF6),
         {u"Lipid Profile - الدهون"_s, u"Cholesterol - الكوليسترول"_s, u"Troponin - تروبونين"_s}},
        {u"التحاليل البولية"_s,
         QColor(0x0E, 0xA5, 0xE9),
         {u"GUE - تحليل بول عام"_s, u"Urine Culture - زراعة بول"_s}},
    };
    return library;
}

// For a kind other than lab, isChosen compares a choice with the whole field, so a choice shows as
// selected only while the field holds exactly this text.
const QStringList &DesktopReferralRules::imagingChoices() {
    static const QStringList choices{u"أشعة سينية (X-Ray)"_s,  u"سونار (Ultrasound)"_s,
                                     u"رنين مغناطيسي (MRI)"_s, u"مفراس (CT Scan)"_s,
                                     u"تصوير بالصبغة"_s,       u"ماموغرام"_s};
    return choices;
}

const QList<DesktopUltrasoundType> &DesktopReferralRules::ultrasoundTypes() {
    static const QList<DesktopUltrasoundType> types{
        {u"سونار بطن"_s, u"Abdominal US"_s}, {u"سونار حوض"_s, u"Pelvic US"_s},
        {u"سونار حمل"_s, u"Obstetric US"_s}, {u"سونار قلب"_s, u"Echocardiography"_s},
        {u"سونار الكلى"_s, u"Renal US"_s},   {u"سونار الغدة الدرقية"_s, u"Thyroid US"_s},
        {u"سونار الثدي"_s, u"Breast US"_s},  {u"سونار دوبلر"_s, u"Doppler US"_s},
    };
    return types;
}

// Splits at both the Latin and the Arabic comma, since the field may be typed by hand. Empty
// pieces are kept: "A,,B" gives A, an empty text and B, and an empty field gives one empty piece.
QStringList DesktopReferralRules::examPieces(const QString &field) {
    static const QRegularExpression separators(u"[,،]"_s);
    QStringList pieces;
    for (const QString &piece : field.split(separators))
        pieces << piece.trimmed();
    return pieces;
}

QString DesktopReferralRules::addExamToField(const QString &field, const QString &test) {
    const QString trimmed = field.trimmed();
    if (trimmed.isEmpty())
        return test;
    // Whole pieces are compared, case included, so a hand-typed "CBC" does not count as the longer
    // library entry. When the test is already there, the field goes back exactly as typed, outer
    // spaces included.
    if (examPieces(trimmed).contains(test))
        return field;
    // Only the outer spaces are dropped; separators already typed stay. Adding C to " A, B " gives
    // "A, B، C", which examPieces reads as three tests.
    return trimmed + u"، "_s + test;
}

bool DesktopReferralRules::isChosen(DesktopReferralKind kind, const QString &field, const QString &choice) {
    // A lab field can have several choices selected at once. For the other kinds the field is one
    // value, so "A, B" selects neither A nor B.
    if (kind == DesktopReferralKind::lab)
        return examPieces(field).contains(choice);
    return field.trimmed() == choice;
}

bool DesktopReferralRules::canPrint(const QString &patient, const QString &type) {
    // Both fields are trimmed first, so one holding only spaces counts as empty. The details are
    // optional and not looked at.
    return !patient.trimmed().isEmpty() && !type.trimmed().isEmpty();
}

VelmoraSheetContent DesktopReferralRules::sheet(DesktopReferralKind kind, const DesktopClinicProfile &profile,
                                                const PrintTemplateModel &tmpl, const UserModel &user,
                                                const QString &patient, const QString &type,
                                                const QString &details) {
    // The lab builder takes the details before the exam type, while the imaging builder below
    // takes the type first. All of these are strings, so swapping them would compile and print
    // each text in the other's place.
    if (kind == DesktopReferralKind::lab)
        return labReferralSheet(profile, details.trimmed(), type.trimmed(), patient.trimmed(), tmpl, user);
    // X-ray and ultrasound share one builder; the print title looked up by kind is what tells
    // their sheets apart here.
    return imagingReferralSheet(profile, type.trimmed(), details.trimmed(), patient.trimmed(),
                                texts(kind).printTitle, tmpl, user);
}

} // namespace velmora
