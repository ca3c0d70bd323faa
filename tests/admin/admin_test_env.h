// The administration tests' environment: the module's registry with settings in a temporary folder
// and the API client on the simulator, signed in as the doctor, the secretary or nobody, or on an
// address where nobody listens.
#pragma once

#include "core/network/api_client.h"
#include "di/service_locator.h"
#include "support/auth_test_env.h"
#include "support/devserver_fixture.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QCoreApplication>

#include <memory>

namespace velmora::test {

struct AdminEnv {
    // `nobody`: the simulator, no one signed in; `unreachable`: the API on a refused address.
    enum Account { doctor, secretary, nobody, unreachable };

    DevServer server;
    std::unique_ptr<AuthRegistry> registry;
    StorageService *storage = nullptr;
    ApiClient *api = nullptr;

    explicit AdminEnv(Account account = doctor,
                      std::chrono::milliseconds receiveTimeout = std::chrono::seconds(8)) {
        if (account != unreachable)
            server.reset();
        registry =
            std::make_unique<AuthRegistry>(account == unreachable ? refusedApiBase() : server.apiBase(),
                                           std::chrono::seconds(5), receiveTimeout);
        storage = &registry->storage();
        api = &sl().get<ApiClient>();
        if (account == doctor)
            signIn(DevServer::doctorPhone, DevServer::doctorPassword);
        else if (account == secretary)
            signIn(DevServer::secretaryPhone, DevServer::secretaryPassword);
        if (account != unreachable)
            server.clearLog();
    }
    ~AdminEnv() { QCoreApplication::processEvents(); }

    void signIn(const char *phone, const char *password) {
        registry->saveToken(server.loginToken(QString::fromLatin1(phone), QString::fromLatin1(password)));
    }

    // The simulator's logged API requests whose path contains `pathPart`, of one method (any when empty).
    QList<Json> requests(const QString &method, const QString &pathPart) {
        QList<Json> out;
        for (const Json &entry : server.log()) {
            if ((method.isEmpty() || jsonText(entry, "method") == method) &&
                jsonText(entry, "path").contains(pathPart))
                out << entry;
        }
        return out;
    }
};

// Logged requests as "METHOD path body".
inline QStringList callLines(const QList<Json> &requests) {
    QStringList out;
    for (const Json &entry : requests)
        out << jsonText(entry, "method") + u' ' + jsonText(entry, "path") + u' ' +
                   toJsonText(jsonAt(entry, "body"));
    return out;
}

inline bool settled(const std::function<bool()> &condition, int timeoutMs = 10000) {
    const bool ok = waitUntil(condition, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}

} // namespace velmora::test
