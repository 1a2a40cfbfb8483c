#pragma once

#include "workbench/keyledger.h"

#include <QWidget>

class QAction;
class QLabel;
class QTableWidget;

namespace mifare {

// Each sector's key A and key B, found or not, and where each came from.
class KeysPane : public QWidget
{
    Q_OBJECT

public:
    // The action that exports the keys, which the pane offers as a button too.
    KeysPane(QAction *exportKeys, QWidget *parent = nullptr);

    void showKeys(const KeyLedger &ledger);
    QTableWidget *table() const { return m_table; }

private:
    QLabel *m_summary = nullptr;
    QTableWidget *m_table = nullptr;
};

} // namespace mifare
