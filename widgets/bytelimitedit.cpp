#include "widgets/bytelimitedit.h"

#include "text/hextext.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QValidator>

#include <algorithm>

namespace mifare {

class ByteLengthValidator : public QValidator
{
public:
    explicit ByteLengthValidator(ByteLimitEdit *edit)
        : QValidator(edit)
        , m_edit(edit)
    {}

    State validate(QString &input, int &pos) const override
    {
        const int limit = m_edit->m_maxBytes;
        if (hextext::gb2312Length(input) <= limit)
            return Acceptable;
        if (!m_edit->m_pasting)
            return Invalid;

        // The edit changed one stretch of its text; find it between what stayed in front of
        // it and what stayed behind it.
        const QString &before = m_edit->m_accepted;
        const qsizetype common = std::min(before.size(), input.size());
        qsizetype head = 0;
        while (head < common && before.at(head) == input.at(head))
            ++head;
        qsizetype tail = 0;
        while (tail < common - head
               && before.at(before.size() - 1 - tail) == input.at(input.size() - 1 - tail))
            ++tail;
        const QString kept = input.left(head) + input.right(tail);
        const int room = limit - hextext::gb2312Length(kept);
        if (room <= 0)
            return Invalid;

        // Keep as much of the new stretch as fits, without splitting a character.
        const QString inserted = input.mid(head, input.size() - head - tail);
        qsizetype take = 0;
        int bytes = 0;
        while (take < inserted.size()) {
            const qsizetype width = inserted.at(take).isHighSurrogate()
                                                    && take + 1 < inserted.size()
                                            ? 2
                                            : 1;
            const int more = hextext::gb2312Length(inserted.mid(take, width));
            if (bytes + more > room)
                break;
            bytes += more;
            take += width;
        }
        if (take == 0)
            return Invalid;
        input = input.left(head) + inserted.left(take) + input.right(tail);
        pos = int(head + take);
        return Acceptable;
    }

private:
    ByteLimitEdit *m_edit = nullptr;
};

ByteLimitEdit::ByteLimitEdit(int maxBytes, QWidget *parent)
    : QLineEdit(parent)
    , m_maxBytes(maxBytes)
{
    setValidator(new ByteLengthValidator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { m_accepted = text; });
}

template<typename Handle>
void ByteLimitEdit::pasting(Handle handle)
{
    m_pasting = true;
    handle();
    m_pasting = false;
}

void ByteLimitEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste))
        pasting([&] { QLineEdit::keyPressEvent(event); });
    else
        QLineEdit::keyPressEvent(event);
}

void ByteLimitEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The menu's Paste comes once the menu has gone: it pastes through here, to be cut.
    // The standard menu names its items only by their texts, which end in their shortcut.
    const QString pasteKeys = QLatin1Char('\t')
                              + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *action : menu->actions()) {
        if (!action->text().endsWith(pasteKeys))
            continue;
        action->setObjectName(QStringLiteral("edit-paste"));
        disconnect(action, &QAction::triggered, this, &QLineEdit::paste);
        connect(action, &QAction::triggered, this, [this] {
            pasting([this] { QLineEdit::paste(); });
        });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The middle button pastes the selection.
void ByteLimitEdit::mouseReleaseEvent(QMouseEvent *event)
{
    pasting([&] { QLineEdit::mouseReleaseEvent(event); });
}

void ByteLimitEdit::dropEvent(QDropEvent *event)
{
    pasting([&] { QLineEdit::dropEvent(event); });
}

} // namespace mifare
