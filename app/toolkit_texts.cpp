/*
 * Keeps a set of Qt translators installed in the application that matches the window's language.
 * The constructor and each later language change run the same step: the old translators are taken
 * out, Qt's catalogues for the new locale are loaded, a small translator for two file dialog
 * labels goes on top, and the QML engine reads its texts again. The installed translators are
 * owned here and leave the application with this object.
 */
#include "app/toolkit_texts.h"

#include "app/archive_app_state.h"
#include "l10n/words.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QTranslator>

namespace tessalune {

namespace {

// Answers the file dialog's labels from the window's text tables; anything else falls through
// to the translators installed before it (Qt's catalogues).
class FileDialogLabels : public QTranslator {
public:
    explicit FileDialogLabels(QString language) : m_language(std::move(language)) {}
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return ToolkitTexts::fileDialogText(m_language, context, sourceText);
    }
    // No catalogue is ever loaded into this object, so the base class would call it empty;
    // installTranslator() would then return false and apply() would drop the labels.
    bool isEmpty() const override { return false; }

private:
    QString m_language;
};

} // namespace

ToolkitTexts::ToolkitTexts(ArchiveAppState &state, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
    apply(state.language());
    QPointer<ArchiveAppState> source(&state);
    connect(&state, &ArchiveAppState::languageChanged, this, [this, source] {
        if (source)
            apply(source->language());
    });
}

ToolkitTexts::~ToolkitTexts()
{
    // The application holds plain pointers, so the translators are taken out before m_installed
    // frees them.
    for (const std::unique_ptr<QTranslator> &translator : m_installed)
        QCoreApplication::removeTranslator(translator.get());
}

QString ToolkitTexts::catalogueLocale(const QString &language)
{
    if (language == QLatin1String("zh"))
        return QStringLiteral("zh_CN");
    if (language == QLatin1String("zh_Hant"))
        return QStringLiteral("zh_TW");
    // The source texts are already English; the null locale makes apply() skip the catalogues.
    if (language == QLatin1String("en"))
        return QString();
    return language;
}

QString ToolkitTexts::fileDialogText(const QString &language, const char *context, const char *sourceText)
{
    if (qstrcmp(context, "FileDialog") != 0)
        return QString();
    if (qstrcmp(sourceText, "File name") == 0)
        return Words(language).get(QStringLiteral("fileNameLabel"));
    if (qstrcmp(sourceText, "Filter") == 0)
        return Words(language).get(QStringLiteral("fileTypeLabel"));
    // A null string, not just an empty one, sends Qt on to the next translator.
    return QString();
}

void ToolkitTexts::apply(const QString &language)
{
    for (const std::unique_ptr<QTranslator> &translator : m_installed)
        QCoreApplication::removeTranslator(translator.get());
    m_installed.clear();
    const QString locale = catalogueLocale(language);
    if (!locale.isEmpty()) {
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // The dialog's own words (Quick Dialogs) and the standard buttons' (the platform layer).
        for (const QString &catalogue : {QStringLiteral("qtdeclarative_"), QStringLiteral("qtbase_")}) {
            auto translator = std::make_unique<QTranslator>();
            // For "zh_Hant" this loads qtdeclarative_zh_TW, then qtbase_zh_TW; a catalogue that
            // fails to load is skipped and the other still counts.
            if (translator->load(catalogue + locale, folder) && QCoreApplication::installTranslator(translator.get()))
                m_installed.push_back(std::move(translator));
        }
    }
    // Installed last, so asked first.
    auto labels = std::make_unique<FileDialogLabels>(language);
    if (QCoreApplication::installTranslator(labels.get()))
        m_installed.push_back(std::move(labels));
    // Must follow the installs, as the bindings evaluated again here ask the translators present
    // now.
    m_engine.retranslate();
}

} // namespace tessalune
