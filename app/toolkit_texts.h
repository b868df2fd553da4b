#pragma once
// The toolkit's own words in the window's language: the buttons and headings of the file
// dialogs Qt Quick draws where the desktop offers none of its own (no portal), which would
// otherwise stay English whatever the window says.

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

private:
    void apply(const QString &language);

    QQmlEngine &m_engine;
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

} // namespace tessalune
