/*
 * Lays out a static page of three labels and two links at fixed pixel positions. Each widget gets
 * its text, and any font of its own, before it is placed, because placing reads the size hint to
 * decide whether the drawn size must grow.
 */
#include "main/page_about.h"

#include "widgets/hyperlink.h"

#include <QLabel>

namespace mifare {

namespace {
namespace text {
const QString title = QStringLiteral("Mifare 读写器程序");
// The project's version, as the build gives it.
const QString version = QStringLiteral("V" MIFARE_RW_VERSION);
const QString developer = QStringLiteral("程序开发：TALMIRA");
const QString site = QStringLiteral("www.maker.example");
const QString siteUrl = QStringLiteral("http://www.maker.example/");
const QString mail = QStringLiteral("sales@maker.example");
} // namespace text

// The place and size the page was drawn with, widened where the interface font needs it.
void place(QWidget *w, int left, int top, int width, int height)
{
    // The hint reflects the text and font set so far. The corner stays put and only the size
    // grows: a drawn width of 24 with a hint of 40 becomes 40, while 148 with a hint of 120 stays
    // 148.
    const QSize hint = w->sizeHint();
    w->setGeometry(left, top, std::max(width, hint.width()), std::max(height, hint.height()));
}

// The page owns the link as its parent; the caller still has to place it.
THyperLink *makeLink(QWidget *page, const char *name, const QString &caption, const QString &url)
{
    auto *link = new THyperLink(page);
    link->setObjectName(QLatin1String(name));
    link->setText(caption);
    link->URL = url;
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(12);
    link->setFont(f);
    return link;
}
} // namespace

PageAbout::PageAbout(PageContext &context, QWidget *parent)
    : Page("TabSheet7", "Bevel5", context, parent)
{
    auto *label20 = new QLabel(text::title, this);
    label20->setObjectName(QStringLiteral("Label20"));
    // A copy of the page's font, so that only size and weight differ.
    QFont titleFont = font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    label20->setFont(titleFont);
    place(label20, 168, 48, 148, 16);

    auto *label21 = new QLabel(text::version, this);
    label21->setObjectName(QStringLiteral("Label21"));
    place(label21, 208, 72, 24, 12);

    auto *label22 = new QLabel(text::developer, this);
    label22->setObjectName(QStringLiteral("Label22"));
    place(label22, 176, 136, 102, 12);

    HyperLink1 = makeLink(this, "HyperLink1", text::site, text::siteUrl);
    place(HyperLink1, 168, 152, 132, 13);
    HyperLink2 = makeLink(this,
                          "HyperLink2",
                          QStringLiteral("E-mail: ") + text::mail,
                          QStringLiteral("mailto:") + text::mail);
    place(HyperLink2, 168, 168, 126, 13);
}

} // namespace mifare
