/*
 * Keeps the armed faults and global switches of the simulator and decides which of them applies to
 * a request. A JSON control body passes through fromJson, which validates it and brings its path
 * to full form; add then queues the rule, and take later looks it up and uses up its count.
 * Latency and the ignored idempotency key sit beside the rule list as single settings with their
 * own path prefix, so setting one again replaces the old value. Paths are compared as plain
 * strings, which works because rules and prefixes go through normalisePath before they are stored.
 */
#include "fault_rules.h"

#include <algorithm>
#include <cctype>

namespace velmora {

namespace {

// Compares without regard to case, so a rule armed with "post" matches a "POST" request. Passing
// both end iterators makes different lengths unequal; the casts are needed because toupper is
// undefined for negative char values.
bool sameMethod(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

const char *kindName(FaultRule::Kind kind) {
    switch (kind) {
    case FaultRule::Kind::Fail:
        return "fail";
    case FaultRule::Kind::Drop:
        return "drop";
    case FaultRule::Kind::Big:
        return "big";
    }
    return "";
}

} // namespace

// Goes back to the state of a newly built object: no rules, no delay, and both switches off.
void FaultRules::clear() {
    m_rules.clear();
    m_latencyMs = 0;
    m_latencyPrefix.clear();
    m_hang = false;
    m_ignoreKey = false;
    m_ignoreKeyPrefix.clear();
}

// An empty path becomes "/api/v1/", not an empty string, so callers that use empty to mean
// everything must test for it first.
std::string FaultRules::normalisePath(std::string_view path) {
    // "auth/me" is short for "/api/v1/auth/me".
    if (path.starts_with('/'))
        return std::string(path);
    return "/api/v1/" + std::string(path);
}

// Fills only the fields that belong to the given kind; the others keep their struct defaults. The
// rule is not armed until it is passed to add.
std::optional<FaultRule> FaultRules::fromJson(FaultRule::Kind kind, const Json &body, std::string &error) {
    if (!body.is_object()) {
        error = "body must be a JSON object";
        return std::nullopt;
    }
    FaultRule rule;
    rule.kind = kind;
    std::string path = body.value("path", std::string());
    // The query is cut off before the star is looked for, so "patients*?page=2" becomes prefix
    // "/api/v1/patients" with query "page=2". A lone "*" covers everything under "/api/v1/".
    if (const std::size_t mark = path.find('?'); mark != std::string::npos) {
        rule.query = path.substr(mark + 1);
        path.resize(mark);
    }
    if (path.empty()) {
        error = "path is required";
        return std::nullopt;
    }
    rule.prefix = path.ends_with('*');
    rule.path = normalisePath(rule.prefix ? std::string_view(path).substr(0, path.size() - 1) : path);
    if (body.contains("method") && body["method"].is_string())
        rule.method = body["method"].get<std::string>();
    // Zero is refused because take counts down only positive values, so a rule with zero left
    // would fire without end. With no count the rule fires once.
    if (body.contains("count")) {
        if (!body["count"].is_number_integer() || body["count"].get<int>() == 0) {
            error = "count must be a non-zero integer (negative: until cleared)";
            return std::nullopt;
        }
        rule.remaining = body["count"].get<int>();
    }

    switch (kind) {
    case FaultRule::Kind::Fail: {
        rule.status = body.value("status", 500);
        if (rule.status < 100 || rule.status > 999) {
            error = "status must be between 100 and 999";
            return std::nullopt;
        }
        rule.contentType = body.value("content_type", std::string("application/json"));
        // A string is taken without JSON quoting, so a rule can answer with text that is not JSON.
        // Any other value, null included, is written out as JSON.
        const auto it = body.find("body");
        if (it == body.end())
            rule.body = dumpJson(Json{{"success", false}, {"message", "Server Error"}});
        else if (it->is_string())
            rule.body = it->get<std::string>(); // raw text, sent as is
        else
            rule.body = dumpJson(*it);
        break;
    }
    case FaultRule::Kind::Drop:
        rule.afterApply = body.value("after_apply", false);
        // Any mode other than "reset" means a plain close.
        rule.reset = body.value("mode", std::string("close")) == "reset";
        break;
    case FaultRule::Kind::Big:
        // The zero default falls below the minimum, so leaving out bytes is an error. The minimum
        // of 64 leaves room for the 50 bytes of fixed text around the filler in bigBody.
        rule.bytes = body.value("bytes", 0LL);
        rule.listShape = body.value("shape", std::string("object")) == "list";
        if (rule.bytes < 64 || rule.bytes > 512LL * 1024 * 1024) {
            error = "bytes must be between 64 and 512 MiB";
            return std::nullopt;
        }
        break;
    }
    return rule;
}

void FaultRules::add(FaultRule rule) {
    m_rules.push_back(std::move(rule));
}

// The first rule that passes all three tests wins, so an earlier broad rule hides a later narrow
// one until its count runs out. Looking up a rule also uses it: call this once per request.
std::optional<FaultRule> FaultRules::take(std::string_view method, std::string_view path,
                                          std::string_view query) {
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->method.empty() && !sameMethod(it->method, method))
            continue;
        if (!it->query.empty() && it->query != query)
            continue;
        if (it->prefix ? !path.starts_with(it->path) : path != it->path)
            continue;
        // The copy is made before the countdown because erase destroys the element. With a count
        // of 2, the first call leaves 1 and the second removes the rule; negative counts are never
        // touched.
        FaultRule fired = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            m_rules.erase(it);
        return fired;
    }
    return std::nullopt;
}

void FaultRules::setLatency(int ms, std::string pathPrefix) {
    m_latencyMs = std::max(0, ms);
    m_latencyPrefix = pathPrefix.empty() ? std::string() : normalisePath(pathPrefix);
}

int FaultRules::latencyFor(std::string_view path) const {
    // Every path starts with an empty prefix, so with no prefix set the delay applies to all
    // requests.
    return path.starts_with(m_latencyPrefix) ? m_latencyMs : 0;
}

void FaultRules::setIgnoreKey(bool enabled, std::string pathPrefix) {
    m_ignoreKey = enabled;
    // Switching off also drops the prefix, so describe does not report a stale one.
    m_ignoreKeyPrefix = !enabled || pathPrefix.empty() ? std::string() : normalisePath(pathPrefix);
}

bool FaultRules::ignoresKey(std::string_view path) const {
    return m_ignoreKey && path.starts_with(m_ignoreKeyPrefix);
}

Json FaultRules::describe() const {
    Json rules = Json::array();
    for (const FaultRule &rule : m_rules) {
        // The path is put back together in the notation fromJson reads, star before query, and the
        // array order is the order in which take tries the rules.
        rules.push_back(Json{
            {"kind", kindName(rule.kind)},
            {"path", rule.path + (rule.prefix ? "*" : "") + (rule.query.empty() ? "" : "?" + rule.query)},
            {"method", rule.method.empty() ? Json(nullptr) : Json(rule.method)},
            {"remaining", rule.remaining}});
    }
    return Json{{"rules", std::move(rules)},
                {"latency_ms", m_latencyMs},
                {"latency_path_prefix", m_latencyPrefix.empty() ? Json(nullptr) : Json(m_latencyPrefix)},
                {"hang", m_hang},
                {"ignore_idempotency_key", m_ignoreKey},
                {"ignore_idempotency_key_path_prefix",
                 m_ignoreKeyPrefix.empty() ? Json(nullptr) : Json(m_ignoreKeyPrefix)}};
}

std::string bigBody(long long bytes, bool listShape) {
    const size_t target = static_cast<size_t>(bytes);
    if (!listShape) {
        const std::string head = R"({"success":true,"message":"","data":{"filler":")";
        const std::string tail = R"("}})";
        // The filler takes what the fixed text leaves: for 64 bytes, 47 in front and 3 behind
        // leave 14 characters, so the size is exact.
        const size_t fill = target > head.size() + tail.size() ? target - head.size() - tail.size() : 0;
        return head + std::string(fill, 'x') + tail;
    }
    // Rows shaped like patient summaries, so list readers do real work on them.
    std::string out = R"({"success":true,"message":"","data":[)";
    const std::string tail = "]}";
    // Whole rows are added until the target is reached, so the result can exceed it by part of one
    // row. The modulo keeps the number after "0770" at seven digits: row 1 gets 07701000001.
    for (long long i = 1; out.size() + tail.size() < target; ++i) {
        if (i > 1)
            out += ',';
        out += dumpJson(Json{{"id", i},
                             {"name", "مريض رقم " + std::to_string(i)},
                             {"phone", "0770" + std::to_string(1000000 + i % 9000000)},
                             {"appointments_count", i % 7},
                             {"prescriptions_count", i % 5}});
    }
    return out + tail;
}

} // namespace velmora
