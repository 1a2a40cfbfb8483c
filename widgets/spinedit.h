#pragma once

#include <QSpinBox>

namespace mifare {

// An integer edit that takes any whole number while it is typed and pulls it into its range
// when it loses the focus (or when its text is interpreted); text that is no whole number
// counts as the minimum.
class SpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
};

} // namespace mifare
