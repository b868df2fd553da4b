#include "cli/commands.h"

#include <QTextStream>

#include <cstdio>

namespace cli {

int runTest(const QStringList &)
{
    QTextStream(stderr) << "tessalune-cli: 'test' is not available in this build yet.\n";
    return OtherError;
}

} // namespace cli
