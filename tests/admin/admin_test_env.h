// The services the administration tests need: settings on a temporary file, the API client on the
// simulator (or an address that refuses connections) and the registry entries built on them.
#pragma once

#include "core/network/api_client.h"
#include "di/service_locator.h"
#include "support/devserver_fixture.h"
#include "support/test_doubles.h"
#include "support/test_helpers.h"

#include <QCoreApplication>

namespace velmora::test {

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
