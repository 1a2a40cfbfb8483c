#pragma once

#include <QLineEdit>

namespace mifare {

// A line edit whose maximum length counts bytes of the GB2312 code page, as the rest of
// the program counts text lengths: twelve places take six Chinese characters. A paste or a
// drop is cut where the limit falls; a key typed at the limit is ignored. Like any maximum
// length, it holds for what the user puts in, not for a text the program sets.
class ByteLimitEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ByteLimitEdit(int maxBytes, QWidget *parent = nullptr);

    int maxBytes() const { return m_maxBytes; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class ByteLengthValidator;

    // Runs the edit's own handling of an event that may paste.
    template<typename Handle>
    void pasting(Handle handle);

    int m_maxBytes = 0;
    bool m_pasting = false;
    // The text as it stood before the change being validated.
    QString m_accepted;
};

} // namespace mifare
