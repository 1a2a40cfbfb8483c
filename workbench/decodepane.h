#pragma once

#include "card/cardimage.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace mifare {

class AccessEditor;

// What the block selected in the map means: its 32 digits to edit whole, a value block's value
// and address, block 0's serial number and checks, and the access conditions of its sector's
// four blocks as a table, with the editor that chooses them in words.
class DecodePane : public QWidget
{
    Q_OBJECT

public:
    explicit DecodePane(QWidget *parent = nullptr);

    void setImage(const CardImage &image, int sectors);
    void showBlock(int block);
    int block() const { return m_block; }
    // While a card job runs the map is not to be changed.
    void setEditable(bool editable);

    QLineEdit *blockEdit() const { return m_blockEdit; }
    QTableWidget *dataTable() const { return m_dataTable; }
    QTableWidget *trailerTable() const { return m_trailerTable; }
    AccessEditor *accessEditor() const { return m_editor; }

signals:
    // The block's digits typed in whole.
    void blockEdited(int block, const Block &data, quint16 mask);
    // The sector's access conditions chosen anew: the trailer with their access bytes.
    void accessEdited(int block, const Block &data, quint16 mask);

private:
    void refresh();
    void showValue();
    void showBlock0();
    void showAccess();
    void applyBlockText();

    CardImage m_image;
    int m_sectors = cardlayout::SectorCount;
    int m_block = 0;

    QLabel *m_title = nullptr;
    QLineEdit *m_blockEdit = nullptr;
    QPushButton *m_blockApply = nullptr;
    QLabel *m_blockProblem = nullptr;
    QGroupBox *m_valueBox = nullptr;
    QLineEdit *m_value = nullptr;
    QLineEdit *m_address = nullptr;
    QGroupBox *m_block0Box = nullptr;
    QLineEdit *m_uid = nullptr;
    QLineEdit *m_check = nullptr;
    QLineEdit *m_sak = nullptr;
    QLineEdit *m_atqa = nullptr;
    QGroupBox *m_accessBox = nullptr;
    QLabel *m_accessBytes = nullptr;
    QTableWidget *m_dataTable = nullptr;
    QTableWidget *m_trailerTable = nullptr;
    AccessEditor *m_editor = nullptr;
    QLabel *m_lookOnly = nullptr;
    bool m_editable = true;
};

} // namespace mifare
