#include "engine/support/logging.h"

namespace tessalune {

// Debug stays off unless asked for; warnings and above are shown as usual.
Q_LOGGING_CATEGORY(engineLog, "tessalune.engine", QtInfoMsg)

} // namespace tessalune
