#pragma once

#include "card/cardops.h"
#include "card/console.h"
#include "link/readerlink.h"
#include "main/operationguard.h"
#include "main/page.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;

namespace mifare {

class Announcer;
class EventPump;
class PageAbout;
class PageBasic;
class PageCardKey;
class PageData;
class PageDownload;
class PageOptions;
class PageTests;
class PageValue;
class RepaintThrottle;
class SerialPort;

// The one window: eight pages, the message log and the status bar. It owns the reader
// link and everything the pages share, and lives as long as the program.
class TMainForm : public QMainWindow, public Console
{
    Q_OBJECT

public:
    TMainForm(SerialPort &port, EventPump &pump, QWidget *parent = nullptr);
    ~TMainForm() override;

    void FormCreate();
    // Connects to the port selected on the options page; runs once, when first shown.
    void FormShow();
    void DisplayHint(const QString &hint);
    void C1Click();
    // The log's other commands: copy the selection (or all of it), save it as UTF-8 text.
    void copyLog();
    void saveLog();

    QString statusPanelText(int panel) const;
    // True once the connection made when the window was first shown has been tried.
    bool started() const { return m_started; }

    // Console
    void appendLog(const QString &line) override;
    void notice(const QString &text) override;
    void showCardType(const QString &text) override;
    void showSerialNumber(const QString &text) override;

    ReaderLink &link() { return m_link; }
    OperationGuard &guard() { return m_guard; }

    QTabWidget *PageControl1 = nullptr;
    QPlainTextEdit *MmoMsg = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *C1 = nullptr;

    PageBasic *TabSheet1 = nullptr;
    PageData *TabSheet2 = nullptr;
    PageValue *TabSheet3 = nullptr;
    PageDownload *TabSheet4 = nullptr;
    PageCardKey *TabSheet5 = nullptr;
    PageTests *TabSheet8 = nullptr;
    PageOptions *TabSheet6 = nullptr;
    PageAbout *TabSheet7 = nullptr;

signals:
    // The window is to close while an operation runs: the wait in progress ends, a running
    // loop stops, and the window closes once the operation is over.
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createStatusBar();
    void createLog();
    // Panel 0 is narrower than many hints: it shows what fits, ending in "…", and its tooltip
    // and accessible name hold the whole text. The control's own tooltip and description
    // hold a hint whole too.
    void showInPanel0(const QString &text);
    // Every line of the log, each ended by a line break.
    QString logText() const;

    ReaderLink m_link;
    CardOps m_card;
    OperationGuard m_guard;
    PageContext m_context;
    QLabel *m_panels[3] = {};
    bool m_shown = false;
    bool m_started = false;
    bool m_closeRequested = false;
    RepaintThrottle *m_logRepaint = nullptr;
    // Says each operation's result to a screen reader when the operation has ended.
    Announcer *m_announcer = nullptr;
    // Why the port did not open, while that holds: it comes back when a hint has gone.
    QString m_portProblem;
};

} // namespace mifare
