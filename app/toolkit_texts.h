#pragma once
// The toolkit's own words in the window's language: the buttons and headings of the file
// dialogs Qt Quick draws where the desktop offers none of its own (no portal), which would
// otherwise stay English whatever the window says. Qt's catalogues give most of them (none
// exists for Thai); the file dialog's two field labels are in no catalogue of Qt 6.4, so they
// come from the window's own text tables.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QQmlEngine;
class QTranslator;

namespace tessalune {

class ArchiveAppState;

class ToolkitTexts : public QObject {
    Q_OBJECT

public:
    // Follows `state`'s language from now on; `engine` is told to read its texts again.
    ToolkitTexts(ArchiveAppState &state, QQmlEngine &engine, QObject *parent = nullptr);
    ~ToolkitTexts() override;

    // The locale name of Qt's catalogues for one of the window's language codes ("zh_Hant" is
    // "zh_TW"); English has none.
    static QString catalogueLocale(const QString &language);

    // The file dialog's labels as the dialog asks for them: ("FileDialog", "File name") and
    // ("FileDialog", "Filter") in `language`; empty for any other text.
    static QString fileDialogText(const QString &language, const char *context, const char *sourceText);

private:
    void apply(const QString &language);

    QQmlEngine &m_engine;
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

} // namespace tessalune
