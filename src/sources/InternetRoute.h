#pragma once

#include "sources/InternetLink.h"

#include <optional>

namespace tarnivelo::sources {

// Where the traffic source learns which link carries the Internet: the kernel's routes in the program, a value
// the test sets in tests.
class InternetRoute {
public:
    virtual ~InternetRoute() = default;
    // Takes in what changed since the last call and gives the link the Internet leaves by now; none when there
    // is no route to the Internet. Asked every second, so it only asks the kernel again when it has news.
    virtual std::optional<InternetLink> Current() = 0;
};

} // namespace tarnivelo::sources
