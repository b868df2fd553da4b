// The flows behind the browse page's extract, extract-selected, preview and test buttons.

#include "app/archive_app_state.h"
#include "app/dialog_host.h"
#include "engine/placement/temp_journal.h"
#include "engine/rules/risks.h"
#include "engine/rules/formats.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

using namespace tessalune;

namespace {

// A preview must never start a program. A name looks like one when the risk scan would flag
// it as a program or a disguised name, or when its last extension is one the desktop runs,
// installs or follows (scripts, shortcuts, desktop entries, packages).
bool looksLikeProgram(const QString &name)
{
    ArchiveEntry probe;
    probe.path = name;
    const RiskSet risks = risks::_scanRisks({probe}, 0);
    return risks.contains(ArchiveRisk::executable) || risks.contains(ArchiveRisk::disguisedName)
        || formats::isRunnableName(name);
}

// The first bytes of what the system starts directly: ELF, PE ("MZ"), Mach-O in both byte
// orders and universal binaries, and a "#!" script.
bool startsLikeProgram(QByteArrayView head)
{
    static constexpr std::string_view signatures[] = {
        "\x7F" "ELF", "MZ", "#!", "\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF", "\xCE\xFA\xED\xFE", "\xCF\xFA\xED\xFE",
        "\xCA\xFE\xBA\xBE",
    };
    return std::any_of(std::begin(signatures), std::end(signatures), [head](std::string_view signature) {
        return head.startsWith(QByteArrayView(signature.data(), qsizetype(signature.size())));
    });
}

// Whether the written file itself could run when the desktop opens it, whatever its name
// says: a program or script signature, or the run bit. Anything but a plain file (a link
// would be followed to somewhere else) and a file that cannot be read count as "could run".
// Reads the disk: called on the thread pool.
bool fileCouldRun(const QString &file)
{
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile())
        return true;
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return true;
    QFile opened(file);
    if (!opened.open(QIODevice::ReadOnly))
        return true;
    return startsLikeProgram(opened.read(4));
}

// A fresh "tessalune-preview-" folder in the system's temporary folder; empty on failure.
QString makePreviewFolder()
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessalune-preview-XXXXXX"));
    if (!folder.isValid())
        return QString();
    folder.setAutoRemove(false);
    temp_journal::record(folder.path());
    return folder.path();
}

} // namespace

QCoro::Task<> ArchiveAppState::_extract(bool justSelected, bool preview)
{
    if (!_archivePath || !_scan)
        co_return;
    // The archive, scan and selection of this moment are the ones extracted, whatever the
    // dialogs below leave time for.
    const QString archivePath = *_archivePath;
    const ArchiveScan scan = *_scan;
    const std::optional<QString> selection = justSelected ? _selected : std::nullopt;
    if ((justSelected && !selection) || occupied())
        co_return;
    QPointer<ArchiveAppState> self(this);
    const DialogFlow flow(this);

    const bool mayGoAhead = co_await _riskDialog(scan, selection);
    if (!self || !alive() || !mayGoAhead)
        co_return;

    // One encrypted entry anywhere is enough to ask: the engine cannot tell beforehand which
    // entries the selection will touch.
    std::optional<QString> password;
    const std::shared_ptr<ArchiveCore> core = _core;
    QCoro::Task<bool> asking = core->passwordCanHelp(scan, archivePath);
    const bool askForPassword = co_await std::move(asking);
    if (!self || !alive())
        co_return;
    if (askForPassword) {
        password = co_await _passwordDialog();
        if (!self || !alive() || !password)
            co_return;
    }

    QString destination;
    if (preview) {
        destination = makePreviewFolder();
        if (!destination.isEmpty())
            _tempDirectories.append(destination);
    } else {
        destination = extraction_plan::extractionDirectory(archivePath, _destination);
    }

    // Named before it is awaited (g++ 12, engine/support/async.h).
    std::function<QCoro::Task<>()> job = [this, self, archivePath, destination, password, scan, selection,
                                          preview]() -> QCoro::Task<> {
        if (destination.isEmpty())
            throw ArchiveFailure(ArchiveFailure::Kind::stagingUnavailable, QStringLiteral("The preview folder could not be made."));
        const std::shared_ptr<ArchiveCore> core = _core;
        const QString encoding = _encoding;
        const ConflictPolicy policy = _policy;
        const ProgressCallback onProgress = [self](double fraction) {
            if (self && self->alive())
                self->setProgressFromJob(fraction);
        };
        // Named before the co_await (g++ 12, engine/support/async.h).
        const ExtractionRequest request{.archivePath = archivePath,
                                        .destinationRoot = destination,
                                        .scan = scan,
                                        .selection = selection,
                                        .policy = policy,
                                        .password = password,
                                        .encodingChoice = encoding,
                                        .onProgress = onProgress};
        const QStringList written = co_await core->extract(request);
        if (!self || !alive())
            co_return;
        if (preview && written.size() == 1) {
            const QString file = written.first();
            // A program, or a file that looks like something else but is one, is shown in its
            // folder instead of being started by the desktop. The name decides first; the
            // file's own first bytes and run bit are read off the window's thread.
            bool program = looksLikeProgram(selection.value_or(QString())) || looksLikeProgram(QFileInfo(file).fileName());
            if (!program) {
                QFuture<bool> inspection = QtConcurrent::run(fileCouldRun, file);
                program = co_await inspection;
                if (!self || !alive())
                    co_return;
            }
            m_dialogs->openWithDesktop(program ? QFileInfo(file).absolutePath() : file);
        }
        update([&] {
            _banner = t(QStringLiteral("done")) + QStringLiteral(": ") + QString::number(written.size());
            _resultFolder = destination;
        });
    };
    co_await _work(std::move(job));
}

QCoro::Task<bool> ArchiveAppState::_riskDialog(ArchiveScan scan, std::optional<QString> selection)
{
    const extraction_plan::Gate gate = extraction_plan::gateFor(scan, selection);
    if (gate.blocked) {
        const QString title = t(QStringLiteral("scan"));
        const QString text = t(QStringLiteral("blocked"));
        const QString closeLabel = t(QStringLiteral("close"));
        co_await m_dialogs->showBlocking(title, text, closeLabel);
        co_return false;
    }
    if (!gate.needsConsent)
        co_return true;

    QStringList paragraphs;
    if (scan.unsafe())
        paragraphs.append(t(QStringLiteral("safeSelection")));
    if (scan.requiresConsent())
        paragraphs.append(t(QStringLiteral("bomb")));
    if (scan.risks.contains(ArchiveRisk::executable))
        paragraphs.append(t(QStringLiteral("executable")));
    if (scan.risks.contains(ArchiveRisk::disguisedName))
        paragraphs.append(t(QStringLiteral("disguised")));
    const QString title = t(QStringLiteral("risks"));
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    const QString cancelLabel = t(QStringLiteral("cancel"));
    const QString continueLabel = t(QStringLiteral("continue"));
    co_return co_await m_dialogs->askConsent(title, text, cancelLabel, continueLabel);
}

QCoro::Task<> ArchiveAppState::_test()
{
    if (!_archivePath || occupied())
        co_return;
    const QString archivePath = *_archivePath;
    QPointer<ArchiveAppState> self(this);
    const DialogFlow flow(this);
    std::optional<QString> password;
    const std::shared_ptr<ArchiveCore> core = _core;
    QCoro::Task<bool> asking = core->passwordCanHelp(_scan.value_or(ArchiveScan()), archivePath);
    const bool askForPassword = co_await std::move(asking);
    if (!self || !alive())
        co_return;
    if (askForPassword) {
        password = co_await _passwordDialog();
        if (!self || !alive() || !password)
            co_return;
    }
    std::function<QCoro::Task<>()> job = [this, self, archivePath, password]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = _core;
        co_await core->test(archivePath, password);
        if (!self || !alive())
            co_return;
        update([&] { _banner = t(QStringLiteral("testOk")); });
    };
    co_await _work(std::move(job));
}
