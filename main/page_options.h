#pragma once

#include "main/page.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QSpinBox;

// "选项": the beep option, the port, the reply timeout and the request mode. The options
// live in the reader link and last only while the program runs.
class PageOptions : public Page
{
    Q_OBJECT

public:
    explicit PageOptions(PageContext &context, QWidget *parent = nullptr);

    void ChkBeepClick();
    void EdtMSChange();
    void RgQueryTypeClick();
    // Reopens the selected port and tests the link; runs when the window is first shown
    // and whenever another port is selected.
    void RgPortClick();

    QCheckBox *ChkBeep = nullptr;
    QGroupBox *RgPort = nullptr;
    QSpinBox *EdtMS = nullptr;
    QGroupBox *RgQueryType = nullptr;

signals:
    // "已连接" or "未连接" after each link test.
    void connectionChanged(const QString &text);

private:
    QButtonGroup *m_portItems = nullptr;
    QButtonGroup *m_queryItems = nullptr;
};
