#pragma once

#include <string>
#include <string_view>
#include <type_traits>

// What the readers tell a user, in the program's language: the line or the size where a file
// goes wrong, and what was expected there. One place for all of them, so that the program, the
// command line and the simulated reader say the same.
namespace mifare::cardfile::messages {

namespace detail {
inline std::string piece(std::string_view text)
{
    return std::string(text);
}
inline std::string piece(const char *text)
{
    return text;
}
inline std::string piece(const std::string &text)
{
    return text;
}
template<typename Number>
requires std::is_arithmetic_v<Number> std::string piece(Number number)
{
    return std::to_string(number);
}
std::string fill(std::string_view pattern, const std::string *pieces, int count);
} // namespace detail

// The pattern with %1, %2 … replaced by the arguments.
template<typename... Args>
std::string fill(std::string_view pattern, const Args &...args)
{
    const std::string pieces[] = {detail::piece(args)..., std::string()};
    return detail::fill(pattern, pieces, int(sizeof...(Args)));
}

// At most a few dozen characters of what a file holds, cut where a character starts.
std::string quoted(std::string_view text);

// Why the system refused a file operation, from the errno it left: the common causes (a full
// disk, a read-only file system, no permission, no such file, a file too large, a closed pipe)
// in the program's words, anything else in the system's own.
std::string systemReason(int error);

// Sizes
inline constexpr std::string_view notCardSize
        = "文件有%1字节，不是卡映像：卡映像为320字节（Mini卡）、1024字节（1K卡）、2048字节（2K卡）"
          "或4096字节（4K卡）！";
inline constexpr std::string_view notRecognised
        = "不能识别文件的格式：它不是文本卡映像（.mct、.eml、.json、.nfc），"
          "它的%1字节也不是二进制卡映像的大小（320、1024、2048或4096字节）！";
inline constexpr std::string_view miniNote = "Mini卡映像：只有扇区0–4，扇区5–15未知";
inline constexpr std::string_view largerNote = "%1卡映像：只用扇区0–15";
inline constexpr std::string_view moreSectorsNote
        = "卡映像有扇区%1，1K卡只有扇区0–15：只用扇区0–15";

// .mct
inline constexpr std::string_view mctNoHeader = "第%1行：应为“+Sector: 扇区号”！";
inline constexpr std::string_view mctSectorRange = "第%1行：扇区号应为0到39！";
inline constexpr std::string_view mctSectorTwice = "第%1行：扇区%2已在第%3行出现！";
inline constexpr std::string_view mctBlockLength
        = "第%1行：一块应为32个十六进制数字（未知的字节为“--”），这一行有%2个字符！";
inline constexpr std::string_view mctBlockCharacter = "第%1行第%2个字符：应为十六进制数字或“-”！";
inline constexpr std::string_view mctShortSector = "第%1行：扇区%2只有%3块，应为%4块！";
inline constexpr std::string_view mctEndsInSector = "文件在第%1行结束，扇区%2只有%3块，应为%4块！";
inline constexpr std::string_view mctNoSector
        = "文件中没有扇区：应有“+Sector: 扇区号”一行，其后是扇区的各块！";

// .eml
inline constexpr std::string_view emlBlockLength
        = "第%1行：应为一块的32个十六进制数字，这一行有%2个字符！";
inline constexpr std::string_view emlBlockCharacter = "第%1行第%2个字符：应为十六进制数字！";
inline constexpr std::string_view emlBlockCount
        = "文件有%"
          "1块，不是卡映像：应为20块（Mini卡）、64块（1K卡）、128块（2K卡）或256块（4K卡）！";

// .json
inline constexpr std::string_view jsonSyntax = "第%1行：JSON格式错误，%2！";
inline constexpr std::string_view jsonExpectedValue = "应为值";
inline constexpr std::string_view jsonUnterminatedString = "字符串没有结束";
inline constexpr std::string_view jsonControlInString = "字符串中有控制字符";
inline constexpr std::string_view jsonBadEscape = "“\\”后的转义无效";
inline constexpr std::string_view jsonBadNumber = "数字无效";
inline constexpr std::string_view jsonExpectedObjectEnd = "应为“,”或“}”";
inline constexpr std::string_view jsonExpectedArrayEnd = "应为“,”或“]”";
inline constexpr std::string_view jsonExpectedColon = "应为“:”";
inline constexpr std::string_view jsonExpectedName = "应为带引号的名称";
inline constexpr std::string_view jsonTooDeep = "嵌套过深";
inline constexpr std::string_view jsonTrailing = "文件在值之后还有内容";
inline constexpr std::string_view jsonNameTwice = "名称%1出现两次";
inline constexpr std::string_view jsonNotObject = "JSON文件应为一个对象（{…}）！";
inline constexpr std::string_view jsonNoFileType
        = "JSON文件中没有“FileType”：应为“mfc v2”或“mfcard”！";
inline constexpr std::string_view jsonFileType
        = "第%1行：JSON文件类型%2不是MIFARE Classic卡映像：应为“mfc v2”或“mfcard”！";
inline constexpr std::string_view jsonNoBlocks = "JSON文件中没有“blocks”：应为块号和块数据！";
inline constexpr std::string_view jsonNotAnObject = "第%1行：“%2”应为对象（{…}）！";
inline constexpr std::string_view jsonBlockNumber = "第%1行：块号%2应为0到255！";
inline constexpr std::string_view jsonBlockData = "第%1行：块%2应为32个十六进制数字！";
inline constexpr std::string_view jsonSectorNumber = "第%1行：扇区号%2应为0到39！";
inline constexpr std::string_view jsonKey = "第%1行：扇区%2的%3应为12个十六进制数字或null！";
inline constexpr std::string_view jsonKeyDisagrees = "第%1行：扇区%2的%3与块%4中的密码不同！";
inline constexpr std::string_view jsonUid = "第%1行：UID应为4、7或10个字节的十六进制数字！";

// .nfc
inline constexpr std::string_view nfcNotField = "第%1行：应为“名称: 值”！";
inline constexpr std::string_view nfcBlock
        = "第%1行：应为“Block 块号: ”和16个字节，每字节两个十六进制数字或“??”！";
inline constexpr std::string_view nfcBlockNumber = "第%1行：块号应为0到255！";
inline constexpr std::string_view nfcBlockTwice = "第%1行：块%2已在第%3行出现！";
inline constexpr std::string_view nfcDevice = "第%1行：设备类型%2不是Mifare Classic！";
inline constexpr std::string_view nfcUid
        = "第%1行：UID应为4、7或10个字节，每字节两个十六进制数字！";
inline constexpr std::string_view nfcNoBlocks = "文件中没有块：应有“Block 块号: ”各行！";

// Key files
inline constexpr std::string_view keyLine = "第%1行：密码应为12位十六进制数！";
inline constexpr std::string_view keySkipped = "第%1行不是12位十六进制数的密码，已跳过";
inline constexpr std::string_view keysSkipped = "另有%1行不是密码，已跳过";
inline constexpr std::string_view keyFileSize
        = "文件有%"
          "1字节，不是密码文件：二进制密码文件每个密码6字节，卡映像为320、1024、2048或4096字节！";

// Files
inline constexpr std::string_view cannotRead = "不能读取文件%1：%2！";
inline constexpr std::string_view cannotWrite = "不能写入文件%1：%2！";
inline constexpr std::string_view readOnlyForm
        = "不能写入%1：.nfc文件只读不写，请用扩展名.mfd、.bin、.dump、.mct、.eml或.json！";
inline constexpr std::string_view tooLarge = "文件%1过大：超过1 MiB，不是卡映像！";

} // namespace mifare::cardfile::messages
