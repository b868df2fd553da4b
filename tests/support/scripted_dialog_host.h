#pragma once
// A dialog host for headless tests: every dialog answers from a script the test sets up, and
// every call is recorded so the test can check which dialogs the pages' flows showed, with
// which texts, and what they handed to the desktop.

#include "pages/dialog_host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace testsupport {

// Announces that a scripted dialog that stays open until told has been told to close.
class DialogCloser : public QObject {
    Q_OBJECT
public:
    void close() { emit closed(); }
signals:
    void closed();
};

class ScriptedDialogHost : public tessalune::DialogHost {
public:
    struct Call {
        QString kind;          // "password", "blocking", "consent", "archiveFile", "folder", "file", "saveFile",
                               // "account", "text", "files",
                               // "conflict" (title, text, then each further text of the prompt)
        QStringList arguments; // the texts the dialog was given, in parameter order
    };

    // Answers, consumed front to back. An exhausted queue answers like a cancelled dialog.
    QList<std::optional<QString>> passwords;
    QList<bool> consents;
    QList<std::optional<QString>> archiveFiles;
    QList<std::optional<QString>> folders;
    QList<std::optional<QString>> files;
    QList<std::optional<QString>> saveFiles;
    QList<std::optional<QString>> texts;
    QList<std::optional<QStringList>> fileLists;
    QList<tessalune::ConflictAnswer> conflictAnswers;

    // Called while a dialog is open, before it answers: lets a test act during a modal dialog.
    std::function<void(const Call &)> whileOpen;

    // Everything handed to openWithDesktop, and what it reports back.
    QStringList opened;
    bool openSucceeds = true;
    // Every file handed to openWithChooser, and every text put on the clipboard.
    QStringList chosenFor;
    QStringList copied;

    // Every desktop notification: title, text, action label, folder.
    QList<QStringList> notifications;

    // Every web address handed to openWebPage, and what it reports back.
    QStringList webPages;
    bool webPageOpens = true;

    // The account dialog stays open until closeAccount() is called (also from within
    // whileAccountOpen, which is called as it opens). accountPanel is its panel meanwhile.
    std::function<void(tessalune::AccountPanel *)> whileAccountOpen;
    tessalune::AccountPanel *accountPanel = nullptr;
    void closeAccount();

    QList<Call> calls;
    int count(const QString &kind) const;
    // The last call of that kind; a default Call when there was none.
    Call last(const QString &kind) const;

    QCoro::Task<std::optional<QString>> askPassword(QString title, QString cancelLabel, QString confirmLabel) override;
    QCoro::Task<void> showBlocking(QString title, QString text, QString closeLabel) override;
    QCoro::Task<bool> askConsent(QString title, QString text, QString cancelLabel, QString continueLabel) override;
    QCoro::Task<std::optional<QString>> chooseArchiveFile(QString groupLabel, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QString startFolder, QString confirmText) override;
    QCoro::Task<std::optional<QString>> chooseFile() override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString suggestedName, QString confirmText) override;
    QCoro::Task<std::optional<QString>> askText(QString title, QString label, QString initial, QString cancelLabel,
                                                QString confirmLabel) override;
    QCoro::Task<std::optional<QStringList>> chooseFiles() override;
    QCoro::Task<tessalune::ConflictAnswer> askConflict(tessalune::ConflictPrompt prompt) override;
    bool openWithDesktop(const QString &localPath) override;
    void notifyDesktop(const QString &title, const QString &text, const QString &actionLabel,
                       const QString &folder) override;
    bool openWithChooser(const QString &localPath) override;
    void copyText(const QString &text) override;
    QCoro::Task<void> showAccount(tessalune::AccountPanel *panel) override;
    bool openWebPage(const QString &url) override;

private:
    // Records the call, lets the test act, and returns to the event loop once, as a modal
    // dialog would, before the answer is given.
    QCoro::Task<> open(Call call);

    DialogCloser m_accountCloser;
    bool m_accountCloseRequested = false;
};

} // namespace testsupport
