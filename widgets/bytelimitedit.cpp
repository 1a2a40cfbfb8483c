#include "widgets/bytelimitedit.h"

#include "text/hextext.h"

#include <QValidator>

namespace mifare {

namespace {

class ByteLengthValidator : public QValidator
{
public:
    ByteLengthValidator(int maxBytes, QObject *parent)
        : QValidator(parent)
        , m_maxBytes(maxBytes)
    {}

    State validate(QString &input, int &) const override
    {
        return hextext::gb2312Length(input) <= m_maxBytes ? Acceptable : Invalid;
    }

private:
    int m_maxBytes = 0;
};

} // namespace

ByteLimitEdit::ByteLimitEdit(int maxBytes, QWidget *parent)
    : QLineEdit(parent)
{
    setValidator(new ByteLengthValidator(maxBytes, this));
}

} // namespace mifare
