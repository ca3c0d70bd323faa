/*
 * Fills the clinic's state with sample accounts, past visits, appointments, prescriptions and a
 * queue for today. Values are picked from fixed tables by index arithmetic instead of at random,
 * so each run gives the same mix and only the dates move with the clock. seed() expects an empty
 * state and adds accounts first, because the later steps refer to them by id.
 * addGeneratedAppointments() spreads extra appointments over the patients already present, so it
 * has to come after the accounts exist.
 */
#include "clinic_state.h"

#include <array>
#include <cstdio>
#include <string>

namespace velmora {

namespace {

// Plain pointers to literals keep the table constexpr. The nullable fields must go through
// optional() before they reach a MedicalRecord.
struct SeedPatient {
    const char *name;
    const char *gender;
    const char *dateOfBirth;
    const char *bloodType;
    const char *allergies;       // nullptr: none recorded
    const char *chronicDiseases; // nullptr: none recorded
    const char *emergencyContact;
};

// A row's position drives its phone, visits, appointments and place in today's queue, so inserting
// a row in the middle reshuffles everything after it. Keep the size equal to the number of rows:
// missing rows would hold null pointers, which cannot be assigned to account.name.
constexpr std::array<SeedPatient, 30> kSeedPatients{{
    {"علي حسين جاسم", "male", "1985-03-12", "O+", nullptr, "ارتفاع ضغط الدم", "حسين جاسم (الأب)"},
    {"فاطمة علي الحسيني", "female", "1992-07-24", "A+", "البنسلين", nullptr, "علي الحسيني (الأب)"},
    {"محمد عبد الله كاظم", "male", "1978-11-02", "B+", nullptr, "السكري من النوع الثاني", "أم محمد (الزوجة)"},
    {"زهراء حيدر الشمري", "female", "2001-01-15", "AB+", nullptr, nullptr, "حيدر الشمري (الأب)"},
    {"حيدر كريم عباس", "male", "1969-05-30", "O-", "الأسبرين", "ارتفاع ضغط الدم، السكري",
     "كريم حيدر (الابن)"},
    {"مريم جاسم العزاوي", "female", "1995-09-08", "A-", nullptr, "الربو", "جاسم العزاوي (الأب)"},
    {"مصطفى فاضل حمزة", "male", "1999-12-21", "B-", nullptr, nullptr, "فاضل حمزة (الأب)"},
    {"نور الهدى محمد", "female", "1988-04-03", "O+", "المأكولات البحرية", nullptr, "محمد جبار (الأب)"},
    {"حسن جبار عودة", "male", "1957-08-19", "A+", nullptr, "قصور القلب", "جبار حسن (الابن)"},
    {"رقية عباس الزبيدي", "female", "2010-06-11", "O+", "الغبار وحبوب اللقاح", "الربو",
     "عباس الزبيدي (الأب)"},
    {"عباس ناصر مهدي", "male", "1973-02-27", "AB-", nullptr, nullptr, "ناصر عباس (الابن)"},
    {"سارة أحمد الجنابي", "female", "1990-10-05", "B+", nullptr, "قصور الغدة الدرقية", "أحمد الجنابي (الأب)"},
    {"كرار سلمان داود", "male", "2004-03-18", "O+", nullptr, nullptr, "سلمان داود (الأب)"},
    {"هبة كاظم اللامي", "female", "1983-12-09", "A+", "السلفا", nullptr, "كاظم اللامي (الأب)"},
    {"أحمد رعد الجبوري", "male", "1994-07-01", "O-", nullptr, nullptr, "رعد الجبوري (الأب)"},
    {"آية صباح المالكي", "female", "1998-05-22", "AB+", nullptr, "فقر الدم", "صباح المالكي (الأب)"},
    {"يوسف عادل التميمي", "male", "2015-09-14", "B+", "البيض", nullptr, "عادل التميمي (الأب)"},
    {"دعاء ستار الكناني", "female", "1986-01-30", "O+", nullptr, "السكري من النوع الثاني",
     "ستار الكناني (الأب)"},
    {"مرتضى قاسم الموسوي", "male", "1981-04-16", "A-", nullptr, "ارتفاع ضغط الدم", "أم مرتضى (الزوجة)"},
    {"بنين حسن العامري", "female", "2007-11-27", "O+", nullptr, nullptr, "حسن العامري (الأب)"},
    {"سجاد حميد الساعدي", "male", "1997-08-08", "B-", "البنسلين", nullptr, "حميد الساعدي (الأب)"},
    {"شهد عماد البياتي", "female", "2003-02-02", "A+", nullptr, nullptr, "عماد البياتي (الأب)"},
    {"عمر خالد الدليمي", "male", "1965-06-25", "O+", nullptr, "أمراض القلب التاجية", "خالد عمر (الابن)"},
    {"رسل فلاح السعدي", "female", "1993-03-07", "B+", "اللاتكس", nullptr, "فلاح السعدي (الأب)"},
    {"عبد الرحمن سعد العبيدي", "male", "1950-10-10", "A+", nullptr, "السكري، قصور الكلى المزمن",
     "سعد عبد الرحمن (الابن)"},
    {"أمل نوري الحلي", "female", "1976-12-31", "AB-", nullptr, "التهاب المفاصل الروماتويدي",
     "نوري الحلي (الأخ)"},
    {"منتظر علاء الربيعي", "male", "2012-04-20", "O-", nullptr, nullptr, "علاء الربيعي (الأب)"},
    {"حوراء منذر البصري", "female", "1989-08-13", "A+", nullptr, nullptr, "منذر البصري (الأب)"},
    {"ياسر طالب الخفاجي", "male", "1984-01-04", "B+", "الأسبرين", "الصرع", "أم ياسر (الزوجة)"},
    {"إسراء وليد النعيمي", "female", "1991-06-29", "O+", nullptr, "الشقيقة (الصداع النصفي)",
     "وليد النعيمي (الأب)"},
}};

// `medications` holds one medicine per line, separated by a newline.
struct SeedPrescription {
    const char *visitReason;
    const char *diagnosis;
    const char *medications;
};

constexpr std::array<SeedPrescription, 8> kSeedPrescriptions{{
    {"ألم في الحلق وحرارة", "التهاب البلعوم الحاد",
     "Amoxicillin 500mg — كبسولة كل 8 ساعات لمدة 7 أيام\nParacetamol 500mg — حبة عند الحاجة"},
    {"متابعة ضغط الدم", "ارتفاع ضغط الدم", "Amlodipine 5mg — حبة يومياً صباحاً"},
    {"متابعة السكر", "السكري من النوع الثاني — متابعة", "Metformin 850mg — حبة مرتين يومياً بعد الأكل"},
    {"حرقة وألم في المعدة", "التهاب المعدة",
     "Omeprazole 20mg — كبسولة قبل الفطور\nGaviscon — ملعقتان بعد الأكل"},
    {"صداع متكرر", "صداع نصفي", "Ibuprofen 400mg — عند الحاجة\nSumatriptan 50mg — عند بداية النوبة"},
    {"سعال وزكام", "نزلة برد", "Paracetamol 500mg — حبة كل 8 ساعات\nVitamin C 1000mg — حبة يومياً"},
    {"حرقة في البول", "التهاب المجاري البولية", "Ciprofloxacin 500mg — حبة مرتين يومياً لمدة 5 أيام"},
    {"تعب ودوخة", "فقر الدم بعوز الحديد", "Ferrous sulfate 200mg — حبة يومياً\nFolic acid 5mg — حبة يومياً"},
}};

constexpr std::array<const char *, 8> kReasons{
    "مراجعة دورية", "ألم في البطن",          "متابعة ضغط الدم",         "صداع مستمر",
    "فحص عام",      "متابعة نتائج التحاليل", "سعال وارتفاع في الحرارة", "ألم في المفاصل"};

// Keep these zero-padded. ClinicState::nextAppointment compares the stored times directly, and
// "9:00" as text would sort after "16:00".
constexpr std::array<const char *, 10> kTimes{"09:00", "09:30", "10:00", "10:30", "11:00",
                                              "11:30", "12:00", "16:00", "16:30", "17:00"};

constexpr std::array<const char *, 8> kBloodTypes{"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};

// Names for the bulk patients of --seed-patients; combined, they give a few thousand distinct people.
constexpr std::array<const char *, 16> kMaleFirst{"علي",  "محمد", "حسين", "حيدر", "عباس",  "جعفر",
                                                  "كرار", "زيد",  "ليث",  "أحمد", "مصطفى", "سيف",
                                                  "قاسم", "باقر", "صادق", "رضا"};
// Must stay the same length as kMaleFirst, because seed() computes one index modulo
// kMaleFirst.size() and uses it for both tables.
constexpr std::array<const char *, 16> kFemaleFirst{"زينب",  "فاطمة", "مريم", "نرجس", "سكينة", "ضحى",
                                                    "نبأ",   "تبارك", "رند",  "غدير", "زهراء", "حنين",
                                                    "إيمان", "نادية", "سجى",  "رحاب"};
constexpr std::array<const char *, 12> kFathers{"جاسم",       "كاظم", "عدنان", "فاضل", "صباح", "ماجد",
                                                "عبد الأمير", "نعمة", "رحيم",  "شاكر", "هادي", "عبد الحسين"};
constexpr std::array<const char *, 12> kFamilies{"الكعبي",    "العبيدي", "الشمري",  "الربيعي",
                                                 "الخزرجي",   "الساعدي", "الزيدي",  "الحسناوي",
                                                 "الكربلائي", "الموسوي", "الدراجي", "الفتلاوي"};

// Each prefix must be three characters. With the digit added by phoneFor they form the four
// characters that uniquePhone leaves untouched.
constexpr std::array<const char *, 3> kPrefixes{"077", "078", "075"};

// Index 0 gives 077, 0 and 1000003, so "07701000003"; index 1 gives 078, 3 and 1007922, so
// "07831007922". The index must not be negative.
std::string phoneFor(int index) {
    // 11 digits: an Iraqi operator prefix, one more digit and seven digits spread by a prime stride.
    const long long operatorDigit = (index * 3LL) % 10;
    // 7919 shares no factor with 10000000, so the seven digits repeat only after ten million
    // indexes. The sum first wraps at index 1137, where 10003906 becomes 3906 and is padded to
    // "0003906".
    const long long subscriber = (1000003 + index * 7919LL) % 10000000;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%07lld", subscriber);
    return std::string(kPrefixes[static_cast<size_t>(index) % kPrefixes.size()]) +
           std::to_string(operatorDigit) + digits;
}

// A null pointer must not reach the std::string constructor, so it becomes nullopt here.
std::optional<std::string> optional(const char *text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// Limits only the lower end. Shortly after midnight, "two hours ago" would fall on yesterday, and
// a queue entry of today would carry yesterday's time; it becomes 00:00 instead.
QDateTime clampToDay(const QDateTime &time, const QDate &day) {
    const QDateTime start = day.startOfDay();
    return time < start ? start : time;
}

} // namespace

// Only looks for a free number and does not reserve it, so the account must be added before the
// next number is requested. The phone has to be digits from the fifth character on, or stoll
// throws when the number is taken.
std::string ClinicState::uniquePhone(std::string phone) const {
    while (m_phones.count(phone)) {
        // Step the last digits until free; phones stay 11 digits.
        long long number = std::stoll(phone.substr(4)) + 1;
        char digits[16];
        // The modulo and padding keep seven digits: a taken "07709999999" steps to "07700000000",
        // and the leading zeros that stoll drops are put back.
        std::snprintf(digits, sizeof digits, "%07lld", number % 10000000);
        phone = phone.substr(0, 4) + digits;
    }
    return phone;
}

void ClinicState::seed(int generatedPatients) {
    // Read once, with today derived from it, so the two cannot fall on different sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    const QDateTime longAgo = now.addDays(-400);

    // The order of the first three accounts matters. No id is set on them here, yet the code
    // further down names the patient-role account as 3, and seedNotifications names the secretary
    // as 2.
    Account doctor;
    doctor.role = "doctor";
    doctor.name = "د. أحمد الكعبي";
    doctor.phone = "07700000001";
    doctor.email = "ahmed.alkaabi@zan-clinic.example";
    doctor.password = "doctor123";
    doctor.doctorId = kDoctorId;
    doctor.createdAt = longAgo;
    addAccount(std::move(doctor));

    Account secretary;
    secretary.role = "secretary";
    secretary.name = "زينب حسن";
    secretary.phone = "07700000002";
    secretary.password = "secret123";
    secretary.doctorId = kDoctorId;
    secretary.createdAt = longAgo;
    addAccount(std::move(secretary));

    // The patient-role account signs in to nothing on the desktop, but is a patient of the clinic too.
    Account patientAccount;
    patientAccount.role = "patient";
    patientAccount.name = "حسين علي المياحي";
    patientAccount.phone = "07700000003";
    patientAccount.password = "patient123";
    patientAccount.doctorId = kDoctorId;
    // Positional initialisation: the values must follow the field order of MedicalRecord, or text
    // lands in the wrong field without a compile error.
    patientAccount.medical =
        MedicalRecord{m_nextMedicalId++, "1987-02-14",         "male",       "A+", std::nullopt,
                      std::nullopt,      "علي المياحي (الأب)", "07801234567"};
    patientAccount.createdAt = longAgo;
    addAccount(std::move(patientAccount));

    // Ids in table order, so seeded[i] belongs to kSeedPatients[i]. The loops below depend on that
    // match.
    std::vector<std::int64_t> seeded;
    for (size_t i = 0; i < kSeedPatients.size(); ++i) {
        const SeedPatient &seed = kSeedPatients[i];
        Account account;
        account.role = "patient";
        account.name = seed.name;
        // Patients use phone indexes 0 to 29, their emergency contacts 500 to 529 and generated
        // patients 1000 upwards, which keeps the three groups apart.
        account.phone = uniquePhone(phoneFor(static_cast<int>(i)));
        account.password = "123456";
        account.doctorId = kDoctorId;
        account.medical = MedicalRecord{m_nextMedicalId++,
                                        seed.dateOfBirth,
                                        seed.gender,
                                        seed.bloodType,
                                        optional(seed.allergies),
                                        optional(seed.chronicDiseases),
                                        seed.emergencyContact,
                                        phoneFor(static_cast<int>(i) + 500)};
        // Registrations run from 200 days ago for the first row to 55 days ago for the last, five
        // days apart.
        account.createdAt = now.addDays(-200 + static_cast<int>(i) * 5);
        seeded.push_back(addAccount(std::move(account)).id);
    }

    // Earlier visits, so that visit counts and histories are not empty.
    for (size_t i = 0; i < seeded.size(); ++i) {
        // Gives 0 to 3 visits. For i = 7 there are three, 9, 16 and 23 days ago; the nearest
        // possible is 7 days ago, so none lands in today's queue.
        const int visits = static_cast<int>(i % 4);
        for (int k = 0; k < visits; ++k) {
            QueueEntry entry;
            entry.id = m_nextQueueId++;
            entry.patientId = seeded[i];
            entry.date = today.addDays(-(7 * (k + 1) + static_cast<int>(i % 5)));
            entry.number = 1 + static_cast<int>((i + static_cast<size_t>(k)) % 12);
            entry.status = "done";
            entry.source = k % 2 ? "appointment" : "walk_in";
            // Each time builds on the one before, so the stages stay in order. Number 8 is created
            // at 11:00, called at 11:20, examined from 11:22 and finished at 11:37.
            entry.createdAt = entry.date.startOfDay().addSecs(9 * 3600 + entry.number * 900);
            entry.calledAt = entry.createdAt.addSecs(1200);
            entry.examStartedAt = entry.calledAt.addSecs(120);
            entry.finishedAt = entry.examStartedAt.addSecs(900);
            m_queue.push_back(std::move(entry));
        }
    }

    // Appointments: one finished visit for everyone, plus a mix of every status around today.
    const auto addAppointment = [&](std::int64_t patientId, QDate date, size_t slot, const char *status,
                                    size_t reason) {
        Appointment appointment;
        appointment.id = m_nextAppointmentId++;
        appointment.patientId = patientId;
        appointment.date = date;
        // Slot and reason wrap around their tables, so callers can pass any offset of i. Slot 27
        // becomes 7, which is 16:00.
        appointment.time = kTimes[slot % kTimes.size()];
        appointment.status = status;
        appointment.reason = kReasons[reason % kReasons.size()];
        // Booked a few days ahead, and never later than now.
        const QDateTime booked = date.startOfDay().addDays(-3).addSecs(10 * 3600);
        // An appointment six days ahead would have been booked three days from now, so it falls
        // back to one to five days ago, by id. With id 12 that is three days ago.
        appointment.createdAt =
            booked < now ? booked : now.addDays(-1 - static_cast<int>(appointment.id % 5));
        m_appointments.push_back(std::move(appointment));
    };
    // The tests are independent, so one patient can collect several appointments. For i = 17 they
    // are: completed 37 days ago, cancelled 27 days ago, no_show 22 days ago and approved today.
    for (size_t i = 0; i < seeded.size(); ++i) {
        const int n = static_cast<int>(i);
        addAppointment(seeded[i], today.addDays(-(20 + n)), i, "completed", i);
        if (i % 4 == 1)
            addAppointment(seeded[i], today.addDays(-(10 + n)), i + 3, "cancelled", i + 1);
        if (i % 5 == 2)
            addAppointment(seeded[i], today.addDays(-(5 + n)), i + 5, "no_show", i + 2);
        if (i % 3 == 1)
            addAppointment(seeded[i], today.addDays(1 + n % 6), i + 1, "pending", i + 3);
        if (i % 4 == 0)
            addAppointment(seeded[i], today.addDays(2 + n % 5), i + 2, "approved", i + 4);
        if (i % 7 == 3)
            addAppointment(seeded[i], today, i, "approved", i + 5);
    }
    // Around the month boundaries and in the rarer statuses, so that monthly figures and the
    // pending requests of today have something to show.
    for (size_t i = 0; i < seeded.size(); i += 6) {
        // Runs for i = 0, 6, 12, 18 and 24. addMonths falls back to the month's last day when
        // needed, so 31 March less one month is the end of February.
        addAppointment(seeded[i], today.addMonths(-1), i + 4, "rejected", i);
        // i % 12 is zero for 0, 12 and 24, which are approved; 6 and 18 stay pending.
        addAppointment(seeded[i], today.addMonths(1), i + 6, i % 12 ? "pending" : "approved", i + 1);
        addAppointment(seeded[i], today, i + 7, "pending", i + 2);
    }
    // The patient-role account's own: one past visit, one request waiting, one cancelled.
    const std::int64_t patientSelf = 3;
    // The id 3 holds only while the patient-role account is the third one added. The pending
    // request four days ahead goes with the reminder that seedNotifications writes for the same
    // account.
    addAppointment(patientSelf, today.addDays(-12), 1, "completed", 0);
    addAppointment(patientSelf, today.addDays(4), 2, "pending", 1);
    addAppointment(patientSelf, today.addDays(9), 3, "cancelled", 2);

    // Prescriptions from past visits for two patients out of three.
    for (size_t i = 0; i < seeded.size(); ++i) {
        if (i % 3 == 2)
            continue;
        // One prescription for even i, two for odd i.
        const int count = 1 + static_cast<int>(i % 2);
        for (int k = 0; k < count; ++k) {
            const SeedPrescription &rx =
                kSeedPrescriptions[(i + static_cast<size_t>(k)) % kSeedPrescriptions.size()];
            const Account &patient = *accountById(seeded[i]);
            Json body{{"patient_name", patient.name},  {"paper_size", "A5"},
                      {"patient_user_id", patient.id}, {"visit_reason", rx.visitReason},
                      {"diagnosis", rx.diagnosis},     {"medications_text", rx.medications}};
            Prescription &p = addPrescription(patient.id, patient.name, kDoctorId, std::move(body));
            // Dated back through the returned reference. For i = 7 the two fall 22 and 37 days
            // ago, so the later one added is the older one.
            p.createdAt = now.addDays(-(15 * (k + 1) + static_cast<int>(i)));
        }
    }

    // Today's queue, in every state a working morning produces.
    const std::array<const char *, 9> statuses{"done",   "done",    "done",    "referred", "in_exam",
                                               "called", "waiting", "waiting", "waiting"};
    // Paired with `statuses` by position: who[4] is row 2, the patient in the exam. Both arrays
    // need the same length, and the highest entry, 26, needs at least 27 seeded patients.
    const std::array<size_t, 9> who{1, 4, 8, 11, 2, 5, 13, 20, 26};
    for (size_t n = 0; n < statuses.size(); ++n) {
        QueueEntry &entry = enqueueToday(seeded[who[n]], n % 3 == 1 ? "appointment" : "walk_in");
        entry.status = statuses[n];
        // Arrivals are 14 minutes apart, from 126 minutes ago for the first entry to 14 for the
        // last. The cast comes before the minus sign because negating an unsigned size would wrap
        // to a huge value.
        entry.createdAt = clampToDay(now.addSecs(-static_cast<qint64>(statuses.size() - n) * 14 * 60), today);
        const std::string_view status = entry.status;
        // Each stage builds on the time set by the stage before it, so these tests must keep their
        // order. Waiting entries get no call time, and the one in the exam gets no finish time.
        if (status != "waiting")
            entry.calledAt = clampToDay(entry.createdAt.addSecs(300), today);
        if (status == "in_exam" || status == "done" || status == "referred")
            entry.examStartedAt = entry.calledAt.addSecs(60);
        if (status == "done" || status == "referred")
            entry.finishedAt = entry.examStartedAt.addSecs(600);
        // Only the first three entries are done. Each gets a prescription dated at the end of its
        // exam; the referred patient gets none.
        if (status == "done") {
            const SeedPrescription &rx = kSeedPrescriptions[n % kSeedPrescriptions.size()];
            const Account &patient = *accountById(entry.patientId);
            Json body{{"patient_name", patient.name},  {"paper_size", "A5"},
                      {"patient_user_id", patient.id}, {"visit_reason", rx.visitReason},
                      {"diagnosis", rx.diagnosis},     {"medications_text", rx.medications}};
            addPrescription(patient.id, patient.name, kDoctorId, std::move(body)).createdAt =
                entry.finishedAt;
        }
    }

    for (int i = 0; i < generatedPatients; ++i) {
        const bool male = i % 2 == 0;
        // Sex alternates with i, the first name changes every 2 patients, the father's name every
        // 32 and the family name every 384. Names start to repeat after 4608 patients. The
        // literals 32 and 12 follow the table sizes and must change with them.
        const size_t first = static_cast<size_t>(i / 2) % kMaleFirst.size();
        const size_t father = static_cast<size_t>(i / 32) % kFathers.size();
        const size_t family = static_cast<size_t>(i / (32 * 12)) % kFamilies.size();
        Account account;
        account.role = "patient";
        account.name = std::string(male ? kMaleFirst[first] : kFemaleFirst[first]) + " " + kFathers[father] +
                       " " + kFamilies[family];
        account.phone = uniquePhone(phoneFor(1000 + i));
        account.password = "123456";
        account.doctorId = kDoctorId;
        MedicalRecord medical;
        medical.id = m_nextMedicalId++;
        // Days stop at 28, so the date is valid in every month. For i = 40 the result is
        // 1985-05-13; years run from 1945 to 2019.
        medical.dateOfBirth =
            QDate(1945 + i % 75, 1 + i % 12, 1 + i % 28).toString(Qt::ISODate).toStdString();
        medical.gender = male ? "male" : "female";
        medical.bloodType = kBloodTypes[static_cast<size_t>(i) % kBloodTypes.size()];
        account.medical = std::move(medical);
        // Each patient registers ten minutes before the previous one, so patient 144 is a full day
        // back. The cast makes the product 64-bit, which keeps a large count from overflowing int.
        account.createdAt = now.addSecs(-static_cast<qint64>(i) * 600);
        addAccount(std::move(account));
    }
}

void ClinicState::addGeneratedAppointments(int count) {
    static constexpr std::array<const char *, 6> kStatuses{"pending",   "approved", "completed",
                                                           "cancelled", "rejected", "no_show"};
    std::vector<std::int64_t> patients;
    for (const Account &account : m_accounts) {
        if (account.role == "patient")
            patients.push_back(account.id);
    }
    // Besides having nothing to do, this keeps the modulo by patients.size() below from dividing
    // by zero.
    if (patients.empty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate first = now.date().addMonths(-1);
    // Covers one month back up to, but not including, the day two months ahead, roughly 90 days.
    const int span = static_cast<int>(first.daysTo(now.date().addMonths(2)));
    for (int k = 0; k < count; ++k) {
        Appointment appointment;
        appointment.id = m_nextAppointmentId++;
        appointment.patientId = patients[static_cast<size_t>(k) % patients.size()];
        // The prime stride scatters neighbouring appointments and still reaches every day before
        // repeating one. With a span of 92, k = 1 lands on day 7 and k = 2 on day 14.
        appointment.date = first.addDays((k * 7919) % span);
        appointment.time = kTimes[static_cast<size_t>(k) % kTimes.size()];
        appointment.status = kStatuses[static_cast<size_t>(k) % kStatuses.size()];
        appointment.reason = kReasons[static_cast<size_t>(k) % kReasons.size()];
        // Booked at midnight three days before the visit, or now if that is still to come. A visit
        // in two days was booked yesterday; one in thirty days counts as booked now.
        appointment.createdAt = std::min(now, appointment.date.startOfDay().addDays(-3));
        m_appointments.push_back(std::move(appointment));
    }
}

} // namespace velmora
