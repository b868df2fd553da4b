// Format knowledge in one place: endings, markers, the formats the engine makes, the
// encodings that apply, and the names the desktop would run.

#include "engine/rules/formats.h"

#include "platform/platform.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace tessalune::formats {

namespace {

using namespace Qt::Literals::StringLiterals;

template<std::size_t N>
bool endsWithAny(QStringView path, const std::array<QLatin1StringView, N> &endings)
{
    return std::any_of(endings.begin(), endings.end(),
                       [path](QLatin1StringView ending) { return path.endsWith(ending, Qt::CaseInsensitive); });
}

constexpr std::array kZipFamily{".zip"_L1, ".zipx"_L1, ".jar"_L1, ".apk"_L1};
constexpr std::array kTarStreams{".tar.gz"_L1, ".tgz"_L1, ".tar.bz2"_L1, ".tbz"_L1,  ".tbz2"_L1,     ".tb2"_L1,
                                 ".tar.xz"_L1, ".txz"_L1, ".tar.zst"_L1, ".tzst"_L1, ".tar.lzma"_L1, ".tlz"_L1};
constexpr std::array kSingleStreams{".bz2"_L1, ".xz"_L1, ".zst"_L1, ".lzma"_L1};
constexpr std::array kLzmaNames{".lzma"_L1, ".tlz"_L1};
constexpr std::array kCompressionEndings{".gz"_L1, ".xz"_L1, ".zst"_L1};
// Every ending of a format the engine reads, so that an output folder is named after the
// archive without it ("X.tgz" gives "X", not "X.tgz (2)" beside the archive itself). Longest
// first, so that ".tar.gz" is found before ".gz" and ".7z.001" before ".001".
constexpr std::array kArchiveEndings{// compressed tar and numbered first volumes
                                     ".tar.lzma"_L1, ".tar.bz2"_L1, ".tar.zst"_L1, ".zip.001"_L1, ".tar.gz"_L1,
                                     ".tar.xz"_L1, ".tar.lz"_L1, ".7z.001"_L1, ".tar.z"_L1,
                                     // five and four letters
                                     ".tbz2"_L1, ".tzst"_L1, ".lzma"_L1, ".zipx"_L1, ".udeb"_L1, ".docx"_L1, ".xlsx"_L1,
                                     ".pptx"_L1, ".epub"_L1, ".cpio"_L1, ".appx"_L1, ".msix"_L1,
                                     // three letters
                                     ".tgz"_L1, ".tbz"_L1, ".tb2"_L1, ".txz"_L1, ".tlz"_L1, ".taz"_L1, ".zip"_L1,
                                     ".jar"_L1, ".war"_L1, ".ear"_L1, ".apk"_L1, ".xpi"_L1, ".whl"_L1, ".ipa"_L1,
                                     ".odt"_L1, ".ods"_L1, ".odp"_L1, ".odg"_L1, ".cab"_L1, ".rar"_L1, ".tar"_L1,
                                     ".deb"_L1, ".ipk"_L1, ".iso"_L1, ".rpm"_L1, ".wim"_L1, ".bz2"_L1, ".zst"_L1,
                                     ".lzh"_L1, ".lha"_L1, ".arj"_L1,
                                     // two letters and one
                                     ".7z"_L1, ".gz"_L1, ".xz"_L1, ".lz"_L1, ".ar"_L1, ".a"_L1, ".z"_L1};

constexpr char kRarMarker[] = "Rar!\x1a\x07";        // six bytes, both versions
constexpr char kOldRarMarker[] = "Rar!\x1a\x07\x00"; // seven bytes, before RAR 5

struct EncodingRow {
    QLatin1StringView identifier;
    NameEncoding encoding;
};

constexpr std::array kEncodings{
    EncodingRow{"auto"_L1, {""_L1, ""_L1}},
    EncodingRow{"utf8"_L1, {"65001"_L1, "UTF-8"_L1}},
    EncodingRow{"gb18030"_L1, {"936"_L1, "GB18030"_L1}},
    EncodingRow{"big5"_L1, {"950"_L1, "BIG5"_L1}},
    EncodingRow{"shift_jis"_L1, {"932"_L1, "SHIFT_JIS"_L1}},
};

constexpr std::array kCreatable{
    CreatableFormat{"zip"_L1, "zip"_L1, Compression::none, true},
    CreatableFormat{"7z"_L1, "7z"_L1, Compression::none, true},
    CreatableFormat{"tar"_L1, "tar"_L1, Compression::none, false},
    CreatableFormat{"tar.gz"_L1, "tar"_L1, Compression::gzip, false},
    CreatableFormat{"tar.xz"_L1, "tar"_L1, Compression::xz, false},
    CreatableFormat{"tar.zst"_L1, "tar"_L1, Compression::zstd, false},
};

// One column of a table, in table order.
template<typename Table, typename Row>
QStringList column(const Table &table, QLatin1StringView Row::*field)
{
    QStringList names;
    for (const Row &row : table)
        names.append(row.*field);
    return names;
}

// The row whose `field` is `name`, if any.
template<typename Table, typename Row>
const Row *rowNamed(const Table &table, QLatin1StringView Row::*field, QStringView name)
{
    for (const Row &row : table) {
        if (name == row.*field)
            return &row;
    }
    return nullptr;
}

} // namespace

const QStringList &openDialogExtensions()
{
    static const QStringList extensions = [] {
        QStringList list{u"zip"_s, u"zipx"_s, u"7z"_s,   u"rar"_s,  u"tar"_s, u"gz"_s,   u"tgz"_s, u"bz2"_s,  u"xz"_s,
                         u"zst"_s, u"cab"_s,  u"cpio"_s, u"ar"_s,   u"jar"_s, u"apk"_s,  u"deb"_s, u"udeb"_s, u"ipk"_s,
                         u"whl"_s, u"txz"_s,  u"tbz"_s,  u"tbz2"_s, u"tb2"_s, u"tzst"_s, u"tlz"_s, u"lzma"_s, u"001"_s};
        // Volumes of a split set: .002 to .099, .r00 to .r99, .z01 to .z99.
        for (int i = 2; i <= 99; ++i)
            list.append(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
        for (int i = 0; i <= 99; ++i)
            list.append(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')));
        for (int i = 1; i <= 99; ++i)
            list.append(QStringLiteral("z%1").arg(i, 2, 10, QLatin1Char('0')));
        return list;
    }();
    return extensions;
}

bool isZipFamily(QStringView path)
{
    return endsWithAny(path, kZipFamily);
}

bool isTarStream(QStringView path)
{
    return endsWithAny(path, kTarStreams);
}

Stream streamMarker(QByteArrayView head, QStringView path)
{
    const auto starts = [head](const char *marker, qsizetype length) {
        return head.startsWith(QByteArrayView(marker, length));
    };
    if (starts("\x1f\x8b", 2))
        return Stream::gzip;
    if (starts("BZh", 3) && head.size() > 3 && head[3] >= '1' && head[3] <= '9')
        return Stream::bzip2;
    if (starts("\xfd"
               "7zXZ\x00",
               6))
        return Stream::xz;
    if (starts("\x28\xb5\x2f\xfd", 4))
        return Stream::zstd;
    if (starts("\x1f\x9d", 2))
        return Stream::compress;
    if (starts("LZIP", 4))
        return Stream::lzip;
    // The old LZMA header: a properties byte below 225, a dictionary size, the unpacked size.
    constexpr qsizetype kLzmaHeader = 13;
    if (endsWithAny(path, kLzmaNames) && head.size() >= kLzmaHeader && quint8(head[0]) < 225)
        return Stream::lzma;
    return Stream::none;
}

bool unpacksStream(Stream stream)
{
    return stream != Stream::none && stream != Stream::compress && stream != Stream::lzip;
}

bool isTarHeader(QByteArrayView block)
{
    if (block.size() < kTarBlockLength)
        return false;
    block = block.first(kTarBlockLength);
    if (block.sliced(257, 5) == "ustar")
        return true;
    // The checksum field (148, eight bytes) holds octal digits, ended by a NUL or a space; the
    // sum is taken with the field itself read as spaces. Some old writers summed signed bytes.
    constexpr qsizetype kChecksumAt = 148;
    constexpr qsizetype kChecksumLength = 8;
    qint64 recorded = 0;
    qsizetype digits = 0;
    qsizetype at = kChecksumAt;
    while (at < kChecksumAt + kChecksumLength && block[at] == ' ')
        ++at;
    for (; at < kChecksumAt + kChecksumLength && block[at] >= '0' && block[at] <= '7'; ++at, ++digits)
        recorded = recorded * 8 + (block[at] - '0');
    if (digits == 0 || (at < kChecksumAt + kChecksumLength && block[at] != ' ' && block[at] != '\0'))
        return false;
    qint64 unsignedSum = 0;
    qint64 signedSum = 0;
    for (qsizetype i = 0; i < kTarBlockLength; ++i) {
        const bool inField = i >= kChecksumAt && i < kChecksumAt + kChecksumLength;
        unsignedSum += inField ? ' ' : quint8(block[i]);
        signedSum += inField ? ' ' : qint8(block[i]);
    }
    // A block of zeros sums to the field's spaces alone; it ends an archive, it starts none.
    constexpr qint64 kEmptySum = kChecksumLength * ' ';
    return unsignedSum != kEmptySum && (recorded == unsignedSum || recorded == signedSum);
}

bool isZstdStream(QStringView path)
{
    return path.endsWith(".zst"_L1, Qt::CaseInsensitive);
}

QString singleStreamMemberName(QStringView path)
{
    for (const QLatin1StringView ending : kSingleStreams) {
        if (path.endsWith(ending, Qt::CaseInsensitive))
            return QFileInfo(path.toString()).fileName().chopped(ending.size());
    }
    return QString();
}

bool hasArMarker(QByteArrayView head)
{
    return head.startsWith(QByteArrayView("!<arch>\n"));
}

bool isRarName(QStringView path)
{
    return path.endsWith(".rar"_L1, Qt::CaseInsensitive);
}

bool hasRarMarker(QByteArrayView head)
{
    return head.startsWith(QByteArrayView(kRarMarker, 6));
}

bool hasOldRarMarker(QByteArrayView head)
{
    return head.startsWith(QByteArrayView(kOldRarMarker, 7));
}

bool hasEncryptedRarHeaders(QByteArrayView head)
{
    if (hasOldRarMarker(head)) {
        // Marker (7 bytes), then the main header: CRC16, type 0x73, flags (little endian),
        // whose bit 0x0080 says the headers are encrypted.
        constexpr qsizetype kFlags = 7 + 3;
        if (head.size() < kFlags + 2 || quint8(head[7 + 2]) != 0x73)
            return false;
        const unsigned flags = quint8(head[kFlags]) | (unsigned(quint8(head[kFlags + 1])) << 8);
        return (flags & 0x0080) != 0;
    }
    if (!hasRarMarker(head) || head.size() < kMarkerLength)
        return false;
    // RAR 5: signature (8 bytes), then the first header: CRC32, its size and its type as
    // variable-length numbers. Type 4 is the archive encryption header.
    qsizetype at = kMarkerLength + 4;
    const auto readNumber = [&head, &at]() -> std::optional<quint64> {
        quint64 value = 0;
        for (int shift = 0; shift < 64 && at < head.size(); shift += 7) {
            const quint8 byte = quint8(head[at++]);
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        return std::nullopt;
    };
    if (!readNumber())
        return false;
    const std::optional<quint64> type = readNumber();
    return type && *type == 4;
}

QStringView archiveEnding(QStringView fileName)
{
    for (const QLatin1StringView ending : kArchiveEndings) {
        if (fileName.endsWith(ending, Qt::CaseInsensitive))
            return fileName.last(ending.size());
    }
    return {};
}

const QStringList &nameEncodings()
{
    static const QStringList identifiers = column(kEncodings, &EncodingRow::identifier);
    return identifiers;
}

std::optional<NameEncoding> nameEncoding(QStringView identifier)
{
    const EncodingRow *row = rowNamed(kEncodings, &EncodingRow::identifier, identifier);
    return row ? std::optional<NameEncoding>(row->encoding) : std::nullopt;
}

const QStringList &repairCandidates()
{
    static const QStringList candidates{u"gb18030"_s, u"big5"_s, u"shift_jis"_s};
    return candidates;
}

CodePageRule codePageRule(QStringView path)
{
    if (isZipFamily(path))
        return CodePageRule::applies;
    if (isRarName(path))
        return CodePageRule::ifOldRar;
    return CodePageRule::never;
}

const QStringList &creatableFormats()
{
    static const QStringList names = column(kCreatable, &CreatableFormat::name);
    return names;
}

std::optional<CreatableFormat> creatableFormat(QStringView name)
{
    const CreatableFormat *format = rowNamed(kCreatable, &CreatableFormat::name, name);
    return format ? std::optional<CreatableFormat>(*format) : std::nullopt;
}

bool takesPassword(QStringView format)
{
    const std::optional<CreatableFormat> found = creatableFormat(format);
    return found && found->encrypts;
}

QLatin1StringView sevenZipStreamType(Compression compression)
{
    switch (compression) {
    case Compression::gzip:
        return "gzip"_L1;
    case Compression::xz:
        return "xz"_L1;
    case Compression::none:
    case Compression::zstd:
        break;
    }
    return {};
}

QString tarNameFor(QStringView outputFileName)
{
    for (const QLatin1StringView ending : kCompressionEndings) {
        if (outputFileName.endsWith(ending, Qt::CaseInsensitive))
            return outputFileName.chopped(ending.size()).toString();
    }
    return outputFileName.toString();
}

// Runnable extensions. Opening a file through the desktop means "run it" for far more than
// .exe: scripts run in their host, shortcuts and desktop entries start whatever they point
// at, packages install. A name that ends in any of these is never handed to the desktop by a
// preview.
namespace {

constexpr const char *kRunnable[] = {
    // Windows programs, installers and control-panel items
    "exe",
    "com",
    "scr",
    "pif",
    "cpl",
    "msc",
    "msi",
    "msp",
    "mst",
    "msix",
    "msixbundle",
    "appx",
    "appxbundle",
    "application",
    "appref-ms",
    "gadget",
    "hta",
    "xbap",
    "chm",
    "reg",
    "inf",
    "ins",
    "isp",
    // script hosts
    "bat",
    "cmd",
    "js",
    "jse",
    "vb",
    "vbs",
    "vbe",
    "ws",
    "wsf",
    "wsh",
    "wsc",
    "sct",
    "ps1",
    "psm1",
    "psd1",
    "ps1xml",
    "psc1",
    "msh",
    "msh1",
    "msh2",
    "mshxml",
    // shortcuts and links that start what they point at
    "lnk",
    "url",
    "website",
    "scf",
    "settingcontent-ms",
    "library-ms",
    "searchconnector-ms",
    "desktop",
    "webloc",
    "inetloc",
    "fileloc",
    // Unix and macOS programs, scripts and packages
    "sh",
    "bash",
    "zsh",
    "ksh",
    "csh",
    "tcsh",
    "fish",
    "command",
    "tool",
    "run",
    "bin",
    "appimage",
    "flatpak",
    "flatpakref",
    "snap",
    "deb",
    "rpm",
    "apk",
    "app",
    "action",
    "workflow",
    "pkg",
    "mpkg",
    // interpreters the desktop may associate
    "py",
    "pyw",
    "pyz",
    "pyc",
    "pl",
    "rb",
    "jar",
    "jnlp",
};

QStringList collectExtensions()
{
    QStringList extensions;
    for (const char *extension : kRunnable)
        extensions.append(QString::fromLatin1(extension));
    for (const QString &extension : platform::programExtensions()) {
        if (!extensions.contains(extension))
            extensions.append(extension);
    }
    return extensions;
}

} // namespace

const QStringList &runnableExtensions()
{
    static const QStringList extensions = collectExtensions();
    return extensions;
}

bool isRunnableName(QStringView name)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QStringView fileName = name.sliced(slash + 1);
    while (!fileName.isEmpty() && (fileName.endsWith(u'.') || fileName.endsWith(u' ')))
        fileName.chop(1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString extension = fileName.sliced(dot + 1).toString().toLower();
    return runnableExtensions().contains(extension);
}

} // namespace tessalune::formats
