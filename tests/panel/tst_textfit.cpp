// Every caption of the main window and the About dialog fits the rectangle that the form and the style give
// it, with the fonts that the panel sets up at start (the same calls as main()). Each text is drawn the way
// the widget draws it, but on a larger canvas and unclipped: a pixel inked more than half that lands outside
// its rectangle is one the operator would not see.

#include "panel/ui/about.h"
#include "panel/ui/panelfonts.h"
#include "tests/support/panelfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include <functional>

namespace
{
constexpr int canvasPad = 40;

struct Misfit {
    QString widget;
    QString text;
    int inkOutside;
    QSize available;
};

QString describe(const QList<Misfit> &misfits)
{
    QStringList lines;
    for (const Misfit &m : misfits)
        lines << QStringLiteral("%1 \"%2\": %3 px of ink outside its %4 x %5 px")
                     .arg(m.widget, m.text.left(60).simplified())
                     .arg(m.inkOutside)
                     .arg(m.available.width())
                     .arg(m.available.height());
    return lines.join('\n');
}

// Runs `draw` with a painter whose origin is the top left of a `size` rectangle in the middle of a larger,
// transparent canvas of the widget's resolution, and counts the well-inked pixels outside that rectangle.
int inkOutside(const QWidget *widget, const QSize &size, const std::function<void(QPainter &)> &draw)
{
    QImage canvas(size + QSize(2 * canvasPad, 2 * canvasPad), QImage::Format_ARGB32_Premultiplied);
    canvas.setDotsPerMeterX(qRound(widget->logicalDpiX() / 0.0254));
    canvas.setDotsPerMeterY(qRound(widget->logicalDpiY() / 0.0254));
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.translate(canvasPad, canvasPad);
        draw(painter);
    }
    const QRect inside(canvasPad, canvasPad, size.width(), size.height());
    int outside = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (!inside.contains(x, y) && qAlpha(canvas.pixel(x, y)) >= 128)
                ++outside;
    return outside;
}

int plainInkOutside(const QWidget *widget, const QFont &font, const QRect &rect, int flags,
                    const QString &text)
{
    return inkOutside(widget, rect.size(), [&](QPainter &painter) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(0, 0), rect.size()), flags | Qt::TextDontClip, text);
    });
}

// Rich text lays out as a QLabel lays it out: no document margin, wrapped at the label's width when it wraps.
int richInkOutside(const QLabel *label, const QRect &rect)
{
    return inkOutside(label, rect.size(), [&](QPainter &painter) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap())
            document.setTextWidth(rect.width());
        document.drawContents(&painter);
    });
}

template <typename Button> QStyleOptionButton buttonOption(Button *button)
{
    // initStyleOption is protected; a member pointer taken through a subclass reaches it.
    struct Probe : Button {
        using Button::initStyleOption;
    };
    QStyleOptionButton option;
    void (Button::*init)(QStyleOptionButton *) const = &Probe::initStyleOption;
    (button->*init)(&option);
    return option;
}

void checkLabel(QLabel *label, QList<Misfit> &misfits)
{
    if (label->text().isEmpty())
        return;
    const int margin = label->margin();
    const QRect rect = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const int outside =
        rich ? richInkOutside(label, rect)
             : plainInkOutside(label, label->font(), rect,
                               int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0),
                               label->text());
    if (outside)
        misfits.append({label->objectName(), label->text(), outside, rect.size()});
}

void checkButton(QAbstractButton *button, QList<Misfit> &misfits)
{
    QStyle *style = button->style();
    QRect rect;
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        const QStyleOptionButton option = buttonOption(push);
        rect = style->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        // The style centres the icon, a 4-pixel gap and the text as one block.
        if (!option.icon.isNull())
            rect.setLeft(rect.left() + option.iconSize.width() + 4);
        flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    } else if (auto *radio = qobject_cast<QRadioButton *>(button)) {
        const QStyleOptionButton option = buttonOption(radio);
        rect = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    } else if (auto *check = qobject_cast<QCheckBox *>(button)) {
        const QStyleOptionButton option = buttonOption(check);
        rect = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    } else {
        return; // the tool bar's own buttons show no text
    }
    // Whatever lies beyond the button itself is cut off, whatever rectangle the style reports.
    rect &= button->rect();
    const int outside = plainInkOutside(button, button->font(), rect, flags, button->text());
    if (outside)
        misfits.append({button->objectName(), button->text(), outside, rect.size()});
}

void checkGroupBox(QGroupBox *box, QList<Misfit> &misfits)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int outside = plainInkOutside(box, box->font(), label & box->rect(), Qt::AlignCenter, box->title());
    if (outside)
        misfits.append({box->objectName(), box->title(), outside, (label & box->rect()).size()});
}

QList<Misfit> misfitsIn(QWidget *top)
{
    QList<Misfit> misfits;
    for (QLabel *label : top->findChildren<QLabel *>())
        checkLabel(label, misfits);
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>())
        checkButton(button, misfits);
    for (QGroupBox *box : top->findChildren<QGroupBox *>())
        checkGroupBox(box, misfits);
    return misfits;
}
} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void formFontIsArialMetric()
    {
        // Any other family is wider or narrower than the one the geometry was laid out for.
        const QString family = QFontInfo(QApplication::font()).family();
        QVERIFY2(family == QLatin1String("Liberation Sans") || family == QLatin1String("Arial"),
                 qPrintable(family + " in place of Arial: is fonts-liberation2 installed?"));
    }

    void mainWindowCaptionsFit()
    {
        auto window = makePanel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QList<Misfit> misfits = misfitsIn(window.get());
        QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
    }

    void aboutTextsFit()
    {
        About dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<Misfit> misfits = misfitsIn(&dialog);
        QVERIFY2(misfits.isEmpty(), qPrintable(describe(misfits)));
    }

    // The licence keeps the look of its plain-text layout: a fixed-pitch font, and no line wrapped in the
    // pane.
    void licenceKeepsItsPlainTextLayout()
    {
        About dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *pane = dialog.findChild<QTextEdit *>(QStringLiteral("LicenseTB"));
        QVERIFY(pane);
        const QFont licenceFont = pane->document()->firstBlock().begin().fragment().charFormat().font();
        QVERIFY2(QFontInfo(licenceFont).fixedPitch(), qPrintable(QFontInfo(licenceFont).family()));
        // The pane lays out what is out of sight in steps while idle, and a block not laid out yet has no
        // lines to count; asking for the document's size finishes the layout at the pane's width.
        pane->document()->size();
        QStringList wrapped;
        for (QTextBlock block = pane->document()->firstBlock(); block.isValid(); block = block.next())
            if (block.layout()->lineCount() > 1)
                wrapped << block.text();
        QVERIFY2(wrapped.isEmpty(), qPrintable(wrapped.join('\n')));
    }
};

int main(int argc, char *argv[])
{
    Panel::usePanelFontResolution();
    QApplication app(argc, argv);
    Panel::usePanelFonts();
    TestTextFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textfit.moc"
