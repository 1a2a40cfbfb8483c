#include "main/commandline.h"

#include <algorithm>
#include <iterator>

namespace mifare::commandline {

namespace {

namespace text {
const QString seeHelp = QStringLiteral("用法：mifare-rw [选项]（--help 显示帮助）");
const QString help = QStringLiteral(
        "用法：mifare-rw [选项]\n"
        "Mifare 读写器：串口上的 MIFARE Classic 读写器的窗口。\n"
        "\n"
        "选项：\n"
        "  -h, --help         显示本帮助\n"
        "  --help-all         显示本帮助和 Qt 本身的选项\n"
        "  -v, --verbose      在标准错误上显示线路上进出的每一帧\n"
        "  -q, --quiet        标准错误上只显示错误\n"
        "  -V, --version      显示版本\n"
        "  --workbench        只打开整卡工具窗口：整张卡读出、编辑、比较和写入\n"
        "\n"
        "环境变量：\n"
        "  MIFARE_RW_COM1 … MIFARE_RW_COM4\n"
        "      选项页的端口 COM1 到 COM4 打开的设备，例如 MIFARE_RW_COM1=/dev/ttyUSB0；\n"
        "      未设置时为 /dev/ttyS0 到 /dev/ttyS3。\n"
        "\n"
        "退出状态：0 窗口正常关闭，2 选项或参数错误。\n");
const QString qtOptions = QStringLiteral("\nQt 的选项：\n");
const QString qtOption = QStringLiteral("  %1%2\n");
const QString unknownOption = QStringLiteral("未知选项：%1！");
const QString missingValue = QStringLiteral("选项%1缺少值！");
const QString flagWithValue = QStringLiteral("选项%1不带值！");
const QString extraArgument = QStringLiteral("多余的参数：%1！");
} // namespace text

struct Option
{
    const char *name;
    // The value it takes, as the help names it; none for a flag.
    const char *value;
    const char *description;
};

// The options QGuiApplication, QApplication and the X11 platform take out of the command
// line for themselves, with a single dash or two.
const Option qtOptions[] = {
        {"platform", "NAME[:OPTIONS]", "窗口系统的平台插件，例如 xcb、wayland、offscreen"},
        {"platformpluginpath", "PATH", "平台插件所在的文件夹"},
        {"platformtheme", "NAME", "平台主题"},
        {"plugin", "NAME", "另外加载的输入插件"},
        {"qwindowgeometry", "GEOMETRY", "窗口的位置，例如 +100+100"},
        {"qwindowicon", "ICON", "窗口的图标"},
        {"qwindowtitle", "TITLE", "窗口的标题"},
        {"reverse", nullptr, "从右到左的布局"},
        {"session", "SESSION", "恢复会话管理器的会话"},
        {"style", "STYLE", "界面样式，例如 Fusion"},
        {"stylesheet", "FILE", "界面样式表"},
        {"widgetcount", nullptr, "结束时报告未删除的控件数目"},
        {"testability", nullptr, "加载测试插件"},
        {"display", "DISPLAY", "X11 的显示，例如 :0"},
        {"geometry", "GEOMETRY", "X11：同 -qwindowgeometry"},
        {"title", "TITLE", "X11：同 -qwindowtitle"},
        {"icon", "ICON", "X11：同 -qwindowicon"},
        {"name", "NAME", "X11：窗口的实例名"},
        {"visual", "ID", "X11：使用的 visual"},
        {"nograb", nullptr, "X11：不独占鼠标和键盘"},
        {"dograb", nullptr, "X11：调试时也独占鼠标和键盘"},
};

const Option ownOptions[] = {
        {"h", nullptr, nullptr},
        {"help", nullptr, nullptr},
        {"help-all", nullptr, nullptr},
        {"v", nullptr, nullptr},
        {"verbose", nullptr, nullptr},
        {"q", nullptr, nullptr},
        {"quiet", nullptr, nullptr},
        {"V", nullptr, nullptr},
        {"version", nullptr, nullptr},
        {"workbench", nullptr, nullptr},
};

const Option *findOption(const QString &name)
{
    const auto named = [&](const Option &option) {
        return name == QLatin1String(option.name);
    };
    if (const auto own = std::find_if(std::begin(ownOptions), std::end(ownOptions), named);
        own != std::end(ownOptions)) {
        return own;
    }
    const auto qt = std::find_if(std::begin(qtOptions), std::end(qtOptions), named);
    return qt != std::end(qtOptions) ? qt : nullptr;
}

} // namespace

Outcome parse(const QStringList &arguments)
{
    Outcome outcome;
    const auto refuse = [&](const QString &message) {
        outcome.action = Action::Refuse;
        outcome.message = message;
        return outcome;
    };
    const auto answer = [&](Action action) {
        // The first question asked is the one answered; a mistake after it is still one.
        if (outcome.action == Action::Run)
            outcome.action = action;
    };
    bool optionsEnd = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1)
            return refuse(text::extraArgument.arg(argument));
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        const QString spelled = argument.section(QLatin1Char('='), 0, 0);
        const QString name = spelled.mid(spelled.startsWith(QLatin1String("--")) ? 2 : 1);
        const bool valueGiven = argument.contains(QLatin1Char('='));
        const Option *option = findOption(name);
        if (!option)
            return refuse(text::unknownOption.arg(spelled));
        if (!option->value) {
            if (valueGiven)
                return refuse(text::flagWithValue.arg(spelled));
        } else if (!valueGiven) {
            if (i + 1 >= arguments.size())
                return refuse(text::missingValue.arg(spelled));
            ++i;
        }
        if (name == QLatin1String("h") || name == QLatin1String("help"))
            answer(Action::Help);
        else if (name == QLatin1String("help-all"))
            answer(Action::HelpAll);
        else if (name == QLatin1String("V") || name == QLatin1String("version"))
            answer(Action::Version);
        else if (name == QLatin1String("workbench"))
            outcome.workbench = true;
        else if (name == QLatin1String("v") || name == QLatin1String("verbose"))
            outcome.verbose = true;
        else if (name == QLatin1String("q") || name == QLatin1String("quiet"))
            outcome.quiet = true;
    }
    return outcome;
}

QString loggingRules(const Outcome &outcome)
{
    if (outcome.verbose)
        return QStringLiteral("mifare.link*.debug=true");
    if (outcome.quiet)
        return QStringLiteral("*.debug=false\n*.info=false\n*.warning=false");
    return {};
}

QString help(bool withQtOptions)
{
    QString said = text::help;
    if (!withQtOptions)
        return said;
    said += text::qtOptions;
    for (const Option &option : qtOptions) {
        QString spelled = QLatin1Char('-') + QLatin1String(option.name);
        if (option.value)
            spelled += QLatin1Char(' ') + QString::fromUtf8(option.value);
        said += text::qtOption.arg(spelled.leftJustified(24), QString::fromUtf8(option.description));
    }
    return said;
}

QString refusal(const QString &message)
{
    return message + QLatin1Char('\n') + text::seeHelp + QLatin1Char('\n');
}

} // namespace mifare::commandline
