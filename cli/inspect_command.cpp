#include "cli/commands.h"

#include <QTextStream>

#include <cstdio>

namespace cli {

int runInspect(const QStringList &)
{
    QTextStream(stderr) << "tessalune-cli: 'inspect' is not available in this build yet.\n";
    return OtherError;
}

} // namespace cli
