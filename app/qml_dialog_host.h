#pragma once
// The window's side of DialogHost: every request becomes a signal that the QML layer turns into
// a dialog, and the dialog hands its answer back through one of the answer methods with the
// request's id. The coroutine that asked resumes when the answer with its id arrives.

#include "pages/account_panel.h"
#include "pages/dialog_host.h"
#include "platform/notifications.h"

#include <QHash>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <QVariant>
#include <QVariantMap>

namespace tessalune {

class QmlDialogHost : public QObject, public DialogHost {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dialog host is made by the application.")
    // Requests asked and not yet answered (tests wait on it).
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)

public:
    explicit QmlDialogHost(QObject *parent = nullptr);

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
    QCoro::Task<ConflictAnswer> askConflict(ConflictPrompt prompt) override;
    bool openWithDesktop(const QString &localPath) override;
    void notifyDesktop(const QString &title, const QString &text, const QString &actionLabel,
                       const QString &folder) override;
    bool openWithChooser(const QString &localPath) override;
    void copyText(const QString &text) override;
    QCoro::Task<void> showAccount(AccountPanel *panel) override;
    bool openWebPage(const QString &url) override;

    // The file dialog's filter line: "Archives (*.zip *.zipx ...)".
    static QString nameFilter(const QString &groupLabel, const QStringList &extensions);

    int pendingCount() const { return int(m_pending); }

    // --- answers from the QML dialogs ----------------------------------------------------
    // A text (the password dialog's input, possibly empty).
    Q_INVOKABLE void answerText(int id, const QString &text);
    // Yes or no (safety dialogs; the blocking one answers false).
    Q_INVOKABLE void answerAccepted(int id, bool accepted);
    // A chosen file or folder as the dialog gives it (a file: URL).
    Q_INVOKABLE void answerUrl(int id, const QUrl &url);
    // Several chosen files (file: URLs).
    Q_INVOKABLE void answerUrls(int id, const QList<QUrl> &urls);
    // The conflict question: choice 0 replace, 1 skip, 2 keep both (anything else: cancel).
    Q_INVOKABLE void answerConflict(int id, int choice, bool applyToRest);
    // Cancelled or dismissed.
    Q_INVOKABLE void answerNone(int id);

signals:
    void passwordRequested(int id, const QString &title, const QString &cancelLabel, const QString &confirmLabel);
    void blockingRequested(int id, const QString &title, const QString &text, const QString &closeLabel);
    void consentRequested(int id, const QString &title, const QString &text, const QString &cancelLabel,
                          const QString &continueLabel);
    void archiveFileRequested(int id, const QStringList &nameFilters);
    void folderRequested(int id, const QUrl &startFolder, const QString &confirmText);
    void fileRequested(int id);
    void filesRequested(int id);
    void textRequested(int id, const QString &title, const QString &label, const QString &initial,
                       const QString &cancelLabel, const QString &confirmLabel);
    // The prompt's texts by their ConflictPrompt names.
    void conflictRequested(int id, const QVariantMap &prompt);
    void saveFileRequested(int id, const QUrl &suggestedFile, const QString &confirmText);
    // The dialog answers with answerNone once it has closed, however that happened.
    void accountRequested(int id, AccountPanel *panel);

    void answered(int id);
    void pendingCountChanged();

private:
    int nextId();
    // Waits for the answer to request `id`; an invalid QVariant means "none".
    QCoro::Task<QVariant> awaitAnswer(int id);
    static std::optional<QString> optionalText(const QVariant &answer);
    void store(int id, QVariant answer);

    platform::Notifier m_notifier;
    int m_lastId = 0;
    qsizetype m_pending = 0;
    QHash<int, QVariant> m_answers;
};

} // namespace tessalune
