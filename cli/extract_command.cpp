#include "cli/commands.h"

#include <QTextStream>

#include <cstdio>

namespace cli {

int runExtract(const QStringList &)
{
    QTextStream(stderr) << "tessalune-cli: 'extract' is not available in this build yet.\n";
    return OtherError;
}

} // namespace cli
