#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace mifare {

// The check byte of a serial number: the XOR of its four bytes, byte 4 of block 0.
class BccDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BccDialog(QWidget *parent = nullptr);

    QLineEdit *uid() const { return m_uid; }
    QLineEdit *result() const { return m_result; }

private:
    void compute();

    QLineEdit *m_uid = nullptr;
    QLineEdit *m_result = nullptr;
    QLineEdit *m_block0 = nullptr;
};

} // namespace mifare
