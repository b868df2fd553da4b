// The flows behind the browse page's extract, extract-selected, preview and test buttons.

#include "engine/placement/temp_journal.h"
#include "engine/rules/formats.h"
#include "engine/rules/risks.h"
#include "pages/browse_logic.h"
#include "pages/browse_state.h"
#include "pages/dialog_host.h"
#include "pages/job_runner.h"
#include "pages/preview_folders.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace tessalune {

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
        "\x7F"
        "ELF",
        "MZ",
        "#!",
        "\xFE\xED\xFA\xCE",
        "\xFE\xED\xFA\xCF",
        "\xCE\xFA\xED\xFE",
        "\xCF\xFA\xED\xFE",
        "\xCA\xFE\xBA\xBE",
    };
    return std::any_of(std::begin(signatures), std::end(signatures), [head](std::string_view signature) {
        return head.startsWith(QByteArrayView(signature.data(), qsizetype(signature.size())));
    });
}

// The first group of a launcher file: the desktop runs a desktop entry's command whatever the
// file is called, and follows an internet shortcut. Only blank lines and comments may come
// before the group's header.
bool isLauncherContent(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    while (!head.isEmpty()) {
        const qsizetype end = head.indexOf('\n');
        const QByteArrayView line = (end < 0 ? head : head.first(end)).trimmed();
        head = end < 0 ? QByteArrayView() : head.sliced(end + 1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        return line == "[Desktop Entry]" || line == "[InternetShortcut]";
    }
    return false;
}

// Endings under which the desktop opens a file in a browser or an image viewer that runs the
// scripts inside it.
bool isMarkupName(const QString &name)
{
    static const QStringList endings{QStringLiteral("html"), QStringLiteral("htm"),   QStringLiteral("xhtml"),
                                     QStringLiteral("xht"),  QStringLiteral("shtml"), QStringLiteral("svg"),
                                     QStringLiteral("xml"),  QStringLiteral("mht"),   QStringLiteral("mhtml")};
    return endings.contains(QFileInfo(name).suffix().toLower());
}

// Markup that carries a script: a script element, a javascript: address, or an event handler
// attribute ("onload=") inside a tag.
bool markupHasScript(QByteArrayView content)
{
    const QByteArray lower = content.toByteArray().toLower();
    if (lower.contains("<script") || lower.contains("javascript:"))
        return true;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    // Tag by tag, each looked through once: blank, "on", letters, blanks, "=".
    qsizetype open = lower.indexOf('<');
    while (open >= 0) {
        qsizetype close = lower.indexOf('>', open);
        if (close < 0)
            close = lower.size();
        for (qsizetype i = open + 1; i + 3 < close; ++i) {
            if (!isSpace(lower.at(i)) || lower.at(i + 1) != 'o' || lower.at(i + 2) != 'n')
                continue;
            qsizetype j = i + 3;
            while (j < close && lower.at(j) >= 'a' && lower.at(j) <= 'z')
                ++j;
            if (j == i + 3)
                continue;
            while (j < close && isSpace(lower.at(j)))
                ++j;
            if (j < close && lower.at(j) == '=')
                return true;
        }
        open = lower.indexOf('<', close);
    }
    return false;
}

// How much of a markup file is looked through for scripts; a larger one is shown in its folder.
constexpr qint64 kMarkupScanLimit = 8 * 1024 * 1024;

// Whether the written file itself could run when the desktop opens it, whatever its name
// says: a program or script signature, the run bit, a desktop entry, a Java archive without an
// ending (the desktop tells its type by its content then), or markup with a script. Anything
// but a plain file (a link would be followed to somewhere else) and a file that cannot be read
// count as "could run". Reads the disk: called on the thread pool.
bool fileCouldRun(const QString &file)
{
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile())
        return true;
    if (info.permissions()
        & (QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return true;
    QFile opened(file);
    if (!opened.open(QIODevice::ReadOnly))
        return true;
    const QByteArray head = opened.read(64 * 1024);
    if (startsLikeProgram(head) || isLauncherContent(head))
        return true;
    const bool noEnding = info.suffix().isEmpty();
    if (noEnding && head.startsWith("PK\x03\x04"))
        return true;
    const QByteArrayView text = head.startsWith("\xEF\xBB\xBF") ? QByteArrayView(head).sliced(3) : QByteArrayView(head);
    const bool markup = isMarkupName(info.fileName()) || (noEnding && text.trimmed().startsWith('<'));
    if (!markup)
        return false;
    if (info.size() > kMarkupScanLimit)
        return true;
    return markupHasScript(head + opened.readAll());
}

} // namespace

ProgressCallback BrowseState::jobProgress()
{
    return [self = QPointer<BrowseState>(this), jobs = QPointer<JobRunner>(m_context.jobs)](double fraction) {
        if (self && self->alive() && jobs)
            jobs->setProgress(fraction);
    };
}

QCoro::Task<BrowseState::ContentPassword> BrowseState::contentPasswordFlow(ArchiveScan scan, QString archivePath)
{
    // The names were unlocked at open with the password that also locks the contents.
    if (m_listingPassword && m_archivePath == archivePath)
        co_return ContentPassword{.password = m_listingPassword};
    QPointer<BrowseState> self(this);
    // One encrypted entry anywhere is enough to ask: the engine cannot tell beforehand which
    // entries the selection will touch.
    const std::shared_ptr<ArchiveCore> core = m_context.core;
    QCoro::Task<bool> asking = core->passwordCanHelp(scan, archivePath);
    const bool askForPassword = co_await std::move(asking);
    if (!self || !alive())
        co_return ContentPassword{.password = std::nullopt, .cancelled = true};
    if (!askForPassword)
        co_return ContentPassword{};
    std::optional<QString> answer = co_await passwordFlow();
    if (!self || !alive() || !answer)
        co_return ContentPassword{.password = std::nullopt, .cancelled = true};
    co_return ContentPassword{.password = std::move(answer)};
}

QCoro::Task<> BrowseState::extractSelectedToFlow()
{
    if (!m_archivePath || m_selection.isEmpty() || occupied())
        co_return;
    QPointer<BrowseState> self(this);
    std::optional<QString> chosen;
    {
        const JobRunner::DialogFlow flow(m_context.jobs);
        const QString startFolder = destinationText();
        const QString confirmText = t("choose");
        chosen = co_await m_context.dialogs->chooseFolder(startFolder, confirmText);
    }
    if (!self || !alive() || !chosen)
        co_return;
    co_await extractFlow(true, false, chosen);
}

QCoro::Task<> BrowseState::extractFlow(bool justSelected, bool preview, std::optional<QString> into, bool chooseProgram)
{
    if (!m_archivePath || !m_scan)
        co_return;
    // The archive, scan and selection of this moment are the ones extracted, whatever the
    // dialogs below leave time for.
    const QString archivePath = *m_archivePath;
    const ArchiveScan scan = *m_scan;
    const QStringList selection = justSelected ? m_selection.paths() : QStringList();
    if ((justSelected && selection.isEmpty()) || occupied())
        co_return;
    QPointer<BrowseState> self(this);
    const JobRunner::DialogFlow flow(m_context.jobs);

    const bool mayGoAhead = co_await riskFlow(scan, selection);
    if (!self || !alive() || !mayGoAhead)
        co_return;

    const ContentPassword unlocking = co_await contentPasswordFlow(scan, archivePath);
    if (!self || !alive() || unlocking.cancelled)
        co_return;
    const std::optional<QString> password = unlocking.password;

    const QString destination = preview
                                    ? m_context.previews->make()
                                    : extraction_plan::extractionDirectory(archivePath, into ? into : m_destination);

    // Named before it is awaited (g++ 12, engine/support/async.h).
    std::function<QCoro::Task<>()> job = [this, self, archivePath, destination, password, scan, selection, preview,
                                          chooseProgram]() -> QCoro::Task<> {
        if (destination.isEmpty())
            throw ArchiveFailure(ArchiveFailure::Kind::stagingUnavailable,
                                 QStringLiteral("The preview folder could not be made."));
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        const QString encoding = m_encoding;
        const ConflictPolicy policy = m_policy;
        const ProgressCallback onProgress = jobProgress();
        // Named before the co_await (g++ 12, engine/support/async.h).
        // A preview is a fresh folder of its own: nothing there to ask about.
        const ExtractionRequest request{.archivePath = archivePath,
                                        .destinationRoot = destination,
                                        .scan = scan,
                                        .selection = selection,
                                        .policy = preview ? ConflictPolicy::keepBoth : policy,
                                        .password = password,
                                        .encodingChoice = encoding,
                                        .onProgress = onProgress,
                                        .askConflict = conflictAsker()};
        const QStringList written = co_await core->extract(request);
        if (!self || !alive())
            co_return;
        // Several rows previewed together: their folder is shown, no file is opened.
        if (preview && selection.size() > 1)
            m_context.dialogs->openWithDesktop(destination);
        else if (preview && written.size() == 1) {
            const QString file = written.first();
            // A program, or a file that looks like something else but is one, is shown in its
            // folder instead of being started by the desktop. The name decides first; the
            // file's own first bytes and run bit are read off the window's thread.
            bool program = looksLikeProgram(selection.value(0)) || looksLikeProgram(QFileInfo(file).fileName());
            if (!program) {
                QFuture<bool> inspection = QtConcurrent::run(fileCouldRun, file);
                program = co_await inspection;
                if (!self || !alive())
                    co_return;
            }
            if (program)
                m_context.dialogs->openWithDesktop(QFileInfo(file).absolutePath());
            else if (chooseProgram)
                m_context.dialogs->openWithChooser(file);
            else
                m_context.dialogs->openWithDesktop(file);
        }
        m_context.jobs->setBanner(t("done") + QStringLiteral(": ") + QString::number(written.size()));
        m_context.jobs->setResultFolder(destination);
    };
    co_await m_context.jobs->runJob(std::move(job));
}

QCoro::Task<bool> BrowseState::riskFlow(ArchiveScan scan, QStringList selection)
{
    const extraction_plan::Gate gate = extraction_plan::gateFor(scan, selection);
    // Both dialogs name the entries they are about.
    const QString affected = affectedTextFor(scan);
    if (gate.blocked) {
        const QString title = t("scan");
        const QString text = affected.isEmpty() ? t("blocked") : t("blocked") + QStringLiteral("\n\n") + affected;
        const QString closeLabel = t("close");
        co_await m_context.dialogs->showBlocking(title, text, closeLabel);
        co_return false;
    }
    if (!gate.needsConsent)
        co_return true;

    QStringList paragraphs;
    if (scan.unsafe())
        paragraphs.append(t("safeSelection"));
    if (scan.requiresConsent())
        paragraphs.append(t("bomb"));
    if (scan.risks.contains(ArchiveRisk::executable))
        paragraphs.append(t("executable"));
    if (scan.risks.contains(ArchiveRisk::disguisedName))
        paragraphs.append(t("disguised"));
    if (scan.risks.contains(ArchiveRisk::windowsName))
        paragraphs.append(t("windowsNames"));
    if (!affected.isEmpty())
        paragraphs.append(affected);
    const QString title = t("risks");
    const QString text = paragraphs.join(QStringLiteral("\n\n"));
    const QString cancelLabel = t("cancel");
    const QString continueLabel = t("continue");
    co_return co_await m_context.dialogs->askConsent(title, text, cancelLabel, continueLabel);
}

namespace {

QCoro::Task<ConflictAnswer> cancelledAnswer()
{
    co_return ConflictAnswer{.choice = ConflictChoice::cancel};
}

QString shownTime(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return QStringLiteral("—");
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

ConflictAsker BrowseState::conflictAsker()
{
    QPointer<BrowseState> self(this);
    return [self](ConflictQuestion question) -> QCoro::Task<ConflictAnswer> {
        if (!self || !self->alive())
            return cancelledAnswer();
        return self->conflictFlow(std::move(question));
    };
}

QCoro::Task<ConflictAnswer> BrowseState::conflictFlow(ConflictQuestion question)
{
    const QString name = shownName(QFileInfo(question.existingPath).fileName());
    const ConflictPrompt prompt{.title = t("conflictTitle"),
                                .text = t("conflictText").arg(name),
                                .existingHeading = t("conflictExisting"),
                                .incomingHeading = t("conflictIncoming"),
                                .sizeLabel = t("size"),
                                .modifiedLabel = t("modified"),
                                .existingSize = browse::sizeText(question.existingSize),
                                .incomingSize = browse::sizeText(question.incomingSize),
                                .existingModified = shownTime(question.existingModified),
                                .incomingModified = shownTime(question.incomingModified),
                                .replaceLabel = t("replace"),
                                .skipLabel = t("skip"),
                                .keepBothLabel = t("both"),
                                .applyToRestLabel = t("applyToRest"),
                                .cancelLabel = t("cancel")};
    QPointer<BrowseState> self(this);
    const ConflictAnswer answer = co_await m_context.dialogs->askConflict(prompt);
    if (!self || !alive())
        co_return ConflictAnswer{.choice = ConflictChoice::cancel};
    co_return answer;
}

QCoro::Task<> BrowseState::testFlow()
{
    if (!m_archivePath || occupied())
        co_return;
    const QString archivePath = *m_archivePath;
    QPointer<BrowseState> self(this);
    const JobRunner::DialogFlow flow(m_context.jobs);
    const ContentPassword unlocking = co_await contentPasswordFlow(m_scan.value_or(ArchiveScan()), archivePath);
    if (!self || !alive() || unlocking.cancelled)
        co_return;
    const std::optional<QString> password = unlocking.password;
    std::function<QCoro::Task<>()> job = [this, self, archivePath, password]() -> QCoro::Task<> {
        const std::shared_ptr<ArchiveCore> core = m_context.core;
        co_await core->test(archivePath, password);
        if (!self || !alive())
            co_return;
        m_context.jobs->setBanner(t("testOk"));
    };
    co_await m_context.jobs->runJob(std::move(job));
}

} // namespace tessalune
