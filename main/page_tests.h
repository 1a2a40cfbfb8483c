#pragma once

#include "endurance/enduranceloop.h"
#include "endurance/loopdisplay.h"
#include "main/page.h"

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace mifare {

class RepaintThrottle;

// "其它操作": endless read and write/verify loops against one block, with live counters.
// A loop runs inside its Start button's handler until a Stop button clears FLoopRunning.
class PageTests : public Page, public LoopDisplay
{
    Q_OBJECT

public:
    explicit PageTests(PageContext &context, QWidget *parent = nullptr);

    void BtnStartReadClick();
    void BtnStartWriteClick();
    // Both Stop buttons: the loop ends after the iteration in progress.
    void BtnStopReadClick();

    // LoopDisplay
    void showText(Field field, const QString &text) override;

    // True while a test loop is to go on.
    bool FLoopRunning = false;

    QLabel *Label23 = nullptr;
    QComboBox *CmbTestKeyType = nullptr;
    QLabel *Label24 = nullptr;
    QSpinBox *EdtBlock = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPushButton *BtnStartRead = nullptr;
    QPushButton *BtnStopRead = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QPushButton *BtnStartWrite = nullptr;
    QPushButton *BtnStopWrite = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    // The nine labels of "信息：", indexed by LoopDisplay::Field.
    QLabel *LbQuerySum = nullptr;
    QLabel *LbTimeSum = nullptr;
    QLabel *LbCheckErrSum = nullptr;
    QLabel *LbReadSum = nullptr;
    QLabel *LbReadErrSum = nullptr;
    QLabel *LbReadHex = nullptr;
    QLabel *LbWriteSum = nullptr;
    QLabel *LbWriteErrSum = nullptr;
    QLabel *LbWriteHex = nullptr;

private:
    QGroupBox *loopBox(const char *boxName,
                       const QString &caption,
                       const QString &buttonsDescription,
                       const char *startName,
                       const char *stopName,
                       QPushButton *&start,
                       QPushButton *&stop);
    void createInfoLabels();
    // Runs a loop until FLoopRunning is cleared; its Start and Stop buttons show that it
    // runs, and the guard keeps every other exchange with the reader out meanwhile.
    void runLoop(EnduranceLoop::Kind kind, QPushButton *start, QPushButton *stop);
    // The loop's counts as its labels show them once it has stopped, for a screen reader.
    QString runResult(EnduranceLoop::Kind kind) const;

    std::array<QLabel *, LoopDisplay::FieldCount> m_labels{};
    RepaintThrottle *m_infoRepaint = nullptr;
};

} // namespace mifare
