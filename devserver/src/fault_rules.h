#pragma once

#include "api_json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct FaultRule {
    enum class Kind { Fail, Drop, Big };
    Kind kind = Kind::Fail;
    std::string path; // full request path; matched as a prefix when `prefix` is set
    bool prefix = false;
    std::string query;  // raw query the request must carry exactly ("path?query"); empty: any
    std::string method; // empty: any method
    int remaining = 1;  // negative: until cleared

    // Fail
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    // Drop
    bool afterApply = false;
    bool reset = false;
    // Big
    long long bytes = 0;
    bool listShape = false;
};

// The armed faults of the simulator. Rules fire in the order they were added; each firing uses one count.
class FaultRules {
  public:
    void clear();

    // Reads a control body ({"path", "method", "count", ...}) into a rule; nullopt with `error` set on a
    // body that cannot be understood.
    static std::optional<FaultRule> fromJson(FaultRule::Kind kind, const Json &body, std::string &error);
    static std::string normalisePath(std::string_view path);

    void add(FaultRule rule);
    std::optional<FaultRule> take(std::string_view method, std::string_view path,
                                  std::string_view query = {});

    void setLatency(int ms, std::string pathPrefix);
    int latencyFor(std::string_view path) const;

    void setHang(bool enabled) { m_hang = enabled; }
    bool hang() const { return m_hang; }

    // A server that does not know `Idempotency-Key`: requests under the prefix (all when empty) are
    // applied every time they arrive.
    void setIgnoreKey(bool enabled, std::string pathPrefix);
    bool ignoresKey(std::string_view path) const;

    Json describe() const;

  private:
    std::vector<FaultRule> m_rules;
    int m_latencyMs = 0;
    std::string m_latencyPrefix;
    bool m_hang = false;
    bool m_ignoreKey = false;
    std::string m_ignoreKeyPrefix;
};

// A valid JSON answer of about `bytes` bytes, for tests of large bodies.
std::string bigBody(long long bytes, bool listShape);

} // namespace velmora
