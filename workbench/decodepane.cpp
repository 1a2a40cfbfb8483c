#include "workbench/decodepane.h"

#include "card/block0.h"
#include "card/blockinfo.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"
#include "workbench/accesseditor.h"
#include "workbench/bytekind.h"
#include "workbench/mapblock.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mifare {

namespace {

namespace text {
const QString manufacturerTitle = QStringLiteral("块%1（扇区%2）：厂商块");
const QString dataTitle = QStringLiteral("块%1（扇区%2）：数据块");
const QString valueTitle = QStringLiteral("块%1（扇区%2）：值块");
const QString trailerTitle = QStringLiteral("块%1（扇区%2）：尾块");
const QString blockText = QStringLiteral("块内容(&H)：");
const QString blockApply = QStringLiteral("改入映像(&E)");
const QString blockApplyHint = QStringLiteral("把上面的32位十六进制数字改入映像的这一块");
const QString blockBad = QStringLiteral("应为32位十六进制数字，未知的字节写“--”");
const QString valueBox = QStringLiteral("值块");
const QString value = QStringLiteral("值：");
const QString address = QStringLiteral("地址：");
const QString valueShown = QStringLiteral("%1（0x%2）");
const QString notValue = QStringLiteral("不是值块");
const QString block0Box = QStringLiteral("块0");
const QString uid = QStringLiteral("卡号：");
const QString check = QStringLiteral("校验字节：");
const QString sak = QStringLiteral("SAK：");
const QString atqa = QStringLiteral("ATQA：");
const QString checkRight = QStringLiteral("%1（正确）");
const QString checkWrong = QStringLiteral("%1（应为%2）");
const QString oneK = QStringLiteral("%1（1K卡）");
const QString sakWrong = QStringLiteral("%1（1K卡应为08）");
const QString atqaWrong = QStringLiteral("%1（1K卡应为0400）");
const QString unknown = QStringLiteral("未知");
const QString accessBox = QStringLiteral("扇区%1的控制条件");
const QString accessBytes = QStringLiteral("控制字节：%1（与反码一致）");
const QString accessBlocking = QStringLiteral("控制字节%1与反码不一致：卡片会锁死整个扇区");
const QString accessUnknown = QStringLiteral("控制字节未知");
const QString dataTable = QStringLiteral("数据块的控制条件");
const QString trailerTable = QStringLiteral("尾块的控制条件");
const QString blockHeader = QStringLiteral("块");
const QString conditionHeader = QStringLiteral("条件");
const QString read = QStringLiteral("读");
const QString write = QStringLiteral("写");
const QString increment = QStringLiteral("加值");
const QString decrement = QStringLiteral("减值");
const QString keyA = QStringLiteral("密码A");
const QString accessBits = QStringLiteral("控制位");
const QString keyB = QStringLiteral("密码B");
const QString a = QStringLiteral("A");
const QString b = QStringLiteral("B");
const QString either = QStringLiteral("A或B");
const QString never = QStringLiteral("禁止");
const QString cell = QStringLiteral("%1 %2：%3");
const QString blockName = QStringLiteral("块%1");
const QString range = QStringLiteral("%1–%2");
const QString lookOnly = QStringLiteral(
        "扇区16以后的扇区只在文件中：可以查看，不能改，也不能写到卡上或保存到文件。");
} // namespace text

const QString &who(accessrules::Who keys)
{
    switch (keys) {
    case accessrules::KeyA:
        return text::a;
    case accessrules::KeyB:
        return text::b;
    case accessrules::KeyAOrB:
        return text::either;
    case accessrules::Never:
        break;
    }
    return text::never;
}

QString bits(int condition)
{
    return QStringLiteral("%1%2%3")
            .arg(condition >> 2 & 1)
            .arg(condition >> 1 & 1)
            .arg(condition & 1);
}

QLineEdit *readOnlyField(QWidget *parent, const char *name)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    return field;
}

QTableWidget *table(QWidget *parent,
                    const char *name,
                    const QString &accessibleName,
                    const QStringList &columns,
                    int rows)
{
    auto *t = new QTableWidget(rows, int(columns.size()), parent);
    t->setObjectName(QLatin1String(name));
    t->setAccessibleName(accessibleName);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setTabKeyNavigation(false);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return t;
}

// A cell that says, for a screen reader, which row and column it stands in.
void put(QTableWidget *t, int row, int column, const QString &rowName, const QString &shown)
{
    auto *item = new QTableWidgetItem(shown);
    const QString columnName = t->horizontalHeaderItem(column)->text();
    item->setData(Qt::AccessibleTextRole, text::cell.arg(rowName, columnName, shown));
    t->setItem(row, column, item);
}

} // namespace

DecodePane::DecodePane(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DecodePane"));
    auto *column = new QVBoxLayout(this);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("DecodeTitle"));
    QFont heading = m_title->font();
    heading.setBold(true);
    m_title->setFont(heading);
    column->addWidget(m_title);

    auto *blockRow = new QHBoxLayout;
    auto *blockLabel = new QLabel(text::blockText, this);
    m_blockEdit = new QLineEdit(this);
    m_blockEdit->setObjectName(QStringLiteral("BlockHex"));
    m_blockEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_blockEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(
                                                                      "([0-9A-Fa-f]|-){0,32}")),
                                                              m_blockEdit));
    m_blockEdit->setMaxLength(32);
    blockLabel->setBuddy(m_blockEdit);
    m_blockApply = new QPushButton(text::blockApply, this);
    m_blockApply->setObjectName(QStringLiteral("BlockApply"));
    m_blockApply->setToolTip(text::blockApplyHint);
    m_blockApply->setAccessibleDescription(text::blockApplyHint);
    blockRow->addWidget(blockLabel);
    blockRow->addWidget(m_blockEdit, 1);
    blockRow->addWidget(m_blockApply);
    column->addLayout(blockRow);
    m_blockProblem = new QLabel(text::blockBad, this);
    m_blockProblem->setObjectName(QStringLiteral("BlockProblem"));
    m_blockProblem->hide();
    column->addWidget(m_blockProblem);
    connect(m_blockEdit, &QLineEdit::returnPressed, this, &DecodePane::applyBlockText);
    connect(m_blockApply, &QPushButton::clicked, this, &DecodePane::applyBlockText);
    connect(m_blockEdit, &QLineEdit::textEdited, m_blockProblem, &QWidget::hide);

    m_valueBox = new QGroupBox(text::valueBox, this);
    m_valueBox->setObjectName(QStringLiteral("ValueBox"));
    auto *valueForm = new QFormLayout(m_valueBox);
    m_value = readOnlyField(m_valueBox, "DecodedValue");
    m_address = readOnlyField(m_valueBox, "DecodedAddress");
    valueForm->addRow(text::value, m_value);
    valueForm->addRow(text::address, m_address);
    column->addWidget(m_valueBox);

    m_block0Box = new QGroupBox(text::block0Box, this);
    m_block0Box->setObjectName(QStringLiteral("Block0Box"));
    auto *block0Form = new QFormLayout(m_block0Box);
    m_uid = readOnlyField(m_block0Box, "DecodedUid");
    m_check = readOnlyField(m_block0Box, "DecodedCheckByte");
    m_sak = readOnlyField(m_block0Box, "DecodedSak");
    m_atqa = readOnlyField(m_block0Box, "DecodedAtqa");
    block0Form->addRow(text::uid, m_uid);
    block0Form->addRow(text::check, m_check);
    block0Form->addRow(text::sak, m_sak);
    block0Form->addRow(text::atqa, m_atqa);
    column->addWidget(m_block0Box);

    m_accessBox = new QGroupBox(this);
    m_accessBox->setObjectName(QStringLiteral("AccessBox"));
    auto *accessColumn = new QVBoxLayout(m_accessBox);
    m_accessBytes = new QLabel(m_accessBox);
    m_accessBytes->setObjectName(QStringLiteral("AccessBytes"));
    m_accessBytes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_accessBytes->setWordWrap(true);
    accessColumn->addWidget(m_accessBytes);
    m_dataTable = table(m_accessBox,
                        "DataConditions",
                        text::dataTable,
                        {text::blockHeader,
                         text::conditionHeader,
                         text::read,
                         text::write,
                         text::increment,
                         text::decrement},
                        cardlayout::TrailerRow);
    m_dataTable->verticalHeader()->hide();
    accessColumn->addWidget(m_dataTable);
    m_trailerTable = table(m_accessBox,
                           "TrailerConditions",
                           text::trailerTable,
                           {text::read, text::write},
                           3);
    m_trailerTable->setVerticalHeaderLabels({text::keyA, text::accessBits, text::keyB});
    accessColumn->addWidget(m_trailerTable);
    m_editor = new AccessEditor(m_accessBox);
    accessColumn->addWidget(m_editor);
    m_lookOnly = new QLabel(text::lookOnly, m_accessBox);
    m_lookOnly->setObjectName(QStringLiteral("LookOnly"));
    m_lookOnly->setWordWrap(true);
    m_lookOnly->hide();
    accessColumn->addWidget(m_lookOnly);
    connect(m_editor, &AccessEditor::trailerEdited, this, &DecodePane::accessEdited);
    column->addWidget(m_accessBox);
    column->addStretch(1);

    refresh();
}

void DecodePane::setImage(const CardImage &image, int sectors)
{
    m_image = image;
    m_sectors = sectors;
    if (m_block >= mapblock::blockCount(sectors))
        m_block = 0;
    refresh();
}

void DecodePane::showBlock(int block)
{
    if (block < 0 || block >= mapblock::blockCount(m_sectors))
        return;
    m_block = block;
    refresh();
}

void DecodePane::setEditable(bool editable)
{
    m_editable = editable;
    refresh();
}

void DecodePane::refresh()
{
    const mapblock::View view = mapblock::at(m_image, m_block);
    const QString &title = m_block == 0                   ? text::manufacturerTitle
                           : view.trailer()               ? text::trailerTitle
                           : bytekind::isValueBlock(view) ? text::valueTitle
                                                          : text::dataTitle;
    m_title->setText(title.arg(m_block).arg(view.sector));
    m_blockEdit->setText(hextext::toHex(view.bytes.data(), cardlayout::BlockSize, view.mask));
    // A larger card's blocks after the first 64 are there to be looked at.
    const bool editable = m_editable && !view.beyond();
    m_blockEdit->setReadOnly(!editable);
    m_blockApply->setEnabled(editable);
    m_blockProblem->hide();
    showValue();
    showBlock0();
    showAccess();
}

void DecodePane::showValue()
{
    const mapblock::View view = mapblock::at(m_image, m_block);
    const bool data = m_block != 0 && !view.trailer();
    m_valueBox->setVisible(data);
    if (!data)
        return;
    const std::optional<blockinfo::Value> value = view.mask == 0xFFFF
                                                          ? blockinfo::decodeValue(view.bytes)
                                                          : std::nullopt;
    if (!value) {
        m_value->setText(text::notValue);
        m_address->clear();
        return;
    }
    m_value->setText(text::valueShown.arg(value->value)
                             .arg(QStringLiteral("%1")
                                          .arg(quint32(value->value), 8, 16, QLatin1Char('0'))
                                          .toUpper()));
    m_address->setText(QString::number(value->address));
}

void DecodePane::showBlock0()
{
    m_block0Box->setVisible(m_block == 0);
    if (m_block != 0)
        return;
    const Block &bytes = m_image.block(0);
    const quint16 mask = m_image.knownMask(0);
    const auto known = [mask](int first, int count) {
        const quint16 wanted = quint16(((1u << count) - 1u) << first);
        return (mask & wanted) == wanted;
    };
    m_uid->setText(known(0, 4) ? hextext::toHex(bytes.data(), 4) : text::unknown);
    if (known(0, 5)) {
        const quint8 expected = block0::checkByte(bytes);
        const QString shown = hextext::toHex(&bytes[4], 1);
        m_check->setText(bytes[4] == expected
                                 ? text::checkRight.arg(shown)
                                 : text::checkWrong.arg(shown, hextext::toHex(&expected, 1)));
    } else {
        m_check->setText(text::unknown);
    }
    if (known(5, 1)) {
        const QString shown = hextext::toHex(&bytes[5], 1);
        m_sak->setText(bytes[5] == 0x08 ? text::oneK.arg(shown) : text::sakWrong.arg(shown));
    } else {
        m_sak->setText(text::unknown);
    }
    if (known(6, 2)) {
        const QString shown = hextext::toHex(&bytes[6], 2);
        m_atqa->setText(bytes[6] == 0x04 && bytes[7] == 0x00 ? text::oneK.arg(shown)
                                                             : text::atqaWrong.arg(shown));
    } else {
        m_atqa->setText(text::unknown);
    }
}

void DecodePane::showAccess()
{
    const mapblock::View view = mapblock::at(m_image, m_block);
    const int sector = view.sector;
    const int first = mapblock::firstBlockOf(sector);
    const mapblock::View trailerView = mapblock::at(m_image, first + view.rows - 1);
    const Block &trailer = trailerView.bytes;
    const quint16 mask = trailerView.mask;
    m_accessBox->setTitle(text::accessBox.arg(sector));
    // The conditions are chosen for the sectors a card job writes, a 1K card's.
    const bool editable = !view.beyond();
    m_editor->setVisible(editable);
    m_editor->setEnabled(editable && m_editable);
    m_lookOnly->setVisible(!editable);
    if (editable)
        m_editor->setTrailer(sector, trailer, mask);

    std::optional<accessrules::Conditions> conditions;
    const QString bytes = hextext::toHex(trailer::accessBits(trailer), 3);
    if ((mask & trailer::AccessBitsMask) != trailer::AccessBitsMask) {
        m_accessBytes->setText(text::accessUnknown);
    } else if ((conditions = accessrules::decode(trailer::accessBits(trailer)))) {
        m_accessBytes->setText(text::accessBytes.arg(bytes));
    } else {
        m_accessBytes->setText(text::accessBlocking.arg(bytes));
    }

    // In a sector of sixteen blocks each of the three data conditions covers five of them.
    const int perCondition = (view.rows - 1) / cardlayout::TrailerRow;
    for (int row = 0; row < cardlayout::TrailerRow; ++row) {
        const int from = first + row * perCondition;
        const int to = from + perCondition - 1;
        const QString blocks = from == to ? QString::number(from) : text::range.arg(from).arg(to);
        const QString name = text::blockName.arg(blocks);
        put(m_dataTable, row, 0, name, blocks);
        if (!conditions) {
            for (int c = 1; c < m_dataTable->columnCount(); ++c)
                put(m_dataTable, row, c, name, text::unknown);
            continue;
        }
        const int condition = (*conditions)[std::size_t(row)];
        const accessrules::DataAccess &rule = accessrules::DataRules[std::size_t(condition)];
        put(m_dataTable, row, 1, name, bits(condition));
        put(m_dataTable, row, 2, name, who(rule.read));
        put(m_dataTable, row, 3, name, who(rule.write));
        put(m_dataTable, row, 4, name, who(rule.increment));
        put(m_dataTable, row, 5, name, who(rule.decrement));
    }
    const QString parts[] = {text::keyA, text::accessBits, text::keyB};
    for (int row = 0; row < 3; ++row) {
        if (!conditions) {
            put(m_trailerTable, row, 0, parts[row], text::unknown);
            put(m_trailerTable, row, 1, parts[row], text::unknown);
            continue;
        }
        const accessrules::TrailerAccess &rule
                = accessrules::TrailerRules[std::size_t((*conditions)[cardlayout::TrailerRow])];
        const accessrules::Who read[] = {rule.keyARead, rule.accessBitsRead, rule.keyBRead};
        const accessrules::Who write[] = {rule.keyAWrite, rule.accessBitsWrite, rule.keyBWrite};
        put(m_trailerTable, row, 0, parts[row], who(read[row]));
        put(m_trailerTable, row, 1, parts[row], who(write[row]));
    }
}

void DecodePane::applyBlockText()
{
    if (m_blockEdit->isReadOnly())
        return;
    const QString typed = m_blockEdit->text();
    if (typed.size() != 2 * cardlayout::BlockSize) {
        m_blockProblem->show();
        return;
    }
    Block data{};
    quint16 mask = 0;
    for (int i = 0; i < cardlayout::BlockSize; ++i) {
        const QString pair = typed.mid(2 * i, 2);
        if (pair == QStringLiteral("--"))
            continue;
        if (hextext::parsePairs(pair, &data[std::size_t(i)], 1) != hextext::Parse::Ok) {
            m_blockProblem->show();
            return;
        }
        mask = quint16(mask | 1u << i);
    }
    emit blockEdited(m_block, data, mask);
}

} // namespace mifare
