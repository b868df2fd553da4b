#pragma once
// Listing: an archive turned into an ArchiveScan (its entries, its risks, the encoding its
// names were read in).

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tessalune {

class Runner;

namespace listing {

// Any volume of a set may be given; a compressed tar stream is listed as the tar inside it.
// `encoding` is an identifier of formats::nameEncodings(); the password answers an archive
// whose names are encrypted.
QCoro::Task<ArchiveScan> inspect(Runner &runner, QString path, QString encoding, std::optional<QString> password);

// One file as it is, by the reader its route names: no volume set, no tar stream.
QCoro::Task<ArchiveScan> _inspectSingle(Runner &runner, QString path, QString encoding,
                                        std::optional<QString> password);

} // namespace listing

} // namespace tessalune
