// The flows behind the browse page's extract, extract-selected, preview and test buttons.

#include "app/archive_app_state.h"
#include "app/dialog_host.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <stdexcept>

namespace {

bool anyEncrypted(const ArchiveScan &scan)
{
    return std::any_of(scan.entries.begin(), scan.entries.end(),
                       [](const ArchiveEntry &entry) { return entry.encrypted; });
}

// A preview must never start a program. Whether a name looks like one is decided by the same
// rules that flag programs and disguised names in the risk scan.
bool looksLikeProgram(const QString &name)
{
    ArchiveEntry probe;
    probe.path = name;
    const RiskSet risks = ArchiveCore::_scanRisks({probe}, 0);
    return risks.contains(ArchiveRisk::executable) || risks.contains(ArchiveRisk::disguisedName);
}

bool hasExecutableBit(const QString &file)
{
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile())
        return false;
    return info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup
                                 | QFileDevice::ExeOther);
}

// A fresh "tessalune-preview-" folder in the system's temporary folder; empty on failure.
QString makePreviewFolder()
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessalune-preview-XXXXXX"));
    if (!folder.isValid())
        return QString();
    folder.setAutoRemove(false);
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
    if (justSelected && !selection)
        co_return;
    QPointer<ArchiveAppState> self(this);

    const bool mayGoAhead = co_await _riskDialog(scan, selection);
    if (!self || !alive() || !mayGoAhead)
        co_return;

    // One encrypted entry anywhere is enough to ask: the engine cannot tell beforehand which
    // entries the selection will touch.
    std::optional<QString> password;
    if (anyEncrypted(scan)) {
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
        destination = ArchiveCore::extractionDirectory(archivePath, _destination);
    }

    // Named before it is awaited: g++ 12 destroys a lambda converted to std::function inside a
    // co_await expression twice.
    std::function<QCoro::Task<>()> job = [this, self, archivePath, destination, password, scan, selection,
                                          preview]() -> QCoro::Task<> {
        if (destination.isEmpty())
            throw std::runtime_error("the preview folder could not be made");
        const std::shared_ptr<ArchiveCore> core = _core;
        const QString encoding = _encoding;
        const ConflictPolicy policy = _policy;
        const ProgressCallback onProgress = [self](double fraction) {
            if (self && self->alive())
                self->setProgressFromJob(fraction);
        };
        const QStringList written =
            co_await core->extract(archivePath, destination, encoding, onProgress, password, policy, scan, selection);
        if (!self || !alive())
            co_return;
        if (preview && written.size() == 1) {
            const QString file = written.first();
            // A program, or a file that looks like something else but is one, is shown in its
            // folder instead of being started by the desktop.
            const bool program = looksLikeProgram(*selection) || looksLikeProgram(QFileInfo(file).fileName())
                || hasExecutableBit(file);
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
    if (scan.unsafe() && !selection) {
        const QString title = t(QStringLiteral("scan"));
        const QString text = t(QStringLiteral("blocked"));
        const QString closeLabel = t(QStringLiteral("close"));
        co_await m_dialogs->showBlocking(title, text, closeLabel);
        co_return false;
    }
    if (scan.risks.isEmpty())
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
    if (!_archivePath)
        co_return;
    const QString archivePath = *_archivePath;
    QPointer<ArchiveAppState> self(this);
    std::optional<QString> password;
    if (_scan && anyEncrypted(*_scan)) {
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
