#pragma once

#include "cli/commandline.h"
#include "link/readerlink.h"

// The options more than one command takes, each written once.
namespace mifare::options {

// Every command takes these.
inline const OptionSpec json{QStringLiteral("json"), {}, {}, QStringLiteral("结果以JSON输出")};
inline const OptionSpec quiet{QStringLiteral("quiet"),
                              QLatin1Char('q'),
                              {},
                              QStringLiteral("只显示错误")};
inline const OptionSpec verbose{QStringLiteral("verbose"),
                                QLatin1Char('v'),
                                {},
                                QStringLiteral("另外显示每一行记录和线路上进出的每一帧")};
inline const OptionSpec help{QStringLiteral("help"),
                             QLatin1Char('h'),
                             {},
                             QStringLiteral("显示帮助")};
inline const OptionSpec version{QStringLiteral("version"),
                                QLatin1Char('V'),
                                {},
                                QStringLiteral("显示版本")};
inline const QList<OptionSpec> general{json, quiet, verbose, help, version};

// The commands that talk to the reader.
inline const OptionSpec port{QStringLiteral("port"),
                             {},
                             QStringLiteral("PORT"),
                             QStringLiteral("端口：设备路径或COM1到COM4（默认COM1）")};
inline const OptionSpec timeout{QStringLiteral("timeout"),
                                {},
                                QStringLiteral("MS"),
                                QStringLiteral("应答超时，%1到%2毫秒（默认%3）")
                                        .arg(ReaderLink::MinTimeoutMs)
                                        .arg(ReaderLink::MaxTimeoutMs)
                                        .arg(ReaderLink::DefaultTimeoutMs)};
inline const OptionSpec noBeep{QStringLiteral("no-beep"), {}, {}, QStringLiteral("成功后不鸣响")};
inline const QList<OptionSpec> reader{port, timeout, noBeep};

// The commands that open sectors.
inline const OptionSpec
        keys{QStringLiteral("keys"),
             {},
             QStringLiteral("FILE"),
             QStringLiteral("密码文件：每行一个12位十六进制密码，#后为注释，不是密码的行跳过；\n"
                            "或二进制密码文件（每个密码6字节，如-key.bin），或卡映像（用其尾块的\n"
                            "密码）；在常用密码之后试")};
inline const OptionSpec key{QStringLiteral("key"),
                            {},
                            QStringLiteral("KEY"),
                            QStringLiteral(
                                    "也试这个密码（12位十六进制数），在--keys的之前；可以有多个")};
inline const OptionSpec noDefaultKeys{QStringLiteral("no-default-keys"),
                                      {},
                                      {},
                                      QStringLiteral("不试常用密码（出厂密码FFFFFFFFFFFF等）")};
inline const OptionSpec keyType{QStringLiteral("key-type"),
                                {},
                                QStringLiteral("A|B"),
                                QStringLiteral("只用密码A或只用密码B校验（默认先A后B）")};
inline const QList<OptionSpec> keyOptions{key, keys, noDefaultKeys, keyType};

// Of some commands.

inline const OptionSpec allowPermanent{QStringLiteral("allow-permanent"),
                                       {},
                                       {},
                                       QStringLiteral("也写入使控制位再也不能改写的尾块")};
inline const OptionSpec
        force{QStringLiteral("force"),
              {},
              {},
              QStringLiteral("写入校验字节、SAK或ATQA不符的块0（可改卡号的卡将再也寻不到）")};
// The form of a card file, for one on a pipe ("-"): there is no name to tell it by.
inline const OptionSpec
        format{QStringLiteral("format"),
               {},
               QStringLiteral("F"),
               QStringLiteral("文件的形式：mct、mfd（二进制）、eml或json；FILE为-（标准输入\n"
                              "或标准输出）时必须给出，否则由扩展名定")};
inline const OptionSpec zeroKeys{QStringLiteral("zero-keys"),
                                 {},
                                 {},
                                 QStringLiteral(
                                         "二进制映像尾块中12个0的密码是真的密码（默认当作未知）")};

} // namespace mifare::options
