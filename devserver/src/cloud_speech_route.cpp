// The cloud speech route and the queue seeding, beside the clinic API but outside it.
#include "dev_server.h"

#include <cstdio>

namespace velmora {

// Applies latency, hang and fault rules before the real speech service sees the request. Each path
// records the request once: the fault branches call m_speech.record() themselves, while handle()
// does its own recording.
HttpOutcome DevServer::handleSpeech(const HttpRequest &request) {
    HttpOutcome outcome;
    outcome.delayMs = m_faults.latencyFor(request.path);
    // Hang is tested before take(), so a hung request does not reach the fault rules.
    if (m_faults.hang()) {
        m_speech.record(request, 0, "hang");
        print(request, "hung");
        outcome.kind = HttpOutcome::Kind::Hang;
        return outcome;
    }
    if (std::optional<FaultRule> rule = m_faults.take(request.method, request.path)) {
        switch (rule->kind) {
        case FaultRule::Kind::Fail:
            outcome.response.status = rule->status;
            outcome.response.contentType = rule->contentType;
            outcome.response.body = rule->body;
            m_speech.record(request, rule->status, "fail");
            print(request, std::to_string(rule->status));
            return outcome;
        case FaultRule::Kind::Big:
            outcome.response.contentType = "audio/mpeg";
            // A negative size is raised to 0 first; cast directly to size_t it would become an
            // enormous length.
            outcome.response.body = std::string(static_cast<size_t>(std::max(0LL, rule->bytes)), '\0');
            m_speech.record(request, 200, "big");
            print(request, "200");
            return outcome;
        case FaultRule::Kind::Drop:
            m_speech.record(request, 0, "drop");
            print(request, "dropped");
            outcome.kind = rule->reset ? HttpOutcome::Kind::Reset : HttpOutcome::Kind::Close;
            return outcome;
        }
    }
    outcome.response = m_speech.handle(request);
    print(request, std::to_string(outcome.response.status));
    return outcome;
}

// Adds patients on top of those present and puts each in today's queue. The count is kept so that
// a control reset can seed the same number again.
void DevServer::setSeedQueue(int entries) {
    m_seedQueue = entries;
    for (int i = 0; i < entries; ++i) {
        NewPatient patient;
        patient.name = "مراجع الطابور " + std::to_string(i + 1);
        // Gives 11-digit numbers that differ per entry: 07901000000 for the first, 07901000001 for
        // the second.
        patient.phone = "0790" + std::to_string(1000000 + i);
        patient.password = "123456";
        Account &account = m_state.createPatient(std::move(patient));
        // The account is used before the next createPatient() call, which may move the stored
        // accounts and leave this reference dangling.
        m_state.enqueueToday(account.id, "walk_in");
    }
}

} // namespace velmora
