#include "workbench/formatdialog.h"

#include "protocol/cardlayout.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("格式化卡");
const QString explained = QStringLiteral(
        "把所选的扇区恢复为出厂状态：数据块写为全0（块0是厂商块，不变），尾块写为密码A "
        "FFFFFFFFFFFF、控制字节FF078069、密码B FFFFFFFFFFFF。每个扇区用能打开它、也允许写入的"
        "密码写入，每块读回核对；没有这样的密码的扇区不写，在记录中列出。");
const QString sectorsBox = QStringLiteral("扇区");
const QString sector = QStringLiteral("扇区%1");
const QString all = QStringLiteral("全选(&A)");
const QString none = QStringLiteral("全不选(&N)");
const QString format = QStringLiteral("格式化(&F)");
} // namespace text
} // namespace

FormatDialog::FormatDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormatDialog"));
    // In the workbench's font, which is not the program's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(text::caption);
    auto *column = new QVBoxLayout(this);
    auto *explanation = new QLabel(text::explained, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto *box = new QGroupBox(text::sectorsBox, this);
    auto *grid = new QGridLayout(box);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        auto *check = new QCheckBox(text::sector.arg(sector), box);
        check->setObjectName(QStringLiteral("FormatSector%1").arg(sector));
        check->setChecked(true);
        connect(check, &QCheckBox::toggled, this, &FormatDialog::update);
        grid->addWidget(check, sector / 4, sector % 4);
        m_sectors[std::size_t(sector)] = check;
    }
    column->addWidget(box);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *all = buttons->addButton(text::all, QDialogButtonBox::ActionRole);
    QPushButton *none = buttons->addButton(text::none, QDialogButtonBox::ActionRole);
    m_format = buttons->addButton(text::format, QDialogButtonBox::AcceptRole);
    m_format->setObjectName(QStringLiteral("FormatStart"));
    connect(all, &QPushButton::clicked, this, [this] { chooseAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { chooseAll(false); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Return alone formats nothing.
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
}

QList<int> FormatDialog::sectors() const
{
    QList<int> chosen;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        if (m_sectors[std::size_t(sector)]->isChecked())
            chosen.append(sector);
    }
    return chosen;
}

void FormatDialog::chooseAll(bool on)
{
    for (QCheckBox *check : m_sectors)
        check->setChecked(on);
}

void FormatDialog::update()
{
    m_format->setEnabled(!sectors().isEmpty());
}

} // namespace mifare
