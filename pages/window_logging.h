#pragma once
// The window's logging category, "tessalune.app" (root state, pages, dialogs). Debug messages
// are off until a rule turns them on (QT_LOGGING_RULES='tessalune.*=true'). Never a password
// or token in a message.

#include <QLoggingCategory>

namespace tessalune {
Q_DECLARE_LOGGING_CATEGORY(windowLog)
} // namespace tessalune
