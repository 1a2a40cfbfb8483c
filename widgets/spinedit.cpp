#include "widgets/spinedit.h"

#include <algorithm>

namespace mifare {

SpinEdit::SpinEdit(QWidget *parent)
    : QSpinBox(parent)
{}

QValidator::State SpinEdit::validate(QString &text, int &pos) const
{
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Invalid)
        return state;
    // Out of range is only a step on the way: "6" then "4" makes 64, which the loss of the
    // focus turns into the maximum rather than refusing the "4".
    bool whole = false;
    text.trimmed().toInt(&whole);
    return whole ? QValidator::Intermediate : QValidator::Invalid;
}

void SpinEdit::fixup(QString &text) const
{
    bool whole = false;
    const int typed = text.trimmed().toInt(&whole);
    text = textFromValue(whole ? std::clamp(typed, minimum(), maximum()) : minimum());
}

} // namespace mifare
