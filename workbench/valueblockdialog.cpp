#include "workbench/valueblockdialog.h"

#include "card/blockinfo.h"
#include "card/valueblock.h"
#include "text/hextext.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("值块编码与解码");
const QString value = QStringLiteral("值(&V)：");
const QString address = QStringLiteral("地址(&A)：");
const QString block = QStringLiteral("块内容(&B)：");
const QString isValue = QStringLiteral("是值块：值%1，地址%2");
const QString notValue = QStringLiteral("不是值块：值、反码、值与地址、反码、地址、反码不符");
const QString tooShort = QStringLiteral("应为32位十六进制数字");
const QString put = QStringLiteral("改入映像的块%1(&P)");
const QString putNowhere = QStringLiteral("改入映像(&P)");
const QString putHint = QStringLiteral("只能改入数据块：请在卡片映像中选一个数据块");
const QString close = QStringLiteral("关闭");
} // namespace text
} // namespace

ValueBlockDialog::ValueBlockDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ValueBlockDialog"));
    // In the workbench's font, which is not the program's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(text::caption);
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_value = new QSpinBox(this);
    m_value->setObjectName(QStringLiteral("ValueValue"));
    m_value->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    m_address = new QSpinBox(this);
    m_address->setObjectName(QStringLiteral("ValueAddress"));
    m_address->setRange(0, 255);
    m_block = new QLineEdit(this);
    m_block->setObjectName(QStringLiteral("ValueBlockHex"));
    m_block->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_block->setMaxLength(32);
    m_block->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,32}")),
                                            m_block));
    form->addRow(text::value, m_value);
    form->addRow(text::address, m_address);
    form->addRow(text::block, m_block);
    column->addLayout(form);
    m_said = new QLabel(this);
    m_said->setObjectName(QStringLiteral("ValueSaid"));
    m_said->setWordWrap(true);
    column->addWidget(m_said);
    auto *buttons = new QDialogButtonBox(this);
    m_put = buttons->addButton(text::putNowhere, QDialogButtonBox::ApplyRole);
    m_put->setObjectName(QStringLiteral("ValuePut"));
    buttons->addButton(text::close, QDialogButtonBox::RejectRole);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_value, &QSpinBox::valueChanged, this, &ValueBlockDialog::encode);
    connect(m_address, &QSpinBox::valueChanged, this, &ValueBlockDialog::encode);
    connect(m_block, &QLineEdit::textEdited, this, &ValueBlockDialog::decode);
    connect(m_put, &QPushButton::clicked, this, [this] {
        Block data{};
        if (m_target >= 0
            && hextext::parsePairs(m_block->text(), data.data(), cardlayout::BlockSize)
                       == hextext::Parse::Ok) {
            emit blockChosen(m_target, data);
        }
    });
    encode();
    setTargetBlock(-1);
}

void ValueBlockDialog::setTargetBlock(int block)
{
    const bool data = block > 0 && block < cardlayout::BlockCount && !cardlayout::isTrailer(block);
    m_target = data ? block : -1;
    m_put->setText(data ? text::put.arg(block) : text::putNowhere);
    m_put->setToolTip(data ? QString() : text::putHint);
    m_put->setAccessibleDescription(data ? QString() : text::putHint);
    decode();
}

void ValueBlockDialog::encode()
{
    const std::array<quint8, cardlayout::BlockSize> bytes
            = valueblock::image(qint32(m_value->value()), quint8(m_address->value()));
    m_block->setText(hextext::toHex(bytes.data(), cardlayout::BlockSize));
    decode();
}

void ValueBlockDialog::decode()
{
    Block data{};
    if (hextext::parsePairs(m_block->text(), data.data(), cardlayout::BlockSize)
        != hextext::Parse::Ok) {
        m_said->setText(text::tooShort);
        m_put->setEnabled(false);
        return;
    }
    const std::optional<blockinfo::Value> value = blockinfo::decodeValue(data);
    m_put->setEnabled(value.has_value() && m_target >= 0);
    if (!value) {
        m_said->setText(text::notValue);
        return;
    }
    m_said->setText(text::isValue.arg(value->value).arg(value->address));
    const QSignalBlocker quietValue(m_value);
    const QSignalBlocker quietAddress(m_address);
    m_value->setValue(value->value);
    m_address->setValue(value->address);
}

} // namespace mifare
