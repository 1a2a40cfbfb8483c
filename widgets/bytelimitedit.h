#pragma once

#include <QLineEdit>

// A line edit whose maximum length counts bytes of the GB2312 code page, as the rest of
// the program counts text lengths: twelve places take six Chinese characters.
class ByteLimitEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ByteLimitEdit(int maxBytes, QWidget *parent = nullptr);

    int maxBytes() const { return m_maxBytes; }

private:
    int m_maxBytes = 0;
};
