#pragma once
// An extraction as the front ends ask for it, and the rules they all apply around it: the
// window's buttons, the command line's `extract` and the desktop's "extract here" decide
// through these functions, so none of them keeps a copy of its own.

#include "engine/archive_types.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessalune {

// Where the contents go below the destination root.
enum class OutputFolder {
    automatic, // several top-level names go into a folder named after the archive; one name stays as it is
    named,     // always into a folder named after the archive, also for one top-level name
};

// A file of the archive meets a file already at its place, under ConflictPolicy::ask. The
// files are staged by then: the answer decides only how this one is put into place.
struct ConflictQuestion {
    QString existingPath = {}; // the file already there
    QString entryPath = {};    // the archive's file, below the output folder, "/" between parts
    qint64 existingSize = 0;
    qint64 incomingSize = 0;
    std::optional<QDateTime> existingModified = {};
    std::optional<QDateTime> incomingModified = {};
};

enum class ConflictChoice { replace, skip, keepBoth, cancel };

struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::cancel;
    bool applyToRest = false; // the same choice for every later clash of this extraction, unasked
};

// Asked once per clash, one at a time, while the extraction waits; the staging folder is kept.
// cancel ends the extraction like the cancel button: what was placed stays, nothing else is.
using ConflictAsker = std::function<QCoro::Task<ConflictAnswer>(ConflictQuestion)>;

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
    // A folder named after the archive is always a new one: "name (2)" when "name" is there
    // already, so that extracting twice never merges into the first extraction's folder.
    bool newOutputFolder = false;
    ProgressCallback onProgress = {};
    ConflictAsker askConflict = {}; // used under ConflictPolicy::ask; without it, ask keeps both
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

// The folder a user opens after an extraction into `destination` that wrote `written`: the
// one top-level folder everything went into, else the destination itself.
QString resultFolder(const QStringList &written, const QString &destination);

} // namespace extraction_plan

} // namespace tessalune
