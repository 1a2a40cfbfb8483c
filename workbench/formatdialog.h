#pragma once

#include <QDialog>
#include <QList>

#include <array>

class QCheckBox;

namespace mifare {

// Which sectors a format puts back to the state a card leaves the factory in: all of them at
// first. What it does is said before it is asked for.
class FormatDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FormatDialog(QWidget *parent = nullptr);

    QList<int> sectors() const;
    QCheckBox *sectorBox(int sector) const { return m_sectors[std::size_t(sector)]; }
    QPushButton *formatButton() const { return m_format; }

private:
    void chooseAll(bool on);
    void update();

    std::array<QCheckBox *, 16> m_sectors{};
    QPushButton *m_format = nullptr;
};

} // namespace mifare
