#pragma once

#include "card/cardops.h"
#include "card/console.h"
#include "workbench/carddocument.h"
#include "workbench/cardmapmodel.h"
#include "workbench/keyledger.h"
#include "workbench/workbenchcontext.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace mifare {

class Announcer;
class CardJobRunner;
class CardMapView;
class CompareDialog;
class DecodePane;
class KeysPane;
class RepaintThrottle;
class ValueBlockDialog;

// "整卡工具": the whole card in a window of its own, as desktop programs are: resizable, in the
// desktop's font, with a menu bar, a toolbar, shortcuts and a status bar that shows the
// progress of long work with the time left and a stop. The card map shows a card or a file
// block by block, is edited in place with undo, and is saved in any form; the card jobs read
// the card into it, write it to the card after showing what will be written, and compare the
// two. It shares the reader and the operation guard with the described window, or owns the
// port when started alone.
class WorkbenchWindow : public QMainWindow, public Console
{
    Q_OBJECT

public:
    explicit WorkbenchWindow(WorkbenchContext context, QWidget *parent = nullptr);
    ~WorkbenchWindow() override;

    CardDocument &document() { return m_document; }
    CardMapView *map() const { return m_map; }
    DecodePane *decodePane() const { return m_decode; }
    KeysPane *keysPane() const { return m_keys; }
    CompareDialog *compareDialog() const;
    CardJobRunner &runner() const { return *m_runner; }
    QAction *action(const char *name) const;
    QStringList logLines() const;
    QString statusText() const;
    // Started alone: the port has been opened and the link tested once.
    bool started() const { return m_started; }

    // The file into the map; a file that does not read says why in a box.
    bool openFile(const QString &path);
    bool saveTo(const QString &path);

    void openChosen();
    void save();
    void saveAs();
    void readCard();
    void writeCard();
    void compareCard();
    void compareFiles();
    void stop();
    void chooseKeyFile();
    void dropKeyFile();
    void exportKeys();
    void formatCard();
    void cloneUid();
    void showValueBlockTool();
    void showBccTool();
    void showAbout();

    // Asks about edits nobody saved: false when the user would rather keep the window.
    bool mayClose();
    // Closes without asking again, as the program ends.
    void closeNow();

    // Console
    void appendLog(const QString &line) override;
    void notice(const QString &text) override;
    void showCardType(const QString &text) override;
    void showSerialNumber(const QString &text) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createCentral();
    void createStatusBar();
    void restoreSettings();
    void saveSettings() const;

    void updateActions();
    void updateTitle();
    void documentChanged();
    void showProgress(int value, int maximum, const QString &text, int secondsLeft);
    void jobStarted();
    void jobFinished();
    // The line the status bar shows and a screen reader speaks as the result of what was done.
    void say(const QString &text);
    // An edit of the map, one step to undo, unless a job is about to put the card there.
    void takeEdit(int block, const Block &data, quint16 mask, const QString &what);
    void refreshKeys();

    // Edits nobody saved are asked about before another file takes the map's place.
    bool mayOpenAnother();
    void addRecent(const QString &path);
    void rebuildRecent();
    // The map as a file in a form that cannot say "unknown": false when the user would rather
    // not lose what the form cannot hold.
    bool mayWriteForm(const QString &path);

    // Started alone: the port, as the described window's options page opens it.
    void connectPort(int index);
    void relink();

    WorkbenchContext m_ctx;
    CardOps m_card;
    CardDocument m_document;
    CardMapModel m_model;
    KeyLedger m_ledger;
    CardJobRunner *m_runner = nullptr;

    CardMapView *m_map = nullptr;
    QTabWidget *m_side = nullptr;
    DecodePane *m_decode = nullptr;
    KeysPane *m_keys = nullptr;
    QPlainTextEdit *m_log = nullptr;
    RepaintThrottle *m_logRepaint = nullptr;
    QSplitter *m_mapSplit = nullptr;
    QSplitter *m_logSplit = nullptr;
    QPointer<CompareDialog> m_compare;
    QPointer<ValueBlockDialog> m_valueTool;

    QLabel *m_message = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_timeLeft = nullptr;
    QPushButton *m_stopButton = nullptr;
    QLabel *m_cardLabel = nullptr;
    QLabel *m_connection = nullptr;
    Announcer *m_announcer = nullptr;

    QMenu *m_recentMenu = nullptr;
    QActionGroup *m_ports = nullptr;
    QStringList m_recent;
    QString m_cardType;

    int m_portIndex = 0;
    bool m_shown = false;
    bool m_started = false;
    bool m_closeRequested = false;
    bool m_relinkPending = false;
    bool m_discardConfirmed = false;
};

} // namespace mifare
