#pragma once
// The account's logging category, "tessalune.account" (client, vault, preferences). Debug
// messages are off until a rule turns them on (QT_LOGGING_RULES='tessalune.*=true'). A
// password, token or session identifier never goes into a message, not even in part.

#include <QLoggingCategory>

namespace tessalune {

Q_DECLARE_LOGGING_CATEGORY(accountLog)

} // namespace tessalune
