#include "workbench/cloneuiddialog.h"

#include "card/block0.h"
#include "text/hextext.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("复制卡号");
const QString explained = QStringLiteral(
        "把卡号写进读写器上一张可改卡号的卡的块0：校验字节随卡号算出，块0的其余字节保持卡上的，"
        "并像“含块0”写卡那样检查（校验字节、SAK 08、ATQA 0400）。原装的卡不接受块0的写入。");
const QString uid = QStringLiteral("卡号(&U)：");
const QString fromMap = QStringLiteral("用映像的卡号(&M)");
const QString read = QStringLiteral("读卡号(&R)");
const QString readHint = QStringLiteral("读出读写器上这张卡的卡号，例如要复制的原卡");
const QString write = QStringLiteral("写到卡上(&W)");
const QString needUid = QStringLiteral("请输入8位十六进制数字");
const QString willBe = QStringLiteral("块0将以%1开始（卡号%2，校验字节%3）");
} // namespace text
} // namespace

CloneUidDialog::CloneUidDialog(const std::optional<Uid> &mapUid, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CloneUidDialog"));
    // In the workbench's font, which is not the program's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(text::caption);
    auto *column = new QVBoxLayout(this);
    auto *explanation = new QLabel(text::explained, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto *form = new QFormLayout;
    auto *row = new QHBoxLayout;
    m_uid = new QLineEdit(this);
    m_uid->setObjectName(QStringLiteral("CloneUid"));
    m_uid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_uid->setMaxLength(8);
    m_uid->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,8}")),
                                            m_uid));
    row->addWidget(m_uid, 1);
    auto *fromMap = new QPushButton(text::fromMap, this);
    fromMap->setObjectName(QStringLiteral("CloneFromMap"));
    fromMap->setEnabled(mapUid.has_value());
    row->addWidget(fromMap);
    m_read = new QPushButton(text::read, this);
    m_read->setObjectName(QStringLiteral("CloneRead"));
    m_read->setToolTip(text::readHint);
    m_read->setAccessibleDescription(text::readHint);
    row->addWidget(m_read);
    form->addRow(text::uid, row);
    // The edit is the row's control, which its label names.
    qobject_cast<QLabel *>(form->labelForField(row))->setBuddy(m_uid);
    column->addLayout(form);
    m_said = new QLabel(this);
    m_said->setObjectName(QStringLiteral("CloneSaid"));
    m_said->setWordWrap(true);
    column->addWidget(m_said);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_write = buttons->addButton(text::write, QDialogButtonBox::AcceptRole);
    m_write->setObjectName(QStringLiteral("CloneWrite"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);

    connect(m_uid, &QLineEdit::textChanged, this, &CloneUidDialog::update);
    connect(m_read, &QPushButton::clicked, this, &CloneUidDialog::readRequested);
    if (mapUid) {
        connect(fromMap, &QPushButton::clicked, this, [this, uid = *mapUid] { setUid(uid); });
    }
    update();
}

std::optional<Uid> CloneUidDialog::uid() const
{
    Uid uid{};
    if (hextext::parsePairs(m_uid->text(), uid.data(), int(uid.size())) != hextext::Parse::Ok)
        return std::nullopt;
    return uid;
}

void CloneUidDialog::setUid(const Uid &uid)
{
    m_uid->setText(hextext::toHex(uid));
}

void CloneUidDialog::update()
{
    const std::optional<Uid> typed = uid();
    if (!typed) {
        m_said->setText(text::needUid);
        m_write->setEnabled(false);
        return;
    }
    if (const std::optional<QString> problem = block0::uidProblem(*typed)) {
        m_said->setText(*problem);
        m_write->setEnabled(false);
        return;
    }
    Block start{};
    std::copy(typed->begin(), typed->end(), start.begin());
    start[4] = block0::checkByte(start);
    m_said->setText(text::willBe.arg(hextext::toHex(start.data(), 5),
                                     hextext::toHex(*typed),
                                     hextext::toHex(&start[4], 1)));
    m_write->setEnabled(true);
}

} // namespace mifare
