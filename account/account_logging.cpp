#include "account/account_logging.h"

Q_LOGGING_CATEGORY(accountLog, "tessalune.account", QtInfoMsg)
