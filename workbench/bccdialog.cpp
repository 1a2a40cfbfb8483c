#include "workbench/bccdialog.h"

#include "card/block0.h"
#include "text/hextext.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("BCC计算");
const QString uid = QStringLiteral("卡号(&U)：");
const QString bcc = QStringLiteral("校验字节(&C)：");
const QString start = QStringLiteral("块0的前5字节：");
const QString needUid = QStringLiteral("请输入8位十六进制数字");
const QString close = QStringLiteral("关闭");
} // namespace text
} // namespace

BccDialog::BccDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BccDialog"));
    // In the workbench's font, which is not the program's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(text::caption);
    auto *column = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_uid = new QLineEdit(this);
    m_uid->setObjectName(QStringLiteral("BccUid"));
    m_uid->setFont(fixed);
    m_uid->setMaxLength(8);
    m_uid->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}")),
                                            m_uid));
    m_result = new QLineEdit(this);
    m_result->setObjectName(QStringLiteral("BccResult"));
    m_result->setFont(fixed);
    m_result->setReadOnly(true);
    m_block0 = new QLineEdit(this);
    m_block0->setObjectName(QStringLiteral("BccBlock0"));
    m_block0->setFont(fixed);
    m_block0->setReadOnly(true);
    form->addRow(text::uid, m_uid);
    form->addRow(text::bcc, m_result);
    form->addRow(text::start, m_block0);
    column->addLayout(form);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(text::close, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    connect(m_uid, &QLineEdit::textChanged, this, &BccDialog::compute);
    compute();
}

void BccDialog::compute()
{
    Block block{};
    if (hextext::parsePairs(m_uid->text(), block.data(), 4) != hextext::Parse::Ok) {
        m_result->setText(text::needUid);
        m_block0->clear();
        return;
    }
    block[4] = block0::checkByte(block);
    m_result->setText(hextext::toHex(&block[4], 1));
    m_block0->setText(hextext::toHex(block.data(), 5));
}

} // namespace mifare
