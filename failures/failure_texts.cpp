// One row of texts per language, one text per failure kind. The texts say what the user can
// act on, not what the engine printed.

#include "failures/failure_texts.h"

#include <array>
#include <cstddef>

namespace tessalune {

namespace {

// Index of each failure text inside a language's row.
enum FailureKey : std::size_t {
    // A key is not the number of its kind: this one comes first, while missingVolume is number 12
    // in Kind, counted from 0. A plain cast would happen to be right from password (1) to failed
    // (11) and wrong after that: unreadable is kind 13 but key 12, so the cast would pick the
    // notWritable text. Go through keyOf instead.
    Missing,
    Password,
    Busy,
    Unsafe,
    // _resolveFirstVolume raises this kind both for a path that does not exist and for a folder
    // given as the archive.
    Absent,
    Exists,
    Unsupported,
    EncryptedRar,
    Expansion,
    Engine,
    // Also covers a compressed tar stream that unpacks to no regular file or to more than one,
    // which unpackPayload raises as damaged.
    Damaged,
    // Doubles as keyOf's fallback, so its text has to stay general enough to fit any failure.
    Failed,
    Unreadable,
    NotWritable,
    StagingUnavailable,
    EngineNotStarted,
    // For a tar stream this text can appear before anything is written, when the announced size
    // would cut into the reserve, or once the engine has run, when the watch or the last look
    // finds the reserve used up.
    NoSpace,
    UnsupportedCompression,
    // Not a text. Standing last, it equals the number of keys above it, 18, and gives FailureRow
    // its array size. A new key must go above it, and every language row then needs its text at
    // the same position; a key put in the middle shifts all the later slots.
    FailureKeyCount
};

// One language's texts. The compiler rejects a row with too many texts but accepts one with too
// few, leaving null pointers at the end, and it cannot notice two texts in the wrong order. The
// key names written beside the texts are what to check a row against.
struct FailureRow {
    // Compared as a whole by rowFor, where the first match wins, so each code should appear once
    // in the table.
    const char16_t *code;
    // Indexed by FailureKey. The pointers refer to string literals, so a row owns nothing and
    // needs no clean-up.
    std::array<const char16_t *, FailureKeyCount> texts;
};

// The `missing` texts are prefixes: the volume name follows directly, so each keeps the separator
// its language puts before a name (full-width colon, or a colon and a space, French spacing).
constexpr FailureRow kFailureTexts[] = {
    {u"zh",
     {{
         u"缺少分卷：",                                 // missing
         u"密码不正确或尚未输入。",                     // password
         u"另一个归档任务正在运行。",                   // busy
         u"压缩包包含不安全的路径或链接，操作已停止。", // unsafe
         u"找不到所选文件或文件夹。",                   // absent
         u"目标压缩包已存在。",                         // exists
         u"此格式或文件名编码尚不支持。",               // unsupported
         u"此版本无法打开加密的 RAR 压缩包。",          // encryptedRar
         u"解压后体积异常，请确认后再继续。",           // expansion
         u"缺少本机归档组件。",                         // engine
         u"压缩包为空、损坏或无法读取。",               // damaged
         u"归档操作失败。",                             // failed
         u"无法读取压缩包文件。",                       // unreadable
         u"无法写入目标文件夹。",                       // notWritable
         u"无法创建临时工作文件夹。",                   // stagingUnavailable
         u"无法启动所需的程序。",                       // engineNotStarted
         u"磁盘空间不足。",                             // noSpace
         // unsupportedCompression
         u"无法打开用 compress（.Z）或 lzip（.lz）压缩的文件。",
     }}},
    {u"zh_Hant",
     {{
         u"缺少分卷：",                                 // missing
         u"密碼不正確或尚未輸入。",                     // password
         u"另一個壓縮檔工作正在執行。",                 // busy
         u"壓縮檔含有不安全的路徑或連結，操作已停止。", // unsafe
         u"找不到所選檔案或資料夾。",                   // absent
         u"目標壓縮檔已存在。",                         // exists
         u"尚不支援此格式或檔名編碼。",                 // unsupported
         u"此版本無法開啟加密的 RAR 壓縮檔。",          // encryptedRar
         u"解壓後的大小異常，請確認後再繼續。",         // expansion
         u"缺少本機壓縮檔元件。",                       // engine
         u"壓縮檔為空、已損壞或無法讀取。",             // damaged
         u"壓縮檔操作失敗。",                           // failed
         u"無法讀取壓縮檔。",                           // unreadable
         u"無法寫入目標資料夾。",                       // notWritable
         u"無法建立暫存工作資料夾。",                   // stagingUnavailable
         u"無法啟動所需的程式。",                       // engineNotStarted
         u"磁碟空間不足。",                             // noSpace
         // unsupportedCompression
         u"無法開啟以 compress（.Z）或 lzip（.lz）壓縮的檔案。",
     }}},
    {u"en",
     {{
         u"Missing volume: ",                                                        // missing
         u"The password is missing or incorrect.",                                   // password
         u"Another archive task is running.",                                        // busy
         u"The archive contains an unsafe path or link. The operation was stopped.", // unsafe
         u"The selected file or folder could not be found.",                         // absent
         u"The destination archive already exists.",                                 // exists
         u"This format or filename encoding is not supported.",                      // unsupported
         u"Encrypted RAR archives cannot be opened by this build.",                  // encryptedRar
         u"Unusual expanded size. Confirm before continuing.",                       // expansion
         u"A local archive component is missing.",                                   // engine
         u"The archive is empty, damaged, or unreadable.",                           // damaged
         u"Archive operation failed.",                                               // failed
         u"The archive file could not be read.",                                     // unreadable
         u"The destination folder cannot be written to.",                            // notWritable
         u"A temporary working folder could not be created.",                        // stagingUnavailable
         u"A required program could not be started.",                                // engineNotStarted
         u"There is not enough free disk space.",                                    // noSpace
         // unsupportedCompression
         u"Files compressed with compress (.Z) or lzip (.lz) cannot be opened.",
     }}},
    {u"ja",
     {{
         u"不足している分割ファイル：",                                 // missing
         u"パスワードが未入力か正しくありません。",                     // password
         u"別の書庫処理が実行中です。",                                 // busy
         u"危険なパスやリンクがあるため、操作を停止しました。",         // unsafe
         u"選んだファイルまたはフォルダーが見つかりません。",           // absent
         u"保存先の書庫はすでに存在します。",                           // exists
         u"この形式またはファイル名の文字コードには対応していません。", // unsupported
         u"このビルドでは暗号化された RAR 書庫を開けません。",          // encryptedRar
         u"展開後の容量が異常です。確認してから続行してください。",     // expansion
         u"端末内の書庫処理コンポーネントがありません。",               // engine
         u"書庫が空、破損、または読み取れません。",                     // damaged
         u"書庫の操作に失敗しました。",                                 // failed
         u"書庫ファイルを読み込めません。",                             // unreadable
         u"保存先フォルダーに書き込めません。",                         // notWritable
         u"作業用の一時フォルダーを作成できません。",                   // stagingUnavailable
         u"必要なプログラムを起動できません。",                         // engineNotStarted
         u"ディスクの空き容量が足りません。",                           // noSpace
         // unsupportedCompression
         u"compress（.Z）や lzip（.lz）で圧縮されたファイルは開けません。",
     }}},
    {u"ko",
     {{
         u"누락된 분할 파일: ",                                      // missing
         u"비밀번호가 없거나 올바르지 않습니다.",                    // password
         u"다른 압축 파일 작업이 진행 중입니다.",                    // busy
         u"안전하지 않은 경로나 링크가 있어 작업을 중단했습니다.",   // unsafe
         u"선택한 파일이나 폴더를 찾을 수 없습니다.",                // absent
         u"대상 압축 파일이 이미 있습니다.",                         // exists
         u"이 형식 또는 파일 이름 인코딩은 지원되지 않습니다.",      // unsupported
         u"이 빌드에서는 암호화된 RAR 압축 파일을 열 수 없습니다.",  // encryptedRar
         u"압축 해제 후 크기가 비정상적입니다. 확인 후 계속하세요.", // expansion
         u"기기에 필요한 압축 파일 구성 요소가 없습니다.",           // engine
         u"압축 파일이 비어 있거나 손상되어 읽을 수 없습니다.",      // damaged
         u"압축 파일 작업에 실패했습니다.",                          // failed
         u"압축 파일을 읽을 수 없습니다.",                           // unreadable
         u"대상 폴더에 쓸 수 없습니다.",                             // notWritable
         u"작업용 임시 폴더를 만들 수 없습니다.",                    // stagingUnavailable
         u"필요한 프로그램을 실행할 수 없습니다.",                   // engineNotStarted
         u"디스크 공간이 부족합니다.",                               // noSpace
         // unsupportedCompression
         u"compress(.Z) 또는 lzip(.lz)으로 압축된 파일은 열 수 없습니다.",
     }}},
    {u"fr",
     {{
         u"Volume manquant : ",                                                    // missing
         u"Le mot de passe est absent ou incorrect.",                              // password
         u"Une autre opération est en cours.",                                     // busy
         u"L’archive contient un chemin ou un lien dangereux. Opération arrêtée.", // unsafe
         u"Le fichier ou dossier choisi est introuvable.",                         // absent
         u"Une archive existe déjà à cet emplacement.",                            // exists
         u"Ce format ou cet encodage de nom n’est pas pris en charge.",            // unsupported
         u"Cette version ne peut pas ouvrir les archives RAR chiffrées.",          // encryptedRar
         u"Taille extraite inhabituelle. Confirmez avant de continuer.",           // expansion
         u"Un composant local de traitement des archives manque.",                 // engine
         u"L’archive est vide, endommagée ou illisible.",                          // damaged
         u"Échec de l’opération sur l’archive.",                                   // failed
         u"Impossible de lire le fichier d’archive.",                              // unreadable
         u"Impossible d’écrire dans le dossier de destination.",                   // notWritable
         u"Impossible de créer le dossier de travail temporaire.",                 // stagingUnavailable
         u"Impossible de lancer un programme nécessaire.",                         // engineNotStarted
         u"Espace disque insuffisant.",                                            // noSpace
         // unsupportedCompression
         u"Les fichiers compressés avec compress (.Z) ou lzip (.lz) ne peuvent pas être ouverts.",
     }}},
    {u"th",
     {{
         u"ไฟล์ส่วนที่ขาด: ",                                // missing
         u"ไม่ได้ป้อนรหัสผ่านหรือรหัสผ่านไม่ถูกต้อง",               // password
         u"กำลังดำเนินการกับไฟล์บีบอัดอื่นอยู่",                   // busy
         u"ไฟล์บีบอัดมีเส้นทางหรือลิงก์ที่ไม่ปลอดภัย จึงหยุดการทำงาน", // unsafe
         u"ไม่พบไฟล์หรือโฟลเดอร์ที่เลือก",                      // absent
         u"มีไฟล์บีบอัดปลายทางอยู่แล้ว",                        // exists
         u"ไม่รองรับรูปแบบหรือรหัสอักขระชื่อไฟล์นี้",               // unsupported
         u"รุ่นนี้ไม่สามารถเปิดไฟล์ RAR ที่เข้ารหัสได้",             // encryptedRar
         u"ขนาดหลังแตกไฟล์ผิดปกติ โปรดยืนยันก่อนดำเนินการต่อ",    // expansion
         u"ไม่พบส่วนประกอบสำหรับจัดการไฟล์บีบอัดในเครื่อง",       // engine
         u"ไฟล์บีบอัดว่าง เสียหาย หรืออ่านไม่ได้",                // damaged
         u"ดำเนินการกับไฟล์บีบอัดไม่สำเร็จ",                    // failed
         u"อ่านไฟล์บีบอัดไม่ได้",                              // unreadable
         u"ไม่สามารถเขียนลงในโฟลเดอร์ปลายทางได้",            // notWritable
         u"สร้างโฟลเดอร์ชั่วคราวสำหรับการทำงานไม่ได้",          // stagingUnavailable
         u"เปิดโปรแกรมที่จำเป็นไม่ได้",                        // engineNotStarted
         u"พื้นที่ว่างในดิสก์ไม่เพียงพอ",                         // noSpace
         // unsupportedCompression
         u"ไม่สามารถเปิดไฟล์ที่บีบอัดด้วย compress (.Z) หรือ lzip (.lz) ได้",
     }}},
    {u"de",
     {{
         u"Fehlendes Teilarchiv: ",                                                      // missing
         u"Das Passwort fehlt oder ist falsch.",                                         // password
         u"Ein anderer Archivvorgang läuft bereits.",                                    // busy
         u"Das Archiv enthält einen unsicheren Pfad oder Link. Vorgang gestoppt.",       // unsafe
         u"Die ausgewählte Datei oder der Ordner wurde nicht gefunden.",                 // absent
         u"Am Ziel ist bereits ein Archiv vorhanden.",                                   // exists
         u"Dieses Format oder diese Dateinamenskodierung wird nicht unterstützt.",       // unsupported
         u"Verschlüsselte RAR-Archive können von dieser Version nicht geöffnet werden.", // encryptedRar
         u"Ungewöhnliche Größe nach dem Entpacken. Bitte vor dem Fortfahren prüfen.",    // expansion
         u"Eine lokale Archivkomponente fehlt.",                                         // engine
         u"Das Archiv ist leer, beschädigt oder nicht lesbar.",                          // damaged
         u"Archivvorgang fehlgeschlagen.",                                               // failed
         u"Die Archivdatei kann nicht gelesen werden.",                                  // unreadable
         u"In den Zielordner kann nicht geschrieben werden.",                            // notWritable
         u"Der temporäre Arbeitsordner kann nicht angelegt werden.",                     // stagingUnavailable
         u"Ein benötigtes Programm kann nicht gestartet werden.",                        // engineNotStarted
         u"Nicht genügend freier Speicherplatz.",                                        // noSpace
         // unsupportedCompression
         u"Mit compress (.Z) oder lzip (.lz) komprimierte Dateien können nicht geöffnet werden.",
     }}},
};

// Goes through the table once, returning the first row with exactly this code and noting the
// English row on the way. Case counts, and a regional code does not fall back to its language:
// "zh_Hant" has a row of its own, but "zh_TW" or "fr_CA" ends with English, as does an empty code.
// The reference points into the constant table, so it stays valid while the program runs.
const FailureRow &rowFor(QStringView code)
{
    // Null until the loop has passed the "en" row. That does not matter to "zh", which returns
    // before it, but the fallback after the loop dereferences this pointer, so the table must keep
    // a row coded exactly "en".
    const FailureRow *english = nullptr;
    for (const FailureRow &row : kFailureTexts) {
        // The view takes the row's code up to its terminating null and compares characters;
        // comparing the bare pointers would not tell whether two codes are equal.
        if (code == QStringView(row.code))
            return row;
        if (QStringView(row.code) == u"en")
            english = &row;
    }
    // By now every row has been visited, so the English one is found wherever it stands in the
    // table. For example, "pt" matches none of the eight codes and gets the English texts.
    return *english;
}

// The engine's sentence for a missing volume; the volume's name follows it.
constexpr QStringView kMissingPrefix = u"Missing volume: ";

// Chooses the text slot from the kind alone. The result is optional because key 0 is a real slot,
// Missing, and so cannot also stand for "no text".
std::optional<FailureKey> keyOf(ArchiveFailure::Kind kind)
{
    using Kind = ArchiveFailure::Kind;
    // Left without a default label so that a compiler warning can name a kind that has no case.
    // Such a kind would still run, but would show the general text at the end.
    switch (kind) {
    case Kind::cancelled:
        // The user asked for the stop, so there is no failure to explain; failureText hands the
        // empty result on to its caller.
        return std::nullopt;
    case Kind::missingVolume:
        // The one slot that failureText completes from the failure's message. Another kind mapped
        // here would have its message, perhaps with engine output or paths in it, added to what
        // the user sees.
        return Missing;
    case Kind::password:
        return Password;
    case Kind::busy:
        return Busy;
    case Kind::unsafe:
        return Unsafe;
    case Kind::absent:
        return Absent;
    case Kind::exists:
        return Exists;
    case Kind::unsupported:
        return Unsupported;
    case Kind::encryptedRar:
        // Kept apart from Password, whose text would invite the user to try again: no password
        // helps here, since this build cannot read such archives.
        return EncryptedRar;
    case Kind::expansion:
        return Expansion;
    case Kind::engine:
        return Engine;
    case Kind::damaged:
        return Damaged;
    case Kind::failed:
        return Failed;
    case Kind::unreadable:
        return Unreadable;
    case Kind::notWritable:
        // This is about the place the user chose. A staging or temporary folder that cannot be
        // made has its own text below, because choosing another destination may not cure it.
        return NotWritable;
    case Kind::stagingUnavailable:
        return StagingUnavailable;
    case Kind::engineNotStarted:
        // Unlike Engine, which means a bundled program is missing beside the executable, this also
        // covers a program that is there but that the system would not start.
        return EngineNotStarted;
    case Kind::noSpace:
        return NoSpace;
    case Kind::unsupportedCompression:
        return UnsupportedCompression;
    }
    // No enumerator gets here, as each one returns above. For any other value the general text
    // keeps the failure visible, whereas an empty result would make it look like a cancel.
    return Failed;
}

} // namespace

// Goes from kind to key, then from language to row, and reads the text where the two meet. The
// result is empty only for a cancel, whatever the language, so a caller must check it before use.
// An unknown language still gets a text, in English. Except for a missing volume, the failure's
// own message is left out entirely.
std::optional<QString> failureText(QStringView code, const ArchiveFailure &failure)
{
    const std::optional<FailureKey> key = keyOf(failure.kind());
    // Tests whether there is a key, not its value: Missing is 0 and has to go on to the lookup.
    if (!key)
        return std::nullopt;
    // No length is passed, so the text is read up to its terminating null, which every literal in
    // the table has. FailureKey is an unscoped enum and converts to the array index by itself.
    const QString text = QString::fromUtf16(rowFor(code).texts[*key]);
    if (*key != Missing)
        return text;
    // The volume name is the user's own file name: it is shown exactly as the engine gave it.
    const QString &message = failure.message();
    // With "fr", the message "Missing volume: x.part2.rar" loses its first 16 characters and
    // becomes "Volume manquant : x.part2.rar"; uncut, the English words would stand inside the
    // French text. A message that does not start with exactly this prefix is added whole, so the
    // name is still shown. Only one prefix at the start is cut, so the same words inside a
    // volume's name survive. If the engine's sentence changes, kMissingPrefix must change with it.
    return text
           + (message.startsWith(kMissingPrefix, Qt::CaseSensitive) ? message.mid(kMissingPrefix.size()) : message);
}

} // namespace tessalune
