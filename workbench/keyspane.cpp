#include "workbench/keyspane.h"

#include "text/hextext.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString tableName = QStringLiteral("各扇区的密码");
const QString keyA = QStringLiteral("密码A");
const QString keyB = QStringLiteral("密码B");
const QString source = QStringLiteral("来源");
const QString sector = QStringLiteral("扇区%1");
const QString unknown = QStringLiteral("未知");
const QString keyCell = QStringLiteral("扇区%1 %2：%3");
const QString sourceCell = QStringLiteral("扇区%1 %2的来源：%3");
const QString summary = QStringLiteral("已知%1个密码，共32个");
} // namespace text
} // namespace

KeysPane::KeysPane(QAction *exportKeys, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KeysPane"));
    auto *column = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("KeysSummary"));
    column->addWidget(m_summary);
    m_table = new QTableWidget(cardlayout::SectorCount, 4, this);
    m_table->setObjectName(QStringLiteral("KeysTable"));
    m_table->setAccessibleName(text::tableName);
    m_table->setHorizontalHeaderLabels({text::keyA, text::source, text::keyB, text::source});
    QStringList sectors;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        sectors << text::sector.arg(sector);
    m_table->setVerticalHeaderLabels(sectors);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setTabKeyNavigation(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(m_table, 1);
    auto *exportButton = new QToolButton(this);
    exportButton->setObjectName(QStringLiteral("KeysExport"));
    exportButton->setDefaultAction(exportKeys);
    exportButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    column->addWidget(exportButton, 0, Qt::AlignRight);
    showKeys(KeyLedger());
}

void KeysPane::showKeys(const KeyLedger &ledger)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        int column = 0;
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            const KeyLedger::Entry &entry = ledger.entry(sector, type);
            const QString &name = type == KeyType::A ? text::keyA : text::keyB;
            const QString key = entry.key ? hextext::toHex(*entry.key) : text::unknown;
            auto *keyItem = new QTableWidgetItem(key);
            keyItem->setData(Qt::AccessibleTextRole, text::keyCell.arg(sector).arg(name, key));
            if (entry.key)
                keyItem->setFont(fixed);
            m_table->setItem(sector, column++, keyItem);
            const QString source = KeyLedger::sourceName(entry.source);
            auto *sourceItem = new QTableWidgetItem(source);
            sourceItem->setData(Qt::AccessibleTextRole,
                                text::sourceCell.arg(sector).arg(name, source));
            m_table->setItem(sector, column++, sourceItem);
        }
    }
    m_summary->setText(text::summary.arg(ledger.knownCount()));
}

} // namespace mifare
