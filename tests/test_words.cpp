// Text lookup: the fallback chain, the completeness of the eight languages and the choice of a
// language from the system's locale name.

#include "l10n/text_tables.h"
#include "l10n/words.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QSet>
#include <QtTest>

using namespace tessalune;

namespace {

// Checks the program's texts from two sides: through Words, as callers see them, and directly in
// the tables behind it, so a wrong text can be traced to either the lookup or the data. Two
// handwritten key lists act as the reference. The shape test compares them with the tables in both
// directions, and the translation and slot tests walk them for all eight languages. The order of
// the tests doesn't matter, because the class has no fields and the one test that needs altered
// tables builds its own. A new text needs its key in the matching list and a higher count in the
// shape test.
const QString kEnglish = QStringLiteral("en");

// Keys of the account table, where one row holds a key's texts for all eight languages by
// position. The order here is free, since the keys are compared as a set. The table is searched
// first, so a key listed here takes its text from this row even if another table also has it.
QStringList accountKeys()
{
    return {"username",
            "loginPassword",
            "signIn",
            "signOut",
            "register",
            "accountManage",
            "mfaInstruction",
            "verificationCode",
            "accountCredentials",
            "accountUnavailable",
            "accountCodeInvalid",
            "accountExpired",
            "accountRateLimited",
            "accountStorage",
            "syncInvalid",
            "lightSync",
            "syncWorking",
            "syncDone",
            "accountOptional",
            "syncConsent",
            "syncUpload",
            "syncRestore",
            "syncUnavailable",
            "openFolder",
            "cancelled",
            "preferencesUnavailable",
            "closingWait",
            "search",
            "clearSearch",
            "noMatches",
            "entries",
            "riskTraversal",
            "riskLink",
            "riskExecutable",
            "riskDisguised",
            "riskWindowsName",
            "riskCaseTwin",
            "windowsNames",
            "riskInside",
            "language",
            "showPassword",
            "hidePassword",
            "sizeUnknown",
            "sortedAscending",
            "sortedDescending",
            "sortHint",
            "tipOpen",
            "tipFind",
            "tipExtract",
            "tipTest",
            "closeArchive",
            "tipCloseArchive",
            "affectedEntries",
            "andMore",
            "listJoin",
            "ratioLabel",
            "recentArchives",
            "clearRecent",
            "messageError",
            "messageWarning",
            "messageSuccess",
            "ask",
            "conflictTitle",
            "conflictText",
            "conflictExisting",
            "conflictIncoming",
            "applyToRest",
            "notifyDoneTitle",
            "notifyDoneText",
            "windowTitle",
            "ctxOpen",
            "ctxPreview",
            "ctxOpenWith",
            "ctxExtractTo",
            "ctxCopyName",
            "ctxProperties",
            "propPath",
            "propKind",
            "kindFolder",
            "kindFile",
            "propAttributes",
            "propCrc",
            "propEncrypted",
            "yes",
            "no",
            "notRecorded",
            "pathBar",
            "emptyArchive",
            "emptyFolder",
            "fileNameLabel",
            "fileTypeLabel",
            "dragPreparing",
            "dragAgain"};
}

// Keys whose texts are split over two kinds of table: the per-key table for zh, en and ja, and one
// table per language for the other five. Both kinds are compared with this one list, so adding a
// key here calls for texts in all six places.
QStringList generalKeys()
{
    return {"name",
            "tagline",
            "home",
            "browse",
            "create",
            "settings",
            "drop",
            "open",
            "make",
            "extract",
            "selected",
            "preview",
            "test",
            "empty",
            "scan",
            "safe",
            "risks",
            "blocked",
            "safeSelection",
            "bomb",
            "executable",
            "disguised",
            "continue",
            "unlock",
            "cancel",
            "working",
            "sourceFile",
            "backFolder",
            "close",
            "destination",
            "choose",
            "source",
            "save",
            "format",
            "preset",
            "fastest",
            "balanced",
            "smallest",
            "longterm",
            "password",
            "passwordNeeded",
            "start",
            "done",
            "error",
            "testOk",
            "conflict",
            "skip",
            "replace",
            "both",
            "newer",
            "encoding",
            "cache",
            "privacy",
            "account",
            "accountPending",
            "local",
            "nameCol",
            "size",
            "packed",
            "modified",
            "editAdd",
            "editDelete",
            "editRename",
            "editNewFolder",
            "deleteTitle",
            "deleteFileText",
            "deleteFolderText",
            "newName",
            "folderName",
            "addToTitle",
            "addItemsText",
            "editDone",
            "sources",
            "addFiles",
            "addFolder",
            "removeSource",
            "dropSources",
            "volumes",
            "volumeNone",
            "volumeCustom",
            "volumeOnlyZip7z"};
}

// The 93 account keys followed by the 81 general ones, 174 in all. With eight languages that makes
// 1392 texts for the translation test to look at.
QStringList allKeys()
{
    return accountKeys() + generalKeys();
}

// Texts that legitimately read the same as English in another language.
bool mayEqualEnglish(const QString &key, const QString &code)
{
    // Built once, on the first call, and then reused by the nested loops. An entry permits a text
    // to equal the English one but does not demand it, so a later translation that differs still
    // passes.
    static const QHash<QString, QStringList> exceptions{
        // The product name stays "TESSALUNE Archive" where no localized name is used.
        {"name", {"ko", "fr", "th", "de"}},
        // "Format" is the ordinary French and German word.
        {"format", {"fr", "de"}},
        // "Name" is the ordinary German word for a column of names.
        {"nameCol", {"de"}},
        // The service name is never translated and "optional" is the German word as well.
        {"account", {"de"}},
        // Latin, Hangul and Thai script lists are joined with a comma, as in English.
        {"listJoin", {"ko", "fr", "th", "de"}},
        // The title only places the archive's name before the product's, with a dash in every script.
        {"windowTitle", {"zh", "zh_Hant", "ja", "ko", "fr", "th", "de"}},
        // "CRC" is the checksum's name everywhere it is not spelled out.
        {"propCrc", {"ja", "ko", "fr", "de"}},
    };
    // A key without an entry yields an empty list, and so false. For example, "format" with "fr"
    // gives true, while "format" with "ja" gives false and must differ from English.
    return exceptions.value(key).contains(code);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data is not a test
// itself: it fills the table of rows, and the slot of the same name without the ending then runs
// once per row.
class WordsTest : public QObject {
    Q_OBJECT

private slots:
    void languageCodesKeepTheirOrder()
    {
        // The order is part of the data format, not just a matter of display: account rows are
        // read by a language's position in this list. Moving "fr" from index 5 would make French
        // users read another language's column unless all rows moved with it.
        QCOMPARE(languageCodes(), QStringList({"zh", "zh_Hant", "en", "ja", "ko", "fr", "th", "de"}));
        QVERIFY(isLanguageCode("zh_Hant"));
        // Codes match exactly, including case and the underscore, so a system locale name has to
        // go through detectLocale before it can serve as a code.
        QVERIFY(!isLanguageCode("zh_hant"));
        QVERIFY(!isLanguageCode("EN"));
        QVERIFY(!isLanguageCode(""));
        // An unknown code turns into English when the object is built, so code() reports the
        // language really in use and not the rejected input.
        QCOMPARE(Words("xx").code(), kEnglish);
        QCOMPARE(Words("xx").get("cancel"), Words("en").get("cancel"));
    }

    // Expected texts are spelled out here instead of being read from the tables, so that a lookup
    // reading the wrong table or slot can't agree with itself. The values in a row must follow the
    // order of the addColumn calls: code, key, expected.
    void productLookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Account table by position: the sixth text of the row is French.
        QTest::newRow("account fr") << "fr"
                                    << "username" << QStringLiteral(u"Nom d’utilisateur");
        QTest::newRow("account de") << "de"
                                    << "cancelled"
                                    << "Abgebrochen.";
        QTest::newRow("account zh") << "zh"
                                    << "cancelled" << QStringLiteral(u"已取消。");
        QTest::newRow("account th") << "th"
                                    << "cancelled" << QStringLiteral(u"ยกเลิกแล้ว");
        // Per-language table.
        QTest::newRow("per-language ko") << "ko"
                                         << "settings" << QStringLiteral(u"설정");
        QTest::newRow("per-language zh_Hant") << "zh_Hant"
                                              << "unlock" << QStringLiteral(u"開啟");
        QTest::newRow("per-language de") << "de"
                                         << "local" << QStringLiteral(u"Lokale Verarbeitung · Kein Konto nötig");
        // Per-key table.
        QTest::newRow("per-key ja") << "ja"
                                    << "settings" << QStringLiteral(u"設定");
        QTest::newRow("per-key zh") << "zh"
                                    << "continue" << QStringLiteral(u"我了解风险，继续");
        QTest::newRow("per-key en") << "en"
                                    << "unlock"
                                    << "Open";
        // No table holds the key.
        QTest::newRow("unknown en") << "en"
                                    << "noSuchKey"
                                    << "noSuchKey";
        QTest::newRow("unknown ko") << "ko"
                                    << "noSuchKey"
                                    << "noSuchKey";
        QTest::newRow("unknown ja") << "ja"
                                    << "noSuchKey"
                                    << "noSuchKey";
        // Keys are case-sensitive. "Settings" is not the existing key "settings", so it comes back
        // unchanged like any unknown key.
        QTest::newRow("wrong case") << "fr"
                                    << "Settings"
                                    << "Settings";
    }

    void productLookup()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(Words(code).get(key), expected);
    }

    void accountTextsFollowTheLanguageOrder()
    {
        // A text in the wrong slot would show, say, Korean to a French user; each slot is
        // checked against the language it belongs to.
        const auto &tables = l10n::textTables();
        for (const QString &key : accountKeys()) {
            const QStringList row = tables.account.value(key);
            // A missing key gives an empty list, so this check reports it too. It has to come
            // before the loop, because at() must not be called with an index beyond the end of the
            // row.
            QCOMPARE(row.size(), 8);
            for (qsizetype i = 0; i < languageCodes().size(); ++i)
                QCOMPARE(Words(languageCodes().at(i)).get(key), row.at(i));
        }
        // The loop above compares the lookup with the table itself, so it would still pass if two
        // texts were swapped inside a row. These two literals tie positions 5 (French) and 2
        // (English) to real wording.
        QCOMPARE(tables.account.value("username").at(5), QStringLiteral(u"Nom d’utilisateur"));
        QCOMPARE(tables.account.value("syncDone").at(2), QStringLiteral("Synced"));
    }

    // Each step of the chain on a small hand-made table, so that the fallback to English is
    // exercised without putting an incomplete key into the product texts.
    void fallbackChain_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("account wins over per-language") << "ko"
                                                        << "both"
                                                        << "acc-ko";
        QTest::newRow("account position of de") << "de"
                                                << "both"
                                                << "acc-de";
        // Both tables hold a Korean text for "x", "ko-x" and "perkey-ko-x". The language's own
        // table has to win.
        QTest::newRow("per-language wins over per-key") << "ko"
                                                        << "x"
                                                        << "ko-x";
        QTest::newRow("per-key for its language") << "ja"
                                                  << "x"
                                                  << "ja-x";
        QTest::newRow("language without own table -> English") << "fr"
                                                               << "x"
                                                               << "en-x";
        // Korean has its own table here, but without "y". The search must go on to the per-key
        // table, which has no Korean "y" either, and end at its English text.
        QTest::newRow("per-language lacks key -> English") << "ko"
                                                           << "y"
                                                           << "en-y";
        QTest::newRow("per-key lacks language -> English") << "ja"
                                                           << "y"
                                                           << "en-y";
        // "z" exists in Chinese alone. A text in some third language is no substitute, so the
        // result is the key and not "zh-z".
        QTest::newRow("no English either -> key") << "ja"
                                                  << "z"
                                                  << "z";
        QTest::newRow("no table -> key") << "en"
                                         << "nothing"
                                         << "nothing";
    }

    void fallbackChain()
    {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        l10n::TextTables tables;
        QStringList row;
        // Filling the row from languageCodes() puts each text in the slot of its own language, so
        // "de", the last of the eight, finds "acc-de" at index 7.
        for (const QString &language : languageCodes())
            row << QStringLiteral("acc-") + language;
        tables.account.insert("both", row);
        // "both" is entered here as well as in the account row, so that the account table has a
        // rival to win against. Without it the precedence row would pass in whatever order the
        // tables were searched.
        tables.perLanguage.insert("ko", {{"x", "ko-x"}, {"both", "ko-both"}});
        tables.perKey.insert("x", {{"en", "en-x"}, {"ja", "ja-x"}, {"ko", "perkey-ko-x"}});
        tables.perKey.insert("y", {{"en", "en-y"}});
        tables.perKey.insert("z", {{"zh", "zh-z"}});
        // lookupText takes the tables as an argument, which lets the handmade ones stand in for
        // the product's without changing any shared state.
        QCOMPARE(l10n::lookupText(tables, code, key), expected);
    }

    void tablesHaveTheirShape()
    {
        const auto &tables = l10n::textTables();
        const QStringList account = accountKeys();
        const QStringList general = generalKeys();
        // Counting the set instead of the list exposes a key written twice: 93 lines with one
        // duplicate would count as 92. The fixed number also notices a key that was removed from
        // both the list and the table.
        QCOMPARE(QSet<QString>(account.cbegin(), account.cend()).size(), 93);
        QCOMPARE(QSet<QString>(general.cbegin(), general.cend()).size(), 81);

        // Set equality fails in both directions, for a listed key without a row and for a row
        // whose key is not listed. The second case matters because the other tests walk the lists
        // and would never visit such a row.
        QCOMPARE(QSet<QString>(tables.account.keyBegin(), tables.account.keyEnd()),
                 QSet<QString>(account.cbegin(), account.cend()));
        QCOMPARE(QSet<QString>(tables.perKey.keyBegin(), tables.perKey.keyEnd()),
                 QSet<QString>(general.cbegin(), general.cend()));
        for (const QString &key : general) {
            // value() returns a temporary, and binding it to a const reference keeps it alive for
            // the loop body. The begin and end iterators below therefore belong to the same map.
            const l10n::TextMap &texts = tables.perKey.value(key);
            // Exactly these three, no more: a Korean text here would be hidden by the Korean
            // table, which is searched earlier. Together with the five languages checked below,
            // every general key is covered in all eight without relying on the English fallback.
            QCOMPARE(QSet<QString>(texts.keyBegin(), texts.keyEnd()), QSet<QString>({"zh", "en", "ja"}));
        }
        QCOMPARE(QSet<QString>(tables.perLanguage.keyBegin(), tables.perLanguage.keyEnd()),
                 QSet<QString>({"zh_Hant", "ko", "fr", "th", "de"}));
        for (auto it = tables.perLanguage.cbegin(); it != tables.perLanguage.cend(); ++it) {
            // QVERIFY2 is used because its message can name the language whose table differs,
            // which a plain comparison of the sets would not show.
            QVERIFY2(QSet<QString>(it->keyBegin(), it->keyEnd()) == QSet<QString>(general.cbegin(), general.cend()),
                     qPrintable(it.key()));
        }
    }

    void everyKeyIsTranslatedInEveryLanguage()
    {
        for (const QString &key : allKeys()) {
            const QString english = Words("en").get(key);
            for (const QString &code : languageCodes()) {
                const QString text = Words(code).get(key);
                const QString where = code + QLatin1Char('/') + key;
                // A text missing everywhere comes back as its own key, so being non-empty proves
                // nothing by itself. The comparison is case-sensitive: a text may differ from its
                // key by a capital alone, but one spelled exactly like it fails.
                QVERIFY2(!text.isEmpty() && text != key, qPrintable(where));
                QVERIFY2(text == text.trimmed(), qPrintable(where + ": stray white space"));
                // A missing translation silently falls back to English and would pass the checks
                // above, so equality with English is the sign to look for. Real coincidences have
                // to be entered in mayEqualEnglish.
                if (code != kEnglish && !mayEqualEnglish(key, code))
                    QVERIFY2(text != english, qPrintable(where + ": still English"));
            }
        }
    }

    void fixedWordingHolds()
    {
        for (const QString &code : languageCodes()) {
            const Words words(code);
            QVERIFY2(words.get("mfaInstruction").contains("TESSALUNE Account"), qPrintable(code));
            QVERIFY2(words.get("account").contains("TESSALUNE Account"), qPrintable(code));
            QVERIFY2(words.get("name").startsWith("TESSALUNE"), qPrintable(code));
            // The password prompt's short verb must not read like the home page's button.
            QVERIFY2(words.get("unlock") != words.get("open"), qPrintable(code));
        }
        // The two loops split the eight languages into five that use the plain product name and
        // three that have their own. The exceptions for "name" in mayEqualEnglish merely allow the
        // equality; here it is required.
        for (const char *code : {"en", "ko", "fr", "th", "de"})
            QCOMPARE(Words(code).get("name"), QStringLiteral("TESSALUNE Archive"));
        for (const char *code : {"zh", "zh_Hant", "ja"})
            QVERIFY(Words(code).get("name") != QStringLiteral("TESSALUNE Archive"));
        // Two separate keys share one English wording on purpose of this test, so changing either
        // text alone fails here.
        QCOMPARE(Words("en").get("make"), QStringLiteral("Create archive"));
        QCOMPARE(Words("en").get("start"), QStringLiteral("Create archive"));
    }

    // The rows cover both separators, "-" and "_", and mixed case, since locale names come in all
    // these forms. Regions count just for Chinese, where they choose the script; "de-AT" and
    // "de_CH" both give plain "de".
    void detectLocale_data()
    {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh-CN") << "zh-CN"
                               << "zh";
        // Without a script part the region decides: TW, HK and MO lead to traditional characters,
        // CN and a bare "zh" to simplified ones.
        QTest::newRow("zh-TW") << "zh-TW"
                               << "zh_Hant";
        QTest::newRow("zh-HK") << "zh-HK"
                               << "zh_Hant";
        QTest::newRow("zh_MO") << "zh_MO"
                               << "zh_Hant";
        QTest::newRow("zh-Hant") << "zh-Hant"
                                 << "zh_Hant";
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW"
                                    << "zh_Hant";
        // An explicit script outranks the region. HK alone would give "zh_Hant", but "Hans" in the
        // name makes it "zh".
        QTest::newRow("zh-Hans-HK") << "zh-Hans-HK"
                                    << "zh";
        QTest::newRow("zh_hans_tw") << "zh_hans_tw"
                                    << "zh";
        QTest::newRow("zh") << "zh"
                            << "zh";
        QTest::newRow("ja-JP") << "ja-JP"
                               << "ja";
        QTest::newRow("ko_KR") << "ko_KR"
                               << "ko";
        QTest::newRow("th-TH") << "th-TH"
                               << "th";
        QTest::newRow("de-AT") << "de-AT"
                               << "de";
        QTest::newRow("de_CH") << "de_CH"
                               << "de";
        QTest::newRow("fr_CA") << "fr_CA"
                               << "fr";
        QTest::newRow("FR-fr upper case") << "FR-fr"
                                          << "fr";
        // A language outside the eight gets English, and so does an empty name, so the result can
        // be used as a language code in every case listed here.
        QTest::newRow("es-ES") << "es-ES"
                               << "en";
        QTest::newRow("pt_BR") << "pt_BR"
                               << "en";
        QTest::newRow("en_US") << "en_US"
                               << "en";
        QTest::newRow("empty") << ""
                               << "en";
    }

    void detectLocale()
    {
        QFETCH(QString, localeName);
        QFETCH(QString, expected);
        // The locale name is passed in, so the result doesn't depend on the settings of the
        // machine that runs the test.
        QCOMPARE(Words::detectLocale(localeName), expected);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file, and it must come after the class definition.
TESSALUNE_TEST_MAIN(WordsTest)
#include "test_words.moc"
