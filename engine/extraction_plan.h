#pragma once
// An extraction as the front ends ask for it, and the rules they all apply around it: the
// window's buttons, the command line's `extract` and the desktop's "extract here" decide
// through these functions, so none of them keeps a copy of its own.

#include "engine/archive_types.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune {

// Where the contents go below the destination root.
enum class OutputFolder {
    automatic, // several top-level names go into a folder named after the archive; one name stays as it is
    named,     // always into a folder named after the archive, also for one top-level name
};

struct ExtractionRequest {
    QString archivePath = {};     // any volume of a set
    QString destinationRoot = {}; // the folder the user chose (or the archive's own)
    ArchiveScan scan = {};        // the listing the safety decisions were made on
    // Entries and folders, each by its path as listed; empty: the whole archive. A folder takes
    // what lies below it; an entry inside a selected folder is taken once.
    QStringList selection = {};
    ConflictPolicy policy = ConflictPolicy::keepBoth;
    std::optional<QString> password = {};
    QString encodingChoice = QStringLiteral("auto"); // the name encoding chosen for the listing
    OutputFolder outputFolder = OutputFolder::automatic;
    ProgressCallback onProgress = {};
};

namespace extraction_plan {

// What has to happen before an extraction may start.
struct Gate {
    bool blocked = false;      // an unsafe archive taken whole: refused, whatever the user says
    bool needsConsent = false; // risks the user must accept first
    bool encrypted = false;    // an entry is encrypted: a password may be needed
};
Gate gateFor(const ArchiveScan &scan, const QStringList &selection);

bool anyEncrypted(const ArchiveScan &scan);

// Whether the entries spread over several top-level names (backslashes read as "/").
bool hasSeveralTopLevelNames(const ArchiveScan &scan);

// The destination root: the chosen folder, else the archive's own folder. Pure path
// arithmetic: the archive may be gone by now and the answer must not care.
QString extractionDirectory(const QString &archivePath, const std::optional<QString> &chosen);

} // namespace extraction_plan

} // namespace tessalune
