#include "workbench/comparedialog.h"

#include "card/imagediff.h"
#include "text/hextext.h"
#include "widgets/filechooser.h"
#include "widgets/noticebox.h"
#include "workbench/cardmapmodel.h"
#include "workbench/cardmapview.h"
#include "workbench/mapfile.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("比较两个文件");
const QString leftCaption = QStringLiteral("比较：左边的文件");
const QString rightCaption = QStringLiteral("比较：右边的文件");
const QString openLeft = QStringLiteral("左边的文件(&L)…");
const QString openRight = QStringLiteral("右边的文件(&R)…");
const QString noFile = QStringLiteral("（未选文件）");
const QString leftMap = QStringLiteral("左边的文件");
const QString rightMap = QStringLiteral("右边的文件");
const QString listName = QStringLiteral("不同的块");
const QString difference = QStringLiteral("块%1不同：左%2，右%3");
const QString oneSide = QStringLiteral("扇区%1只有一边的文件知道");
const QString summary = QStringLiteral("%1个块不同，%2个扇区只有一边知道");
const QString same = QStringLiteral("两个文件相同（只比较两边都知道的字节）");
const QString waiting = QStringLiteral("请选择两个文件");
} // namespace text
} // namespace

CompareDialog::CompareDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CompareDialog"));
    // In the workbench's font, which is not the program's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(text::caption);
    setSizeGripEnabled(true);
    auto *column = new QVBoxLayout(this);
    auto *maps = new QSplitter(Qt::Horizontal, this);
    const QString buttons[] = {text::openLeft, text::openRight};
    const QString mapNames[] = {text::leftMap, text::rightMap};
    const CardMapModel::OtherSide others[] = {CardMapModel::OtherSide::RightFile,
                                              CardMapModel::OtherSide::LeftFile};
    for (const Side side : {Left, Right}) {
        auto *pane = new QWidget(maps);
        auto *grid = new QGridLayout(pane);
        grid->setContentsMargins(0, 0, 0, 0);
        auto *open = new QPushButton(buttons[side], pane);
        open->setObjectName(side == Left ? QStringLiteral("CompareOpenLeft")
                                         : QStringLiteral("CompareOpenRight"));
        connect(open, &QPushButton::clicked, this, [this, side] { choose(side); });
        m_names[side] = new QLabel(text::noFile, pane);
        m_names[side]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(open, 0, 0);
        grid->addWidget(m_names[side], 0, 1);
        grid->setColumnStretch(1, 1);
        m_models[side] = new CardMapModel(this);
        m_models[side]->setEditable(false);
        m_models[side]->setDifferences({}, others[side]);
        m_views[side] = new CardMapView(pane);
        m_views[side]->setObjectName(side == Left ? QStringLiteral("CompareLeft")
                                                  : QStringLiteral("CompareRight"));
        m_views[side]->setAccessibleName(mapNames[side]);
        m_views[side]->setMapModel(m_models[side]);
        grid->addWidget(m_views[side], 1, 0, 1, 2);
        maps->addWidget(pane);
    }
    // The two maps scroll together, row for row.
    QScrollBar *leftBar = m_views[Left]->verticalScrollBar();
    QScrollBar *rightBar = m_views[Right]->verticalScrollBar();
    connect(leftBar, &QScrollBar::valueChanged, rightBar, &QScrollBar::setValue);
    connect(rightBar, &QScrollBar::valueChanged, leftBar, &QScrollBar::setValue);
    column->addWidget(maps, 1);
    m_summary = new QLabel(text::waiting, this);
    m_summary->setObjectName(QStringLiteral("CompareSummary"));
    column->addWidget(m_summary);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("CompareList"));
    m_list->setAccessibleName(text::listName);
    m_list->setMaximumHeight(fontMetrics().lineSpacing() * 8);
    connect(m_list, &QListWidget::currentRowChanged, this, &CompareDialog::showDifference);
    column->addWidget(m_list);
    resize(1100, 640);
}

bool CompareDialog::load(Side side, const QString &path, QString &error)
{
    const std::optional<mapfile::Opened> opened = mapfile::open(path, error);
    if (!opened)
        return false;
    m_images[side] = opened->image;
    m_sectors[side] = opened->sectors;
    m_loaded[side] = true;
    m_names[side]->setText(QFileInfo(path).fileName());
    m_names[side]->setToolTip(path);
    m_models[side]->setImage(opened->image, opened->sectors);
    compare();
    return true;
}

void CompareDialog::choose(Side side)
{
    const QString path = filechooser::choose(this,
                                             filechooser::Mode::Open,
                                             side == Left ? text::leftCaption : text::rightCaption,
                                             mapfile::openFilter());
    if (path.isEmpty())
        return;
    QString error;
    if (!load(side, path, error))
        noticebox::show(this, error);
}

void CompareDialog::compare()
{
    m_list->clear();
    m_differences.clear();
    if (!m_loaded[Left] || !m_loaded[Right]) {
        m_summary->setText(text::waiting);
        return;
    }
    m_differences = imagediff::of(m_images[Left], m_images[Right])
                    + imagediff::beyond(m_images[Left], m_images[Right]);
    QHash<int, WholeCard::Difference> byBlock;
    for (const WholeCard::Difference &d : std::as_const(m_differences)) {
        byBlock.insert(d.block, d);
        auto *item = new QListWidgetItem(
                text::difference.arg(d.block)
                        .arg(hextext::toHex(d.card.data(), cardlayout::BlockSize, d.cardKnown),
                             hextext::toHex(d.file.data(), cardlayout::BlockSize, d.fileKnown)));
        item->setData(Qt::UserRole, d.block);
        m_list->addItem(item);
    }
    const QList<int> oneSide = imagediff::sectorsKnownToOneSide(m_images[Left], m_images[Right]);
    for (const int sector : oneSide) {
        auto *item = new QListWidgetItem(text::oneSide.arg(sector));
        item->setData(Qt::UserRole, cardlayout::blockOf(sector, 0));
        m_list->addItem(item);
    }
    m_models[Left]->setDifferences(byBlock, CardMapModel::OtherSide::RightFile);
    m_models[Right]->setDifferences(byBlock, CardMapModel::OtherSide::LeftFile);
    m_summary->setText(m_differences.isEmpty() && oneSide.isEmpty()
                               ? text::same
                               : text::summary.arg(m_differences.size()).arg(oneSide.size()));
}

void CompareDialog::showDifference(int row)
{
    const QListWidgetItem *item = m_list->item(row);
    if (!item)
        return;
    const int block = item->data(Qt::UserRole).toInt();
    m_views[Left]->showBlock(block);
    m_views[Right]->showBlock(block);
}

} // namespace mifare
