#include "cli/cli_support.h"

#include "engine/archive_core.h"
#include "engine/placement/temp_journal.h"
#include "platform/interrupts.h"
#include "platform/platform.h"

#include "l10n/words.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>
#include <unordered_map>

using namespace tessalune;

namespace cli {

Arguments parseArguments(const QStringList &words, const QStringList &valueOptions, const QStringList &flagOptions,
                         qsizetype positionalCount)
{
    Arguments parsed;
    bool switchesEnded = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (switchesEnded || !word.startsWith(QLatin1String("--")) || word.size() == 2) {
            if (!switchesEnded && word == QLatin1String("--")) {
                switchesEnded = true; // what follows is positional, even "--name"
                continue;
            }
            parsed.positional.append(word);
        } else if (valueOptions.contains(word) || word == QLatin1String("--lang")) {
            if (i + 1 >= words.size())
                throw UsageError(("option " + word + " needs a value").toStdString());
            parsed.values.insert(word, words.at(++i));
            parsed.repeated[word].append(words.at(i));
        } else if (flagOptions.contains(word)) {
            parsed.flags.insert(word);
        } else {
            throw UsageError(("unknown option " + word).toStdString());
        }
    }
    const bool countFits = positionalCount >= 0 ? parsed.positional.size() == positionalCount
                                                : parsed.positional.size() >= -positionalCount;
    if (!countFits)
        throw UsageError("wrong number of arguments");
    if (parsed.values.contains(QStringLiteral("--lang")) && !isLanguageCode(parsed.language()))
        throw UsageError(
            ("unknown language " + parsed.language() + "; use one of " + languageCodes().join(QLatin1Char(' ')))
                .toStdString());
    return parsed;
}

QString readPasswordFromStdin()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return QString();
    QByteArray line = input.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

namespace {

// Two digits of `value` (0..99) at `out`.
char *putTwoDigits(char *out, int value)
{
    out[0] = char('0' + value / 10);
    out[1] = char('0' + value % 10);
    return out + 2;
}

// The time in its own offset from UTC, as Qt's ISO form prints it ("2024-03-31T03:00:00+02:00",
// "...Z" at UTC), written from date, time and offset directly into `text` (room for 32): a
// listing has a time per entry, mostly all different, and the general formatting took more
// than the listing itself. Returns the end of the text.
char *writeIsoTime(char *text, const platform::LocalTimeParts &local)
{
    char *at = putTwoDigits(putTwoDigits(text, local.year / 100), local.year % 100);
    *at++ = '-';
    at = putTwoDigits(at, local.month);
    *at++ = '-';
    at = putTwoDigits(at, local.day);
    *at++ = 'T';
    at = putTwoDigits(at, local.hour);
    *at++ = ':';
    at = putTwoDigits(at, local.minute);
    *at++ = ':';
    at = putTwoDigits(at, local.second);
    if (local.offsetSeconds == 0) {
        *at++ = 'Z';
    } else {
        const int minutes = std::abs(local.offsetSeconds) / 60;
        *at++ = local.offsetSeconds < 0 ? '-' : '+';
        at = putTwoDigits(at, minutes / 60);
        *at++ = ':';
        at = putTwoDigits(at, minutes % 60);
    }
    return at;
}

// Years outside 1..9999 and offsets with seconds take Qt's general formatting.
bool writableDirectly(const platform::LocalTimeParts &local)
{
    return local.year >= 1 && local.year <= 9999 && local.offsetSeconds % 60 == 0;
}

std::string isoTimeText(const QDateTime &value)
{
    if (value.isValid()) {
        const QDate date = value.date();
        const QTime time = value.time();
        const platform::LocalTimeParts local{date.year(),   date.month(),  date.day(),           time.hour(),
                                             time.minute(), time.second(), value.offsetFromUtc()};
        if (writableDirectly(local)) {
            char text[32];
            return std::string(text, writeIsoTime(text, local));
        }
    }
    return value.toOffsetFromUtc(value.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

// The text of an entry's time. The C library's local time is asked directly where it is what
// Qt would ask too; a repeat of the last time stamp reuses its text, as entries of one archive
// often share one.
class ModifiedText {
public:
    std::string_view of(const ArchiveEntry &entry)
    {
        if (length_ > 0 && entry.modifiedTime == stamp_)
            return {text_, length_};
        stamp_ = entry.modifiedTime;
        const qint64 seconds = stamp_ >= 0 ? stamp_ / 1000 : -1;
        const std::optional<platform::LocalTimeParts> local = platform::localTimeParts(seconds);
        if (local && writableDirectly(*local)) {
            length_ = size_t(writeIsoTime(text_, *local) - text_);
        } else {
            const std::string general = isoTimeText(*entry.modified());
            length_ = std::min(general.size(), sizeof text_);
            std::copy_n(general.data(), length_, text_);
        }
        return {text_, length_};
    }

private:
    qint64 stamp_ = ArchiveEntry::kNoTime;
    char text_[48];
    size_t length_ = 0;
};

const char hexDigits[] = "0123456789abcdef";

// Eight lower-case hex digits, as checksum tools print a CRC-32.
std::string crcText(quint32 crc)
{
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4)
        text[i] = hexDigits[crc & 0xf];
    return text;
}

nlohmann::ordered_json entryJson(const ArchiveEntry &entry, ModifiedText &modifiedText)
{
    nlohmann::ordered_json json;
    json["path"] = shownName(entry.path).toStdString();
    if (entry.sizeKnown)
        json["size"] = entry.size;
    else
        json["size"] = nullptr;
    json["packedSize"] = entry.packedSize;
    json["isFolder"] = entry.isFolder;
    json["encrypted"] = entry.encrypted;
    if (entry.hasModified())
        json["modified"] = std::string(modifiedText.of(entry));
    else
        json["modified"] = nullptr;
    json["attributes"] = entry.attributes().toStdString();
    if (entry.hasMemberOffset())
        json["memberOffset"] = entry.memberOffset;
    else
        json["memberOffset"] = nullptr;
    if (entry.crcKnown)
        json["crc"] = crcText(entry.crc);
    else
        json["crc"] = nullptr;
    return json;
}

// True for the UTF-8 lead byte of U+0080..U+009F (the C1 controls) followed by its second byte.
bool isC1Control(unsigned char lead, unsigned char next)
{
    return lead == 0xC2 && next >= 0x80 && next <= 0x9F;
}

// DEL and the C1 controls are valid raw inside a JSON string, but a terminal acts on them, and
// entry names can hold them. Written as \u escapes they keep their value for any JSON reader.
std::string withEscapedControls(const std::string &json)
{
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(json[i]);
        if (byte == 0x7F) {
            out += "\\u007f";
        } else if (i + 1 < json.size() && isC1Control(byte, static_cast<unsigned char>(json[i + 1]))) {
            const unsigned char code = static_cast<unsigned char>(json[++i]);
            out += "\\u00";
            out += hexDigits[code >> 4];
            out += hexDigits[code & 0xf];
        } else {
            out += json[i];
        }
    }
    return out;
}

// JSON text of a string, escaped as the compact dump below escapes it.
void appendJsonString(std::string &out, QStringView text)
{
    // Most names are printable ASCII that needs no escape: copied as they are, without making
    // their UTF-8 first.
    const auto plain = [](QChar c) {
        const char16_t unit = c.unicode();
        return unit >= 0x20 && unit < 0x7F && unit != u'"' && unit != u'\\';
    };
    if (std::all_of(text.cbegin(), text.cend(), plain)) {
        const size_t start = out.size();
        out.resize(start + size_t(text.size()) + 2);
        char *at = out.data() + start;
        *at++ = '"';
        for (const QChar c : text)
            *at++ = char(c.unicode());
        *at = '"';
        return;
    }
    const char *hex = hexDigits;
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        const bool c1 = i + 1 < utf8.size()
                        && isC1Control(static_cast<unsigned char>(c), static_cast<unsigned char>(utf8.at(i + 1)));
        if (c == '\x7f' || c1) {
            const unsigned char code = c1 ? static_cast<unsigned char>(utf8.at(++i)) : 0x7F;
            out += "\\u00";
            out += hex[code >> 4];
            out += hex[code & 0xf];
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendNumber(std::string &out, qint64 value)
{
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out.append(digits, written.ptr);
}

// The JSON texts of the attribute values met so far, by their number: a listing has few.
class AttributeTexts {
public:
    const std::string &of(const ArchiveEntry &entry)
    {
        const auto known = texts_.find(entry.attributesId);
        if (known != texts_.end())
            return known->second;
        std::string text;
        appendJsonString(text, entry.attributes());
        return texts_.emplace(entry.attributesId, std::move(text)).first->second;
    }

private:
    std::unordered_map<quint32, std::string> texts_;
};

// One entry as the compact dump of entryToJson(entry) would print it, written straight into
// `out`: at a hundred thousand entries, a JSON object per entry costs more than the engine.
void appendEntryJson(std::string &out, const ArchiveEntry &entry, ModifiedText &modifiedText,
                     AttributeTexts &attributeTexts)
{
    out += "{\"path\":";
    if (hasRawBytes(entry.path))
        appendJsonString(out, shownName(entry.path));
    else
        appendJsonString(out, entry.path);
    out += ",\"size\":";
    if (entry.sizeKnown)
        appendNumber(out, entry.size);
    else
        out += "null";
    out += ",\"packedSize\":";
    appendNumber(out, entry.packedSize);
    out += entry.isFolder ? ",\"isFolder\":true" : ",\"isFolder\":false";
    out += entry.encrypted ? ",\"encrypted\":true" : ",\"encrypted\":false";
    out += ",\"modified\":";
    if (entry.hasModified()) {
        out += '"';
        out += modifiedText.of(entry); // digits, dashes, colons, "T", "Z", "+"
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"attributes\":";
    out += attributeTexts.of(entry);
    out += ",\"memberOffset\":";
    if (entry.hasMemberOffset())
        appendNumber(out, entry.memberOffset);
    else
        out += "null";
    out += ",\"crc\":";
    if (entry.crcKnown) {
        out += '"';
        out += crcText(entry.crc);
        out += '"';
    } else {
        out += "null";
    }
    out += '}';
}

// Everything of a scan except its entries, with "entries" first and empty.
nlohmann::ordered_json scanSummaryJson(const ArchiveScan &scan)
{
    nlohmann::ordered_json risks = nlohmann::ordered_json::array();
    for (ArchiveRisk risk : scan.risks.values())
        risks.push_back(riskValueName(risk).toStdString());

    nlohmann::ordered_json json;
    json["entries"] = nlohmann::ordered_json::array();
    json["risks"] = std::move(risks);
    json["packedBytes"] = scan.packedBytes;
    if (scan.unpackedBytesKnown())
        json["unpackedBytes"] = scan.unpackedBytes();
    else
        json["unpackedBytes"] = nullptr;
    json["encoding"] = scan.encoding.toStdString();
    json["unsafe"] = scan.unsafe();
    json["requiresConsent"] = scan.requiresConsent();
    return json;
}

// Names from damaged archives may hold text that is not valid UTF-8 after all; they are
// printed with replacement characters rather than aborting the output.
std::string dumpCompact(const nlohmann::ordered_json &value)
{
    return withEscapedControls(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void writeLine(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

QString terminalText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = withoutControlCharacters(line);
    return lines.join(QLatin1Char('\n'));
}

nlohmann::ordered_json entryToJson(const ArchiveEntry &entry)
{
    ModifiedText modifiedText;
    return entryJson(entry, modifiedText);
}

nlohmann::ordered_json scanToJson(const ArchiveScan &scan)
{
    nlohmann::ordered_json json = scanSummaryJson(scan);
    nlohmann::ordered_json &entries = json["entries"];
    ModifiedText modifiedText;
    for (const ArchiveEntry &entry : scan.entries)
        entries.push_back(entryJson(entry, modifiedText));
    return json;
}

void printJson(const nlohmann::ordered_json &value)
{
    writeLine(dumpCompact(value));
}

void printWritten(const QStringList &written)
{
    // The same text as printJson() of {"written": [...]}, without a JSON tree of every path.
    // The paths as written: a name's bytes that are not UTF-8 are shown as "\xE9".
    std::string text = "{\"written\":[";
    bool first = true;
    for (const QString &path : written) {
        if (!first)
            text += ',';
        first = false;
        appendJsonString(text, shownName(path));
    }
    text += "]}";
    writeLine(text);
}

void printScanJson(const ArchiveScan &scan)
{
    // The same document as printJson(scanToJson(scan)), written one entry at a time: a listing
    // of a hundred thousand entries never exists as one JSON tree.
    // It goes out in slices of about a megabyte, so the text never exists whole either.
    constexpr size_t slice = 1 << 20;
    const std::string summary = dumpCompact(scanSummaryJson(scan));
    const std::string emptyEntries = "{\"entries\":[]";
    std::string text;
    text.reserve(slice + 4096);
    text += "{\"entries\":[";
    ModifiedText modifiedText;
    AttributeTexts attributeTexts;
    bool first = true;
    for (const ArchiveEntry &entry : scan.entries) {
        if (!first)
            text += ',';
        first = false;
        appendEntryJson(text, entry, modifiedText, attributeTexts);
        if (text.size() >= slice) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            text.clear();
        }
    }
    text += ']';
    text.append(summary, emptyEntries.size());
    writeLine(text);
}

ProgressCallback terminalProgress()
{
    if (!platform::standardErrorIsTerminal())
        return {};
    auto last = std::make_shared<int>(-1);
    return [last](double fraction) {
        const int percent = qBound(0, int(fraction * 100.0), 100);
        if (percent == *last)
            return;
        *last = percent;
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(30 - filled), ' ').c_str(), percent);
        if (percent == 100)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    };
}

namespace {

QCoro::Task<int> guarded(const QString &language, const std::function<QCoro::Task<void>()> &body)
{
    try {
        co_await body();
        co_return Success;
    } catch (const ArchiveFailure &failure) {
        // The localized text follows the failure's kind; the English sentence may hold engine
        // lines and entry names, which reach the terminal only without control characters.
        const QString text = language.isEmpty() ? failure.message() : Words(language).failure(failure);
        QTextStream(stderr) << terminalText(text) << '\n';
        co_return Failure;
    } catch (const UsageError &error) {
        co_return usageFailure(error);
    } catch (const std::exception &error) {
        // File system errors name staged paths, which are entry names.
        QTextStream(stderr) << "tessalune-cli: " << terminalText(QString::fromUtf8(error.what())) << '\n';
        co_return OtherError;
    }
}

} // namespace

namespace {

// The watcher of the command that runs now; commands run one per process.
platform::InterruptWatcher *currentInterrupts = nullptr;

} // namespace

CancelOnInterrupt::CancelOnInterrupt(ArchiveCore &core)
{
    if (!currentInterrupts)
        return;
    m_connection = QObject::connect(currentInterrupts, &platform::InterruptWatcher::interrupted, currentInterrupts,
                                    [&core](int) { core.cancel(); });
}

CancelOnInterrupt::~CancelOnInterrupt()
{
    QObject::disconnect(m_connection);
}

void throwIfInterrupted()
{
    if (currentInterrupts && currentInterrupts->received())
        throw ArchiveFailure(ArchiveFailure::Kind::cancelled, QStringLiteral("Archive operation cancelled."));
}

int execute(const QString &language, const std::function<QCoro::Task<void>()> &body)
{
    platform::InterruptWatcher interrupts;
    currentInterrupts = &interrupts;
    // Folders that a command killed outright left behind go first; this one's are written down.
    const QString journal = temp_journal::defaultFolder();
    QCoro::waitFor(temp_journal::sweep(journal));
    temp_journal::open(journal);
    const int code = QCoro::waitFor(guarded(language, body));
    // The outcome is decided here. Work that finished ends with success even when a request came
    // while it ran (too late to stop anything) or comes from now on; a request that did stop it
    // is counted even when the event loop had not yet taken it.
    interrupts.absorbFromNow();
    temp_journal::close();
    currentInterrupts = nullptr;
    if (interrupts.received() && code != Success) {
        QTextStream(stderr) << "tessalune-cli: stopped by request; the work was cancelled and its temporary "
                               "files were removed.\n";
        return interrupts.exitCode();
    }
    return code;
}

int usageFailure(const UsageError &error)
{
    QTextStream(stderr) << "tessalune-cli: " << QString::fromUtf8(error.what()) << '\n' << usageText();
    return Usage;
}

} // namespace cli
