#pragma once

#include "card/cardimage.h"
#include "card/wholecard.h"

#include <QDialog>

#include <array>

class QLabel;
class QListWidget;
class QPushButton;

namespace mifare {

class CardMapModel;
class CardMapView;

// Two card files side by side, each as a map, the blocks that differ marked in both and listed
// between them; only the bytes both files know are compared, as a compare with a card does.
class CompareDialog : public QDialog
{
    Q_OBJECT

public:
    enum Side { Left, Right };

    explicit CompareDialog(QWidget *parent = nullptr);

    // Reads the file into that side; the error says why not.
    bool load(Side side, const QString &path, QString &error);
    // Asks for the file with a dialog.
    void choose(Side side);

    const QList<WholeCard::Difference> &differences() const { return m_differences; }
    bool loaded(Side side) const { return m_loaded[side]; }
    CardMapView *view(Side side) const { return m_views[side]; }
    QListWidget *list() const { return m_list; }

private:
    void compare();
    void showDifference(int row);

    std::array<CardImage, 2> m_images{};
    std::array<bool, 2> m_loaded{};
    std::array<int, 2> m_sectors{cardlayout::SectorCount, cardlayout::SectorCount};
    std::array<CardMapModel *, 2> m_models{};
    std::array<CardMapView *, 2> m_views{};
    std::array<QLabel *, 2> m_names{};
    QLabel *m_summary = nullptr;
    QListWidget *m_list = nullptr;
    QList<WholeCard::Difference> m_differences;
};

} // namespace mifare
