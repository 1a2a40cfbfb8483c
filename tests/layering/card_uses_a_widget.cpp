// Must not build: the card operations know no widget.
#include <QLineEdit>

void showBlock(QLineEdit *edit)
{
    edit->setText(QStringLiteral("00"));
}
