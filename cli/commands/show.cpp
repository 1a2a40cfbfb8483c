#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/block0.h"
#include "card/blockinfo.h"
#include "text/hextext.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString uid = QStringLiteral("卡号：%1");
const QString noUid = QStringLiteral("卡号：未知");
const QString sector = QStringLiteral("扇区%1");
const QString unknownSector = QStringLiteral("扇区%1：文件中未知");
const QString block = QStringLiteral("  块%1%2%3");
const QString accessUnknown = QStringLiteral("控制位未知");
const QString separator = QStringLiteral("；");
} // namespace text

// What the block's known bytes say: block 0's serial number and its checks, a trailer's access
// conditions in words, a value block's value; empty for a data block that is none.
QString meaning(const CardImage &image, int block)
{
    const Block &bytes = image.block(block);
    const quint16 known = image.knownMask(block);
    if (block == 0) {
        if ((known & 0x00FF) != 0x00FF)
            return {};
        QString said = blockinfo::describeManufacturer(bytes);
        if (const std::optional<QString> problem = block0::problem(bytes);
            problem && bytes[4] == block0::checkByte(bytes))
            said += text::separator + *problem;
        return said;
    }
    if (cardlayout::isTrailer(block)) {
        if ((known & trailer::AccessBitsMask) != trailer::AccessBitsMask)
            return text::accessUnknown;
        return blockinfo::describeTrailer(block, bytes);
    }
    if (!image.isKnown(block) || !blockinfo::decodeValue(bytes))
        return {};
    return blockinfo::describeValue(bytes);
}

int show(CliOutput &out, const CardImage &image)
{
    const std::optional<Uid> uid = image.uid();
    out.printLine(uid ? text::uid.arg(hextext::toHex(*uid)) : text::noUid);
    if (uid)
        out.result().insert(QStringLiteral("uid"), hextext::toHex(*uid));
    QJsonArray blocks;
    QJsonArray unknown;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        bool anyKnown = false;
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row)
            anyKnown = anyKnown || image.knownMask(cardlayout::blockOf(sector, row)) != 0;
        if (!anyKnown) {
            unknown.append(sector);
            out.printLine(text::unknownSector.arg(sector));
            continue;
        }
        out.printLine(text::sector.arg(sector));
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            const int block = cardlayout::blockOf(sector, row);
            const QString data = hextext::toHex(image.block(block), image.knownMask(block));
            const QString said = meaning(image, block);
            QJsonObject entry{{QStringLiteral("block"), block},
                              {QStringLiteral("sector"), sector},
                              {QStringLiteral("data"), data}};
            if (!said.isEmpty())
                entry.insert(QStringLiteral("meaning"), said);
            blocks.append(entry);
            out.printLine(text::block.arg(QString::number(block).leftJustified(4),
                                          data,
                                          said.isEmpty() ? QString() : QStringLiteral("  ") + said));
        }
    }
    out.result().insert(QStringLiteral("blocks"), blocks);
    out.result().insert(QStringLiteral("unknownSectors"), unknown);
    return CliOutput::ExitOk;
}

} // namespace

Command show()
{
    Command command;
    command.name = QStringLiteral("show");
    command.arguments = QStringLiteral("FILE");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("显示卡映像文件的各块和它们的含义（不用读写器）");
    command.description = QStringLiteral(
            "逐扇区列出文件中的块（未知的字节为--）和它们的含义：块0的卡号、校验字节、SAK和ATQA，\n"
            "值块的值和地址，尾块的控制位用文字说明（哪个密码能读写哪一块）。FILE为-时从标准\n"
            "输入读，要用--format指出形式。");
    command.examples = {QStringLiteral("mifare-cli show card.mfd"),
                        QStringLiteral("mifare-cli dump - --format mct | mifare-cli show - "
                                       "--format mct")};
    command.shared = Command::None;
    command.options = {options::format, options::zeroKeys};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QString path = invocation.arguments().at(0);
        const std::optional<CardImage> image = invocation.loadImage(path);
        if (!image)
            return std::nullopt;
        invocation.out.result().insert(QStringLiteral("file"), path);
        return invocation.done(show(invocation.out, *image));
    };
    return command;
}

} // namespace mifare::commands
