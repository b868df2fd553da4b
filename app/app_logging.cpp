/*
 * Defines the app's logging category, with debug messages off unless logging rules enable them.
 */
#include "app/app_logging.h"

Q_LOGGING_CATEGORY(appLog, "tessalune.app", QtInfoMsg)
