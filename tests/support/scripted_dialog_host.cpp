/*
 * Plays a test's script in place of a user: a dialog method packs its texts into a Call, awaits
 * open(), then takes the front answer from the queue for its kind. The answer is looked up after
 * the whileOpen hook and one trip through the event loop, so the hook may still queue it. The
 * account dialog goes its own way: it skips whileOpen and waits for closeAccount(). The plain,
 * non-coroutine methods just note what they were given in lists of their own, outside calls, and
 * return a preset result where they have one.
 */
#include "scripted_dialog_host.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <chrono>

namespace testsupport {

namespace {

// Calls are built before any co_await (g++ 12, engine/support/async.h).
ScriptedDialogHost::Call call(const char *kind, QStringList arguments)
{
    return {QString::fromLatin1(kind), std::move(arguments)};
}

// An entry is used up by the dialog it answers. With passwords holding "a" and then nullopt, the
// first askPassword() yields "a", the second is cancelled by the script, and a third gets the
// fallback, which is also a cancel.
template<typename T>
T takeFirstOr(QList<T> &queue, T fallback)
{
    return queue.isEmpty() ? fallback : queue.takeFirst();
}

} // namespace

int ScriptedDialogHost::count(const QString &kind) const
{
    int n = 0;
    for (const Call &call : calls)
        n += call.kind == kind ? 1 : 0;
    return n;
}

// Searches from the newest call back. The result is a copy, so it stays valid when later dialogs
// make the list grow.
ScriptedDialogHost::Call ScriptedDialogHost::last(const QString &kind) const
{
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (it->kind == kind)
            return *it;
    }
    return {};
}

QCoro::Task<> ScriptedDialogHost::open(Call call)
{
    // Recorded before the hook runs, so count() and last() already include this dialog when called
    // from whileOpen.
    calls.append(call);
    if (whileOpen)
        whileOpen(call);
    // Even a zero delay resumes from a timer, so the caller needs a running event loop to get its
    // answer.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<std::optional<QString>> ScriptedDialogHost::askPassword(QString title, QString cancelLabel,
                                                                    QString confirmLabel)
{
    Call opened = call("password", QStringList{title, cancelLabel, confirmLabel});
    co_await open(std::move(opened));
    co_return takeFirstOr(passwords, std::optional<QString>());
}

QCoro::Task<void> ScriptedDialogHost::showBlocking(QString title, QString text, QString closeLabel)
{
    Call opened = call("blocking", QStringList{title, text, closeLabel});
    co_await open(std::move(opened));
}

QCoro::Task<bool> ScriptedDialogHost::askConsent(QString title, QString text, QString cancelLabel,
                                                 QString continueLabel)
{
    Call opened = call("consent", QStringList{title, text, cancelLabel, continueLabel});
    co_await open(std::move(opened));
    // An exhausted script refuses consent; a test that needs a yes must queue true.
    co_return takeFirstOr(consents, false);
}

void ScriptedDialogHost::notifyDesktop(const QString &title, const QString &text, const QString &actionLabel,
                                       const QString &folder)
{
    notifications.append({title, text, actionLabel, folder});
}

QCoro::Task<tessalune::ConflictAnswer> ScriptedDialogHost::askConflict(tessalune::ConflictPrompt prompt)
{
    // Position is the key to these texts: title is argument 0, existingSize 6, replaceLabel 10 and
    // cancelLabel 14. Inserting one in the middle shifts those after it.
    Call opened = call("conflict", QStringList{prompt.title, prompt.text, prompt.existingHeading,
                                               prompt.incomingHeading, prompt.sizeLabel, prompt.modifiedLabel,
                                               prompt.existingSize, prompt.incomingSize, prompt.existingModified,
                                               prompt.incomingModified, prompt.replaceLabel, prompt.skipLabel,
                                               prompt.keepBothLabel, prompt.applyToRestLabel, prompt.cancelLabel});
    co_await open(std::move(opened));
    co_return takeFirstOr(conflictAnswers, tessalune::ConflictAnswer{});
}

QCoro::Task<std::optional<QString>> ScriptedDialogHost::chooseArchiveFile(QString groupLabel, QStringList extensions)
{
    // The label comes first and the extensions follow flat, so two extensions give three
    // arguments.
    Call opened = call("archiveFile", QStringList{groupLabel} + extensions);
    co_await open(std::move(opened));
    co_return takeFirstOr(archiveFiles, std::optional<QString>());
}

QCoro::Task<std::optional<QString>> ScriptedDialogHost::chooseFolder(QString startFolder, QString confirmText)
{
    Call opened = call("folder", QStringList{startFolder, confirmText});
    co_await open(std::move(opened));
    co_return takeFirstOr(folders, std::optional<QString>());
}

QCoro::Task<std::optional<QString>> ScriptedDialogHost::chooseFile()
{
    Call opened = call("file", QStringList{});
    co_await open(std::move(opened));
    co_return takeFirstOr(files, std::optional<QString>());
}

QCoro::Task<std::optional<QString>> ScriptedDialogHost::askText(QString title, QString label, QString initial,
                                                                QString cancelLabel, QString confirmLabel)
{
    Call opened = call("text", QStringList{title, label, initial, cancelLabel, confirmLabel});
    co_await open(std::move(opened));
    co_return takeFirstOr(texts, std::optional<QString>());
}

QCoro::Task<std::optional<QStringList>> ScriptedDialogHost::chooseFiles()
{
    Call opened = call("files", QStringList{});
    co_await open(std::move(opened));
    co_return takeFirstOr(fileLists, std::optional<QStringList>());
}

QCoro::Task<std::optional<QString>> ScriptedDialogHost::chooseSaveFile(QString suggestedName, QString confirmText)
{
    Call opened = call("saveFile", QStringList{suggestedName, confirmText});
    co_await open(std::move(opened));
    co_return takeFirstOr(saveFiles, std::optional<QString>());
}

bool ScriptedDialogHost::openWithDesktop(const QString &localPath)
{
    opened.append(localPath);
    return openSucceeds;
}

bool ScriptedDialogHost::openWithChooser(const QString &localPath)
{
    chosenFor.append(localPath);
    return openSucceeds;
}

void ScriptedDialogHost::copyText(const QString &text)
{
    copied.append(text);
}

QCoro::Task<void> ScriptedDialogHost::showAccount(tessalune::AccountPanel *panel)
{
    // Cleared before the hook runs: resetting it later would wipe out a closeAccount() made from
    // inside whileAccountOpen, and the dialog would stay open. A request made before the dialog
    // opens is dropped here.
    m_accountCloseRequested = false;
    accountPanel = panel;
    Call opened = call("account", QStringList{});
    calls.append(opened);
    if (whileAccountOpen)
        whileAccountOpen(panel);
    // Back to the event loop at least once, as a modal dialog would.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The flag is tested before waiting because a signal emitted while nobody awaits it is lost,
    // as happens when the hook closes the dialog.
    while (!m_accountCloseRequested)
        co_await qCoro(&m_accountCloser, &DialogCloser::closed);
    accountPanel = nullptr;
}

void ScriptedDialogHost::closeAccount()
{
    // Set before the signal, so that a coroutine resumed by it finds the flag true and leaves its
    // loop.
    m_accountCloseRequested = true;
    m_accountCloser.close();
}

bool ScriptedDialogHost::openWebPage(const QString &url)
{
    webPages.append(url);
    return webPageOpens;
}

} // namespace testsupport
