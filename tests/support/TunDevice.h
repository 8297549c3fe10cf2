#pragma once

#include "support/NetworkNamespace.h"

#include <QString>

#include <cstring>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnivelo::testsupport {

// A tun device in a namespace, kept up by the descriptor this object holds, as a VPN client holds its tunnel; it
// goes with the object.
class TunDevice {
public:
    TunDevice(const QString& ns, const QString& name)
    {
        m_fd = inNamespace(ns, [&] {
            const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
            ifreq request{};
            std::strncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ - 1);
            request.ifr_flags = IFF_TUN | IFF_NO_PI;
            if (fd >= 0 && ::ioctl(fd, TUNSETIFF, &request) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        });
    }
    ~TunDevice() { close(); }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace tarnivelo::testsupport
