#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace tarnivelo::testsupport {

// The process's local time zone set to `zone` ("Europe/Lisbon") for the object's life, as TZ sets it for a
// program; the zone before comes back afterwards.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_had) {
            qputenv("TZ", m_before);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool m_had;
    QByteArray m_before;
};

} // namespace tarnivelo::testsupport
