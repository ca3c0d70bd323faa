// The registry of the administration tests, signed in on the simulator as the doctor or the secretary.
#pragma once

#include "support/auth_test_env.h"
#include "support/devserver_fixture.h"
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

} // namespace velmora::test
