#pragma once

#include "main/page.h"

class QLineEdit;
class QPushButton;

namespace mifare {

// "基本操作": request, anticollision, select and halt by hand, and the card type and serial
// number of the last card found anywhere in the program.
class PageBasic : public Page
{
    Q_OBJECT

public:
    explicit PageBasic(PageContext &context, QWidget *parent = nullptr);

    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();

    QLineEdit *EdtCardType = nullptr;
    QLineEdit *EdtSN = nullptr;
    QPushButton *Button9 = nullptr;
    QPushButton *Button10 = nullptr;
    QPushButton *Button11 = nullptr;
    QPushButton *Button12 = nullptr;

private:
    // Runs one card operation under the guard and beeps after a success.
    void runAndBeep(bool (CardOps::*operation)());
};

} // namespace mifare
