#pragma once

#include "protocol/card.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace mifare {

// A value block made from a value and an address, or read back from its 32 digits: either way
// round, the other side follows as it is typed.
class ValueBlockDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ValueBlockDialog(QWidget *parent = nullptr);

    // The map's block the result may go into; -1 when it may not (block 0, a trailer).
    void setTargetBlock(int block);

    QSpinBox *value() const { return m_value; }
    QSpinBox *address() const { return m_address; }
    QLineEdit *blockText() const { return m_block; }
    QPushButton *putButton() const { return m_put; }

signals:
    void blockChosen(int block, const Block &data);

private:
    void encode();
    void decode();

    QSpinBox *m_value = nullptr;
    QSpinBox *m_address = nullptr;
    QLineEdit *m_block = nullptr;
    QLabel *m_said = nullptr;
    QPushButton *m_put = nullptr;
    int m_target = -1;
};

} // namespace mifare
