#pragma once

#include "cli/commandline.h"

// The options more than one command takes, each written once.
namespace mifare::options {

inline const OptionSpec allowPermanent{QStringLiteral("allow-permanent"),
                                       {},
                                       {},
                                       QStringLiteral("也写入使控制位再也不能改写的尾块")};
inline const OptionSpec
        force{QStringLiteral("force"),
              {},
              {},
              QStringLiteral("写入校验字节、SAK或ATQA不符的块0（可改卡号的卡将再也寻不到）")};
inline const OptionSpec zeroKeys{QStringLiteral("zero-keys"),
                                 {},
                                 {},
                                 QStringLiteral(
                                         "二进制映像尾块中12个0的密码是真的密码（默认当作未知）")};

} // namespace mifare::options
