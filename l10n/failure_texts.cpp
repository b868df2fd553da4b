// Short, translated texts for engine failures. The engine's wording is aimed at logs and the
// command line; the window shows one of twelve coarse texts instead, picked by the failure's
// kind. A failure made from a sentence alone is still placed by fixed phrases, so that such a
// sentence lands on a sensible text ("failed").

#include "l10n/words.h"

#include <array>
#include <cstddef>

using namespace tessalune;

namespace {

// Index of each failure text inside a language's row.
enum FailureKey : std::size_t {
    Missing,
    Password,
    Busy,
    Unsafe,
    Absent,
    Exists,
    Unsupported,
    EncryptedRar,
    Expansion,
    Engine,
    Damaged,
    Failed,
    FailureKeyCount
};

struct FailureRow {
    const char16_t *code;
    std::array<const char16_t *, FailureKeyCount> texts;
};

// The `missing` texts are prefixes: the volume name follows directly, so each keeps the separator
// its language puts before a name (full-width colon, or a colon and a space, French spacing).
constexpr FailureRow kFailureTexts[] = {
    {u"zh",
     {{
         u"缺少分卷：", // missing
         u"密码不正确或尚未输入。", // password
         u"另一个归档任务正在运行。", // busy
         u"压缩包包含不安全的路径或链接，操作已停止。", // unsafe
         u"找不到所选文件或文件夹。", // absent
         u"目标压缩包已存在。", // exists
         u"此格式或文件名编码尚不支持。", // unsupported
         u"此版本无法打开加密的 RAR 压缩包。", // encryptedRar
         u"解压后体积异常，请确认后再继续。", // expansion
         u"缺少本机归档组件。", // engine
         u"压缩包为空、损坏或无法读取。", // damaged
         u"归档操作失败。", // failed
     }}},
    {u"zh_Hant",
     {{
         u"缺少分卷：", // missing
         u"密碼不正確或尚未輸入。", // password
         u"另一個壓縮檔工作正在執行。", // busy
         u"壓縮檔含有不安全的路徑或連結，操作已停止。", // unsafe
         u"找不到所選檔案或資料夾。", // absent
         u"目標壓縮檔已存在。", // exists
         u"尚不支援此格式或檔名編碼。", // unsupported
         u"此版本無法開啟加密的 RAR 壓縮檔。", // encryptedRar
         u"解壓後的大小異常，請確認後再繼續。", // expansion
         u"缺少本機壓縮檔元件。", // engine
         u"壓縮檔為空、已損壞或無法讀取。", // damaged
         u"壓縮檔操作失敗。", // failed
     }}},
    {u"en",
     {{
         u"Missing volume: ", // missing
         u"The password is missing or incorrect.", // password
         u"Another archive task is running.", // busy
         u"The archive contains an unsafe path or link. The operation was stopped.", // unsafe
         u"The selected file or folder could not be found.", // absent
         u"The destination archive already exists.", // exists
         u"This format or filename encoding is not supported.", // unsupported
         u"Encrypted RAR archives cannot be opened by this build.", // encryptedRar
         u"Unusual expanded size. Confirm before continuing.", // expansion
         u"A local archive component is missing.", // engine
         u"The archive is empty, damaged, or unreadable.", // damaged
         u"Archive operation failed.", // failed
     }}},
    {u"ja",
     {{
         u"不足している分割ファイル：", // missing
         u"パスワードが未入力か正しくありません。", // password
         u"別の書庫処理が実行中です。", // busy
         u"危険なパスやリンクがあるため、操作を停止しました。", // unsafe
         u"選んだファイルまたはフォルダーが見つかりません。", // absent
         u"保存先の書庫はすでに存在します。", // exists
         u"この形式またはファイル名の文字コードには対応していません。", // unsupported
         u"このビルドでは暗号化された RAR 書庫を開けません。", // encryptedRar
         u"展開後の容量が異常です。確認してから続行してください。", // expansion
         u"端末内の書庫処理コンポーネントがありません。", // engine
         u"書庫が空、破損、または読み取れません。", // damaged
         u"書庫の操作に失敗しました。", // failed
     }}},
    {u"ko",
     {{
         u"누락된 분할 파일: ", // missing
         u"비밀번호가 없거나 올바르지 않습니다.", // password
         u"다른 압축 파일 작업이 진행 중입니다.", // busy
         u"안전하지 않은 경로나 링크가 있어 작업을 중단했습니다.", // unsafe
         u"선택한 파일이나 폴더를 찾을 수 없습니다.", // absent
         u"대상 압축 파일이 이미 있습니다.", // exists
         u"이 형식 또는 파일 이름 인코딩은 지원되지 않습니다.", // unsupported
         u"이 빌드에서는 암호화된 RAR 압축 파일을 열 수 없습니다.", // encryptedRar
         u"압축 해제 후 크기가 비정상적입니다. 확인 후 계속하세요.", // expansion
         u"기기에 필요한 압축 파일 구성 요소가 없습니다.", // engine
         u"압축 파일이 비어 있거나 손상되어 읽을 수 없습니다.", // damaged
         u"압축 파일 작업에 실패했습니다.", // failed
     }}},
    {u"fr",
     {{
         u"Volume manquant : ", // missing
         u"Le mot de passe est absent ou incorrect.", // password
         u"Une autre opération est en cours.", // busy
         u"L’archive contient un chemin ou un lien dangereux. Opération arrêtée.", // unsafe
         u"Le fichier ou dossier choisi est introuvable.", // absent
         u"Une archive existe déjà à cet emplacement.", // exists
         u"Ce format ou cet encodage de nom n’est pas pris en charge.", // unsupported
         u"Cette version ne peut pas ouvrir les archives RAR chiffrées.", // encryptedRar
         u"Taille extraite inhabituelle. Confirmez avant de continuer.", // expansion
         u"Un composant local de traitement des archives manque.", // engine
         u"L’archive est vide, endommagée ou illisible.", // damaged
         u"Échec de l’opération sur l’archive.", // failed
     }}},
    {u"th",
     {{
         u"ไฟล์ส่วนที่ขาด: ", // missing
         u"ไม่ได้ป้อนรหัสผ่านหรือรหัสผ่านไม่ถูกต้อง", // password
         u"กำลังดำเนินการกับไฟล์บีบอัดอื่นอยู่", // busy
         u"ไฟล์บีบอัดมีเส้นทางหรือลิงก์ที่ไม่ปลอดภัย จึงหยุดการทำงาน", // unsafe
         u"ไม่พบไฟล์หรือโฟลเดอร์ที่เลือก", // absent
         u"มีไฟล์บีบอัดปลายทางอยู่แล้ว", // exists
         u"ไม่รองรับรูปแบบหรือรหัสอักขระชื่อไฟล์นี้", // unsupported
         u"รุ่นนี้ไม่สามารถเปิดไฟล์ RAR ที่เข้ารหัสได้", // encryptedRar
         u"ขนาดหลังแตกไฟล์ผิดปกติ โปรดยืนยันก่อนดำเนินการต่อ", // expansion
         u"ไม่พบส่วนประกอบสำหรับจัดการไฟล์บีบอัดในเครื่อง", // engine
         u"ไฟล์บีบอัดว่าง เสียหาย หรืออ่านไม่ได้", // damaged
         u"ดำเนินการกับไฟล์บีบอัดไม่สำเร็จ", // failed
     }}},
    {u"de",
     {{
         u"Fehlendes Teilarchiv: ", // missing
         u"Das Passwort fehlt oder ist falsch.", // password
         u"Ein anderer Archivvorgang läuft bereits.", // busy
         u"Das Archiv enthält einen unsicheren Pfad oder Link. Vorgang gestoppt.", // unsafe
         u"Die ausgewählte Datei oder der Ordner wurde nicht gefunden.", // absent
         u"Am Ziel ist bereits ein Archiv vorhanden.", // exists
         u"Dieses Format oder diese Dateinamenskodierung wird nicht unterstützt.", // unsupported
         u"Verschlüsselte RAR-Archive können von dieser Version nicht geöffnet werden.", // encryptedRar
         u"Ungewöhnliche Größe nach dem Entpacken. Bitte vor dem Fortfahren prüfen.", // expansion
         u"Eine lokale Archivkomponente fehlt.", // engine
         u"Das Archiv ist leer, beschädigt oder nicht lesbar.", // damaged
         u"Archivvorgang fehlgeschlagen.", // failed
     }}},
};

const FailureRow &rowFor(const QString &code)
{
    const FailureRow *english = nullptr;
    for (const FailureRow &row : kFailureTexts) {
        if (code == QStringView(row.code))
            return row;
        if (QStringView(row.code) == u"en")
            english = &row;
    }
    return *english;
}

bool containsAny(const QString &text, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// The first matching phrase decides, so the order below is part of the behaviour: a sentence
// that mentions a password is always about the password, and "unsafe" beats "does not exist".
FailureKey classify(const QString &message)
{
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("password")))
        return Password;
    if (lower.contains(QLatin1String("another archive task")))
        return Busy;
    // A full temporary folder is nothing wrong with the archive: placed here, before the
    // phrases about damage, so it always reads as a failed operation.
    if (lower.contains(QLatin1String("not enough free space")))
        return Failed;
    if (containsAny(lower, {"unsafe", "symbolic link", "outside the selected", "cannot be selected safely"}))
        return Unsafe;
    if (containsAny(lower, {"does not exist", "not in this archive"}))
        return Absent;
    if (lower.contains(QLatin1String("already exists")))
        return Exists;
    if (lower.contains(QLatin1String("encrypted rar")))
        return EncryptedRar;
    if (containsAny(lower, {"unsupported", "not supported"}))
        return Unsupported;
    if (lower.contains(QLatin1String("expansion")))
        return Expansion;
    if (lower.contains(QLatin1String("engine is missing")))
        return Engine;
    if (containsAny(lower, {"empty", "could not be listed", "single tar payload"}))
        return Damaged;
    return Failed;
}

// The engine's sentence for a missing volume; the volume's name follows it.
const QString &missingPrefix()
{
    static const QString prefix = QStringLiteral("Missing volume: ");
    return prefix;
}

} // namespace

QString localizeArchiveFailure(const QString &code, const QString &message)
{
    const FailureRow &row = rowFor(code);
    // The volume name is the user's own file name: it is shown exactly as the engine gave it.
    if (message.startsWith(missingPrefix(), Qt::CaseSensitive))
        return QString::fromUtf16(row.texts[Missing]) + message.mid(missingPrefix().size());
    return QString::fromUtf16(row.texts[classify(message)]);
}

QString localizeArchiveFailure(const QString &code, const ArchiveFailure &failure)
{
    using Kind = ArchiveFailure::Kind;
    const FailureRow &row = rowFor(code);
    const QString &message = failure.message();
    switch (failure.kind()) {
    case Kind::unknown: return localizeArchiveFailure(code, message);
    // A cancel is the user's own doing and gets its calm text rather than a failure text.
    case Kind::cancelled: return Words(code).get(QStringLiteral("cancelled"));
    case Kind::missingVolume: {
        const QString name = message.startsWith(missingPrefix(), Qt::CaseSensitive) ? message.mid(missingPrefix().size())
                                                                                     : message;
        return QString::fromUtf16(row.texts[Missing]) + name;
    }
    case Kind::password: return QString::fromUtf16(row.texts[Password]);
    case Kind::busy: return QString::fromUtf16(row.texts[Busy]);
    case Kind::unsafe: return QString::fromUtf16(row.texts[Unsafe]);
    case Kind::absent: return QString::fromUtf16(row.texts[Absent]);
    case Kind::exists: return QString::fromUtf16(row.texts[Exists]);
    case Kind::unsupported: return QString::fromUtf16(row.texts[Unsupported]);
    case Kind::encryptedRar: return QString::fromUtf16(row.texts[EncryptedRar]);
    case Kind::expansion: return QString::fromUtf16(row.texts[Expansion]);
    case Kind::engine: return QString::fromUtf16(row.texts[Engine]);
    case Kind::damaged: return QString::fromUtf16(row.texts[Damaged]);
    case Kind::failed: return QString::fromUtf16(row.texts[Failed]);
    }
    return QString::fromUtf16(row.texts[Failed]);
}
