// The desktop's look as the platform layer reads it: the light or dark preference from the
// portal's value and from GTK's settings, and the fonts each language's text is drawn in.

#include "platform/appearance.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTest>

using platform::ColorScheme;

// Checks how the platform layer turns desktop settings into a ColorScheme and a language code into
// a list of font families. The color tests pass plain numbers and text as arguments, while the
// font test looks up the returned families in QFontDatabase, so its result depends on the fonts
// installed on the machine. Rows come from the _data method that shares a test's name. The font
// queries need a QGuiApplication, which main creates before it runs the tests.
Q_DECLARE_METATYPE(platform::ColorScheme)

class TestAppearance : public QObject {
    Q_OBJECT

private slots:
    void portalValuesMeanDarkLightOrNoPreference()
    {
        QCOMPARE(platform::colorSchemeFromPortal(0), ColorScheme::unknown);
        QCOMPARE(platform::colorSchemeFromPortal(1), ColorScheme::dark);
        QCOMPARE(platform::colorSchemeFromPortal(2), ColorScheme::light);
        // A number outside 0 to 2 must give unknown, the same as 0, and not be taken for one of
        // the two schemes.
        QCOMPARE(platform::colorSchemeFromPortal(7), ColorScheme::unknown);
    }

    void gtkSettingsAndVariableStateThePreference_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<ColorScheme>("expected");
        QTest::newRow("nothing said") << QString() << QString() << ColorScheme::unknown;
        QTest::newRow("prefer dark") << QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme=1\n") << QString()
                                     << ColorScheme::dark;
        // Spaces around the equals sign and the word true must count the same as =1.
        QTest::newRow("prefer dark, spelled true")
            << QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme = true\n") << QString()
            << ColorScheme::dark;
        // An explicit 0 gives light, while a missing key, as in the first row, gives unknown.
        QTest::newRow("prefer light") << QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme=0\n")
                                      << QString() << ColorScheme::light;
        QTest::newRow("dark theme by name")
            << QStringLiteral("[Settings]\ngtk-theme-name=Adwaita-dark\n") << QString() << ColorScheme::dark;
        // Adwaita gives unknown when the file names it, but light when the variable does, as the
        // last row shows.
        QTest::newRow("light theme by name says nothing")
            << QStringLiteral("[Settings]\ngtk-theme-name=Adwaita\n") << QString() << ColorScheme::unknown;
        QTest::newRow("another section does not count")
            << QStringLiteral("[Other]\ngtk-application-prefer-dark-theme=1\n") << QString() << ColorScheme::unknown;
        QTest::newRow("commented out") << QStringLiteral("[Settings]\n#gtk-application-prefer-dark-theme=1\n")
                                       << QString() << ColorScheme::unknown;
        QTest::newRow("variable with the dark variant")
            << QString() << QStringLiteral("Adwaita:dark") << ColorScheme::dark;
        // The two sources disagree: the file asks for dark, the variable names a theme without
        // ":dark". The variable decides, so the result is light.
        QTest::newRow("variable wins over the file")
            << QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme=1\n") << QStringLiteral("Adwaita")
            << ColorScheme::light;
    }

    void gtkSettingsAndVariableStateThePreference()
    {
        QFETCH(QString, settings);
        QFETCH(QString, variable);
        QFETCH(ColorScheme, expected);
        QCOMPARE(platform::colorSchemeFromGtk(settings, variable), expected);
    }

    // Each language's text starts with one Latin face that has a bold style, so Latin words look
    // alike (and stay bold) in every language; the languages with their own script name a face
    // that writes it after that.
    void everyLanguageDrawsLatinInOneFaceThenItsOwnScript_data()
    {
        QTest::addColumn<QString>("language");
        // The script is stored as an int and cast back to WritingSystem where the test looks for
        // it among a family's scripts.
        QTest::addColumn<int>("script");
        QTest::newRow("en") << QStringLiteral("en") << int(QFontDatabase::Latin);
        QTest::newRow("de") << QStringLiteral("de") << int(QFontDatabase::Latin);
        QTest::newRow("fr") << QStringLiteral("fr") << int(QFontDatabase::Latin);
        QTest::newRow("th") << QStringLiteral("th") << int(QFontDatabase::Thai);
        QTest::newRow("ja") << QStringLiteral("ja") << int(QFontDatabase::Japanese);
        QTest::newRow("ko") << QStringLiteral("ko") << int(QFontDatabase::Korean);
        QTest::newRow("zh") << QStringLiteral("zh") << int(QFontDatabase::SimplifiedChinese);
        QTest::newRow("zh_Hant") << QStringLiteral("zh_Hant") << int(QFontDatabase::TraditionalChinese);
    }

    void everyLanguageDrawsLatinInOneFaceThenItsOwnScript()
    {
        QFETCH(QString, language);
        QFETCH(int, script);
        const QStringList families = platform::interfaceFontFamilies(language);
        QVERIFY2(!families.isEmpty(), "no Latin face installed (Debian: fonts-dejavu-core)");
        const QString latin = families.first();
        // value(0) gives an empty string for an empty list, where first() would not be allowed.
        QCOMPARE(latin, platform::interfaceFontFamilies(QStringLiteral("en")).value(0));
        QVERIFY(QFontDatabase::writingSystems(latin).contains(QFontDatabase::Latin));
        QVERIFY2(QFontDatabase::styles(latin).contains(QStringLiteral("Bold")), qPrintable(latin));
        // A Latin language must get exactly one family. Returning here also keeps at(1) below from
        // reading past the end of that list.
        if (script == QFontDatabase::Latin) {
            QCOMPARE(families.size(), 1);
            return;
        }
        QCOMPARE(families.size(), 2);
        QVERIFY2(QFontDatabase::writingSystems(families.at(1)).contains(QFontDatabase::WritingSystem(script)),
                 qPrintable(families.at(1)));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestAppearance test;
    // qExec returns the number of failed tests, so the process exits with zero only when none
    // failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_appearance.moc"
