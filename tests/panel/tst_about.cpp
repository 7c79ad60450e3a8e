// The About dialog: its fixed form, the licence pane and the two plain-text labels.

#include "panel/ui/about.h"

#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace
{
// titleIsTranslatedInTheDialogsContext() and the other tests run without this file; only
// licenceMatchesTheSystemCopy() reads it, and it skips itself when the file cannot be opened.
const char *const licenceFile = "/usr/share/common-licenses/LGPL-3";
// The leading spaces count: the first block is compared exactly, so a pane that collapsed white
// space would fail.
const QString licenceFirstLine = QStringLiteral("                   GNU LESSER GENERAL PUBLIC LICENSE");
const QString licenceLastLine = QStringLiteral("Library.");
// Compared as a whole set, so an extra flag on a label fails just as a missing one does.
const Qt::TextInteractionFlags labelFlags =
    Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse;

// Lets Qt parse the label's markup and returns what a reader would see. Paragraph and line breaks
// come back as "\n", which is how the two-line version label can be compared with an ordinary
// string.
QString plainText(const QString &richText)
{
    QTextDocument doc;
    doc.setHtml(richText);
    return doc.toPlainText();
}

// Translates the window title only when it is looked up in the dialog's own context.
class MarkingTranslator : public QTranslator
{
public:
    // A null string means "no translation here", so every other text falls back to its source
    // wording. The disambiguation and the plural count play no part in the match.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "About") == 0 && qstrcmp(sourceText, "About") == 0)
            return QStringLiteral("[About]");
        return QString();
    }
    // A QTranslator with no loaded file reports itself empty, and installTranslator() then returns
    // false, which would fail the check in titleIsTranslatedInTheDialogsContext().
    bool isEmpty() const override { return false; }
};
} // namespace

// QtTest runs the private slots as tests, apart from the specially named ones: init() and
// cleanup() wrap each run, and a slot ending in _data supplies the rows for its namesake.
class tst_About : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowBasics();
    void widgetsInFormOrder();
    void widgetGeometry_data();
    void widgetGeometry();
    void keepsGeometryWhenResized_data();
    void keepsGeometryWhenResized();
    void logosShowTheirImages_data();
    void logosShowTheirImages();
    void labelsArePlainSelectableText_data();
    void labelsArePlainSelectableText();
    void licencePaneIsReadOnlyButCopyable();
    void licenceKeepsThePlainTextLayout();
    void licenceMatchesTheSystemCopy();
    void titleIsTranslatedInTheDialogsContext();

private:
    // Looked up on each call because init() replaces the dialog; a stored pointer would dangle
    // after cleanup().
    QTextEdit *licence() const { return dialog->findChild<QTextEdit *>(QStringLiteral("LicenseTB")); }

    std::unique_ptr<About> dialog;
};

// Runs before every test function and every data row, so a dialog that one row has resized or
// shown is not seen by the next.
void tst_About::init()
{
    dialog.reset(new About);
}

void tst_About::cleanup()
{
    dialog.reset();
}

void tst_About::windowBasics()
{
    // The class name comes from the meta-object, so it depends on Q_OBJECT in About; without the
    // macro the base class's name would be reported. QCOMPARE compares C strings by content, not
    // by address.
    QCOMPARE(dialog->metaObject()->className(), "About");
    QCOMPARE(dialog->objectName(), QStringLiteral("About"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("About"));
    QCOMPARE(dialog->size(), QSize(558, 338));
    QVERIFY(!dialog->isModal());
}

void tst_About::widgetsInFormOrder()
{
    QStringList names;
    // children() also holds objects that are not widgets, so these are filtered out. For widgets
    // the order is that of creation, which is also the stacking order unless one is raised or
    // lowered.
    for (QObject *o : dialog->children())
        if (o->isWidgetType())
            names << o->objectName();
    QCOMPARE(names, (QStringList{"label_2", "GNUIcon", "VeltranceIcon", "LicenseTB", "label"}));
}

// Positions are relative to the dialog. The right and bottom edges fit its 558 by 338 size: the
// licence pane ends at 10 + 541 = 551 across and 130 + 201 = 331 down.
void tst_About::widgetGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("notice") << "label_2"
                            << "QLabel" << QRect(120, 70, 431, 51);
    QTest::newRow("licence logo") << "GNUIcon"
                                  << "QLabel" << QRect(10, 70, 100, 35);
    QTest::newRow("maker logo") << "VeltranceIcon"
                                << "QLabel" << QRect(10, 10, 100, 45);
    QTest::newRow("licence pane") << "LicenseTB"
                                  << "QTextEdit" << QRect(10, 130, 541, 201);
    QTest::newRow("version line") << "label"
                                  << "QLabel" << QRect(120, 10, 431, 41);
}

void tst_About::widgetGeometry()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);

    // Searching direct children only keeps the geometry in the dialog's coordinates and passes
    // over the inner widgets of the QTextEdit.
    QWidget *w = dialog->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->geometry(), geometry);
}

void tst_About::keepsGeometryWhenResized_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(900, 700);
    // At 120 high the dialog ends above the licence pane, which starts at 130. The size can only
    // be reached if no minimum size or layout holds the dialog open.
    QTest::newRow("smaller than the widgets") << QSize(200, 120);
}

void tst_About::keepsGeometryWhenResized()
{
    QFETCH(QSize, size);

    // Shown before measuring, since a layout would do its work on showing and the recorded
    // rectangles would otherwise not be the settled ones.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QHash<QWidget *, QRect> before;
    for (QWidget *w : dialog->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        before.insert(w, w->geometry());
    // Guards the loop below, which would pass without comparing anything if no widgets were found.
    QCOMPARE(before.size(), 5);

    dialog->resize(size);
    // The window system may apply a resize later, so the size is polled before the widgets are
    // compared.
    QTRY_COMPARE(dialog->size(), size);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
}

void tst_About::logosShowTheirImages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("imageSize");
    QTest::newRow("licence logo") << "GNUIcon" << QSize(147, 51);
    // Both images are drawn smaller than they are: 566 by 254 goes into a label of 100 by 45,
    // nearly the same proportions.
    QTest::newRow("maker logo") << "VeltranceIcon" << QSize(566, 254);
}

void tst_About::logosShowTheirImages()
{
    QFETCH(QString, name);
    QFETCH(QSize, imageSize);

    auto *logo = dialog->findChild<QLabel *>(name);
    QVERIFY(logo);
    // A QLabel shows either text or a pixmap, so leftover text would mean the image is not what is
    // shown.
    QVERIFY(logo->text().isEmpty());
    QVERIFY(logo->hasScaledContents());
    QCOMPARE(logo->frameShape(), QFrame::NoFrame);
    QCOMPARE(logo->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(logo->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    // the image's own size tells which of the two logos the label holds
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    const QPixmap shown = logo->pixmap(Qt::ReturnByValue);
#else
    // Older Qt returns a pointer that is null when no pixmap is set; the empty pixmap then fails
    // the size comparison instead of crashing the test.
    const QPixmap shown = logo->pixmap() ? *logo->pixmap() : QPixmap();
#endif
    QCOMPARE(shown.size(), imageSize);
}

void tst_About::labelsArePlainSelectableText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<bool>("wordWrap");

    QTest::newRow("version line") << "label"
                                  << "Veltrance Lumatrol Driver LMD-120 Software V 1.2\n"
                                     "For more information please visit: www.veltrance.example"
                                  << false;
    QTest::newRow("notice")
        << "label_2"
        << "Parts of this application are released under the LGPL, and come with no warranty, see "
           "the license file for further information or visit: "
           "https://www.gnu.org/licenses/lgpl-3.0.html"
        << true;
}

void tst_About::labelsArePlainSelectableText()
{
    QFETCH(QString, name);
    QFETCH(QString, shownText);
    QFETCH(bool, wordWrap);

    auto *label = dialog->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(plainText(label->text()), shownText);
    QCOMPARE(label->wordWrap(), wordWrap);
    QCOMPARE(label->textInteractionFlags(), labelFlags);
    // an address must stay text: no anchor to follow, and nothing opened if one appeared
    QVERIFY2(!label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive), qPrintable(label->text()));
    QVERIFY(!label->openExternalLinks());
    // pointSize() is -1 for a font set in pixels, so this also requires the size to be given in
    // points.
    QCOMPARE(label->font().pointSize(), 10);
    QCOMPARE(label->font().weight(), int(QFont::Normal));
    QVERIFY(!label->font().bold());
}

void tst_About::licencePaneIsReadOnlyButCopyable()
{
    QTextEdit *pane = licence();
    QVERIFY(pane);
    QVERIFY(pane->isReadOnly());
    QVERIFY(pane->textInteractionFlags() & Qt::TextSelectableByMouse);

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    pane->setFocus();
    const QString before = pane->toPlainText();
    // In an editable pane with the cursor at the start, these keys would leave "type" and a line
    // break in front of the licence, so the comparison below would fail.
    QTest::keyClicks(pane, "typed");
    QTest::keyClick(pane, Qt::Key_Backspace);
    QTest::keyClick(pane, Qt::Key_Return);
    QCOMPARE(pane->toPlainText(), before);

    pane->selectAll();
    pane->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), before);
}

void tst_About::licenceKeepsThePlainTextLayout()
{
    const QTextDocument *doc = licence()->document();
    // The licence's 165 lines, then a blank line and the three lines that name Qwt, as its licence asks.
    QCOMPARE(doc->blockCount(), 165 + 4);
    QCOMPARE(doc->firstBlock().text(), licenceFirstLine);
    QCOMPARE(doc->findBlockByNumber(164).text(), licenceLastLine);
    QVERIFY(doc->findBlockByNumber(166).text().contains(QLatin1String("Qwt project")));

    int empty = 0;
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        const bool first = b == doc->firstBlock();
        const bool last = b == doc->lastBlock();
        QCOMPARE(b.blockFormat().topMargin(), first ? 12.0 : 0.0);
        QCOMPARE(b.blockFormat().bottomMargin(), last ? 12.0 : 0.0);
        if (b.text().isEmpty()) {
            ++empty;
            continue;
        }
        const QTextCharFormat format = b.begin().fragment().charFormat();
        QCOMPARE(format.fontPointSize(), 8.0);
        QCOMPARE(format.foreground().color(), QColor(Qt::black));
    }
    QCOMPARE(empty, 37 + 1);
}

void tst_About::licenceMatchesTheSystemCopy()
{
    QFile file(QString::fromLatin1(licenceFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        QSKIP("no plain-text copy of the LGPL on this system");
    const QString expected = QString::fromUtf8(file.readAll()).chopped(1); // the file ends with a line break
    // The first "\n" ends the licence's last line and the second ends the blank one. Only the
    // start is compared, as the added lines are not in the system's copy.
    QVERIFY(licence()->toPlainText().startsWith(expected + QStringLiteral("\n\nThe trend window")));
}

void tst_About::titleIsTranslatedInTheDialogsContext()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A second dialog is needed because init() built the fixture's before the translator was
    // installed. The title is read after the translator is removed, so it must have been looked up
    // during construction.
    About translated;
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(translated.windowTitle(), QStringLiteral("[About]"));
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
