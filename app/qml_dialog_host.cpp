/*
 * Gives each question an id, emits it as a signal and suspends the asking coroutine until an
 * answer with that id is stored. The ask and choose methods, showBlocking and showAccount share
 * one path: nextId, the request signal, then awaitAnswer, which hands back a QVariant that each
 * caller turns into its own result type. The answer methods run the other way, reducing what a
 * dialog reports to a QVariant and passing it to store. An invalid QVariant stands for "no answer"
 * throughout, so a cancelled dialog and an unusable answer end a request alike. Opening, copying
 * and notifying take no id and go straight to the platform layer.
 */
#include "app/qml_dialog_host.h"

#include "platform/desktop.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

namespace tessalune {

QmlDialogHost::QmlDialogHost(QObject *parent) : QObject(parent) {}

// Ids start at 1 and grow by one, so store can tell an issued id from an unknown one by its range.
// The count is raised and announced before the id is issued.
int QmlDialogHost::nextId()
{
    ++m_pending;
    emit pendingCountChanged();
    return ++m_lastId;
}

// The answer goes into the hash before the signal is emitted, because awaitAnswer looks in the
// hash when it wakes.
void QmlDialogHost::store(int id, QVariant answer)
{
    // Only the first answer counts: a dialog that is closed by its button also reports the
    // close itself, and that second report must not be taken for the next request's answer.
    if (id <= 0 || id > m_lastId || m_answers.contains(id))
        return;
    m_answers.insert(id, std::move(answer));
    emit answered(id);
}

// The signal fires for any id, and several requests can wait at once. With 3 and 4 open, an answer
// to 4 also wakes the coroutine of 3, which finds nothing under its own id and waits again. Each
// id may be awaited only once: a second wait would get the tombstone.
QCoro::Task<QVariant> QmlDialogHost::awaitAnswer(int id)
{
    // The QML side may answer while the request signal is still being emitted (a dialog that
    // cannot open answers at once), so look before waiting.
    while (!m_answers.contains(id))
        co_await qCoro(this, &QmlDialogHost::answered);
    QVariant answer = m_answers.value(id);
    // Keep a tombstone so a late duplicate answer for this id is ignored.
    m_answers.insert(id, QVariant::fromValue(nullptr));
    // The request counts as pending until its coroutine has taken the answer, not merely until the
    // answer is stored.
    --m_pending;
    emit pendingCountChanged();
    co_return answer;
}

// The type is checked because toString would also turn a bool into text. An empty string is still
// an answer, so an empty password differs from a cancelled dialog.
std::optional<QString> QmlDialogHost::optionalText(const QVariant &answer)
{
    if (!answer.isValid() || answer.typeId() != QMetaType::QString)
        return std::nullopt;
    return answer.toString();
}

void QmlDialogHost::answerText(int id, const QString &text)
{
    store(id, text);
}

void QmlDialogHost::answerAccepted(int id, bool accepted)
{
    store(id, accepted);
}

void QmlDialogHost::answerUrl(int id, const QUrl &url)
{
    // A URL that is no local file is stored as "none" rather than dropped, since otherwise the
    // asking coroutine would go on waiting.
    if (!url.isValid() || !url.isLocalFile()) {
        store(id, QVariant());
        return;
    }
    store(id, QDir::toNativeSeparators(url.toLocalFile()));
}

// Entries that are not local files are left out: two file URLs and one web URL give two paths. If
// nothing remains, the answer is "none", so chooseFiles does not return an empty list from here.
void QmlDialogHost::answerUrls(int id, const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isValid() && url.isLocalFile())
            paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    store(id, paths.isEmpty() ? QVariant() : QVariant(paths));
}

void QmlDialogHost::answerConflict(int id, int choice, bool applyToRest)
{
    // The bounds match the three entries of kChoices in askConflict, which uses the number as an
    // index without checking it again.
    if (choice < 0 || choice > 2) {
        store(id, QVariant());
        return;
    }
    store(id, QVariantList{choice, applyToRest});
}

void QmlDialogHost::answerNone(int id)
{
    store(id, QVariant());
}

QString QmlDialogHost::nameFilter(const QString &groupLabel, const QStringList &extensions)
{
    QStringList patterns;
    patterns.reserve(extensions.size());
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return groupLabel + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> QmlDialogHost::askPassword(QString title, QString cancelLabel, QString confirmLabel)
{
    // The id must be taken before the signal goes out, as store refuses ids above the last one
    // issued and a dialog may answer during the emit.
    const int id = nextId();
    emit passwordRequested(id, title, cancelLabel, confirmLabel);
    co_return optionalText(co_await awaitAnswer(id));
}

QCoro::Task<void> QmlDialogHost::showBlocking(QString title, QString text, QString closeLabel)
{
    const int id = nextId();
    emit blockingRequested(id, title, text, closeLabel);
    co_await awaitAnswer(id);
}

QCoro::Task<bool> QmlDialogHost::askConsent(QString title, QString text, QString cancelLabel, QString continueLabel)
{
    const int id = nextId();
    emit consentRequested(id, title, text, cancelLabel, continueLabel);
    const QVariant answer = co_await awaitAnswer(id);
    // A dismissed dialog leaves an invalid answer, which counts as a refusal; only an explicit
    // true is consent.
    const bool accepted = answer.typeId() == QMetaType::Bool && answer.toBool();
    co_return accepted;
}

QCoro::Task<std::optional<QString>> QmlDialogHost::chooseArchiveFile(QString groupLabel, QStringList extensions)
{
    const int id = nextId();
    emit archiveFileRequested(id, {nameFilter(groupLabel, extensions)});
    co_return optionalText(co_await awaitAnswer(id));
}

QCoro::Task<std::optional<QString>> QmlDialogHost::chooseFolder(QString startFolder, QString confirmText)
{
    const int id = nextId();
    // A destination that does not exist yet (the default one usually does not) would leave
    // the chooser nowhere; start in the nearest folder that does.
    QString start = startFolder;
    // For /home/user/Archive/out where only /home/user exists, this steps up twice and stops
    // there. A root is its own parent, so an unavailable one ends the loop with an empty string,
    // and the chooser gets an empty URL.
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString parent = QFileInfo(start).path();
        start = parent == start ? QString() : parent;
    }
    emit folderRequested(id, start.isEmpty() ? QUrl() : QUrl::fromLocalFile(start), confirmText);
    co_return optionalText(co_await awaitAnswer(id));
}

QCoro::Task<std::optional<QString>> QmlDialogHost::chooseFile()
{
    const int id = nextId();
    emit fileRequested(id);
    co_return optionalText(co_await awaitAnswer(id));
}

QCoro::Task<std::optional<QString>> QmlDialogHost::chooseSaveFile(QString suggestedName, QString confirmText)
{
    const int id = nextId();
    // A bare name is suggested in the home folder; a full path keeps its folder.
    const QFileInfo info(suggestedName);
    const QString full = info.isAbsolute() ? suggestedName : QDir::home().filePath(suggestedName);
    emit saveFileRequested(id, QUrl::fromLocalFile(full), confirmText);
    co_return optionalText(co_await awaitAnswer(id));
}

QCoro::Task<std::optional<QString>> QmlDialogHost::askText(QString title, QString label, QString initial,
                                                           QString cancelLabel, QString confirmLabel)
{
    const int id = nextId();
    emit textRequested(id, title, label, initial, cancelLabel, confirmLabel);
    co_return optionalText(co_await awaitAnswer(id));
}

QCoro::Task<std::optional<QStringList>> QmlDialogHost::chooseFiles()
{
    const int id = nextId();
    emit filesRequested(id);
    const QVariant answer = co_await awaitAnswer(id);
    // The exact type stored by answerUrls is required; anything else reads as cancelled.
    if (!answer.isValid() || answer.typeId() != QMetaType::QStringList)
        co_return std::nullopt;
    co_return answer.toStringList();
}

QCoro::Task<ConflictAnswer> QmlDialogHost::askConflict(ConflictPrompt prompt)
{
    const int id = nextId();
    // The keys are the names the dialog looks the texts up by, so renaming one here means changing
    // the QML side too.
    const QVariantMap texts{{QStringLiteral("title"), prompt.title},
                            {QStringLiteral("text"), prompt.text},
                            {QStringLiteral("existingHeading"), prompt.existingHeading},
                            {QStringLiteral("incomingHeading"), prompt.incomingHeading},
                            {QStringLiteral("sizeLabel"), prompt.sizeLabel},
                            {QStringLiteral("modifiedLabel"), prompt.modifiedLabel},
                            {QStringLiteral("existingSize"), prompt.existingSize},
                            {QStringLiteral("incomingSize"), prompt.incomingSize},
                            {QStringLiteral("existingModified"), prompt.existingModified},
                            {QStringLiteral("incomingModified"), prompt.incomingModified},
                            {QStringLiteral("replaceLabel"), prompt.replaceLabel},
                            {QStringLiteral("skipLabel"), prompt.skipLabel},
                            {QStringLiteral("keepBothLabel"), prompt.keepBothLabel},
                            {QStringLiteral("applyToRestLabel"), prompt.applyToRestLabel},
                            {QStringLiteral("cancelLabel"), prompt.cancelLabel}};
    emit conflictRequested(id, texts);
    const QVariant answer = co_await awaitAnswer(id);
    // Without a stored list, the result keeps the defaults of ConflictAnswer.
    ConflictAnswer result;
    if (answer.typeId() == QMetaType::QVariantList) {
        const QVariantList parts = answer.toList();
        // The order is the numbering of answerConflict: choice 2 with applyToRest true arrives as
        // the list (2, true) and becomes keepBoth for the rest as well.
        static constexpr ConflictChoice kChoices[] = {ConflictChoice::replace, ConflictChoice::skip,
                                                      ConflictChoice::keepBoth};
        result.choice = kChoices[parts.value(0).toInt()];
        result.applyToRest = parts.value(1).toBool();
    }
    co_return result;
}

bool QmlDialogHost::openWithDesktop(const QString &localPath)
{
    return platform::openLocalPath(localPath);
}

namespace {

// The texts are taken by value because the coroutine can outlive the call that started it, and
// references would then dangle.
QCoro::Task<> showNotification(platform::Notifier *notifier, QString title, QString text, QString actionLabel,
                               QString folder)
{
    std::function<void()> openFolder = [folder] { platform::openLocalPath(folder); };
    co_await notifier->show(std::move(title), std::move(text), std::move(actionLabel), std::move(openFolder));
}

} // namespace

void QmlDialogHost::notifyDesktop(const QString &title, const QString &text, const QString &actionLabel,
                                  const QString &folder)
{
    // The task is not awaited, so the caller goes on while the notification is shown.
    showNotification(&m_notifier, title, text, actionLabel, folder);
}

bool QmlDialogHost::openWithChooser(const QString &localPath)
{
    // The portal's answer is awaited off this call; the window goes on meanwhile, and the
    // desktop's default program opens the file where no chooser comes up.
    platform::openLocalPathWithChooser(localPath);
    // True says only that the request was passed on, not that a program has opened the file.
    return true;
}

void QmlDialogHost::copyText(const QString &text)
{
    platform::copyText(text);
}

QCoro::Task<void> QmlDialogHost::showAccount(AccountPanel *panel)
{
    const int id = nextId();
    // The root state owns the panel; the views only look at it.
    QQmlEngine::setObjectOwnership(panel, QQmlEngine::CppOwnership);
    emit accountRequested(id, panel);
    // The answer's content is ignored; its arrival marks the dialog as closed, and the panel has
    // to stay alive until then.
    co_await awaitAnswer(id);
}

bool QmlDialogHost::openWebPage(const QString &url)
{
    return platform::openUrl(url);
}

} // namespace tessalune
