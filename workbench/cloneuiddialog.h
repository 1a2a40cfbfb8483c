#pragma once

#include "protocol/card.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mifare {

// The UID a card whose UID can be changed is to take: typed, taken from the map's block 0, or
// read from a card on the reader. Its check byte is computed as it is typed, and a UID no card
// can answer with is said at once.
class CloneUidDialog : public QDialog
{
    Q_OBJECT

public:
    // mapUid: the map's serial number, when its block 0 knows one.
    CloneUidDialog(const std::optional<Uid> &mapUid, QWidget *parent = nullptr);

    std::optional<Uid> uid() const;
    void setUid(const Uid &uid);

    QLineEdit *uidEdit() const { return m_uid; }
    QPushButton *readButton() const { return m_read; }
    QPushButton *writeButton() const { return m_write; }

signals:
    // "读卡号": the window reads the card on the reader and sets its UID here.
    void readRequested();

private:
    void update();

    QLineEdit *m_uid = nullptr;
    QLabel *m_said = nullptr;
    QPushButton *m_read = nullptr;
    QPushButton *m_write = nullptr;
};

} // namespace mifare
