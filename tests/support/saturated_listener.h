// A loopback listener whose accept queue is full and never drained: new connection attempts get no
// handshake, which is what a server that cannot be reached in time looks like (a connect time-out).
#pragma once

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace velmora::test {

struct SaturatedListener {
    int listener = -1;
    std::vector<int> fillers;
    quint16 port = 0;

    SaturatedListener() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        port = ntohs(addr.sin_port);
        for (int i = 0; i < 4; ++i) {
            int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            fillers.push_back(s);
        }
        QTest::qWait(100);
    }
    ~SaturatedListener() {
        for (int s : fillers)
            ::close(s);
        ::close(listener);
    }
    SaturatedListener(const SaturatedListener &) = delete;
    SaturatedListener &operator=(const SaturatedListener &) = delete;
};

} // namespace velmora::test
