/*
 * Defines the accountLog category, which by default starts at info level.
 */
#include "account/account_logging.h"

namespace tessalune {

Q_LOGGING_CATEGORY(accountLog, "tessalune.account", QtInfoMsg)

} // namespace tessalune
