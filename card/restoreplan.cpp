#include "card/restoreplan.h"

#include "card/block0.h"
#include "card/cardtexts.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"

#include <algorithm>

namespace mifare {

namespace {

namespace text {
const QString badTrailer = QStringLiteral("块%1") + cardtext::blocksSector;
const QString trailerKeysUnknown = QStringLiteral(
        "扇区%1的尾块（块%2）密码未知，不写入，卡上的尾块保持不变！");
const QString blockPartlyKnown = QStringLiteral("块%1在文件中不完整，不写入！");
const QString nothingToWrite = QStringLiteral("文件中没有要写入的块！");
const QString permanentBits = QStringLiteral(
        "块%1的控制位%2写入后，扇区%3的密码和控制位再也不能改写！");
const QString permanentQuestion = QStringLiteral(
        "块%1的控制位%2写入后，扇区%3的密码和控制位再也不能改写。\n仍要写入吗？");
const QString noBlock0ToWrite = QStringLiteral("文件中没有完整的块0，不能写入块0！");
} // namespace text

using Kind = RestorePlan::Finding::Kind;

accessrules::TrailerVerdict verdictOf(const CardImage &image, int trailer)
{
    return accessrules::judgeTrailer(trailer::accessBits(image.block(trailer)));
}

// A trailer that would block its sector makes the whole image suspect, whether trailers are
// written this time or not.
std::optional<RestorePlan::Finding> blockingTrailer(const CardImage &image)
{
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        const int trailer = cardlayout::trailerOf(sector);
        if ((image.knownMask(trailer) & trailer::AccessBitsMask) == trailer::AccessBitsMask
            && verdictOf(image, trailer) == accessrules::TrailerVerdict::BlocksSector) {
            return RestorePlan::Finding{Kind::BlockingTrailer,
                                        trailer,
                                        text::badTrailer.arg(trailer)};
        }
    }
    return std::nullopt;
}

RestorePlan::Finding permanentFinding(const CardImage &image, int trailer)
{
    const QString access = hextext::toHex(&image.block(trailer)[cardlayout::AccessOffset],
                                          cardlayout::AccessSize);
    const int sector = cardlayout::sectorOf(trailer);
    return {Kind::PermanentTrailer,
            trailer,
            text::permanentBits.arg(trailer).arg(access).arg(sector),
            text::permanentQuestion.arg(trailer).arg(access).arg(sector)};
}

} // namespace

RestorePlan RestorePlan::make(const CardImage &image, const RestoreOptions &options)
{
    RestorePlan plan;
    if (std::optional<Finding> bad = blockingTrailer(image))
        plan.findings.append(*bad);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            const int block = cardlayout::blockOf(sector, row);
            const bool isTrailer = cardlayout::isTrailer(block);
            // Block 0 is the maker's, written only when asked: a card that takes the write
            // takes the image's identity with it.
            if ((block == 0 && !options.block0) || image.knownMask(block) == 0
                || (isTrailer && !options.trailers)) {
                continue;
            }
            // Part of a block is not a block to write: a trailer whose keys nobody knew would
            // put made-up keys on the card, and lock it to everyone who had the real ones.
            if (!image.isKnown(block)) {
                if (block != 0) {
                    plan.findings.append(
                            isTrailer ? Finding{Kind::KeysUnknown,
                                                block,
                                                text::trailerKeysUnknown.arg(sector).arg(block)}
                                      : Finding{Kind::PartlyKnown,
                                                block,
                                                text::blockPartlyKnown.arg(block)});
                }
                continue;
            }
            plan.blocks[sector].append(block);
        }
    }
    if (plan.blockCount() == 0)
        plan.findings.append({Kind::NothingToWrite, -1, text::nothingToWrite});
    for (const QList<int> &blocks : plan.blocks) {
        if (!blocks.isEmpty() && cardlayout::isTrailer(blocks.constLast())
            && verdictOf(image, blocks.constLast()) == accessrules::TrailerVerdict::FixedForGood) {
            plan.findings.append(permanentFinding(image, blocks.constLast()));
            break;
        }
    }
    if (options.block0) {
        // A block 0 whose bytes a card of this kind does not take would leave a card whose UID
        // can be changed unreadable for good.
        if (!image.isKnown(0)) {
            plan.findings.append({Kind::NoBlock0, 0, text::noBlock0ToWrite});
        } else if (const std::optional<QString> problem = block0::problem(image.block(0))) {
            plan.findings.append({Kind::Block0Problem,
                                  0,
                                  *problem + QStringLiteral("！"),
                                  block0::question(*problem)});
        }
    }
    // With block 0 the card is to become the image's; otherwise it must be it already.
    plan.checkUid = !options.block0 && !options.anyCard;
    plan.expectedUid = image.uid();
    return plan;
}

int RestorePlan::sectorCount() const
{
    return int(std::count_if(blocks.begin(), blocks.end(), [](const QList<int> &b) {
        return !b.isEmpty();
    }));
}

int RestorePlan::blockCount() const
{
    int count = 0;
    for (const QList<int> &b : blocks)
        count += int(b.size());
    return count;
}

QList<int> RestorePlan::skippedBlocks() const
{
    QList<int> skipped;
    for (const Finding &finding : findings) {
        if (finding.kind == Kind::KeysUnknown || finding.kind == Kind::PartlyKnown)
            skipped.append(finding.block);
    }
    return skipped;
}

const RestorePlan::Finding *RestorePlan::find(std::initializer_list<Finding::Kind> kinds) const
{
    for (const Finding &finding : findings) {
        if (std::find(kinds.begin(), kinds.end(), finding.kind) != kinds.end())
            return &finding;
    }
    return nullptr;
}

const RestorePlan::Finding *RestorePlan::refusal() const
{
    return find({Kind::BlockingTrailer, Kind::NothingToWrite, Kind::NoBlock0});
}

} // namespace mifare
