// Engine failure sentences turned into the short texts the window shows.

#include "engine/placement/placement.h"
#include "l10n/words.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QtTest>

using namespace tessalune;

namespace {

struct Expected {
    QString en;
    QString ja;
    QString fr;
};

// The texts per failure kind in English, Japanese and French, exactly as shown to the user.
const QHash<QString, Expected> &expectedTexts()
{
    static const QHash<QString, Expected> texts{
        {"cancelled", {"Cancelled.", u"キャンセルしました。"_qs, u"Annulé."_qs}},
        {"password",
         {"The password is missing or incorrect.", u"パスワードが未入力か正しくありません。"_qs,
          "Le mot de passe est absent ou incorrect."}},
        {"busy", {"Another archive task is running.", u"別の書庫処理が実行中です。"_qs, u"Une autre opération est en cours."_qs}},
        {"unsafe",
         {"The archive contains an unsafe path or link. The operation was stopped.",
          u"危険なパスやリンクがあるため、操作を停止しました。"_qs,
          u"L’archive contient un chemin ou un lien dangereux. Opération arrêtée."_qs}},
        {"absent",
         {"The selected file or folder could not be found.", u"選んだファイルまたはフォルダーが見つかりません。"_qs,
          "Le fichier ou dossier choisi est introuvable."}},
        {"exists",
         {"The destination archive already exists.", u"保存先の書庫はすでに存在します。"_qs,
          u"Une archive existe déjà à cet emplacement."_qs}},
        {"unsupported",
         {"This format or filename encoding is not supported.",
          u"この形式またはファイル名の文字コードには対応していません。"_qs,
          u"Ce format ou cet encodage de nom n’est pas pris en charge."_qs}},
        {"encryptedRar",
         {"Encrypted RAR archives cannot be opened by this build.", u"このビルドでは暗号化された RAR 書庫を開けません。"_qs,
          u"Cette version ne peut pas ouvrir les archives RAR chiffrées."_qs}},
        {"expansion",
         {"Unusual expanded size. Confirm before continuing.", u"展開後の容量が異常です。確認してから続行してください。"_qs,
          "Taille extraite inhabituelle. Confirmez avant de continuer."}},
        {"engine",
         {"A local archive component is missing.", u"端末内の書庫処理コンポーネントがありません。"_qs,
          "Un composant local de traitement des archives manque."}},
        {"damaged",
         {"The archive is empty, damaged, or unreadable.", u"書庫が空、破損、または読み取れません。"_qs,
          u"L’archive est vide, endommagée ou illisible."_qs}},
        {"failed", {"Archive operation failed.", u"書庫の操作に失敗しました。"_qs, u"Échec de l’opération sur l’archive."_qs}},
    };
    return texts;
}

using Kind = ArchiveFailure::Kind;

} // namespace

Q_DECLARE_METATYPE(ArchiveFailure::Kind)

class FailureTextsTest : public QObject {
    Q_OBJECT

private slots:
    void engineMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        const char *rows[][2] = {
            {"Archive operation cancelled.", "cancelled"},
            {"Archive password is required.", "password"},
            {"Archive passwords cannot contain line breaks.", "password"},
            {"Another archive task is running.", "busy"},
            {"Unsafe archive path or link detected.", "unsafe"},
            {"Unsafe extracted file path.", "unsafe"},
            {"Unsafe extracted directory path.", "unsafe"},
            {"Symbolic links are blocked during extraction.", "unsafe"},
            {"Destination file is a symbolic link.", "unsafe"},
            {"Destination contains a link outside the selected folder.", "unsafe"},
            {"Destination folder points outside the selected folder.", "unsafe"},
            {"This entry name cannot be selected safely.", "unsafe"},
            {"Archive file does not exist.", "absent"},
            {"Source file or folder does not exist.", "absent"},
            {"Selected entry is not in this archive.", "absent"},
            {"Output archive already exists.", "exists"},
            {"Unsupported filename encoding.", "unsupported"},
            {"Unsupported creation format.", "unsupported"},
            {"This ar filename encoding is not supported.", "unsupported"},
            {"Legacy filename repair with encrypted ZIP is not supported.", "unsupported"},
            {"Encrypted RAR archives cannot be opened by this build.", "encryptedRar"},
            {"Archive engine is missing from the app bundle.", "engine"},
            {"Zstandard engine is missing from the app bundle.", "engine"},
            {"The archive is empty or could not be listed.", "damaged"},
            {"Compressed TAR stream has no single TAR payload.", "damaged"},
            {"Encryption is supported only for ZIP and 7z.", "failed"},
            {"Destination folder is unavailable.", "failed"},
            {"No available output filename.", "failed"},
            {"Archive name table is invalid.", "failed"},
            {"Archive name table is too large.", "failed"},
            {"Archive member name is invalid.", "failed"},
            {"Archive operation failed: damaged ar header.", "failed"},
            {"Archive operation failed: damaged ar member.", "failed"},
            // Messages the runner builds or passes through from the engine.
            {"Archive operation failed (exit 2).", "failed"},
            {"ERROR: Wrong password : secret.7z", "password"},
            {"ERROR: Unsupported Method : data.bin", "unsupported"},
            {"Possible decompression expansion detected.", "expansion"},
            // The first matching phrase decides.
            {"Unsafe link: target does not exist.", "unsafe"},
            {"Unsafe entry needs a password.", "password"},
            // "cancelled" is matched with its exact case only; anything else is a plain failure.
            {"Archive operation Cancelled.", "failed"},
            {"Cancelled: wrong password.", "password"},
            {"", "failed"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromLatin1(row[1]);
    }

    void engineMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QVERIFY(expectedTexts().contains(kind));
        const Expected expected = expectedTexts().value(kind);
        QCOMPARE(Words("en").failure(message), expected.en);
        QCOMPARE(Words("ja").failure(message), expected.ja);
        QCOMPARE(Words("fr").failure(message), expected.fr);
        if (kind != QLatin1String("cancelled")) {
            // Without the cancellation step the same texts come straight from the failure table.
            QCOMPARE(localizeArchiveFailure("en", message), expected.en);
            QCOMPARE(localizeArchiveFailure("ja", message), expected.ja);
            QCOMPARE(localizeArchiveFailure("fr", message), expected.fr);
        }
    }

    // Every sentence the engine and the command line raise, with the kind they raise it with:
    // the kind must lead to the very text the sentence's words lead to, so choosing texts by
    // kind changes nothing the user sees for these.
    void raisedKindGivesTheSentenceText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<Kind>("kind");
        // Extraction's sentences come straight from where they are raised.
        for (const placement::FailureSentence &sentence :
             {placement::kUnsafeArchive, placement::kSelectionMissing, placement::kSelectionUnsafe,
              placement::kCancelled, placement::kLegacyWithPassword, placement::kLinkInStaging,
              placement::kOutputOutside, placement::kUnsafeDirectory, placement::kDestinationUnavailable,
              placement::kLinkOutside, placement::kUnsafeFile, placement::kTargetIsLink, placement::kNoFreeName})
            QTest::newRow(sentence.text) << QString::fromUtf8(sentence.text) << sentence.kind;
        const QList<QPair<const char *, Kind>> raised{
            // runner
            {"Archive operation cancelled.", Kind::cancelled},
            {"Another archive task is running.", Kind::busy},
            {"Archive passwords cannot contain line breaks.", Kind::password},
            {"Archive password is required.", Kind::password},
            {"Archive engine is missing from the app bundle.", Kind::engine},
            {"Zstandard engine is missing from the app bundle.", Kind::engine},
            {"Archive operation failed (exit 2).", Kind::failed},
            // creation
            {"Unsupported creation format.", Kind::unsupported},
            {"Source file or folder does not exist.", Kind::absent},
            {"Encryption is supported only for ZIP and 7z.", Kind::failed},
            {"Output archive already exists.", Kind::exists},
            // listing, volumes, encodings, tar streams
            {"Archive file does not exist.", Kind::absent},
            {"Encrypted RAR archives cannot be opened by this build.", Kind::encryptedRar},
            {"The archive is empty or could not be listed.", Kind::damaged},
            {"Archive volume number is too large.", Kind::failed},
            {"Unsupported filename encoding.", Kind::unsupported},
            {"Compressed TAR stream has no single TAR payload.", Kind::damaged},
            // ar reader
            {"Archive operation failed: damaged ar header.", Kind::failed},
            {"Archive operation failed: damaged ar member.", Kind::failed},
            {"Archive name table is too large.", Kind::failed},
            {"Archive member name is invalid.", Kind::failed},
            {"Archive name table is invalid.", Kind::failed},
            {"This ar filename encoding is not supported.", Kind::unsupported},
            // volumes: the name follows the fixed prefix
            {"Missing volume: Backup.part3.rar", Kind::missingVolume},
            {"Missing volume: 资料.7z.002", Kind::missingVolume},
            // a failure made from a sentence alone keeps the old way
            {"Archive operation cancelled.", Kind::unknown},
            {"Archive password is required.", Kind::unknown},
            {"Missing volume: a.z01", Kind::unknown},
        };
        for (const auto &[message, kind] : raised)
            QTest::newRow(qPrintable(failureKindName(kind) + QLatin1String(": ") + QString::fromUtf8(message)))
                << QString::fromUtf8(message) << kind;
    }

    void raisedKindGivesTheSentenceText()
    {
        QFETCH(QString, message);
        QFETCH(Kind, kind);
        const ArchiveFailure failure(kind, message);
        for (const char *code : {"en", "de", "ja", "zh_Hant"}) {
            const Words words{QString::fromLatin1(code)};
            QCOMPARE(words.failure(failure), words.failure(message));
            // Without a kind the free function keeps its old answer, which has no cancel step.
            if (kind != Kind::unknown)
                QCOMPARE(localizeArchiveFailure(QString::fromLatin1(code), failure), words.failure(failure));
        }
    }

    // The sentence of an engine failure carries entry names; whatever they say, the kind decides.
    void kindDecidesWhateverTheSentenceSays_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("expectedKind");   // a row of expectedTexts()
        QTest::newRow("entry named cancelled") << "ERROR: CRC Failed : cancelled.txt" << Kind::damaged << "damaged";
        QTest::newRow("entry named for a password") << "ERROR: CRC Failed : password notes.txt" << Kind::damaged << "damaged";
        QTest::newRow("entry that names a missing volume") << "Missing volume: x.txt" << Kind::failed << "failed";
        QTest::newRow("unsafe words in a name") << "ERROR: Data Error : unsafe symbolic link does not exist"
                                                << Kind::damaged << "damaged";
        QTest::newRow("wrong password without the word") << "ERROR: /a/b.7z Cannot open encrypted archive." << Kind::password
                                                         << "password";
        QTest::newRow("cancel in other words") << "Stopped by the user." << Kind::cancelled << "cancelled";
        QTest::newRow("unsupported method") << "ERROR: Unsupported Method : already exists.txt" << Kind::unsupported
                                            << "unsupported";
    }

    void kindDecidesWhateverTheSentenceSays()
    {
        QFETCH(QString, message);
        QFETCH(Kind, kind);
        QFETCH(QString, expectedKind);
        const Expected expected = expectedTexts().value(expectedKind);
        const ArchiveFailure failure(kind, message);
        QCOMPARE(Words("en").failure(failure), expected.en);
        QCOMPARE(Words("ja").failure(failure), expected.ja);
        QCOMPARE(localizeArchiveFailure("fr", failure), expected.fr);
    }

    void missingVolumeKindShowsTheVolumeName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de") << "de" << "Missing volume: password notes.part2.rar"
                            << "Fehlendes Teilarchiv: password notes.part2.rar";
        QTest::newRow("zh") << "zh" << "Missing volume: cancelled.7z.002" << QStringLiteral(u"缺少分卷：cancelled.7z.002");
        // Without the engine's prefix the whole sentence stands for the name.
        QTest::newRow("no prefix") << "fr" << "a.z01" << "Volume manquant : a.z01";
    }

    void missingVolumeKindShowsTheVolumeName()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const ArchiveFailure failure(Kind::missingVolume, message);
        QCOMPARE(Words(code).failure(failure), expected);
        QCOMPARE(localizeArchiveFailure(code, failure), expected);
    }

    void missingVolume_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de") << "de" << "Missing volume: Backup.part3.rar" << "Fehlendes Teilarchiv: Backup.part3.rar";
        QTest::newRow("zh full-width colon") << "zh" << "Missing volume: Backup.part3.rar"
                                             << QStringLiteral(u"缺少分卷：Backup.part3.rar");
        QTest::newRow("zh_Hant") << "zh_Hant" << "Missing volume: a.7z.002" << QStringLiteral(u"缺少分卷：a.7z.002");
        QTest::newRow("ja") << "ja" << "Missing volume: a.z01" << QStringLiteral(u"不足している分割ファイル：a.z01");
        QTest::newRow("ko") << "ko" << "Missing volume: a.z01" << QStringLiteral(u"누락된 분할 파일: a.z01");
        QTest::newRow("fr spaced colon") << "fr" << "Missing volume: a.z01" << "Volume manquant : a.z01";
        QTest::newRow("th") << "th" << "Missing volume: a.z01" << QStringLiteral(u"ไฟล์ส่วนที่ขาด: a.z01");
        QTest::newRow("en") << "en" << "Missing volume: a.z01" << "Missing volume: a.z01";
        // The volume name is the user's file name: case, spaces and words like "password" stay
        // as they are and do not reclassify the message.
        QTest::newRow("name kept verbatim") << "de" << QStringLiteral(u"Missing volume: My Password Backup.PART2.RAR")
                                            << QStringLiteral(u"Fehlendes Teilarchiv: My Password Backup.PART2.RAR");
        QTest::newRow("non-ASCII name") << "en" << QStringLiteral(u"Missing volume: 资料.7z.002")
                                        << QStringLiteral(u"Missing volume: 资料.7z.002");
        // Only the exact prefix counts.
        QTest::newRow("lower case") << "de" << "missing volume: backup.part3.rar" << "Archivvorgang fehlgeschlagen.";
        QTest::newRow("not at start") << "fr" << " Missing volume: a.z01" << u"Échec de l’opération sur l’archive."_qs;
    }

    void missingVolume()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(localizeArchiveFailure(code, message), expected);
        QCOMPARE(Words(code).failure(message), expected);
    }

    void unknownLanguageFallsBackToEnglish()
    {
        for (const char *code : {"xx", "", "EN", "zh_hant"}) {
            QCOMPARE(localizeArchiveFailure(code, "Archive password is required."),
                     QStringLiteral("The password is missing or incorrect."));
            QCOMPARE(localizeArchiveFailure(code, "Missing volume: a.rar"), QStringLiteral("Missing volume: a.rar"));
        }
    }

    void everyLanguageHasItsOwnTexts()
    {
        // One message per failure kind; every language must have a text of its own for each.
        const QStringList messages{"Archive password is required.",     "Another archive task is running.",
                                   "Unsafe extracted file path.",       "Archive file does not exist.",
                                   "Output archive already exists.",    "Unsupported creation format.",
                                   "Encrypted RAR archives cannot be opened by this build.",
                                   "Possible expansion.",               "Archive engine is missing from the app bundle.",
                                   "The archive is empty.",             "Destination folder is unavailable."};
        for (const QString &code : languageCodes()) {
            QSet<QString> seen;
            for (const QString &message : messages) {
                const QString text = localizeArchiveFailure(code, message);
                QVERIFY2(!text.isEmpty(), qPrintable(code + ": " + message));
                if (code != QLatin1String("en"))
                    QVERIFY2(text != localizeArchiveFailure("en", message), qPrintable(code + ": " + message));
                seen.insert(text);
            }
            QCOMPARE(seen.size(), messages.size());
        }
    }
};

TESSALUNE_TEST_MAIN(FailureTextsTest)
#include "test_failure_texts.moc"
