#pragma once
// CreateState: the create page. What goes in (a folder or a file), the format and preset chips
// (remembered in the preferences), and the flow behind the start button: the save dialog, then
// one creation job with progress, and the finished archive's path in the banner. The password
// typed on the page is the window's PasswordField. Flows are named as JobRunner describes.

#include "pages/page_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessalune {

class CreateState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The create page's state is made by the root state.")

    Q_PROPERTY(QString format READ format NOTIFY formatChanged)
    Q_PROPERTY(QString preset READ preset NOTIFY presetChanged)
    Q_PROPERTY(bool hasSource READ hasSource NOTIFY hasSourceChanged)
    Q_PROPERTY(QString source READ sourceText NOTIFY sourceChanged)
    // The source's name for the folder button ("" when none), whether the start button and the
    // password input are offered, and the chip values in their order.
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceNameChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged)
    Q_PROPERTY(bool canChooseSource READ canChooseSource NOTIFY canChooseSourceChanged)
    Q_PROPERTY(bool formatTakesPassword READ formatTakesPassword NOTIFY formatTakesPasswordChanged)
    Q_PROPERTY(QStringList formats READ formats CONSTANT) // "zip" ... "tar.zst"
    Q_PROPERTY(QStringList presets READ presets CONSTANT) // text keys as well
    // Everything the archive will hold, the source above first; several items become several
    // top-level items.
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    // Splitting into volumes (ZIP and 7z): the choices in order (none, 100 MB, 700 MB, 4 GB,
    // a custom size), the one chosen, and the custom size as typed ("250m").
    Q_PROPERTY(QStringList volumeChoices READ volumeChoices NOTIFY volumeChoicesChanged)
    Q_PROPERTY(int volumeIndex READ volumeIndex NOTIFY volumeIndexChanged)
    Q_PROPERTY(QString customVolume READ customVolume NOTIFY customVolumeChanged)
    Q_PROPERTY(bool canSplit READ canSplit NOTIFY canSplitChanged)

public:
    explicit CreateState(PageContext context, QObject *parent = nullptr);

    Q_INVOKABLE void chooseSourceFolder();
    Q_INVOKABLE void chooseSourceFile();
    // Selecting a chip: the field changes at once; the preference is stored in the background
    // and its outcome is not shown.
    Q_INVOKABLE void setFormat(const QString &format);
    Q_INVOKABLE void setPreset(const QString &preset);
    Q_INVOKABLE void create();
    // More items: files from a chooser that takes several, or one folder.
    Q_INVOKABLE void addSourceFiles();
    Q_INVOKABLE void addSourceFolder();
    Q_INVOKABLE void removeSource(int index);
    Q_INVOKABLE void setVolumeIndex(int index);
    Q_INVOKABLE void setCustomVolume(const QString &text);

    // What the page packs (a drop decides it too): one item, or several.
    void setSource(const QString &path);
    void setSources(const QStringList &paths);
    // Adds items after those already chosen; one already there is not added twice.
    void addSources(const QStringList &paths);
    QCoro::Task<> addSourcesFlow(bool folder);
    // Format and preset as the stored preferences have them, in one change. Whether a chip the
    // user clicked before they were read keeps its value is the caller's decision (see
    // formatTouched and presetTouched).
    void applyChoices(const QString &format, const QString &preset);
    bool formatTouched() const { return m_formatTouched; }
    bool presetTouched() const { return m_presetTouched; }

    QCoro::Task<> chooseSourceFlow(bool folder);
    // The save dialog, then the creation job.
    QCoro::Task<> createFlow();

    // The window is going: nothing that ends later is shown any more.
    void dispose() { m_alive = false; }

    const QString &format() const { return m_format; }
    const QString &preset() const { return m_preset; }
    const std::optional<QString> &source() const { return m_source; }
    bool hasSource() const { return m_source.has_value(); }
    QString sourceText() const { return m_source.value_or(QString()); }
    QString sourceName() const;
    bool canCreate() const;
    bool canChooseSource() const;
    bool formatTakesPassword() const;
    QStringList sources() const;
    QStringList volumeChoices() const;
    int volumeIndex() const { return m_volumeIndex; }
    const QString &customVolume() const { return m_customVolume; }
    bool canSplit() const;
    // The volume size chosen, in bytes; nothing for no split (or a format that cannot split).
    // A custom size that cannot be read throws ArchiveFailure (unsupported).
    std::optional<qint64> volumeBytes() const;
    static QStringList formats();
    static QStringList presets();
    // The name the save dialog suggests: the source's last segment, ".", the format.
    static QString suggestedArchiveName(const QString &source, const QString &format);

signals:
    void formatChanged();
    void presetChanged();
    void hasSourceChanged();
    void sourceChanged();
    void sourceNameChanged();
    void canCreateChanged();
    void canChooseSourceChanged();
    void formatTakesPasswordChanged();
    void sourcesChanged();
    void volumeChoicesChanged();
    void volumeIndexChanged();
    void customVolumeChanged();
    void canSplitChanged();

private:
    template<typename Change>
    void update(Change &&change);
    QString t(const char *key) const;
    bool alive() const { return m_alive; }
    bool occupied() const;

    PageContext m_context;
    bool m_alive = true;
    QString m_format = QStringLiteral("zip");
    QString m_preset = QStringLiteral("balanced");
    std::optional<QString> m_source;
    QStringList m_moreSources; // after m_source
    int m_volumeIndex = 0;
    QString m_customVolume;
    // A format or preset chip the user clicked before the stored preferences were read: the
    // click wins over the file, as a language picked meanwhile does.
    bool m_formatTouched = false;
    bool m_presetTouched = false;
};

} // namespace tessalune
