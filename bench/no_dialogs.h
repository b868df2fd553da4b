#pragma once
// A dialog host for the window's cases, which never show a dialog: any that were asked for
// would be answered "cancelled".

#include "pages/dialog_host.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace bench {

class NoDialogs : public tessalune::DialogHost {
public:
    QCoro::Task<std::optional<QString>> askPassword(QString, QString, QString) override { co_return std::nullopt; }
    QCoro::Task<void> showBlocking(QString, QString, QString) override { co_return; }
    QCoro::Task<bool> askConsent(QString, QString, QString, QString) override { co_return false; }
    QCoro::Task<std::optional<QString>> chooseArchiveFile(QString, QStringList) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseFolder(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, QString) override { co_return std::nullopt; }
    bool openWithDesktop(const QString &) override { return false; }
    QCoro::Task<void> showAccount(tessalune::AccountPanel *) override { co_return; }
    bool openWebPage(const QString &) override { return false; }
};

} // namespace bench
