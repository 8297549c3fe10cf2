#pragma once

#include <QLoggingCategory>

namespace tarnivelo::sources {

// What the traffic sources have to say on standard error; they show nothing themselves.
Q_DECLARE_LOGGING_CATEGORY(lcSources)

} // namespace tarnivelo::sources
