#pragma once

#include "main/page.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QSpinBox;

namespace mifare {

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
    // Why the selected port could not be opened, for the status bar; empty once it is open.
    void portProblem(const QString &text);

private:
    // The port is open again after its device was lost or could not be opened: the link
    // test, as RgPortClick runs it, once no operation runs and unless the reader has
    // answered that operation already.
    void relink();

    bool m_relinkPending = false;
    QButtonGroup *m_portItems = nullptr;
    QButtonGroup *m_queryItems = nullptr;
};

} // namespace mifare
