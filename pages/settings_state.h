#pragma once
// SettingsState: the settings page. The language choices (the switch itself is the window's:
// it changes every text at once), the account card with its dialog, and the clearing of the
// preview folders. Flows are named as JobRunner describes.

#include "pages/page_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tessalune {

class SettingsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page's state is made by the root state.")

    // The language choices with their native names (the same in every language).
    Q_PROPERTY(QStringList languageCodes READ languageCodeList CONSTANT)
    Q_PROPERTY(QStringList languageNames READ languageNames CONSTANT)
    // The account card's subtitle: the user's name, or that the account is optional.
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY accountSubtitleChanged)

public:
    explicit SettingsState(PageContext context, QObject *parent = nullptr);
    ~SettingsState() override;

    // Deletes the preview folders of this run (stopping at the first one that cannot be deleted).
    Q_INVOKABLE void clearCache();
    // The account card: the account dialog.
    Q_INVOKABLE void openAccount();

    QCoro::Task<> clearCacheFlow();
    // The account dialog, modal; once it has closed, the account card is read again and
    // accountDialogClosed() lets the window take language, format and preset from the
    // preferences again, so whatever a sync fetched shows at once.
    QCoro::Task<> accountDialogFlow();

    // The window is going: the page stops following the account.
    void dispose();

    static QStringList languageCodeList();
    static QStringList languageNames();
    QString accountSubtitle() const;

signals:
    void accountSubtitleChanged();
    void accountDialogClosed();

private:
    QString t(const char *key) const;
    bool alive() const { return m_alive; }

    PageContext m_context;
    bool m_alive = true;
    // This page's listener on the account (0 while not registered).
    int m_accountListener = 0;
};

} // namespace tessalune
