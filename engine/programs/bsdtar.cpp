// The system's tar: its command lines and its name listing.

#include "engine/programs/bsdtar.h"

#include "platform/platform.h"

namespace tessalune::bsdtar {

QString program()
{
    return platform::systemTarProgram();
}

const QStringList &environmentOverrides()
{
    static const QStringList names{QStringLiteral("TAR_READER_OPTIONS"), QStringLiteral("TAR_WRITER_OPTIONS")};
    return names;
}

QStringList listNamesArguments(const QString &archive, const QString &headerCharset)
{
    // No "--" here: the archive is the argument of -f, so a name that begins with "-" is
    // already taken as a file name, and "--" in its place would be read as the file.
    return {QStringLiteral("--options"), QStringLiteral("hdrcharset=") + headerCharset, QStringLiteral("-tf"), archive};
}

QStringList extractArguments(const QString &archive, const QString &headerCharset, const QString &outputFolder,
                             const QStringList &patterns, std::optional<ConflictPolicy> caseTwins)
{
    QStringList arguments{QStringLiteral("--options"), QStringLiteral("hdrcharset=") + headerCharset,
                          QStringLiteral("-xf"),       archive,
                          QStringLiteral("-C"),        outputFolder};
    if (caseTwins == ConflictPolicy::skip || caseTwins == ConflictPolicy::keepBoth)
        arguments << QStringLiteral("-k");
    else if (caseTwins == ConflictPolicy::newer)
        arguments << QStringLiteral("--keep-newer-files");
    // The end-of-switches marker keeps a pattern that begins with "-" from being read as a switch.
    if (!patterns.isEmpty())
        arguments << QStringLiteral("--") << patterns;
    return arguments;
}

QStringList listedNames(const QString &output)
{
    QStringList names;
    const QStringView text(output);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(u'/'))
            line.chop(1);
        names.append(line.toString());
        start = (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? end + 2 : end + 1;
    }
    return names;
}

} // namespace tessalune::bsdtar
