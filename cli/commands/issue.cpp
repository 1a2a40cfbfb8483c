#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/issuer.h"
#include "cli/stderrconsole.h"
#include "text/hextext.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace mifare::commands {

namespace {
namespace text {
const QString badCount = QStringLiteral("%1应为非负整数！");
const QString badStep = QStringLiteral("--step应为正整数！");
const QString tooLarge = QStringLiteral("编号%1超出编号位置能写的最大数%2！");
const QString plan = QStringLiteral("每张卡写入%1个扇区的%2块");
const QString waitingForCard = QStringLiteral("请放卡……");
const QString waitingForRemoval = QStringLiteral("请取走卡……");
const QString written = QStringLiteral("第%1张：卡号%2，编号%3，已写入（%4块，%5秒）");
const QString refused = QStringLiteral("卡号%1：%2");
const QString failed = QStringLiteral("卡号%1，编号%2：%3（%4块已写入）");
const QString tally = QStringLiteral("已写入%1张，失败%2张");
const QString logSkipped = QStringLiteral("记录文件%1中有%2行读不懂，略过！");
} // namespace text

const OptionSpec numberOption{QStringLiteral("number"),
                              {},
                              QStringLiteral("BLOCK:OFFSET:LEN:FORM"),
                              QStringLiteral(
                                      "每张卡的编号写在哪里：块、块内偏移、字节数和形式（be、le、"
                                      "bcd或dec）")};
const OptionSpec start{QStringLiteral("start"),
                       {},
                       QStringLiteral("N"),
                       QStringLiteral("第一张卡的编号（默认1）")};
const OptionSpec step{QStringLiteral("step"),
                      {},
                      QStringLiteral("N"),
                      QStringLiteral("编号的步长（默认1）")};
const OptionSpec count{QStringLiteral("count"),
                       {},
                       QStringLiteral("N"),
                       QStringLiteral("写完N张卡后结束（默认一直写到Ctrl+C）")};
const OptionSpec value{QStringLiteral("value"),
                       {},
                       QStringLiteral("BLOCK=AMOUNT"),
                       QStringLiteral("把块初始化为存有金额的值块；可以有多个")};
const OptionSpec log{QStringLiteral("log"),
                     {},
                     QStringLiteral("FILE"),
                     QStringLiteral("每张卡一行记到FILE（.csv为CSV，否则为JSON行）；再用同一记录"
                                    "文件时编号接着写")};
const OptionSpec again{QStringLiteral("again"), {}, {}, QStringLiteral("已发过的卡也再写")};

std::optional<qint64> wholeNumber(const QString &text, qint64 min)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || !text.at(0).isDigit() || n < min)
        return std::nullopt;
    return n;
}

// The template, the options and the log as the command line gives them; nothing after it has
// said what is wrong.
struct Batch
{
    IssueTemplate issued;
    Issuer::Options options;
    std::optional<IssueLog> log;
    IssueLog::Issued already;
};

std::optional<QString> readOptions(Invocation &invocation, Batch &batch)
{
    const CommandLine &line = invocation.line;
    QString error;
    if (line.isSet(numberOption.name)) {
        batch.issued.number = IssueTemplate::Number::parse(line.value(numberOption.name), error);
        if (!batch.issued.number)
            return error;
    }
    for (const QString &given : line.values(value.name)) {
        const std::optional<IssueTemplate::Value> parsed = IssueTemplate::Value::parse(given, error);
        if (!parsed)
            return error;
        batch.issued.values.append(*parsed);
    }
    for (const auto &[spec, target, min] : {std::tuple{&start, &batch.options.start, qint64(0)},
                                            std::tuple{&step, &batch.options.step, qint64(1)}}) {
        if (!line.isSet(spec->name))
            continue;
        const std::optional<qint64> n = wholeNumber(line.value(spec->name), min);
        if (!n)
            return spec == &step ? text::badStep
                                 : text::badCount.arg(CommandLine::written(spec->name));
        *target = *n;
    }
    if (line.isSet(count.name)) {
        const std::optional<qint64> n = wholeNumber(line.value(count.name), 0);
        if (!n || *n > 1000000)
            return text::badCount.arg(CommandLine::written(count.name));
        batch.options.count = int(*n);
    }
    batch.options.again = line.isSet(again.name);
    batch.options.permanentTrailers = line.isSet(options::allowPermanent.name);
    return std::nullopt;
}

// Said on standard output, as lines or, with --json, a JSON line a card.
void say(CliOutput &out, const Issuer::Card &card, const IssueLog &format, int written)
{
    if (out.json()) {
        IssueLog::Record record{QDateTime::currentDateTime(),
                                card.uid,
                                card.number,
                                card.result,
                                card.blocksWritten,
                                card.seconds,
                                card.reason};
        out.write(format.lineOf(record) + '\n');
        return;
    }
    const QString uid = hextext::toHex(card.uid);
    switch (card.result) {
    case IssueLog::Result::Written:
        out.printLine(text::written.arg(written)
                              .arg(uid)
                              .arg(*card.number)
                              .arg(card.blocksWritten)
                              .arg(card.seconds, 0, 'f', 1));
        break;
    case IssueLog::Result::Refused:
        out.printLine(text::refused.arg(uid, card.reason));
        break;
    case IssueLog::Result::Incomplete:
    case IssueLog::Result::Failed:
        out.printLine(text::failed.arg(uid)
                              .arg(card.number ? QString::number(*card.number) : QString())
                              .arg(card.reason)
                              .arg(card.blocksWritten));
        break;
    }
}

int runBatch(CardRun &run, CliOutput &out, StderrConsole &console, const Batch &batch)
{
    Issuer issuer(run.session.card(), run.link, console);
    issuer.setSettings(run.settings);
    const IssueLog format = batch.log ? *batch.log : IssueLog(QStringLiteral("-"));
    int written = 0;
    int failed = 0;
    bool logFailed = false;
    issuer.setWaiting([&console](Issuer::Waiting waiting) {
        console.progress(waiting == Issuer::Waiting::ForCard ? text::waitingForCard
                                                             : text::waitingForRemoval);
    });
    issuer.setCardDone([&](const Issuer::Card &card) {
        written += card.result == IssueLog::Result::Written ? 1 : 0;
        failed += card.result == IssueLog::Result::Incomplete
                                  || card.result == IssueLog::Result::Failed
                          ? 1
                          : 0;
        say(out, card, format, written);
        if (!out.json())
            console.progress(text::tally.arg(written).arg(failed));
        QString error;
        if (batch.log
            && !batch.log->append({QDateTime::currentDateTime(),
                                   card.uid,
                                   card.number,
                                   card.result,
                                   card.blocksWritten,
                                   card.seconds,
                                   card.reason},
                                  error)) {
            console.error(error);
            logFailed = true;
        }
    });
    const Issuer::Result result = issuer.run(batch.issued, batch.options, batch.already);
    out.result().insert(QStringLiteral("written"), result.written);
    out.result().insert(QStringLiteral("failed"), result.failed);
    out.result().insert(QStringLiteral("nextNumber"), double(result.nextNumber));
    if (result.outcome != CardOutcome::Done)
        return out.cardFailed(result.outcome, console.lastMessage());
    if (logFailed) {
        out.fail(CliOutput::Code::badFile, console.lastMessage());
        return CliOutput::ExitRefused;
    }
    return CliOutput::ExitOk;
}

} // namespace

Command issue()
{
    Command command;
    command.name = QStringLiteral("issue");
    command.arguments = QStringLiteral("TEMPLATE");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("批量写卡：把模板一张接一张写到卡上，每张有自己的编号");
    command.description = QStringLiteral(
            "等卡放上，把模板（任何能读的卡映像）连同这张卡的编号和值块写入，尾块在最后，每块\n"
            "读回核对，记下一行，再等卡取走。本批已写过的卡不再写（--again仍写）；没写完的卡\n"
            "不占用编号。先用出厂密码、常用密码、--keys中的密码开扇区，最后试模板自己的密码。\n"
            "Ctrl+C在两张卡之间停止，写到一半的卡写完当前扇区后停下，记为未写完。");
    command.examples = {QStringLiteral(
                                "mifare-cli issue canteen.mct --number 4:0:4:be --start 1000 "
                                "--log cards.jsonl"),
                        QStringLiteral("mifare-cli issue gym.mfd --number 8:0:8:dec --value 9=5000 "
                                       "--count 20 --log gym.csv")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {numberOption, start, step, count, value, log, again, options::allowPermanent};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        auto batch = std::make_shared<Batch>();
        std::optional<CardImage> image = invocation.loadImage(invocation.arguments().at(0));
        if (!image)
            return std::nullopt;
        batch->issued.image = *image;
        if (const std::optional<QString> wrong = readOptions(invocation, *batch))
            return invocation.refuse(*wrong);
        if (const std::optional<QString> unfit = batch->issued.problem())
            return invocation.refuse(*unfit, CliOutput::Code::badFile);
        if (batch->issued.number && batch->options.start > batch->issued.number->largest())
            return invocation.refuse(
                    text::tooLarge.arg(batch->options.start).arg(batch->issued.number->largest()));
        // The template is checked once, as a restore checks an image.
        const RestorePlan plan = Issuer::plan(batch->issued, batch->options);
        using Kind = RestorePlan::Finding::Kind;
        if (const RestorePlan::Finding *bad = plan.find({Kind::BlockingTrailer,
                                                         Kind::NothingToWrite,
                                                         Kind::KeysUnknown,
                                                         Kind::PartlyKnown}))
            return invocation.refuse(bad->line, CliOutput::Code::badFile);
        if (const RestorePlan::Finding *fixed = plan.find({Kind::PermanentTrailer});
            fixed && !batch->options.permanentTrailers)
            return invocation.refuse(fixed->line, CliOutput::Code::badFile);
        invocation.console.appendLog(text::plan.arg(plan.sectorCount()).arg(plan.blockCount()));
        if (invocation.line.isSet(log.name)) {
            batch->log.emplace(invocation.line.value(log.name));
            QString error;
            int skipped = 0;
            const std::optional<IssueLog::Issued> already = batch->log->read(error, &skipped);
            if (!already)
                return invocation.refuse(error, CliOutput::Code::badFile);
            if (skipped > 0)
                invocation.console.appendLog(text::logSkipped.arg(batch->log->path()).arg(skipped));
            batch->already = *already;
        }
        CliOutput &out = invocation.out;
        StderrConsole &console = invocation.console;
        return [&out, &console, batch](CardRun &run) {
            return runBatch(run, out, console, *batch);
        };
    };
    return command;
}

} // namespace mifare::commands
