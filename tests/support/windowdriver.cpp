#include "windowdriver.h"

#include "widgets/interfacefont.h"

#include "widgets/noticebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

namespace mifare {

WindowDriver::WindowDriver()
{
    QApplication::setFont(interfaceFont());
    noticebox::setHook([this](const QString &text, const QString &detail) {
        notices.append(text);
        noticeDetails.append(detail);
    });
    noticebox::setAskHook([this](const QString &question) {
        questions.append(question);
        return !answers.isEmpty() && answers.takeFirst();
    });
}

WindowDriver::~WindowDriver()
{
    // The hooks capture this, so they must not outlive the driver.
    noticebox::setHook({});
    noticebox::setAskHook({});
}

void WindowDriver::start()
{
    form->show();
    // On a timeout this macro returns from start(), and forget() is not reached.
    QTRY_VERIFY_WITH_TIMEOUT(form->started(), 10000);
    forget();
}

void WindowDriver::forget()
{
    notices.clear();
    noticeDetails.clear();
    form->MmoMsg->clear();
}

QWidget *WindowDriver::widget(const char *name) const
{
    QWidget *w = find<QWidget>(name);
    if (!w)
        qFatal("no control named %s", name);
    return w;
}

QString WindowDriver::text(const char *name) const
{
    QWidget *w = widget(name);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *box = qobject_cast<QGroupBox *>(w))
        return box->title();
    qFatal("%s has no text", name);
    return {};
}

void WindowDriver::showPageOf(QWidget *control)
{
    // Climbs from the control until an ancestor is itself a page; a control outside the tabs
    // reaches the top and leaves the current page as it is.
    for (QWidget *w = control; w; w = w->parentWidget()) {
        if (form->PageControl1->indexOf(w) >= 0) {
            form->PageControl1->setCurrentWidget(w);
            return;
        }
    }
}

void WindowDriver::click(const char *name)
{
    click(widget(name));
}

QAbstractButton *WindowDriver::buttonCaptioned(const char *pageName, const QString &caption) const
{
    for (QAbstractButton *button : widget(pageName)->findChildren<QAbstractButton *>()) {
        if (button->text() == caption)
            return button;
    }
    qFatal("no button captioned %s on %s", qPrintable(caption), pageName);
    return nullptr;
}

void WindowDriver::click(QWidget *w)
{
    showPageOf(w);
    // A radio button or check box reacts on its indicator and text only, not across the
    // whole width a layout may give it: click where a user would, near the indicator.
    if (qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w)) {
        // In a box 200 wide and 20 high the click lands at (8, 10); in one 10 wide it lands at x =
        // 5, still inside.
        QTest::mouseClick(w,
                          Qt::LeftButton,
                          {},
                          QPoint(std::min(8, w->width() / 2), w->height() / 2));
        return;
    }
    QTest::mouseClick(w, Qt::LeftButton);
}

void WindowDriver::type(const char *name, const QString &text)
{
    auto *edit = qobject_cast<QLineEdit *>(widget(name));
    if (!edit)
        qFatal("%s is not an edit", name);
    showPageOf(edit);
    // Delete removes the whole selection, so the old text is gone before the first new character
    // arrives.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Keys for what a keyboard types; the rest arrives as an input method would commit it.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(edit, &commit);
        }
    }
}

void WindowDriver::choose(const char *comboName, int index)
{
    auto *combo = qobject_cast<QComboBox *>(widget(comboName));
    if (!combo)
        qFatal("%s is not a combo box", comboName);
    showPageOf(combo);
    // Setting the index from code emits currentIndexChanged but not activated, unlike a choice
    // made with the mouse.
    combo->setCurrentIndex(index);
}

QStringList WindowDriver::log() const
{
    const QString text = form->MmoMsg->toPlainText();
    // Splitting an empty string would give a list with one empty line, so an empty log is handled
    // apart.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace mifare
