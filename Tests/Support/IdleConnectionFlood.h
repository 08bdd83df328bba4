#pragma once

// Header-only: the tools benchmark floods its server with it too.

#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orlo::test {

// A local process without any token, from its own thread: keeps `held` idle
// connections to 127.0.0.1:port open, never sending a byte, and replaces each
// one the server closes at once. Stops when destroyed.
class IdleConnectionFlood {
public:
    IdleConnectionFlood(quint16 port, size_t held, const std::function<void()>& onThread = {})
        : m_thread([this, port, held, onThread] {
              if (onThread)
                  onThread();
              run(port, held);
          })
    {
    }
    ~IdleConnectionFlood()
    {
        m_flooding = false;
        m_thread.join();
    }
    IdleConnectionFlood(const IdleConnectionFlood&) = delete;
    IdleConnectionFlood& operator=(const IdleConnectionFlood&) = delete;

    // Connections opened so far.
    long opened() const { return m_opened.load(); }

private:
    void run(quint16 port, size_t count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<pollfd> held;
        while (m_flooding) {
            while (held.size() < count) {
                const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    ::close(descriptor);
                    break;
                }
                held.push_back({descriptor, POLLIN, 0});
                ++m_opened;
            }
            ::poll(held.data(), nfds_t(held.size()), 5);
            for (auto it = held.begin(); it != held.end();) {
                if (it->revents != 0) {
                    ::close(it->fd);
                    it = held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const pollfd& entry : held)
            ::close(entry.fd);
    }

    std::atomic<bool> m_flooding{true};
    std::atomic<long> m_opened{0};
    std::thread m_thread;
};

} // namespace orlo::test
