#pragma once

#include <QLoggingCategory>

namespace tarnivelo::rules {

// Every category the program logs under. These lines are for developers, in English, on standard error; what
// the user reads goes through the message boxes and pages. Turn one on or off with QT_LOGGING_RULES, for example
// "tarnivelo.http.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcSources)
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)

} // namespace tarnivelo::rules
