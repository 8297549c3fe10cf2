#pragma once

#include "rules/Clock.h"

namespace tarnivelo::testsupport {

// A clock the test moves by hand; wall time and the monitor clock always move together.
class FakeClock : public rules::Clock {
public:
    QDateTime now() const override { return wall; }
    qint64 monitorMs() const override { return ms; }

    void advanceMs(qint64 step)
    {
        ms += step;
        wall = wall.addMSecs(step);
    }
    void advance(int seconds) { advanceMs(qint64(seconds) * 1000); }

    QDateTime wall{QDate(2024, 3, 13), QTime(10, 0, 0)};
    qint64 ms = 5'000'300;
};

} // namespace tarnivelo::testsupport
