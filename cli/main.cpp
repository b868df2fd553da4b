// tessalune-cli: the headless front end of the archive engine.

#include "cli/commands.h"

#include "engine/archive_types.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace cli {

// Picks the command from the first word of the command line and passes the remaining words to its
// run function, whose result becomes the exit code. The usage text is shared by the help command,
// an empty command line and an unknown command.
QString usageText()
{
    // Written by hand, apart from the option lists each command gives to parseArguments, so a new
    // option has to be entered in both places.
    return QStringLiteral(
        "usage:\n"
        "  tessalune-cli inspect ARCHIVE [--encoding E] [--password-stdin] [--lang CODE]\n"
        "  tessalune-cli extract ARCHIVE DEST [--selection PATH]... [--policy skip|replace|keepBoth|newer]\n"
        "                        [--encoding E] [--password-stdin] [--yes] [--lang CODE]\n"
        "  tessalune-cli extract-here ARCHIVE [--to-folder] [--lang CODE]\n"
        "  tessalune-cli test ARCHIVE [--password-stdin] [--lang CODE]\n"
        "  tessalune-cli create SOURCE... OUTPUT --format zip|7z|tar|tar.gz|tar.xz|tar.zst\n"
        "                        [--preset fastest|balanced|smallest|longterm] [--volume-size 100m|700m|4g|SIZE]\n"
        "                        [--password-stdin] [--lang CODE]\n"
        "  tessalune-cli add ARCHIVE PATH... [--into FOLDER] [--policy replace|skip|keepBoth]\n"
        "                        [--password-stdin] [--lang CODE]\n"
        "  tessalune-cli delete ARCHIVE ENTRY... [--password-stdin] [--lang CODE]\n"
        "  tessalune-cli rename ARCHIVE OLD NEW [--password-stdin] [--lang CODE]\n"
        "  tessalune-cli mkdir ARCHIVE FOLDER [--password-stdin] [--lang CODE]\n");
}

} // namespace cli

int main(int argc, char **argv)
{
    // A listing converts a time per entry; the zone is looked up once, not at each of them.
    platform::keepLocalTimeZoneForThisRun();
    // Lives until main returns, so the commands called below run while the application object
    // exists.
    QCoreApplication app(argc, argv);
    // The words as bytes: a name that is not UTF-8 (an entry to select) keeps them.
    QStringList arguments;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments.append(tessalune::nameFromBytes(QByteArrayView(argv[i])));
    // Has to come before takeFirst, which needs a non-empty list. A missing command is an error on
    // stderr, while requested help goes to stdout with Success.
    if (arguments.isEmpty()) {
        QTextStream(stderr) << cli::usageText();
        return cli::Usage;
    }
    // Removes the command from the list, so for delete a.zip old.txt the run function sees a.zip
    // as its first word.
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("help")) {
        QTextStream(stdout) << cli::usageText();
        return cli::Success;
    }
    // On success inspect and extract end the process themselves with std::_Exit, so cleanup placed
    // in main after these calls would not run for them.
    if (command == QLatin1String("inspect"))
        return cli::runInspect(arguments);
    if (command == QLatin1String("extract"))
        return cli::runExtract(arguments);
    if (command == QLatin1String("extract-here"))
        return cli::runExtractHere(arguments);
    if (command == QLatin1String("test"))
        return cli::runTest(arguments);
    if (command == QLatin1String("create"))
        return cli::runCreate(arguments);
    if (command == QLatin1String("add"))
        return cli::runAdd(arguments);
    if (command == QLatin1String("delete"))
        return cli::runDelete(arguments);
    if (command == QLatin1String("rename"))
        return cli::runRename(arguments);
    if (command == QLatin1String("mkdir"))
        return cli::runMkdir(arguments);
    // Matching is exact and case-sensitive, so Add or -h also ends here.
    QTextStream(stderr) << cli::usageText();
    return cli::Usage;
}
