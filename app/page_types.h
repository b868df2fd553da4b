#pragma once
// The page states as types of the QML module Tessalune.Archive. They live in tessalune_pages,
// which knows nothing of the window or its module, so the module names them here; each keeps
// its C++ name in QML.

#include "pages/account_panel.h"
#include "pages/browse_model.h"
#include "pages/browse_state.h"
#include "pages/create_state.h"
#include "pages/job_runner.h"
#include "pages/password_field.h"
#include "pages/settings_state.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace tessalune::qmltypes {

struct JobRunnerType {
    Q_GADGET
    QML_FOREIGN(tessalune::JobRunner)
    QML_NAMED_ELEMENT(JobRunner)
    QML_UNCREATABLE("The job runner is made by the root state.")
};

struct BrowseStateType {
    Q_GADGET
    QML_FOREIGN(tessalune::BrowseState)
    QML_NAMED_ELEMENT(BrowseState)
    QML_UNCREATABLE("The browse page's state is made by the root state.")
};

// Known to QML tooling only as the browse state's `rows`; never made from QML.
struct BrowseModelType {
    Q_GADGET
    QML_FOREIGN(tessalune::BrowseModel)
    QML_ANONYMOUS
};

struct CreateStateType {
    Q_GADGET
    QML_FOREIGN(tessalune::CreateState)
    QML_NAMED_ELEMENT(CreateState)
    QML_UNCREATABLE("The create page's state is made by the root state.")
};

struct SettingsStateType {
    Q_GADGET
    QML_FOREIGN(tessalune::SettingsState)
    QML_NAMED_ELEMENT(SettingsState)
    QML_UNCREATABLE("The settings page's state is made by the root state.")
};

struct PasswordFieldType {
    Q_GADGET
    QML_FOREIGN(tessalune::PasswordField)
    QML_NAMED_ELEMENT(PasswordField)
    QML_UNCREATABLE("The password field is made by the root state.")
};

struct AccountPanelType {
    Q_GADGET
    QML_FOREIGN(tessalune::AccountPanel)
    QML_NAMED_ELEMENT(AccountPanel)
    QML_UNCREATABLE("The account panel is made by the root state for each opening of the dialog.")
};

} // namespace tessalune::qmltypes
