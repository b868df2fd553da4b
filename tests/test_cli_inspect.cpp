// tessalune-cli inspect, run as a separate program: the JSON it prints and its exit codes.

#include "engine/archive_core.h"
#include "platform/platform.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <ctime>

using namespace tessalune;

namespace {

// Runs the inspect command as a child process and checks its JSON, its error texts and its exit
// codes against archives built for each case. zipWith and lockedSevenZip build much of the input,
// runCli starts the program and collects what it returns in this struct, and the tests parse the
// output with an order-keeping JSON type. Time zone, search path, logging and cache folder are set
// through the child's environment, so those tests leave the test process alone. One test differs:
// it calls the platform's local-time function directly and has to change, then restore, this
// process's own TZ. An exit code of -1 means the program did not start or crashed.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Puts "inspect" before the arguments, so an empty list runs the bare subcommand. `out` is kept
// byte for byte because tests count its line feeds, while `err` is trimmed so that whole messages
// can be compared without their line ending.
CliRun runCli(const QStringList &arguments, const QByteArray &input = QByteArray(),
              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    CliRun result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessalune-cli"),
                  QStringList{QStringLiteral("inspect")} + arguments);
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // Closing the channel gives the program an end of input after the bytes written. A password
    // without a line feed relies on that, as nothing else would mark its end.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}

// A ZIP with exactly these member names: a name ending in "/" is a folder, every file holds
// "content". With `legacyBytes` the names are stored as Shift_JIS bytes without the UTF-8 flag.
QString zipWith(const QTemporaryDir &dir, const QString &name, const QStringList &members, bool legacyBytes = false)
{
    QList<testsupport::ArchiveMember> list;
    for (const QString &member : members) {
        // A fresh encoder for each name keeps state from one name out of the next.
        QStringEncoder shiftJis("Shift_JIS");
        const QByteArray raw = legacyBytes ? QByteArray(shiftJis.encode(member)) : member.toUtf8();
        // Testing the encoded bytes works for both encodings: 0x2F, the slash, cannot be the
        // second byte of a Shift_JIS character nor part of a longer UTF-8 sequence.
        list.append(raw.endsWith('/') ? testsupport::folder(raw) : testsupport::file(raw, "content"));
    }
    const QString path = testsupport::buildArchive(QStringLiteral("zip"), dir.filePath(name), list, !legacyBytes);
    // An empty string tells the caller that no archive came about; the tests check for it before
    // running the command, so a failed build is not mistaken for a failed listing.
    return QFileInfo::exists(path) ? path : QString();
}

// A 7z of one file whose names are encrypted with `password`.
QString lockedSevenZip(const QTemporaryDir &dir, const QByteArray &password)
{
    testsupport::writeFile(dir.filePath("src/secret.txt"), "hidden");
    const QString archive = dir.filePath("locked.7z");
    // A bare "-p" makes 7-Zip ask for the password, which is then fed to its standard input.
    // Running in "src" stores the entry as secret.txt with no folder before it, the path the
    // password test expects. Any exit code but 0 yields an empty string.
    return testsupport::runProgram(testsupport::sevenZipProgram(),
                                   {"a", "-t7z", "-p", "-mhe=on", "--", archive, "secret.txt"}, dir.filePath("src"),
                                   password + '\n')
                   == 0
               ? archive
               : QString();
}

// The ordered JSON type keeps keys as they were printed, so comparing this list checks their order
// as well as their presence. The default nlohmann type would sort them.
QStringList keysOf(const nlohmann::ordered_json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace

// QtTest calls a slot ending in _data first and then runs the slot of the same name once per row,
// so each QFETCH must match an addColumn in name and type.
class CliInspectTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QCoreApplication::applicationDirPath() + "/tessalune-cli"),
                 "build the tessalune-cli target first");
    }

    void printsOneJsonObject()
    {
        QTemporaryDir dir;
        // The quote, the backslash and the tab need escaping in JSON, and the two non-ASCII
        // letters need correct UTF-8, so reading this name back unchanged exercises both.
        const QString tricky = QString::fromUtf8("docs/quote\" back\\slash\ttab ü表.txt");
        const QString archive = zipWith(dir, "shape.zip", {"docs/", tricky});
        QVERIFY(!archive.isEmpty());

        const CliRun run = runCli({archive});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QVERIFY(run.out.endsWith('\n'));
        // Together with the check before it, this proves the output is one line: the only line
        // feed is the last byte.
        QCOMPARE(run.out.count('\n'), 1);
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
        QCOMPARE(keysOf(json), (QStringList{"entries", "risks", "packedBytes", "unpackedBytes", "encoding", "unsafe",
                                            "requiresConsent"}));
        QCOMPARE(json["entries"].size(), size_t(2));
        QCOMPARE(json["packedBytes"].get<qint64>(), QFileInfo(archive).size());
        // Only the file counts: "content" is 7 bytes and the folder adds nothing.
        QCOMPARE(json["unpackedBytes"].get<qint64>(), 7);
        QCOMPARE(json["encoding"], "auto");
        // The quote and the tab are characters Windows forbids in a name.
        QCOMPARE(json["risks"], nlohmann::ordered_json::array({"windowsName"}));
        QCOMPARE(json["unsafe"], false);
        QCOMPARE(json["requiresConsent"], false);

        for (const auto &entry : json["entries"]) {
            QCOMPARE(keysOf(entry), (QStringList{"path", "size", "packedSize", "isFolder", "encrypted", "modified",
                                                 "attributes", "memberOffset", "crc"}));
            // The key is present even when there is no value, so readers can count on the same
            // nine keys for every entry.
            QVERIFY(entry["memberOffset"].is_null());
            QVERIFY(entry["modified"].is_string());
            QVERIFY(QDateTime::fromString(QString::fromStdString(entry["modified"].get<std::string>()), Qt::ISODate)
                        .isValid());
            QVERIFY(entry["attributes"].is_string());
            QCOMPARE(entry["encrypted"], false);
        }
        const auto &folder = json["entries"][0];
        const auto &file = json["entries"][1];
        // The folder was stored as "docs/" but is listed without the closing slash; isFolder
        // carries that information instead.
        QCOMPARE(QString::fromStdString(folder["path"].get<std::string>()), QStringLiteral("docs"));
        QCOMPARE(folder["isFolder"], true);
        QVERIFY(folder["crc"].is_null());
        QCOMPARE(QString::fromStdString(file["path"].get<std::string>()), tricky);
        QCOMPARE(file["isFolder"], false);
        QCOMPARE(file["size"].get<qint64>(), 7);
        QCOMPARE(file["crc"], "fec530a9"); // CRC-32 of "content"

        // Leading zeros are kept: every value has eight digits.
        const QString small = testsupport::buildArchive(QStringLiteral("zip"), dir.filePath("small.zip"),
                                                        {testsupport::file("ae.txt", "ae")});
        const CliRun smallRun = runCli({small});
        QCOMPARE(smallRun.exitCode, 0);
        QCOMPARE(nlohmann::ordered_json::parse(smallRun.out.toStdString())["entries"][0]["crc"], "00e7ddce");
    }

    // A size the archive does not record is null, not 0, and so is the total; the bomb rule
    // asks. A name's bytes that are not UTF-8 are shown as "\xE9".
    void unknownSizesAndNamesInBytes()
    {
        QTemporaryDir dir;
        // bzip2 keeps no record of the unpacked size, which is what makes the size unknown here.
        // The entry's name comes from the archive's own name with ".bz2" taken off.
        testsupport::writeFile(dir.filePath("notes.txt"), QByteArray(5000, 'n'));
        const QString script = QStringLiteral(
            "import bz2, sys\n"
            "open(sys.argv[2], 'wb').write(bz2.compress(open(sys.argv[1], 'rb').read()))\n");
        testsupport::runTool(testsupport::python(),
                             {"-c", script, dir.filePath("notes.txt"), dir.filePath("notes.txt.bz2")});
        CliRun run = runCli({dir.filePath("notes.txt.bz2")});
        QCOMPARE(run.exitCode, 0);
        nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
        QCOMPARE(json["entries"].size(), size_t(1));
        QCOMPARE(json["entries"][0]["path"], "notes.txt");
        QVERIFY(json["entries"][0]["size"].is_null());
        QVERIFY(json["unpackedBytes"].is_null());
        QCOMPARE(json["risks"], nlohmann::ordered_json::array({"bomb"}));
        QCOMPARE(json["requiresConsent"], true);

        // The byte 0xE9 opens a three-byte sequence in UTF-8, but a full stop follows, so the name
        // cannot be decoded. The expected path holds the four visible characters \xE9 in its
        // place.
        const QString tar = testsupport::buildArchive(QStringLiteral("tar"), dir.filePath("bytes.tar"),
                                                      {testsupport::file("caf\xe9.txt", "latin")});
        run = runCli({tar});
        QCOMPARE(run.exitCode, 0);
        json = nlohmann::ordered_json::parse(run.out.toStdString());
        QCOMPARE(json["entries"][0]["path"], "caf\\xE9.txt");
        QCOMPARE(json["entries"][0]["size"], 5);
        QVERIFY(json["entries"][0]["crc"].is_null()); // a tar records no checksum
    }

    // Entry names may hold escape sequences, DEL and C1 controls; the JSON keeps each name
    // exactly, but as escapes, so none of them reaches a terminal raw.
    void controlCharactersInNamesAreEscaped()
    {
        QTemporaryDir dir;
        const QString name = QString::fromUtf8("a\x1b]0;title\x07b\x1b[31m\x7f\xc2\x9b\xc2\x85.txt");
        const QString archive = zipWith(dir, "controls.zip", {name});
        QVERIFY(!archive.isEmpty());
        const CliRun run = runCli({archive});
        QCOMPARE(run.exitCode, 0);
        // The closing line feed is dropped first, since the loop would otherwise report it as a
        // raw control byte.
        const QByteArray line = run.out.chopped(1);
        for (qsizetype i = 0; i < line.size(); ++i) {
            // Plain char may be signed, in which case 0xC2 would compare as a negative number and
            // fail the lower bound; the cast keeps the value at 194.
            const auto byte = static_cast<unsigned char>(line.at(i));
            QVERIFY2(byte >= 0x20 && byte != 0x7F, qPrintable(QStringLiteral("raw byte %1").arg(byte)));
            // UTF-8 writes U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F. U+009B, for example,
            // is C2 9B and would be caught here, while C2 A0, a no-break space, is allowed. The
            // length check comes before the look at the next byte.
            const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line.at(i + 1)) <= 0x9F;
            QVERIFY2(!c1, "raw C1 control");
        }
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
        // Escaping must lose nothing: parsing the line gives back exactly the name that was
        // stored.
        QCOMPARE(QString::fromStdString(json["entries"][0]["path"].get<std::string>()), name);
    }

    void risksInTheOrderFound()
    {
        QTemporaryDir dir;
        const QString archive = zipWith(dir, "risky.zip", {"../evil.txt", "report.pdf.exe"});
        QVERIFY(!archive.isEmpty());
        const CliRun run = runCli({archive});
        QCOMPARE(run.exitCode, 0);
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
        // Arrays compare element by element, so the order counts: the first member brings
        // "traversal", the second "executable" and then "disguisedName".
        QCOMPARE(json["risks"], nlohmann::ordered_json({"traversal", "executable", "disguisedName"}));
        QCOMPARE(json["unsafe"], true);
        // The two flags are separate answers: an archive reported as unsafe is not also reported
        // as one that consent could settle.
        QCOMPARE(json["requiresConsent"], false);
    }

    void repairedNamesAndEncoding()
    {
        QTemporaryDir dir;
        const QStringList names{QString::fromUtf8("書庫/"), QString::fromUtf8("書庫/ファイル.txt")};
        const QString archive = zipWith(dir, "legacy.zip", names, true);
        QVERIFY(!archive.isEmpty());
        // Naming the encoding changes what is reported: the output repeats "shift_jis", where a
        // run without the option says "auto".
        const CliRun run = runCli({archive, "--encoding", "shift_jis"});
        QCOMPARE(run.exitCode, 0);
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
        QCOMPARE(json["encoding"], "shift_jis");
        // Index 1 is the file, as the folder was added first.
        QCOMPARE(QString::fromStdString(json["entries"][1]["path"].get<std::string>()),
                 QString::fromUtf8("書庫/ファイル.txt"));
    }

    // Code 1 stands for an inspection that failed, 2 for a command line that was not understood.
    // "@dir" is a placeholder, because the rows are made before the temporary folder exists.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error"); // part of standard error
        QTest::newRow("missing archive") << QStringList{"@dir/none.zip"} << 1 << "Archive file does not exist.";
        QTest::newRow("missing archive in German") << QStringList{"@dir/none.zip", "--lang", "de"} << 1
                                                   << "Die ausgewählte Datei oder der Ordner wurde nicht gefunden.";
        // The archive exists in this row, so the encoding is the only thing left to refuse. It
        // counts as a failure with code 1, not as a usage error.
        QTest::newRow("unsupported encoding")
            << QStringList{"@dir/plain.zip", "--encoding", "GB18030"} << 1 << "Unsupported filename encoding.";
        QTest::newRow("empty archive") << QStringList{"@dir/empty.7z"} << 1
                                       << "The archive is empty or could not be listed.";
        QTest::newRow("no archive") << QStringList{} << 2 << "usage:";
        // Neither file is created, yet the code is 2 and not 1: the arguments are judged before
        // any archive is looked for.
        QTest::newRow("two archives") << QStringList{"a.zip", "b.zip"} << 2 << "usage:";
        QTest::newRow("unknown option") << QStringList{"@dir/plain.zip", "--fast"} << 2 << "unknown option --fast";
        QTest::newRow("option without value") << QStringList{"@dir/plain.zip", "--encoding"} << 2 << "needs a value";
        QTest::newRow("unknown language") << QStringList{"@dir/plain.zip", "--lang", "xx"} << 2 << "unknown language";
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(!zipWith(dir, "plain.zip", {"a.txt"}).isEmpty());
        // The smallest 7z there is: signature header pointing at no further header.
        QFile empty(dir.filePath("empty.7z"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write(QByteArray::fromHex("377abcaf271c00048d9bd50f0000000000000000000000000000000000000000"));
        empty.close();
        for (QString &argument : arguments)
            argument.replace(QLatin1String("@dir"), dir.path());
        const CliRun run = runCli(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        // A failure leaves standard output empty, so a program reading the JSON never gets part of
        // an object.
        QVERIFY(run.out.isEmpty());
    }

    void passwordFromStandardInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("passwordOption");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        // The entry names are encrypted too, so even a listing cannot do without the password.
        QTest::newRow("no password") << QByteArray() << false << 1 << "Archive password is required.";
        QTest::newRow("right password") << QByteArray("open sesame\n") << true << 0 << "";
        // The line feed is optional: the end of input closes the password just as well, and the
        // space inside it belongs to it.
        QTest::newRow("right password without line feed") << QByteArray("open sesame") << true << 0 << "";
        QTest::newRow("wrong password") << QByteArray("closed\n") << true << 1 << "Wrong password";
        QTest::newRow("localized password failure") << QByteArray("closed\n") << true << 1 << "Passwort";
    }
    void passwordFromStandardInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, passwordOption);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString archive = lockedSevenZip(dir, "open sesame");
        QVERIFY(!archive.isEmpty());

        QStringList arguments{archive};
        if (passwordOption)
            arguments << "--password-stdin";
        // The row's name decides this: a row starting with "localized" is run in German. Renaming
        // it would drop the option, and the English message would then be searched for "Passwort".
        if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("localized")))
            arguments << "--lang"
                      << "de";
        const CliRun run = runCli(arguments, input);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
        if (exitCode == 0) {
            const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
            QCOMPARE(json["entries"][0]["path"], "secret.txt");
            // Success means more than exit code 0: the hidden name has been read and the entry is
            // still marked as encrypted.
            QCOMPARE(json["entries"][0]["encrypted"], true);
        }
    }

    void engineLogShowsCommandLinesButNeverThePassword()
    {
        QTemporaryDir dir;
        const QString archive = lockedSevenZip(dir, "SECRET-sesame");
        QVERIFY(!archive.isEmpty());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Turns on the program's own log categories, which write to standard error, where the
        // checks below look for them.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tessalune.*=true"));
        // The wrong password is tried as well because the failing path prints other messages. Both
        // passwords begin with "SECRET", so one search covers either.
        for (const QByteArray &password : {QByteArray("SECRET-sesame"), QByteArray("SECRET-wrong")}) {
            const CliRun run = runCli({archive, "--password-stdin"}, password + '\n', environment);
            QCOMPARE(run.exitCode, password == "SECRET-sesame" ? 0 : 1);
            // Finding the full listing command first matters: without it, the missing password
            // could simply mean that nothing was logged.
            QVERIFY2(run.err.contains(QStringLiteral(" l -slt -ba -sccUTF-8 -- ") + archive), qPrintable(run.err));
            QVERIFY2(run.err.contains(QStringLiteral("exit ")), qPrintable(run.err));
            QVERIFY2(!run.err.contains(QStringLiteral("SECRET")), qPrintable(run.err));
        }
    }

    void missingSystemTarIsAFailureOfItsOwn()
    {
        // Legacy names need the system tar for their repair; without it on the search path the
        // listing fails as a program that could not be started, in the chosen language too.
        QTemporaryDir dir;
        const QString archive = zipWith(dir, "legacy.zip", {QString::fromUtf8("書庫/ファイル.txt")}, true);
        QVERIFY(!archive.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The temporary folder holds only the archive, so no tar can be found there. The command
        // itself still starts, since runCli gives its full path.
        environment.insert(QStringLiteral("PATH"), dir.path());
        const CliRun run = runCli({archive}, QByteArray(), environment);
        QCOMPARE(run.exitCode, 1);
        // Compared as a whole, not searched for a part: nothing else may appear on standard error.
        QCOMPARE(run.err, QStringLiteral("Cannot start bsdtar: not found on the search path."));
        QVERIFY(run.out.isEmpty());
        const CliRun german = runCli({archive, QStringLiteral("--lang"), QStringLiteral("de")}, QByteArray(),
                                     environment);
        QCOMPARE(german.exitCode, 1);
        QCOMPARE(german.err, QStringLiteral(u"Ein benötigtes Programm kann nicht gestartet werden."));
    }

    // "modified" is the time in the zone the command runs in, with that zone's offset at that
    // instant: across both changes of daylight saving time, in zones half an hour off the hour,
    // and past 2038.
    void modifiedIsTheLocalTimeWithItsOffset_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("UTC") << "UTC"
                             << QStringList{"2023-11-14T22:13:20Z", "2024-03-31T00:59:59Z", "2024-03-31T01:00:00Z",
                                            "2024-10-27T00:59:59Z", "2024-10-27T01:00:00Z", "2100-01-01T00:00:00Z"};
        // The four middle moments are two pairs, each one second apart. In spring 01:59:59+01:00
        // is followed by 03:00:00+02:00; in autumn 02:59:59+02:00 is followed by 02:00:00+01:00.
        // The offset alone tells the repeated hour's two passes apart.
        QTest::newRow("Berlin") << "Europe/Berlin"
                                << QStringList{"2023-11-14T23:13:20+01:00", "2024-03-31T01:59:59+01:00",
                                               "2024-03-31T03:00:00+02:00", "2024-10-27T02:59:59+02:00",
                                               "2024-10-27T02:00:00+01:00", "2100-01-01T01:00:00+01:00"};
        // This zone does not change at those moments, so a switch taken from another zone's rules
        // would show. The last value also crosses a year: midnight UTC at the start of 2100 is
        // still 20:30 on 31 December 2099 here.
        QTest::newRow("St. John's") << "America/St_Johns"
                                    << QStringList{"2023-11-14T18:43:20-03:30", "2024-03-30T22:29:59-02:30",
                                                   "2024-03-30T22:30:00-02:30", "2024-10-26T22:29:59-02:30",
                                                   "2024-10-26T22:30:00-02:30", "2099-12-31T20:30:00-03:30"};
        QTest::newRow("Kolkata") << "Asia/Kolkata"
                                 << QStringList{"2023-11-15T03:43:20+05:30", "2024-03-31T06:29:59+05:30",
                                                "2024-03-31T06:30:00+05:30", "2024-10-27T06:29:59+05:30",
                                                "2024-10-27T06:30:00+05:30", "2100-01-01T05:30:00+05:30"};
    }

    void modifiedIsTheLocalTimeWithItsOffset()
    {
        QFETCH(QString, zone);
        QFETCH(QStringList, expected);
        // Without the zone's file the C library would fall back to UTC and every expected time
        // would look wrong, so the row is skipped instead.
        if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + zone))
            QSKIP("the time-zone database lacks this zone");
        QTemporaryDir dir;
        QList<testsupport::ArchiveMember> members;
        // These are the instants behind the expected lists, in the same order. The pairs one
        // second apart need a format that keeps single seconds; ZIP's classic time field counts in
        // steps of two.
        for (const qint64 time : {1700000000LL, 1711846799LL, 1711846800LL, 1729990799LL, 1729990800LL, 4102444800LL})
            members.append(testsupport::file("t" + QByteArray::number(time), "x", time));
        const QString archive = testsupport::buildArchive(QStringLiteral("rar"), dir.filePath("times.rar"), members);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), zone);

        const CliRun run = runCli({archive}, QByteArray(), environment);
        QCOMPARE(run.exitCode, 0);
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out.toStdString());
        QStringList shown;
        for (const auto &entry : json["entries"])
            shown << QString::fromStdString(entry["modified"].get<std::string>());
        QCOMPARE(shown, expected);
    }

    // The listing reads local times from the C library directly where Qt would ask it the same
    // question; there both must agree on every field, through every change of offset. Moments
    // every 3 h 7 min 11 s from 1970 to 2037, so each zone's changes are met at many hours.
    void localTimePartsAgreeWithQt()
    {
        const QByteArray saved = qgetenv("TZ");
        // The guard is set up before TZ is first changed, so it also runs when QFAIL or a failed
        // check leaves the function early. tzset makes the C library take up the variable again.
        const auto restore = qScopeGuard([&saved] {
            qputenv("TZ", saved);
            tzset();
        });
        for (const char *zone : {"Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "America/Los_Angeles"}) {
            if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone)))
                continue;
            qputenv("TZ", zone);
            tzset();
            int compared = 0;
            for (qint64 second = 0; second < 2145916799; second += 11231) {
                const std::optional<platform::LocalTimeParts> parts = platform::localTimeParts(second);
                // A moment the function gives no answer for is passed over here; the count after
                // the loop limits how often that may happen.
                if (!parts)
                    continue;
                const QDateTime qt = QDateTime::fromSecsSinceEpoch(second, Qt::LocalTime);
                // The values are given by position, so their order must follow the struct's
                // fields, with the offset in seconds last.
                const platform::LocalTimeParts expected{qt.date().year(),  qt.date().month(),  qt.date().day(),
                                                        qt.time().hour(),  qt.time().minute(), qt.time().second(),
                                                        qt.offsetFromUtc()};
                const auto fields = [](const platform::LocalTimeParts &p) {
                    return QList<int>{p.year, p.month, p.day, p.hour, p.minute, p.second, p.offsetSeconds};
                };
                // QFAIL leaves the test at the first difference, naming the zone and the second,
                // instead of repeating it for thousands of moments.
                if (fields(*parts) != fields(expected))
                    QFAIL(qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(zone)).arg(second)));
                ++compared;
            }
            // Keeps the loop from passing by skipping. The steps make 191071 moments per zone, so
            // at most 1070 of them may go without an answer.
            QVERIFY2(compared > 190000, zone);
        }
        // Moments before 1970, and the start of 2100, must give no answer at all instead of a
        // doubtful one.
        QVERIFY(!platform::localTimeParts(-1));
        QVERIFY(!platform::localTimeParts(4102444800LL));
    }

    // Whether the bundled 7-Zip reads RAR is asked once per build of it and kept in the cache
    // folder: the next run takes the kept answer without asking (a false one here sends the
    // RAR to 7-Zip, which cannot list it), and a console whose size or time has changed is
    // asked again.
    void theRarRouteIsDecidedOncePerConsoleBuild()
    {
        QTemporaryDir dir;
        const QString archive = testsupport::buildArchive(QStringLiteral("rar"), dir.filePath("docs.rar"),
                                                          {testsupport::file("a.txt", "a")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A cache folder of its own makes the first run start without a kept answer and leaves the
        // user's real one untouched.
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath("cache"));
        const QString answers = dir.filePath("cache/TESSALUNE Archive/engines");
        const QFileInfo console(QCoreApplication::applicationDirPath() + "/7zz");
        // Size, time in milliseconds and resolved path, parted by tabs. This must match what the
        // program writes character for character, as the whole line is compared.
        const QByteArray stamp = QByteArray::number(console.size()) + '\t'
                                 + QByteArray::number(console.lastModified().toMSecsSinceEpoch()) + '\t'
                                 + console.canonicalFilePath().toUtf8();

        QCOMPARE(runCli({archive}, QByteArray(), environment).exitCode, 0);
        if (testsupport::readAll(answers).startsWith('1'))
            QSKIP("this 7-Zip reads RAR itself: no other route to tell the kept answer by");
        // The leading 0 is the answer "does not read RAR"; the run before still succeeded, so the
        // archive was listed by another route.
        QCOMPARE(testsupport::readAll(answers), "0\t" + stamp + '\n');

        // Same stamp, opposite answer. The run has to fail, which is the proof that the kept line
        // was believed and the console not asked again.
        QVERIFY(testsupport::writeFile(answers, "1\t" + stamp + '\n'));
        QCOMPARE(runCli({archive}, QByteArray(), environment).exitCode, 1);

        // The size is replaced by 1 while time and path stay: mid() cuts the stamp after its first
        // tab. The line still claims that RAR can be read, so only noticing the changed size makes
        // the next run succeed.
        QVERIFY(testsupport::writeFile(answers, "1\t1\t" + stamp.mid(stamp.indexOf('\t') + 1) + '\n'));
        QCOMPARE(runCli({archive}, QByteArray(), environment).exitCode, 0);
        // The outdated line has been replaced, not added to: the file again holds the one correct
        // answer.
        QCOMPARE(testsupport::readAll(answers), "0\t" + stamp + '\n');
    }
};

TESSALUNE_TEST_MAIN(CliInspectTest)
#include "test_cli_inspect.moc"
