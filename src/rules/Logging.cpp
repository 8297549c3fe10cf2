/*
 * Gives each declared category its one definition and the name that logging rules match.
 */
#include "rules/Logging.h"

namespace tarnivelo::rules {

Q_LOGGING_CATEGORY(lcStore, "tarnivelo.store")
Q_LOGGING_CATEGORY(lcSources, "tarnivelo.sources")
Q_LOGGING_CATEGORY(lcHttp, "tarnivelo.http")
Q_LOGGING_CATEGORY(lcMonitor, "tarnivelo.monitor")

} // namespace tarnivelo::rules
