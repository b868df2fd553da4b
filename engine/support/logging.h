#pragma once
// The engine's logging category, "tessalune.engine". Its debug messages are off until a rule
// turns them on (QT_LOGGING_RULES='tessalune.*=true'). Nothing logged under it may carry a
// password: passwords travel on an engine's standard input, never in its arguments.

#include <QLoggingCategory>

namespace tessalune {

Q_DECLARE_LOGGING_CATEGORY(engineLog)

} // namespace tessalune
