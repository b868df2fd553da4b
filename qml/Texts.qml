pragma ComponentBehavior: Bound
import QtQml
import Tessalune.Archive

// The one text lookup of the views: `texts.t("open")` is the current language's text for a key.
// Reading `language` inside t() makes every binding that shows a text depend on it, so the
// whole window follows a language change at once.
QtObject {
    required property ArchiveAppState appState

    function t(key: string): string {
        return appState.t(key, appState.language)
    }
}
