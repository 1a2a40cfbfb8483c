#include "workbench/accesseditor.h"

#include "protocol/cardlayout.h"
#include "text/hextext.h"
#include "widgets/noticebox.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace mifare {

namespace {

namespace text {
const QString title = QStringLiteral("改控制条件");
const QString block = QStringLiteral("块%1：");
const QString apply = QStringLiteral("改入映像(&M)");
const QString applyHint = QStringLiteral(
        "把所选条件的控制字节写入映像中扇区%1的尾块；写卡时才写到卡上");
const QString result = QStringLiteral("控制字节：%1（与反码一致）");
const QString resultName = QStringLiteral("算出的控制字节");
const QString permanentMark = QStringLiteral("写入卡后控制位永久固定，不能再改");
const QString permanentQuestion = QStringLiteral(
        "扇区%1的尾块条件将是%2：写入卡后，这个扇区的控制位将永久固定，再也不能改。\n"
        "仍要改入映像吗？");
const QString dataConditions[8] = {
        QStringLiteral("000：读、写、加值、减值均用A或B（出厂设置）"),
        QStringLiteral("001：读、减值用A或B；不能写、加值（不能充值的值块）"),
        QStringLiteral("010：读用A或B；不能写、加值、减值（只读）"),
        QStringLiteral("011：读、写用B；不能加值、减值"),
        QStringLiteral("100：读用A或B，写用B；不能加值、减值"),
        QStringLiteral("101：读用B；不能写、加值、减值"),
        QStringLiteral("110：读、减值用A或B，写、加值用B（用B充值的值块）"),
        QStringLiteral("111：不能读、写、加值、减值"),
};
const QString trailerConditions[8] = {
        QStringLiteral("000：A改密码A、B，A读控制位；控制位不能改；密码B可读"),
        QStringLiteral("001：A改密码A、B和控制位；密码B可读（出厂设置）"),
        QStringLiteral("010：密码和控制位都不能改；A读控制位；密码B可读"),
        QStringLiteral("011：B改密码A、B和控制位；A或B读控制位"),
        QStringLiteral("100：B改密码A、B；控制位不能改"),
        QStringLiteral("101：B只能改控制位；密码不能改"),
        QStringLiteral("110：密码和控制位都不能改"),
        QStringLiteral("111：密码和控制位都不能改"),
};
} // namespace text

} // namespace

QString AccessEditor::dataCondition(int condition)
{
    return text::dataConditions[condition & 7];
}

QString AccessEditor::trailerCondition(int condition)
{
    return text::trailerConditions[condition & 7];
}

AccessEditor::AccessEditor(QWidget *parent)
    : QGroupBox(text::title, parent)
{
    setObjectName(QStringLiteral("AccessEditor"));
    auto *grid = new QGridLayout(this);
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
        auto *label = new QLabel(this);
        auto *list = new QComboBox(this);
        list->setObjectName(QStringLiteral("AccessCondition%1").arg(row));
        const bool trailer = row == cardlayout::TrailerRow;
        for (int condition = 0; condition < 8; ++condition) {
            if (trailer && accessrules::accessBitsFixed(condition)) {
                list->addItem(warning, trailerCondition(condition), condition);
                const int item = list->count() - 1;
                list->setItemData(item, text::permanentMark, Qt::ToolTipRole);
                list->setItemData(item, text::permanentMark, Qt::AccessibleDescriptionRole);
            } else {
                list->addItem(trailer ? trailerCondition(condition) : dataCondition(condition),
                              condition);
            }
        }
        label->setBuddy(list);
        grid->addWidget(label, row, 0);
        grid->addWidget(list, row, 1);
        m_labels[std::size_t(row)] = label;
        m_lists[std::size_t(row)] = list;
        connect(list, &QComboBox::currentIndexChanged, this, &AccessEditor::showChosen);
    }
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("AccessResult"));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_result->setFocusPolicy(Qt::TabFocus);
    m_result->setAccessibleName(text::resultName);
    grid->addWidget(m_result, cardlayout::BlocksPerSector, 0, 1, 2);
    m_apply = new QPushButton(text::apply, this);
    m_apply->setObjectName(QStringLiteral("AccessApply"));
    grid->addWidget(m_apply, cardlayout::BlocksPerSector + 1, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    connect(m_apply, &QPushButton::clicked, this, &AccessEditor::apply);
    setTrailer(0, {}, 0);
}

void AccessEditor::setTrailer(int sector, const Block &trailer, quint16 knownMask)
{
    m_sector = sector;
    m_trailer = trailer;
    m_known = knownMask;
    accessrules::Conditions conditions = accessrules::TransportConfiguration;
    if ((knownMask & trailer::AccessBitsMask) == trailer::AccessBitsMask) {
        if (const auto decoded = accessrules::decode(trailer::accessBits(trailer)))
            conditions = *decoded;
    }
    for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
        const int block = cardlayout::blockOf(sector, row);
        m_labels[std::size_t(row)]->setText(text::block.arg(block));
        QComboBox *list = m_lists[std::size_t(row)];
        const QSignalBlocker quiet(list);
        list->setCurrentIndex(list->findData(int(conditions[std::size_t(row)])));
    }
    m_apply->setToolTip(text::applyHint.arg(sector));
    m_apply->setAccessibleDescription(text::applyHint.arg(sector));
    showChosen();
}

accessrules::Conditions AccessEditor::chosen() const
{
    accessrules::Conditions conditions{};
    for (int row = 0; row < cardlayout::BlocksPerSector; ++row)
        conditions[std::size_t(row)] = quint8(m_lists[std::size_t(row)]->currentData().toInt());
    return conditions;
}

void AccessEditor::showChosen()
{
    const std::array<std::uint8_t, 3> bytes = accessrules::encode(chosen());
    m_result->setText(text::result.arg(hextext::toHex(bytes.data(), 3)));
}

void AccessEditor::apply()
{
    const accessrules::Conditions conditions = chosen();
    const int trailerCondition = conditions[cardlayout::TrailerRow];
    if (accessrules::accessBitsFixed(trailerCondition)
        && !noticebox::ask(this,
                           text::permanentQuestion.arg(m_sector).arg(
                                   AccessEditor::trailerCondition(trailerCondition)))) {
        return;
    }
    const std::array<std::uint8_t, 3> bytes = accessrules::encode(conditions);
    Block trailer = m_trailer;
    std::copy(bytes.begin(), bytes.end(), trailer.begin() + cardlayout::AccessOffset);
    emit trailerEdited(cardlayout::trailerOf(m_sector),
                       trailer,
                       quint16(m_known | trailer::AccessBitsMask));
}

} // namespace mifare
