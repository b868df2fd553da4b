#pragma once
// The window's modal dialogs and the desktop hand-off, as the pages' flows see them.
//
// A flow decides WHAT a dialog says (every text is already looked up in the current language
// when it arrives here) and what its answer means; a host only shows it and reports the answer.
// The window implements this with QML dialogs; the tests script the answers, so every flow runs
// headless.

#include "engine/extraction_plan.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessalune {

class AccountPanel;

// The question about a file of the archive that meets one already at its place: what the dialog
// shows, every text looked up, sizes and times already written out.
struct ConflictPrompt {
    QString title;
    QString text; // names the file
    QString existingHeading;
    QString incomingHeading;
    QString sizeLabel;
    QString modifiedLabel;
    QString existingSize;
    QString incomingSize;
    QString existingModified;
    QString incomingModified;
    QString replaceLabel;
    QString skipLabel;
    QString keepBothLabel;
    QString applyToRestLabel;
    QString cancelLabel;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // The password dialog. Its input shows the window's PasswordField (masked while it is not
    // shown; the eye button toggles that); Enter or the confirm button complete with the current
    // input text (possibly empty), the cancel button and any other way of closing complete with
    // nullopt. The flow that asks has cleared the field before this call.
    virtual QCoro::Task<std::optional<QString>> askPassword(QString title, QString cancelLabel,
                                                            QString confirmLabel) = 0;

    // A dialog that only informs: title, text and one close button. Completes when closed in any way.
    virtual QCoro::Task<void> showBlocking(QString title, QString text, QString closeLabel) = 0;

    // A question with a cancel and a continue button. Completes with true only for "continue";
    // the cancel button and dismissing the dialog complete with false.
    virtual QCoro::Task<bool> askConsent(QString title, QString text, QString cancelLabel, QString continueLabel) = 0;

    // The system's file-open dialog with one file-type group (groupLabel, extensions without
    // dots). nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseArchiveFile(QString groupLabel, QStringList extensions) = 0;

    // The system's folder chooser, starting in startFolder when it is not empty, with confirmText
    // on its confirm button. nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QString startFolder, QString confirmText) = 0;

    // The system's file-open dialog without a file-type filter. nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFile() = 0;

    // The system's save dialog with a suggested file name and confirmText on its confirm button.
    // nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(QString suggestedName, QString confirmText) = 0;

    // A dialog with one line of text to type (a name): title, the field's label and its first
    // text. Completes with the text on confirm, nullopt when cancelled or dismissed.
    virtual QCoro::Task<std::optional<QString>> askText(QString /*title*/, QString /*label*/, QString /*initial*/,
                                                        QString /*cancelLabel*/, QString /*confirmLabel*/)
    {
        co_return std::nullopt;
    }

    // The conflict question: replace, skip or keep both, with "apply to the rest". The cancel
    // button and any other way of closing answer cancel. A host that cannot ask answers cancel.
    virtual QCoro::Task<ConflictAnswer> askConflict(ConflictPrompt /*prompt*/) { co_return ConflictAnswer{}; }

    // The system's file-open dialog choosing any number of files. nullopt when cancelled.
    virtual QCoro::Task<std::optional<QStringList>> chooseFiles()
    {
        const std::optional<QString> one = co_await chooseFile();
        if (!one)
            co_return std::nullopt;
        co_return QStringList{*one};
    }

    // Hands a local file or folder to the desktop's own handler and does not wait for it.
    // False when the handler could not be started.
    virtual bool openWithDesktop(const QString &localPath) = 0;
    // Offers the desktop's choice of programs for a local file; where the desktop has no such
    // choice, its own handler opens it.
    virtual bool openWithChooser(const QString &localPath) { return openWithDesktop(localPath); }
    // Puts a text on the clipboard.
    virtual void copyText(const QString & /*text*/) {}

    // A desktop notification whose one button (`actionLabel`) opens `folder` in the file
    // manager. Does not wait; nothing is shown where the desktop has no notification service,
    // nor by a host without a desktop.
    virtual void notifyDesktop(const QString & /*title*/, const QString & /*text*/, const QString & /*actionLabel*/,
                               const QString & /*folder*/)
    {
    }

    // The account dialog over `panel`, which outlives the call. Completes when the dialog has
    // been closed in any way (its close button, the panel's closeRequested, Escape, a click
    // outside).
    virtual QCoro::Task<void> showAccount(AccountPanel *panel) = 0;

    // Opens a web address in the user's browser and does not wait for it. False when the
    // browser could not be started.
    virtual bool openWebPage(const QString &url) = 0;
};

} // namespace tessalune
