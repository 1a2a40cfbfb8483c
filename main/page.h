#pragma once

#include <QWidget>

class QFrame;

namespace mifare {

class CardOps;
class Console;
class EventPump;
class OperationGuard;
class ReaderLink;

// What a page works with: the reader link, the shared card operations, the console that
// reports to the window, and the guard that keeps one operation at a time.
struct PageContext
{
    ReaderLink &link;
    CardOps &card;
    Console &console;
    OperationGuard &guard;
    EventPump &pump;
};

// A tab page framed by a lowered bevel, as every page of the window is.
class Page : public QWidget
{
    Q_OBJECT

public:
    Page(const char *pageName,
         const char *bevelName,
         PageContext &context,
         QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

    PageContext &m_ctx;

private:
    QFrame *m_bevel = nullptr;
};

} // namespace mifare
