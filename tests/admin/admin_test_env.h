// The administration tests' environments: a registry signed in on the simulator as the doctor or the
// secretary (AdminOnline), or only settings and the API client (AdminEnv).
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

struct AdminOnline {
    DevServer server;
    std::unique_ptr<AuthRegistry> registry;

    explicit AdminOnline(bool secretary = false,
                         std::chrono::milliseconds receiveTimeout = std::chrono::seconds(8)) {
        server.reset();
        const QString token = secretary ? server.loginToken(QString::fromLatin1(DevServer::secretaryPhone),
                                                            QString::fromLatin1(DevServer::secretaryPassword))
                                        : server.loginToken(QString::fromLatin1(DevServer::doctorPhone),
                                                            QString::fromLatin1(DevServer::doctorPassword));
        registry = std::make_unique<AuthRegistry>(server.apiBase(), std::chrono::seconds(5), receiveTimeout);
        registry->saveToken(token);
        server.clearLog();
    }

    // The API requests of one method whose path ends with `suffix`.
    QList<Json> requests(const QString &method, const QString &suffix) {
        QList<Json> out;
        for (const Json &entry : server.log()) {
            if (jsonText(entry, "method") == method && jsonText(entry, "path").endsWith(suffix))
                out << entry;
        }
        return out;
    }
};

inline bool settled(const std::function<bool()> &condition, int timeoutMs = 10000) {
    const bool ok = waitUntil(condition, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}

struct AdminEnv {
    TempStorage temp;
    StorageService *storage = nullptr;
    ApiClient *api = nullptr;

    // `apiBase` empty: no server at all (connection refused).
    explicit AdminEnv(const QString &apiBase = {}) {
        sl().reset();
        sl().registerInstance(std::unique_ptr<StorageService>(temp.storage.release()));
        storage = &sl().get<StorageService>();
        auto client = std::make_unique<ApiClient>(*storage, apiBase.isEmpty() ? refusedApiBase() : apiBase);
        client->setTimeouts(std::chrono::seconds(5), std::chrono::seconds(8));
        sl().registerInstance(std::move(client));
        api = &sl().get<ApiClient>();
    }
    ~AdminEnv() {
        QCoreApplication::processEvents();
        sl().reset();
    }

    void signIn(DevServer &server, const char *phone, const char *password) {
        QCoro::waitFor(
            storage->saveToken(server.loginToken(QString::fromLatin1(phone), QString::fromLatin1(password))));
    }
};

// The simulator's logged requests whose path contains `pathPart`, as "METHOD path body".
inline QStringList loggedCalls(DevServer &server, const QString &pathPart) {
    QStringList out;
    for (const Json &entry : server.log()) {
        const QString path = jsonText(entry, "path");
        if (path.contains(pathPart))
            out << jsonText(entry, "method") + u' ' + path + u' ' + toJsonText(jsonAt(entry, "body"));
    }
    return out;
}

} // namespace velmora::test
