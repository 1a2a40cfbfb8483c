#pragma once

#include <QLineEdit>

namespace mifare {

// A line edit whose maximum length counts bytes of the GB2312 code page, as the rest of
// the program counts text lengths: twelve places take six Chinese characters.
class ByteLimitEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ByteLimitEdit(int maxBytes, QWidget *parent = nullptr);
};

} // namespace mifare
