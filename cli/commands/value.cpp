#include "cli/commands/commands.h"

#include "card/singleblock.h"

#include <limits>

namespace mifare::commands {

namespace {
namespace text {
const QString badBlock = QStringLiteral("块号应为0到63！");
const QString badOperation = QStringLiteral("操作应为get、init、inc、dec或copy，不是%1！");
const QString needsNumber = QStringLiteral("%1要一个数：%2");
const QString badValue = QStringLiteral(
        "值块的值应为-2147483648到2147483647的整数（或0x开头的十六进制数），不是%1！");
const QString badOperand = QStringLiteral(
        "加减的数应为0到4294967295的整数（或0x开头的十六进制数），不是%1！");
const QString extra = QStringLiteral("get不带参数：%1");
} // namespace text

enum class Operation { Get, Init, Increment, Decrement, Copy };

struct OperationName
{
    QLatin1String name;
    Operation operation;
    // What the number after it is, as the usage line names it; none for get.
    QLatin1String argument;
};

const OperationName operations[] = {
        {QLatin1String("get"), Operation::Get, QLatin1String()},
        {QLatin1String("init"), Operation::Init, QLatin1String("N")},
        {QLatin1String("inc"), Operation::Increment, QLatin1String("N")},
        {QLatin1String("dec"), Operation::Decrement, QLatin1String("N")},
        {QLatin1String("copy"), Operation::Copy, QLatin1String("TO")},
};

// A decimal integer with an optional sign, or 0x and hex digits: nothing else, no blanks.
std::optional<qint64> integer(const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && text.size() > 2
        && text.size() <= 10) {
        value = qint64(text.mid(2).toULongLong(&ok, 16));
        ok = ok && !text.mid(2).contains(QLatin1Char('+'))
             && !text.mid(2).contains(QLatin1Char('-'));
    } else if (!text.isEmpty() && text.size() <= 11 && !text.contains(QLatin1Char(' '))
               && !text.startsWith(QLatin1Char('+'))) {
        value = text.toLongLong(&ok, 10);
    }
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// The operation and its number as the arguments give them; a message when they are wrong.
std::optional<QString> readArguments(const QStringList &arguments,
                                     const OperationName *&named,
                                     qint64 &number)
{
    const QString name = arguments.value(1, QStringLiteral("get"));
    named = std::find_if(std::begin(operations), std::end(operations), [&](const OperationName &o) {
        return o.name == name;
    });
    if (named == std::end(operations))
        return text::badOperation.arg(name);
    const Operation operation = named->operation;
    if (operation == Operation::Get && arguments.size() > 2)
        return text::extra.arg(arguments.at(2));
    if (operation != Operation::Get && arguments.size() < 3)
        return text::needsNumber.arg(name, named->argument);
    if (operation == Operation::Copy) {
        const std::optional<int> to = Invocation::block(arguments.at(2));
        if (!to)
            return text::badBlock;
        number = *to;
    } else if (operation == Operation::Init) {
        const std::optional<qint64> n = integer(arguments.at(2),
                                                std::numeric_limits<qint32>::min(),
                                                std::numeric_limits<qint32>::max());
        if (!n)
            return text::badValue.arg(arguments.at(2));
        number = *n;
    } else if (operation != Operation::Get) {
        const std::optional<qint64> n = integer(arguments.at(2),
                                                0,
                                                std::numeric_limits<quint32>::max());
        if (!n)
            return text::badOperand.arg(arguments.at(2));
        number = *n;
    }
    return std::nullopt;
}

int runValue(
        CardRun &run, CliOutput &out, int block, Operation operation, qint64 number, int destination)
{
    SingleBlock::Value value;
    CardOutcome outcome = CardOutcome::Done;
    switch (operation) {
    case Operation::Get:
        outcome = run.single.getValue(block, value);
        break;
    case Operation::Init:
        outcome = run.single.initValue(block, qint32(number));
        value = {qint32(number), quint8(block)};
        break;
    case Operation::Increment:
        outcome = run.single.increment(block, quint32(number), value);
        break;
    case Operation::Decrement:
        outcome = run.single.decrement(block, quint32(number), value);
        break;
    case Operation::Copy:
        outcome = run.single.copyValue(block, destination, value);
        break;
    }
    // Found once the block was read: a result past the range of a value block is the
    // number's fault.
    if (outcome == CardOutcome::BadImage) {
        out.fail(CliOutput::Code::badArguments, run.single.problem());
        return CliOutput::ExitBadArguments;
    }
    if (outcome != CardOutcome::Done)
        return out.cardFailed(outcome, run.single.problem());
    out.result().insert(QStringLiteral("value"), value.value);
    out.result().insert(QStringLiteral("address"), value.address);
    out.printLine(QString::number(value.value));
    return CliOutput::ExitOk;
}

} // namespace

Command valueBlock()
{
    Command command;
    command.name = QStringLiteral("value");
    command.arguments = QStringLiteral("BLOCK [get | init N | inc N | dec N | copy TO]");
    command.minArguments = 1;
    command.maxArguments = 3;
    command.summary = QStringLiteral("值块：读出、初始化、加值、减值，或把值转到同一扇区的另一块");
    command.description = QStringLiteral(
            "按卡的值块规则操作一个数据块（不能是块0或尾块）：\n"
            "  get      读出值（默认）\n"
            "  init N   初始化为存有N的值块（-2147483648到2147483647）\n"
            "  inc N    用卡的加值命令加N\n"
            "  dec N    用卡的减值命令减N\n"
            "  copy TO  把值转到同一扇区的块TO\n"
            "N可以是十进制数或0x开头的十六进制数。结果超出值块范围的不发送。加减值的应答损坏时\n"
            "不重发，而是读回块看是否已完成：发两次就加了两次。输出操作后的值。");
    command.examples = {QStringLiteral("mifare-cli value 5 init 100"),
                        QStringLiteral("mifare-cli --json value 5 dec 30")};
    command.shared = Command::Reader | Command::Keys;
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QStringList &arguments = invocation.arguments();
        const std::optional<int> block = Invocation::block(arguments.at(0));
        if (!block)
            return invocation.refuse(text::badBlock);
        const OperationName *named = nullptr;
        qint64 number = 0;
        if (const std::optional<QString> wrong = readArguments(arguments, named, number))
            return invocation.refuse(*wrong);
        const Operation operation = named->operation;
        const int destination = operation == Operation::Copy ? int(number) : *block;
        // Block 0, a trailer, another sector: nothing to send for.
        if (const std::optional<QString> problem = SingleBlock::valueProblem(*block, destination))
            return invocation.refuse(*problem);
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("block"), *block);
        out.result().insert(QStringLiteral("operation"), QString(named->name));
        if (operation == Operation::Copy)
            out.result().insert(QStringLiteral("destination"), destination);
        return [&out, block = *block, operation, number, destination](CardRun &run) {
            return runValue(run, out, block, operation, number, destination);
        };
    };
    return command;
}

} // namespace mifare::commands
