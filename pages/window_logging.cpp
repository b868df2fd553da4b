/*
 * Defines the window's logging category with info as its lowest enabled level.
 */
#include "pages/window_logging.h"

namespace tessalune {
Q_LOGGING_CATEGORY(windowLog, "tessalune.app", QtInfoMsg)
} // namespace tessalune
