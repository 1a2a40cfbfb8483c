#pragma once

#include <QLabel>
#include <QString>

namespace mifare {

// A label that opens its address with the platform's URL opener when clicked.
class THyperLink : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URL MEMBER URL)

public:
    explicit THyperLink(QWidget *parent = nullptr);

    // Empty: a click does nothing.
    QString URL;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace mifare
