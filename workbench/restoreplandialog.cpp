#include "workbench/restoreplandialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("写卡：写入计划");
const QString summary = QStringLiteral("将写入%1个扇区的%2个块；其余的块保持卡上原样。");
const QString refused = QStringLiteral("不能写卡：%1");
const QString trailers = QStringLiteral("包括尾块（密码和控制位）(&T)");
const QString block0 = QStringLiteral("含块0：写到可改卡号的卡上，卡号变为映像的卡号(&0)");
const QString tableName = QStringLiteral("每一块的写入计划");
const QString blockHeader = QStringLiteral("块");
const QString sectorHeader = QStringLiteral("扇区");
const QString whatHeader = QStringLiteral("写入");
const QString whyHeader = QStringLiteral("说明");
const QString written = QStringLiteral("写入");
const QString left = QStringLiteral("不写");
const QString writtenWhy = QStringLiteral("写入后读回核对");
const QString block0Left = QStringLiteral("块0是厂商块，未选“含块0”");
const QString trailerLeft = QStringLiteral("尾块，未选“包括尾块”");
const QString notKnown = QStringLiteral("映像中没有这一块");
const QString findingsName = QStringLiteral("写卡前的发现");
const QString write = QStringLiteral("写卡(&W)");
const QString cell = QStringLiteral("块%1 %2：%3");
} // namespace text

enum Column { BlockColumn, SectorColumn, WhatColumn, WhyColumn };
} // namespace

RestorePlanDialog::RestorePlanDialog(const CardImage &image,
                                     const RestoreOptions &options,
                                     int blocks,
                                     QWidget *parent)
    : QDialog(parent)
    , m_image(image)
    , m_options(options)
    , m_blocks(blocks)
{
    setObjectName(QStringLiteral("RestorePlanDialog"));
    // In the workbench's font, which is not the program's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(text::caption);
    auto *column = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("PlanSummary"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    m_trailers = new QCheckBox(text::trailers, this);
    m_trailers->setObjectName(QStringLiteral("PlanTrailers"));
    m_trailers->setChecked(options.trailers);
    column->addWidget(m_trailers);
    m_block0 = new QCheckBox(text::block0, this);
    m_block0->setObjectName(QStringLiteral("PlanBlock0"));
    m_block0->setChecked(options.block0);
    column->addWidget(m_block0);
    m_table = new QTableWidget(blocks, 4, this);
    m_table->setObjectName(QStringLiteral("PlanTable"));
    m_table->setAccessibleName(text::tableName);
    m_table->setHorizontalHeaderLabels(
            {text::blockHeader, text::sectorHeader, text::whatHeader, text::whyHeader});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(m_table, 1);
    m_findings = new QPlainTextEdit(this);
    m_findings->setObjectName(QStringLiteral("PlanFindings"));
    m_findings->setAccessibleName(text::findingsName);
    m_findings->setReadOnly(true);
    m_findings->setMaximumHeight(fontMetrics().lineSpacing() * 6);
    column->addWidget(m_findings);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *write = m_buttons->addButton(text::write, QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("PlanWrite"));
    column->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_trailers, &QCheckBox::toggled, this, [this](bool on) {
        m_options.trailers = on;
        replan();
    });
    connect(m_block0, &QCheckBox::toggled, this, [this](bool on) {
        m_options.block0 = on;
        replan();
    });
    resize(640, 560);
    replan();
    // Cancel is where the focus starts: Return alone writes nothing.
    m_buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    m_buttons->button(QDialogButtonBox::Cancel)->setFocus();
}

QPushButton *RestorePlanDialog::writeButton() const
{
    return findChild<QPushButton *>(QStringLiteral("PlanWrite"));
}

QString RestorePlanDialog::reasonLeft(int block) const
{
    for (const RestorePlan::Finding &finding : m_plan.findings) {
        if (finding.block == block)
            return finding.line;
    }
    if (m_image.knownMask(block) == 0)
        return text::notKnown;
    if (block == 0)
        return text::block0Left;
    if (cardlayout::isTrailer(block))
        return text::trailerLeft;
    return {};
}

void RestorePlanDialog::replan()
{
    m_plan = RestorePlan::make(m_image, m_options);
    for (int block = 0; block < m_blocks; ++block) {
        const int sector = cardlayout::sectorOf(block);
        const bool writes = m_plan.blocks[std::size_t(sector)].contains(block);
        const QString what = writes ? text::written : text::left;
        const QString why = writes ? text::writtenWhy : reasonLeft(block);
        const QString shown[] = {QString::number(block), QString::number(sector), what, why};
        for (int column = BlockColumn; column <= WhyColumn; ++column) {
            auto *item = new QTableWidgetItem(shown[column]);
            item->setData(Qt::AccessibleTextRole,
                          text::cell.arg(block).arg(m_table->horizontalHeaderItem(column)->text(),
                                                    shown[column]));
            if (!writes)
                item->setForeground(palette().color(QPalette::PlaceholderText));
            m_table->setItem(block, column, item);
        }
    }
    QStringList lines;
    for (const RestorePlan::Finding &finding : m_plan.findings)
        lines << finding.line;
    m_findings->setPlainText(lines.join(QLatin1Char('\n')));
    const RestorePlan::Finding *refusal = m_plan.refusal();
    m_summary->setText(refusal ? text::refused.arg(refusal->line)
                               : text::summary.arg(m_plan.sectorCount()).arg(m_plan.blockCount()));
    writeButton()->setEnabled(!refusal);
}

} // namespace mifare
