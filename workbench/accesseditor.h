#pragma once

#include "protocol/accessrules.h"
#include "protocol/card.h"

#include <QGroupBox>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace mifare {

// The access conditions of one sector chosen in words, a list of the eight for each block,
// and the trailer's access bytes computed from them, so that they can never disagree with their
// inverted copies. A trailer condition under which the access bits can never be written again
// is marked in its list, and asked about once more before it goes into the map.
class AccessEditor : public QGroupBox
{
    Q_OBJECT

public:
    explicit AccessEditor(QWidget *parent = nullptr);

    // The sector's trailer as the map holds it: its conditions, when its access bytes are
    // known and agree; otherwise the editor starts from how a card leaves the factory.
    void setTrailer(int sector, const Block &trailer, quint16 knownMask);
    int sector() const { return m_sector; }

    QComboBox *conditionList(int row) const { return m_lists[std::size_t(row)]; }
    QPushButton *applyButton() const { return m_apply; }
    // The conditions chosen now.
    accessrules::Conditions chosen() const;

    // The eight conditions in words, for data blocks and for the trailer.
    static QString dataCondition(int condition);
    static QString trailerCondition(int condition);

signals:
    // The trailer with the access bytes of the chosen conditions, and what the map knows of it.
    void trailerEdited(int block, const Block &trailer, quint16 knownMask);

private:
    void showChosen();
    void apply();

    std::array<QLabel *, 4> m_labels{};
    std::array<QComboBox *, 4> m_lists{};
    QLabel *m_result = nullptr;
    QPushButton *m_apply = nullptr;
    int m_sector = 0;
    Block m_trailer{};
    quint16 m_known = 0;
};

} // namespace mifare
