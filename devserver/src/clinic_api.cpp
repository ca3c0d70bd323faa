/*
 * Answers the clinic's API requests by turning a route and a method into one operation on the
 * shared ClinicState. handle parses the body, splits the route and lets only login through without
 * an account; doctor and secretary paths then go on to roleRoute. Handlers that take input gather
 * their errors in ValidationErrors and change the state only after the checks have passed, so a
 * refused request leaves it as it was. Answers use the success and failure envelopes, with 422 for
 * field errors and for steps the current status does not allow.
 */
#include "clinic_api.h"

#include "clinic_state.h"

#include <QDate>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace velmora {

namespace {

const char *const kWrongCredentials = "رقم الهاتف أو كلمة المرور غير صحيحة";
const char *const kPhoneTaken = "رقم الهاتف مسجل مسبقاً";
const char *const kPhoneRequired = "رقم الهاتف مطلوب";
const char *const kNameRequired = "الاسم مطلوب";
// Goes with the limit of 6 in changePassword and createPatient, so text and checks must change
// together. A secretary's password needs 8 and has its own text.
const char *const kPasswordTooShort = "كلمة المرور يجب ألا تقل عن 6 أحرف";
const char *const kBadEmail = "البريد الإلكتروني غير صالح";
const char *const kNotFound = "المورد المطلوب غير موجود";
const char *const kPatientNotFound = "المريض غير موجود";
const char *const kForbidden = "ليس لديك صلاحية لتنفيذ هذا الإجراء";
const char *const kAppointmentNotFound = "الموعد غير موجود";

// Cuts a route at its slashes and drops empty parts, so "/doctor//queue/" gives "doctor" and
// "queue". The parts are views into the route, whose text must outlive them.
std::vector<std::string_view> split(std::string_view route) {
    std::vector<std::string_view> out;
    while (!route.empty()) {
        const size_t slash = route.find('/');
        // Without a further slash the position is npos, and substr then takes all that is left.
        const std::string_view part = route.substr(0, slash);
        if (!part.empty())
            out.push_back(part);
        if (slash == std::string_view::npos)
            break;
        route.remove_prefix(slash + 1);
    }
    return out;
}

// Ids from the path must be whole positive numbers: "12" gives 12, while "", "12a", "0", "-3" and
// a number too large for 64 bits give nothing. The handlers answer an empty result as they do an
// unknown id.
std::optional<std::int64_t> parseId(std::string_view text) {
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

// Accepts what lenient clients send for an id: a number, or a text holding one.
std::optional<std::int64_t> jsonInteger(const Json &value) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A fraction is cut toward zero, so 30.9 gives 30.
    if (value.is_number())
        return static_cast<std::int64_t>(value.get<double>());
    if (value.is_string()) {
        const std::string text = trimmed(value.get_ref<const std::string &>());
        std::int64_t out = 0;
        // The whole trimmed text has to be consumed: " 30 " gives 30, but "30.5" stops at the dot
        // and gives nothing.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (ec == std::errc() && ptr == text.data() + text.size())
            return out;
    }
    return std::nullopt;
}

// Missing, null and blank values all become nullopt, so the handlers need a single test for a
// field left out.
std::optional<std::string> optionalText(const Json &body, const char *key) {
    std::string text = trimmedText(body, key);
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

// Used for passwords, where outer spaces are part of the value and must not be trimmed. A number
// gives an empty text here, unlike in trimmedText.
std::string rawText(const Json &body, const char *key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Counts characters by skipping the continuation bytes of UTF-8, those of the form 10xxxxxx. Six
// Arabic letters take 12 bytes but count as 6, so the password minimum is the same in either
// script.
size_t utf8Length(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// "HH:MM", hour 00-23, minute 00-59.
bool clockText(const Json &value) {
    if (!value.is_string())
        return false;
    const std::string &t = value.get_ref<const std::string &>();
    // Length, colon and digits are checked before the conversion below, which would throw on text
    // without digits. "09:30" passes, "9:30" fails on its length and "24:00" on its hour.
    if (t.size() != 5 || t[2] != ':')
        return false;
    for (size_t i : {0u, 1u, 3u, 4u})
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return false;
    return std::stoi(t.substr(0, 2)) < 24 && std::stoi(t.substr(3, 2)) < 60;
}

bool plausibleEmail(const std::string &email) {
    const size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
           email.find(' ') == std::string::npos;
}

} // namespace

ClinicApi::ClinicApi(ClinicState &state) : m_state(state) {}

// Finds the account behind the bearer token, or null when the header is missing or malformed, the
// token is unknown or the account may not work.
Account *ClinicApi::authenticate(const HttpRequest &request) {
    const std::string header = request.header("authorization");
    constexpr std::string_view scheme = "Bearer ";
    // The length test comes first because std::equal reads seven characters of the header without
    // checking its end. The scheme is compared without regard to case, so "bearer x" is accepted
    // too.
    if (header.size() <= scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), header.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
        return nullptr;
    Account *account = m_state.accountByToken(trimmed(std::string_view(header).substr(scheme.size())));
    // mayWork is asked again here and not only at login, so a token issued earlier stops giving
    // access once the account may no longer work.
    return account && ClinicState::mayWork(*account) ? account : nullptr;
}

// Order matters in this method: body errors are answered before the route is looked at, login
// comes before the account check, and the role prefixes come last. A null account means the
// request is not signed in.
HttpResponse ClinicApi::handle(const HttpRequest &request, std::string_view route, Account *account) {
    Json body = Json::object();
    // A body sent with GET is ignored. With no body at all the handlers get an empty object, so
    // missing fields end in their own validation errors.
    if (!request.body.empty() && request.method != "GET") {
        // With exceptions turned off, malformed text yields a discarded value instead of throwing.
        body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded())
            return failure(400, "جسم الطلب ليس JSON صالحاً");
        // The handlers look fields up by name, so an array or a bare number is refused here once
        // for all of them.
        if (!body.is_object())
            return failure(400, "جسم الطلب يجب أن يكون كائن JSON");
    }

    const std::vector<std::string_view> segments = split(route);
    const std::string_view method = request.method;
    // Compares the number of segments as well as their text, so a longer path never matches a
    // shorter pattern.
    const auto is = [&](std::initializer_list<std::string_view> expected) {
        return std::equal(segments.begin(), segments.end(), expected.begin(), expected.end());
    };
    // Runs the action when the method fits and answers 405 otherwise, which keeps a known path
    // with the wrong method apart from an unknown path with its 404.
    const auto only = [&](std::string_view allowed, auto &&action) -> HttpResponse {
        if (method != allowed)
            return failure(405, "طريقة الطلب غير مدعومة لهذا المسار");
        return action();
    };

    // Has to stand above the account check, since a client signing in has no token yet.
    if (is({"auth", "login"}))
        return only("POST", [&] { return login(body); });
    // From here on the account is not null, and the code below dereferences it without asking
    // again.
    if (!account)
        return failure(401, "Unauthenticated.");
    if (is({"auth", "me"}))
        return only("GET", [&] { return success(m_state.userJson(*account)); });
    if (is({"auth", "logout"})) {
        return only("POST", [&] {
            const std::string header = request.header("authorization");
            // 7 is the length of "Bearer ". The cut relies on authenticate having accepted this
            // same header, as substr throws when the text is shorter than that.
            m_state.revokeToken(trimmed(std::string_view(header).substr(7)));
            return success(Json::object(), "تم تسجيل الخروج");
        });
    }
    if (is({"auth", "profile"}))
        return only("PUT", [&] { return updateProfile(*account, body); });
    if (is({"auth", "change-password"}))
        return only("POST", [&] { return changePassword(*account, body); });
    if (is({"desktop-app", "manifest"}))
        return only("GET", [&] { return success(m_state.manifest); });
    if (is({"announcements"}))
        return only("GET", [&] { return announcements(request); });
    // Matches by the first segment only; the rest of the path and the method are left to
    // notificationsRoute.
    if (!segments.empty() && segments[0] == "notifications")
        return notificationsRoute(method, segments, *account);

    if (!segments.empty() && (segments[0] == "doctor" || segments[0] == "secretary")) {
        // The prescription endpoint has no secretary twin: the sync worker posts a secretary's
        // prescriptions there too, on behalf of her doctor.
        const bool sharedRoute = is({"doctor", "prescriptions"});
        // Role names equal the first path segment, so "doctor/..." needs the role doctor and
        // "secretary/..." the role secretary, apart from the one shared route.
        const bool roleMatches =
            account->role == segments[0] || (sharedRoute && account->role == "secretary");
        if (!roleMatches)
            return failure(403, kForbidden);
        return roleRoute(request, segments, *account, body);
    }
    if (!segments.empty() && segments[0] == "patient") {
        if (account->role != "patient")
            return failure(403, kForbidden);
        if (is({"patient", "appointments"}))
            return only("GET", [&] { return success(m_state.appointmentsJson(account->id)); });
        // Passing the account limits the cancelling to the patient's own appointments.
        if (segments.size() == 3 && segments[1] == "appointments")
            return only("DELETE", [&] { return cancelAppointment(segments[2], account); });
    }
    return failure(404, kNotFound);
}

// Serves the doctor and secretary prefixes with one table. Entries marked with `doctor` exist
// under the doctor prefix only; under the secretary prefix they fall through to the 404 at the
// end.
HttpResponse ClinicApi::roleRoute(const HttpRequest &request, const std::vector<std::string_view> &segments,
                                  Account &account, const Json &body) {
    const std::string_view method = request.method;
    // Taken from the path and not from the account's role: a secretary posting to
    // doctor/prescriptions has to pass the `doctor` test below.
    const bool doctor = segments[0] == "doctor";
    const auto methodNotAllowed = [] { return failure(405, "طريقة الطلب غير مدعومة لهذا المسار"); };
    const size_t n = segments.size();

    if (n == 2 && segments[1] == "dashboard" && doctor)
        return method == "GET" ? success(m_state.dashboardJson()) : methodNotAllowed();
    if (n == 2 && segments[1] == "profile" && doctor) {
        if (method == "GET")
            return success(m_state.doctorProfileJson());
        return method == "PUT" ? updateDoctorProfile(body) : methodNotAllowed();
    }
    if (n == 2 && segments[1] == "toggle-availability" && doctor) {
        if (method != "POST")
            return methodNotAllowed();
        ClinicProfile &clinic = m_state.clinic();
        // Flips the current value instead of setting a given one, so sending the request twice
        // ends where it began.
        clinic.available = !clinic.available;
        return success(Json{{"is_available", clinic.available}},
                       clinic.available ? "تم فتح الاستقبال" : "تم إغلاق الاستقبال");
    }
    if (n == 3 && segments[1] == "notifications" && doctor)
        return doctorNotifications(method, segments[2], body);
    // The account is the one that sent the request, so a prescription posted by a secretary
    // carries her id as its author.
    if (n == 2 && segments[1] == "prescriptions" && doctor)
        return method == "POST" ? writePrescription(account, body) : methodNotAllowed();
    if (n == 2 && segments[1] == "secretaries" && doctor) {
        if (method == "GET")
            return success(m_state.secretariesJson());
        return method == "POST" ? createSecretary(body) : methodNotAllowed();
    }
    if (n >= 3 && n <= 4 && segments[1] == "secretaries" && doctor) {
        if (n == 3)
            return method == "DELETE" ? changeSecretary(segments[2], "remove") : methodNotAllowed();
        if (segments[3] != "toggle")
            return failure(404, kNotFound);
        return method == "PUT" ? changeSecretary(segments[2], "toggle") : methodNotAllowed();
    }
    if (n == 2 && segments[1] == "appointments")
        return method == "GET" ? success(m_state.appointmentsJson()) : methodNotAllowed();
    if (n == 2 && segments[1] == "patients") {
        if (method == "GET")
            return listPatients(request);
        return method == "POST" ? createPatient(body) : methodNotAllowed();
    }
    if (n == 3 && segments[1] == "patients")
        return method == "GET" ? patientDetail(segments[2]) : methodNotAllowed();
    if (n == 4 && segments[1] == "appointments" && (segments[3] == "approve" || segments[3] == "cancel")) {
        if (method != "PUT")
            return methodNotAllowed();
        // Staff cancel with a null owner, which skips the ownership check in cancelAppointment.
        return segments[3] == "approve" ? approveAppointment(segments[2])
                                        : cancelAppointment(segments[2], nullptr);
    }
    if (n == 3 && segments[1] == "queue" && segments[2] == "today")
        return method == "GET" ? success(m_state.todayQueueJson()) : methodNotAllowed();
    if (n == 3 && segments[1] == "queue" && segments[2] == "stats")
        return method == "GET" ? success(m_state.queueStatsJson()) : methodNotAllowed();
    if (n == 4 && segments[1] == "queue") {
        const std::string_view action = segments[3];
        // moveQueueEntry takes any action it does not know for "referred", so this list must admit
        // only the names handled there.
        if (action != "call" && action != "start-exam" && action != "done" && action != "referred")
            return failure(404, kNotFound);
        return method == "PUT" ? moveQueueEntry(segments[2], action) : methodNotAllowed();
    }
    return failure(404, kNotFound);
}

// Changes only the fields that were sent. Both are checked before either is stored, so bad working
// hours also keep a valid duration from being saved.
HttpResponse ClinicApi::updateDoctorProfile(const Json &body) {
    ValidationErrors errors;
    const auto duration = body.find("appointment_duration");
    std::optional<int> minutes;
    if (duration != body.end()) {
        const std::optional<std::int64_t> value = jsonInteger(*duration);
        // Accepts 1 to 1440 minutes, at most one day. The upper bound also makes the narrowing to
        // int below lossless.
        if (!value || *value <= 0 || *value > 24 * 60)
            errors.add("appointment_duration", "مدة الموعد يجب أن تكون عدداً أكبر من صفر");
        else
            minutes = int(*value);
    }
    const auto hours = body.find("working_hours");
    if (hours != body.end()) {
        if (!hours->is_object()) {
            errors.add("working_hours", "جدول الدوام غير صالح");
        } else {
            for (const auto &[day, value] : hours->items()) {
                // A missing start or end is read as null, which clockText refuses, so each listed
                // day needs both times.
                if (!value.is_object() || !clockText(value.value("start", Json())) ||
                    !clockText(value.value("end", Json()))) {
                    errors.add("working_hours." + day, "صيغة الوقت يجب أن تكون HH:MM");
                    // One bad day is enough to refuse the schedule; later days are not reported.
                    break;
                }
            }
        }
    }
    if (!errors.empty())
        return errors.response();
    ClinicProfile &clinic = m_state.clinic();
    if (minutes)
        clinic.appointmentDuration = *minutes;
    // The schedule is replaced as a whole and not merged, so a client has to send each day it
    // wants to keep.
    if (hours != body.end())
        clinic.workingHours = *hours;
    return success(m_state.doctorProfileJson(), "تم تحديث ملف العيادة");
}

HttpResponse ClinicApi::announcements(const HttpRequest &request) {
    const std::string placement = trimmed(request.queryValue("placement"));
    const auto it = m_state.announcements.find(placement);
    // An unknown or missing placement is answered with an empty list and status 200, not with an
    // error.
    return success(it != m_state.announcements.end() ? *it : Json::array());
}

HttpResponse ClinicApi::login(const Json &body) {
    const std::string phone = trimmedText(body, "phone");
    const std::string password = rawText(body, "password");
    ValidationErrors errors;
    if (phone.empty())
        errors.add("phone", kPhoneRequired);
    if (password.empty())
        errors.add("password", "كلمة المرور مطلوبة");
    if (!errors.empty())
        return errors.response();

    Account *account = m_state.accountByPhone(phone);
    // An unknown phone and a wrong password get the same answer, so the client cannot tell which
    // of the two was wrong.
    if (!account || account->password != password) {
        errors.add("phone", kWrongCredentials);
        return errors.response();
    }
    // Asked after the password check, so only someone who knows the password learns that the
    // account is disabled.
    if (!ClinicState::mayWork(*account))
        return failure(403, "هذا الحساب معطّل، راجع إدارة العيادة");

    Json data{{"token", m_state.issueToken(*account)},
              {"token_type", "Bearer"},
              {"user", m_state.userJson(*account)}};
    return success(std::move(data), "تم تسجيل الدخول بنجاح");
}

HttpResponse ClinicApi::updateProfile(Account &account, const Json &body) {
    const std::string name = trimmedText(body, "name");
    const std::string phone = trimmedText(body, "phone");
    const std::optional<std::string> email = optionalText(body, "email");
    ValidationErrors errors;
    if (name.empty())
        errors.add("name", kNameRequired);
    // The phone must be free or already belong to this account; otherwise saving the profile with
    // an unchanged number would be refused as taken.
    if (phone.empty())
        errors.add("phone", kPhoneRequired);
    else if (const Account *owner = m_state.accountByPhone(phone); owner && owner->id != account.id)
        errors.add("phone", kPhoneTaken);
    if (email && !plausibleEmail(*email))
        errors.add("email", kBadEmail);
    if (!errors.empty())
        return errors.response();

    m_state.updateProfile(account, name, phone, email);
    return success(m_state.userJson(account), "تم تحديث الملف الشخصي");
}

// Runs all three checks before answering. With the right current password, "abc" confirmed as
// "abd" gives two texts under new_password, and the one about the length becomes the message.
HttpResponse ClinicApi::changePassword(Account &account, const Json &body) {
    const std::string current = rawText(body, "current_password");
    const std::string next = rawText(body, "new_password");
    const std::string confirmation = rawText(body, "new_password_confirmation");
    ValidationErrors errors;
    if (current != account.password)
        errors.add("current_password", "كلمة المرور الحالية غير صحيحة");
    if (utf8Length(next) < 6)
        errors.add("new_password", kPasswordTooShort);
    if (next != confirmation)
        errors.add("new_password", "تأكيد كلمة المرور غير مطابق");
    if (!errors.empty())
        return errors.response();

    account.password = next;
    return success(Json::object(), "تم تغيير كلمة المرور بنجاح");
}

// Registers a patient and puts them in today's queue in one request. Nothing is created until all
// the fields have passed.
HttpResponse ClinicApi::createPatient(const Json &body) {
    NewPatient patient;
    patient.name = trimmedText(body, "name");
    patient.phone = trimmedText(body, "phone");
    patient.email = optionalText(body, "email");
    patient.password = rawText(body, "password");
    MedicalRecord &medical = patient.medical;
    medical.dateOfBirth = optionalText(body, "date_of_birth");
    medical.gender = optionalText(body, "gender");
    medical.bloodType = optionalText(body, "blood_type");
    medical.allergies = optionalText(body, "allergies");
    medical.chronicDiseases = optionalText(body, "chronic_diseases");
    medical.emergencyContact = optionalText(body, "emergency_contact");
    medical.emergencyPhone = optionalText(body, "emergency_phone");

    ValidationErrors errors;
    if (patient.name.empty())
        errors.add("name", "اسم المريض مطلوب");
    if (patient.phone.empty())
        errors.add("phone", kPhoneRequired);
    else if (m_state.accountByPhone(patient.phone))
        errors.add("phone", kPhoneTaken);
    if (patient.email && !plausibleEmail(*patient.email))
        errors.add("email", kBadEmail);
    // An empty password is allowed and means that one is to be generated; only a password that was
    // sent is measured.
    if (!patient.password.empty() && utf8Length(patient.password) < 6)
        errors.add("password", kPasswordTooShort);
    if (medical.gender && *medical.gender != "male" && *medical.gender != "female")
        errors.add("gender", "الجنس يجب أن يكون ذكراً أو أنثى");
    // Compared exactly, so "a+" is refused while "A+" passes.
    static const std::vector<std::string> bloodTypes{"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};
    if (medical.bloodType &&
        std::find(bloodTypes.begin(), bloodTypes.end(), *medical.bloodType) == bloodTypes.end())
        errors.add("blood_type", "فصيلة الدم غير صالحة");
    if (medical.dateOfBirth) {
        const QDate date = QDate::fromString(QString::fromStdString(*medical.dateOfBirth), Qt::ISODate);
        // Today is still a valid birth date; tomorrow is not.
        if (!date.isValid() || date > QDate::currentDate())
            errors.add("date_of_birth", "تاريخ الميلاد غير صالح");
    }
    if (!errors.empty())
        return errors.response();

    // Remembered before the password is filled in, because afterwards a generated one looks like
    // one that was sent.
    const bool generated = patient.password.empty();
    if (generated)
        patient.password = ClinicState::generatePassword();
    // Copied now, since the patient is moved into the state below and its members must not be read
    // after that.
    const std::string initialPassword = patient.password;

    Account &account = m_state.createPatient(std::move(patient));
    const QueueEntry &entry = m_state.enqueueToday(account.id, "walk_in");

    Json data{{"profile", m_state.profileJson(account)}};
    // Only a generated password is returned, as the caller already knows one it sent.
    if (generated)
        data["initial_password"] = initialPassword;
    data["queue"] = Json{{"id", entry.id},
                         {"queue_number", entry.number},
                         {"queue_date", entry.date.toString(Qt::ISODate).toStdString()},
                         {"status", entry.status},
                         {"created", true}};
    return success(std::move(data), "تم تسجيل المريض وإضافته إلى طابور اليوم", 201);
}

// Links the prescription to a patient by id when one is sent, and otherwise tries the name.
HttpResponse ClinicApi::writePrescription(Account &author, const Json &body) {
    std::optional<std::int64_t> patientId;
    std::string patientName = trimmedText(body, "patient_name");
    ValidationErrors errors;

    const auto idField = body.find("patient_user_id");
    if (idField != body.end() && !idField->is_null()) {
        const std::optional<std::int64_t> id = jsonInteger(*idField);
        const Account *patient = id ? m_state.patientById(*id) : nullptr;
        // An id that was sent but is not a patient's is refused, even when a name came with it;
        // there is no falling back to the name.
        if (!patient) {
            errors.add("patient_user_id", kPatientNotFound);
            return errors.response();
        }
        patientId = patient->id;
        // A name in the request wins over the one on record, which only fills the gap.
        if (patientName.empty())
            patientName = patient->name;
    } else {
        // Prescriptions written offline for a patient the server did not know yet arrive by name only.
        if (patientName.empty()) {
            errors.add("patient_name", "اسم المريض مطلوب");
            return errors.response();
        }
        const auto matches = m_state.patientsNamed(patientName);
        // Linked only when the name is unique. With no match or with two patients of that name the
        // prescription is still saved, and patient_user_id is null in the answer.
        if (matches.size() == 1)
            patientId = matches.front()->id;
    }

    const Prescription &prescription = m_state.addPrescription(patientId, patientName, author.id, body);
    Json data{
        {"id", prescription.id},
        {"patient_user_id", patientId ? Json(*patientId) : Json(nullptr)},
        {"patient_name", patientName},
        {"created_at", prescription.createdAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
    return success(std::move(data), "تم حفظ الوصفة", 201);
}

// Checks the step against the entry's present status, then stamps the times and stores the new
// status. A malformed id and an unknown one both give 404.
HttpResponse ClinicApi::moveQueueEntry(std::string_view idText, std::string_view action) {
    const std::optional<std::int64_t> id = parseId(idText);
    QueueEntry *entry = id ? m_state.queueEntry(*id) : nullptr;
    if (!entry)
        return failure(404, "الدور غير موجود في الطابور");

    // Repeating the current step is accepted, so that a replayed offline change does not fail.
    const std::string &from = entry->status;
    std::string to;
    bool allowed = false;
    if (action == "call") {
        to = "called";
        // A patient sent out as referred may be called again, but one in the exam room, finished
        // or gone may not.
        allowed = from == "waiting" || from == "called" || from == "referred";
    } else if (action == "start-exam") {
        to = "in_exam";
        allowed = from == "waiting" || from == "called" || from == "referred" || from == "in_exam";
    } else if (action == "done") {
        to = "done";
        // Skipping steps is allowed: a waiting entry can go straight to done. Only an entry that
        // has left the queue is closed to it.
        allowed = from != "left";
    } else {
        to = "referred";
        allowed = from != "left";
    }
    if (!allowed) {
        ValidationErrors errors;
        errors.add("status", "لا يمكن نقل الدور من حالة «" + ClinicState::queueStatusLabel(from) + "» إلى «" +
                                 ClinicState::queueStatusLabel(to) + "»");
        return errors.response();
    }

    const QDateTime now = QDateTime::currentDateTime();
    // Each call renews the time. The other steps only fill it when it is missing: going from
    // waiting straight to done sets calledAt and finishedAt to the same moment.
    if (to == "called" || !entry->calledAt.isValid())
        entry->calledAt = now;
    // Repeating start-exam keeps the first start time, while coming back from referred sets a new
    // one.
    if (to == "in_exam" && from != "in_exam")
        entry->examStartedAt = now;
    // A replayed done keeps the first finish time; a change from referred to done is a new step
    // and renews it.
    if ((to == "done" || to == "referred") && from != to)
        entry->finishedAt = now;
    // Must come after the time stamps: `from` refers to this same string, so an earlier assignment
    // would make the comparisons above see the new status.
    entry->status = to;
    return success(m_state.queueRowJson(*entry), "تم تحديث حالة الدور");
}

HttpResponse ClinicApi::patientDetail(std::string_view idText) {
    const std::optional<std::int64_t> id = parseId(idText);
    const Account *patient = id ? m_state.patientById(*id) : nullptr;
    if (!patient)
        return failure(404, kPatientNotFound);
    return success(m_state.patientDetailJson(*patient));
}

HttpResponse ClinicApi::listPatients(const HttpRequest &request) {
    std::string scope = trimmed(request.queryValue("scope"));
    // Without a scope the list is that of "active"; any other text is passed on as it came.
    if (scope.empty())
        scope = "active";
    return success(m_state.patientListJson(scope, trimmed(request.queryValue("q"))));
}

HttpResponse ClinicApi::approveAppointment(std::string_view idText) {
    const std::optional<std::int64_t> id = parseId(idText);
    Appointment *appointment = id ? m_state.appointmentById(*id) : nullptr;
    if (!appointment)
        return failure(404, kAppointmentNotFound);
    // Cancelled and completed are final for approval. Any other status goes on, including one
    // already approved.
    if (appointment->status == "cancelled" || appointment->status == "completed") {
        ValidationErrors errors;
        errors.add("status",
                   appointment->status == "cancelled" ? "لا يمكن قبول موعد ملغي" : "لا يمكن قبول موعد مكتمل");
        return errors.response();
    }
    // Approving twice keeps the patient's one place in that day's queue.
    QueueEntry *entry = appointment->queueId ? m_state.queueEntry(appointment->queueId) : nullptr;
    if (!entry) {
        // The place is taken in the queue of the appointment's own date, which need not be today.
        entry = &m_state.enqueueOn(appointment->date, appointment->patientId, "appointment");
        // Storing the id is what lets a second approval find this entry, and what lets
        // cancelAppointment give the place up.
        appointment->queueId = entry->id;
    }
    appointment->status = "approved";
    Json data{{"appointment", m_state.appointmentJson(*appointment)},
              {"queue", Json{{"id", entry->id},
                             {"queue_number", entry->number},
                             {"queue_date", entry->date.toString(Qt::ISODate).toStdString()}}}};
    return success(std::move(data), "تم تأكيد الموعد وإضافة المريض إلى الطابور");
}

// Serves staff, who pass a null owner, and patients, who pass their own account.
HttpResponse ClinicApi::cancelAppointment(std::string_view idText, const Account *owner) {
    const std::optional<std::int64_t> id = parseId(idText);
    Appointment *appointment = id ? m_state.appointmentById(*id) : nullptr;
    // Someone else's appointment is answered exactly like one that does not exist.
    if (!appointment || (owner && appointment->patientId != owner->id))
        return failure(404, kAppointmentNotFound);
    if (appointment->status == "completed") {
        ValidationErrors errors;
        errors.add("status", "لا يمكن إلغاء موعد مكتمل");
        return errors.response();
    }
    // Cancelling twice succeeds: the status is set again, and a queue entry already marked "left"
    // is no longer waiting and stays untouched.
    appointment->status = "cancelled";
    // A place the approval gave in a queue is given up while the patient has not been seen yet.
    if (QueueEntry *entry = appointment->queueId ? m_state.queueEntry(appointment->queueId) : nullptr;
        entry && entry->status == "waiting")
        entry->status = "left";
    return success(m_state.appointmentJson(*appointment), "تم إلغاء الموعد");
}

HttpResponse ClinicApi::createSecretary(const Json &body) {
    const std::string name = trimmedText(body, "name");
    const std::string phone = trimmedText(body, "phone");
    const std::string password = rawText(body, "password");
    ValidationErrors errors;
    if (name.empty())
        errors.add("name", kNameRequired);
    if (phone.empty())
        errors.add("phone", kPhoneRequired);
    else if (m_state.accountByPhone(phone))
        errors.add("phone", kPhoneTaken);
    // Counted in characters like the other passwords, but with a minimum of 8 instead of 6.
    if (utf8Length(password) < 8)
        errors.add("password", "كلمة المرور يجب ألا تقل عن 8 أحرف");
    if (!errors.empty())
        return errors.response();
    const Account &secretary = m_state.createSecretary(name, phone, password);
    return success(m_state.secretaryJson(secretary), "تم إنشاء حساب السكرتير", 201);
}

// Handles both removing and toggling; any action other than "remove" toggles.
HttpResponse ClinicApi::changeSecretary(std::string_view idText, std::string_view action) {
    const std::optional<std::int64_t> id = parseId(idText);
    Account *secretary = id ? m_state.accountById(*id) : nullptr;
    // Only secretaries of the clinic's doctor who have not been removed are found, so other
    // accounts cannot be changed by their id and deleting twice gives 404 the second time.
    if (!secretary || secretary->role != "secretary" || secretary->removed ||
        secretary->doctorId != ClinicState::kDoctorId)
        return failure(404, "السكرتير غير موجود");
    if (action == "remove") {
        // Removal only sets a flag and leaves the account in the state.
        secretary->removed = true;
        return success(Json::object(), "تم حذف السكرتير");
    }
    secretary->linkActive = !secretary->linkActive;
    return success(m_state.secretaryJson(*secretary),
                   secretary->linkActive ? "تم تفعيل الحساب" : "تم إيقاف الحساب");
}

} // namespace velmora
