/*
 * Defines the category whose output logging rules select as tarnivelo.sources.
 */
#include "sources/Logging.h"

namespace tarnivelo::sources {

Q_LOGGING_CATEGORY(lcSources, "tarnivelo.sources")

} // namespace tarnivelo::sources
