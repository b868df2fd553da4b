// The short texts the user sees for a failure: chosen by its kind alone, in every language.

#include "failures/failure_texts.h"
#include "l10n/words.h"
#include "tests/support/test_environment.h"

#include <QCoreApplication>
#include <QSet>
#include <QtTest>

using namespace tessalune;

using Kind = ArchiveFailure::Kind;

// The test tables below carry this type through Qt's meta-type system, so `addColumn<Kind>` and
// `QFETCH` need the declaration. It specialises a Qt template, so it has to stand at global scope
// and before the first use.
Q_DECLARE_METATYPE(ArchiveFailure::Kind)

class FailureTextsTest : public QObject {
    Q_OBJECT

private slots:
    // What each kind reads as, in English and in Japanese, exactly as shown to the user.
    void kindGivesItsText_data()
    {
        // Each row must stream its values in the order and with the types declared here, and
        // `QFETCH` finds them by these names. `Kind::missingVolume` has no row because its text
        // includes a name taken from the message; it has its own table further down.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("japanese");
        // This is the one row where the two calls under test differ: `Words` gives this text,
        // while `failureText` gives no value at all.
        QTest::newRow("cancelled") << Kind::cancelled << "Cancelled." << u"キャンセルしました。"_qs;
        QTest::newRow("password") << Kind::password << "The password is missing or incorrect."
                                  << u"パスワードが未入力か正しくありません。"_qs;
        QTest::newRow("busy") << Kind::busy << "Another archive task is running." << u"別の書庫処理が実行中です。"_qs;
        QTest::newRow("unsafe") << Kind::unsafe
                                << "The archive contains an unsafe path or link. The operation was stopped."
                                << u"危険なパスやリンクがあるため、操作を停止しました。"_qs;
        QTest::newRow("absent") << Kind::absent << "The selected file or folder could not be found."
                                << u"選んだファイルまたはフォルダーが見つかりません。"_qs;
        QTest::newRow("exists") << Kind::exists << "The destination archive already exists."
                                << u"保存先の書庫はすでに存在します。"_qs;
        QTest::newRow("unsupported") << Kind::unsupported << "This format or filename encoding is not supported."
                                     << u"この形式またはファイル名の文字コードには対応していません。"_qs;
        QTest::newRow("encryptedRar") << Kind::encryptedRar << "Encrypted RAR archives cannot be opened by this build."
                                      << u"このビルドでは暗号化された RAR 書庫を開けません。"_qs;
        QTest::newRow("expansion") << Kind::expansion << "Unusual expanded size. Confirm before continuing."
                                   << u"展開後の容量が異常です。確認してから続行してください。"_qs;
        QTest::newRow("engine") << Kind::engine << "A local archive component is missing."
                                << u"端末内の書庫処理コンポーネントがありません。"_qs;
        QTest::newRow("damaged") << Kind::damaged << "The archive is empty, damaged, or unreadable."
                                 << u"書庫が空、破損、または読み取れません。"_qs;
        QTest::newRow("failed") << Kind::failed << "Archive operation failed." << u"書庫の操作に失敗しました。"_qs;
        QTest::newRow("unreadable") << Kind::unreadable << "The archive file could not be read."
                                    << u"書庫ファイルを読み込めません。"_qs;
        QTest::newRow("notWritable") << Kind::notWritable << "The destination folder cannot be written to."
                                     << u"保存先フォルダーに書き込めません。"_qs;
        QTest::newRow("stagingUnavailable")
            << Kind::stagingUnavailable << "A temporary working folder could not be created."
            << u"作業用の一時フォルダーを作成できません。"_qs;
        QTest::newRow("engineNotStarted") << Kind::engineNotStarted << "A required program could not be started."
                                          << u"必要なプログラムを起動できません。"_qs;
        QTest::newRow("noSpace") << Kind::noSpace << "There is not enough free disk space."
                                 << u"ディスクの空き容量が足りません。"_qs;
        // Kept apart from "unsupported": this text names the two compressions, where the other
        // speaks only of a format or filename encoding.
        QTest::newRow("unsupportedCompression")
            << Kind::unsupportedCompression << "Files compressed with compress (.Z) or lzip (.lz) cannot be opened."
            << u"compress（.Z）や lzip（.lz）で圧縮されたファイルは開けません。"_qs;
    }

    void kindGivesItsText()
    {
        // Runs once per row of the table above. The message is the same for every row and matches
        // no expected text, so a text that let it through would fail the comparison.
        QFETCH(Kind, kind);
        QFETCH(QString, english);
        QFETCH(QString, japanese);
        // The sentence is the engine's, for logs; it never reaches the text.
        const ArchiveFailure failure(kind, QStringLiteral("ERROR: something the engine printed"));
        // `Words` is what covers a cancel, so both languages are compared for every kind without
        // an exception.
        QCOMPARE(Words("en").failure(failure), english);
        QCOMPARE(Words("ja").failure(failure), japanese);
        // Straight from the failures library, a cancel has no failure text of its own.
        QCOMPARE(failureText(u"en", failure), kind == Kind::cancelled ? std::nullopt : std::optional(english));
    }

    // Every kind has a text of its own in every language: not empty, not the generic "failed"
    // text (which would hide what the user can do about it), and not one another's.
    void everyKindHasItsOwnTextInEveryLanguage()
    {
        // With an empty list the inner loop would run zero times and the test would pass without
        // checking anything.
        QVERIFY(!failureKinds().isEmpty());
        for (const QString &code : languageCodes()) {
            const Words words(code);
            // The generic text is fetched per language, since each kind is compared with the
            // wording of its own language.
            const QString failedText = words.failure(ArchiveFailure(Kind::failed, QString()));
            QSet<QString> seen;
            for (const Kind kind : failureKinds()) {
                // Printed when a check fails, because the loops have no row name to show which
                // language and kind were being tested.
                const QString where = code + QLatin1Char(' ') + failureKindName(kind);
                // The message matters only for the missing volume text, which shows it: in English
                // that reads "Missing volume: x.7z.002". The other kinds must ignore it.
                const QString text = words.failure(ArchiveFailure(kind, QStringLiteral("x.7z.002")));
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(where));
                // `Kind::failed` is left out because it would be compared with itself.
                if (kind != Kind::failed)
                    QVERIFY2(text != failedText, qPrintable(where));
                // A text equal to the English one means the translation is absent. Both sides get
                // the same message, so a difference comes from the wording and not from the volume
                // name. English is skipped, as it would equal itself.
                if (code != QLatin1String("en"))
                    QVERIFY2(text != Words("en").failure(ArchiveFailure(kind, QStringLiteral("x.7z.002"))),
                             qPrintable(where));
                // The lookup has to come before the insert, or each text would find itself. The
                // set starts empty for each language, because two languages may share a wording:
                // "zh" and "zh_Hant" use the same label for a missing volume.
                QVERIFY2(!seen.contains(text), qPrintable(where));
                seen.insert(text);
            }
        }
    }

    void kindNamesAreDistinct()
    {
        QSet<QString> names;
        for (const Kind kind : failureKinds()) {
            const QString name = failureKindName(kind);
            QVERIFY(!name.isEmpty());
            // A kind listed twice would fail here too, since its name would already be in the set.
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
        }
        QCOMPARE(names.size(), failureKinds().size());
    }

    // The sentence of an engine failure carries entry names; whatever they say, the kind decides.
    void kindDecidesWhateverTheSentenceSays_data()
    {
        // `shownAs` is the kind whose text must appear. It equals `kind` in every row, so a row
        // states that the message moves the failure to no other text.
        QTest::addColumn<QString>("message");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Kind>("shownAs");
        QTest::newRow("entry named cancelled") << "ERROR: CRC Failed : cancelled.txt" << Kind::damaged << Kind::damaged;
        QTest::newRow("entry named for a password")
            << "ERROR: CRC Failed : password notes.txt" << Kind::damaged << Kind::damaged;
        // The message starts with the engine's missing volume prefix, but the kind is `failed`, so
        // the generic text must stay and no volume name may appear.
        QTest::newRow("entry that names a missing volume") << "Missing volume: x.txt" << Kind::failed << Kind::failed;
        QTest::newRow("unsafe words in a name")
            << "ERROR: Data Error : unsafe symbolic link does not exist" << Kind::damaged << Kind::damaged;
        // The reverse case: the message lacks the telling word, and the kind alone must still lead
        // to the password text.
        QTest::newRow("wrong password without the word")
            << "ERROR: /a/b.7z Cannot open encrypted archive." << Kind::password << Kind::password;
        QTest::newRow("cancel in other words") << "Stopped by the user." << Kind::cancelled << Kind::cancelled;
        QTest::newRow("unsupported method")
            << "ERROR: Unsupported Method : already exists.txt" << Kind::unsupported << Kind::unsupported;
        // Pairs with the next row. Both messages say "no space left", yet this one is damage
        // because the words belong to an entry name, and the next is a full disk.
        QTest::newRow("full disk named like damage")
            << "ERROR: Data Error : no space left.txt" << Kind::damaged << Kind::damaged;
        QTest::newRow("full disk in the engine's words")
            << "System ERROR: errno=28 : No space left on device" << Kind::noSpace << Kind::noSpace;
        QTest::newRow("free space sentence")
            << "Not enough free space to unpack the archive." << Kind::noSpace << Kind::noSpace;
    }

    void kindDecidesWhateverTheSentenceSays()
    {
        QFETCH(QString, message);
        QFETCH(Kind, kind);
        QFETCH(Kind, shownAs);
        for (const char *code : {"en", "ja", "fr"}) {
            const Words words{QString::fromLatin1(code)};
            // Comparing with an empty message shows that the message has no influence; the exact
            // wording is checked in the first table. A missing volume could not be a row here,
            // since its text changes with the message.
            QCOMPARE(words.failure(ArchiveFailure(kind, message)), words.failure(ArchiveFailure(shownAs, QString())));
        }
    }

    void missingVolumeShowsTheVolumeName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // The prefix "Missing volume: " is taken off, which leaves "Backup.part3.rar", and the
        // German label is put in front of it.
        QTest::newRow("de") << "de"
                            << "Missing volume: Backup.part3.rar"
                            << "Fehlendes Teilarchiv: Backup.part3.rar";
        // The full-width colon is followed directly by the name, with no space between them.
        QTest::newRow("zh full-width colon")
            << "zh"
            << "Missing volume: Backup.part3.rar" << QStringLiteral(u"缺少分卷：Backup.part3.rar");
        QTest::newRow("zh_Hant") << "zh_Hant"
                                 << "Missing volume: a.7z.002" << QStringLiteral(u"缺少分卷：a.7z.002");
        QTest::newRow("ja") << "ja"
                            << "Missing volume: a.z01" << QStringLiteral(u"不足している分割ファイル：a.z01");
        QTest::newRow("ko") << "ko"
                            << "Missing volume: a.z01" << QStringLiteral(u"누락된 분할 파일: a.z01");
        // French puts a space before the colon as well as after it, so the separator belongs to
        // each language's text and can't be shared.
        QTest::newRow("fr spaced colon") << "fr"
                                         << "Missing volume: a.z01"
                                         << "Volume manquant : a.z01";
        QTest::newRow("th") << "th"
                            << "Missing volume: a.z01" << QStringLiteral(u"ไฟล์ส่วนที่ขาด: a.z01");
        // The result equals the message, which shows that the prefix is replaced and not doubled
        // into "Missing volume: Missing volume: a.z01".
        QTest::newRow("en") << "en"
                            << "Missing volume: a.z01"
                            << "Missing volume: a.z01";
        // The volume name is the user's file name: case, spaces and words like "password" or
        // "cancelled" stay as they are and change nothing else.
        QTest::newRow("name kept verbatim") << "de" << QStringLiteral(u"Missing volume: My Password Backup.PART2.RAR")
                                            << QStringLiteral(u"Fehlendes Teilarchiv: My Password Backup.PART2.RAR");
        QTest::newRow("name that says cancelled")
            << "zh"
            << "Missing volume: cancelled.7z.002" << QStringLiteral(u"缺少分卷：cancelled.7z.002");
        QTest::newRow("non-ASCII name") << "en" << QStringLiteral(u"Missing volume: 资料.7z.002")
                                        << QStringLiteral(u"Missing volume: 资料.7z.002");
        // Only the engine's exact prefix is taken off; anything else stands whole for the name.
        QTest::newRow("no prefix") << "fr"
                                   << "a.z01"
                                   << "Volume manquant : a.z01";
        // The match is case-sensitive, so the whole message counts as the name and follows the
        // German label.
        QTest::newRow("lower-case prefix") << "de"
                                           << "missing volume: backup.part3.rar"
                                           << "Fehlendes Teilarchiv: missing volume: backup.part3.rar";
        // The leading space keeps the prefix from matching. The two spaces after the colon are the
        // label's own and the one that starts the message.
        QTest::newRow("prefix not at the start") << "fr"
                                                 << " Missing volume: a.z01"
                                                 << "Volume manquant :  Missing volume: a.z01";
    }

    void missingVolumeShowsTheVolumeName()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const ArchiveFailure failure(Kind::missingVolume, message);
        // Both ways to the text must agree here; unlike a cancel, a missing volume has a value in
        // `failureText` too.
        QCOMPARE(Words(code).failure(failure), expected);
        QCOMPARE(failureText(code, failure), std::optional(expected));
    }

    void unknownLanguageFallsBackToEnglish()
    {
        // "EN" and "zh_hant" differ from codes in use only by case, so they show that codes are
        // matched exactly and that "zh_hant" gets English, not Chinese.
        for (const char *code : {"xx", "", "EN", "zh_hant"}) {
            const QString language = QString::fromLatin1(code);
            QCOMPARE(Words(language).failure(ArchiveFailure(Kind::password, QString())),
                     QStringLiteral("The password is missing or incorrect."));
            // The fallback also holds in `failureText`: an unknown language still yields a value,
            // so no value is not a sign of a bad code.
            QCOMPARE(failureText(language, ArchiveFailure(Kind::noSpace, QString())),
                     std::optional(QStringLiteral("There is not enough free disk space.")));
            // The fallback covers the text with a name in it as well: the prefix is removed,
            // "a.rar" is kept and the English label is put back.
            QCOMPARE(
                Words(language).failure(ArchiveFailure(Kind::missingVolume, QStringLiteral("Missing volume: a.rar"))),
                QStringLiteral("Missing volume: a.rar"));
        }
    }
};

TESSALUNE_TEST_MAIN(FailureTextsTest)
#include "test_failure_texts.moc"
