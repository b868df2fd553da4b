#include "cli/commands.h"

#include <QTextStream>

#include <cstdio>

namespace cli {

int runCreate(const QStringList &)
{
    QTextStream(stderr) << "tessalune-cli: 'create' is not available in this build yet.\n";
    return OtherError;
}

} // namespace cli
