#pragma once
// What the page states share with the window that holds them. The root state makes one and
// hands it to each page; everything in it outlives the pages.

#include "account/archive_account.h"
#include "account/archive_preferences.h"
#include "engine/archive_core.h"
#include "l10n/words.h"

#include <memory>

namespace tessalune {

class DialogHost;
class JobRunner;
class PasswordField;
class PreviewFolders;

struct PageContext {
    // Shared with the coroutines that wait on them, whose work goes on after a suspension even
    // if the window has gone meanwhile.
    std::shared_ptr<ArchiveCore> core;
    std::shared_ptr<ArchivePreferences> preferences;
    std::shared_ptr<ArchiveAccount> account;
    DialogHost *dialogs = nullptr;
    // The window's texts in its current language. The root state assigns a new table to the same
    // object on a language switch, so a page reads the current language through this pointer.
    const Words *words = nullptr;
    JobRunner *jobs = nullptr;
    PasswordField *password = nullptr;
    PreviewFolders *previews = nullptr;
};

} // namespace tessalune
