#pragma once
// The system's tar (bsdtar here, tar.exe on Windows; both are libarchive): the command lines
// the engine gives it and how its output is read. It serves where 7-Zip's console cannot: ZIP
// names stored in a legacy code page are listed and extracted under a header charset, which
// converts them to the names the user saw.
//
// It is found by its bare name on the search path, as the system's own program.

#include "engine/archive_types.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune::bsdtar {

// The program's bare name, looked up on the search path.
QString program();

// Environment variables through which a user's shell would change what bsdtar reads or
// writes; the runner removes them.
const QStringList &environmentOverrides();

// The names in `archive`, one a line, converted from `headerCharset` ("GB18030") to UTF-8.
QStringList listNamesArguments(const QString &archive, const QString &headerCharset);

// Extraction of `archive` (or of the entries the `patterns` match) into `outputFolder`, names
// converted from `headerCharset`. A later entry replaces an earlier one of the same name, unless
// `caseTwins` (where names ignore case, see seven_zip::extractArguments) says otherwise: skip
// keeps the earlier ("-k"), newer replaces only with a later time ("--keep-newer-files"), and
// keepBoth keeps the earlier, since tar cannot rename.
QStringList extractArguments(const QString &archive, const QString &headerCharset, const QString &outputFolder,
                             const QStringList &patterns, std::optional<ConflictPolicy> caseTwins = std::nullopt);

// The lines of a name listing (ending at "\n", "\r\n" or "\r"), each without one trailing "/"
// (bsdtar marks folders so).
QStringList listedNames(const QString &output);

} // namespace tessalune::bsdtar
