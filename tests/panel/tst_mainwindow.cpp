// The window shell: the form's widget tree, its wiring by name, the stored host address, the fixed size and
// the About dialogs.

#include "panel/app/panelconstants.h"
#include "tests/support/fakeunit.h"
#include "tests/support/loopback.h"
#include "tests/support/messagerecorder.h"
#include "tests/support/panelfixture.h"
#include "tests/support/panelprobes.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHostAddress>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTcpSocket>
#include <QtTest>

namespace
{
// Builds real panel windows through makePanel() and compares their widgets, meta-object, signal
// connections and stored settings with literal expectations. The table-driven tests come as pairs:
// a _data() slot fills the rows and the slot of the same name runs once for each row. The form
// table and the wiring table share one window, pristine, built before the first test; tests that
// change a widget or need particular settings build their own. init() empties the settings ahead
// of every test and row, so a stored host has to be written before makePanel() is called. The
// helpers up front let one property map hold real Qt properties next to font details and pictures.
const QStringList formMembers = {
    "centralWidget",    "OpticalPowerSP",  "OpticalPower",  "label",        "RFLevelSP",
    "label_2",          "RFLevel",         "PhaseSP",       "label_3",      "groupBox_2",
    "HostIP",           "EthernetConnect", "USBLED",        "groupBox",     "serialPortInfoListBox",
    "TCPLED",           "SerialRefresh",   "SerialConnect", "AboutBtn",     "SysStatusLED",
    "FrequencySetting", "label_5",         "Amplitude",     "label_7",      "label_8",
    "TuneCB",           "label_9",         "SerPortIn",     "CommandOut",   "CmdBtn",
    "DebugOut",         "ClearBtn",        "TuneVal",       "PhaseGain",    "PropGain",
    "label_4",          "label_6",         "IntGain",       "OpticalValue", "RFValue",
    "PhaseValue",       "PropGainVal",     "IntGainVal",    "groupBox_3",   "ClosedLoop",
    "OpenLoop",         "groupBox_4",      "FirstOrder",    "ZeroOrder",    "menuBar",
    "mainToolBar",      "statusBar"};

// The form keeps the port list's size policy that Qt 5.15 marks as deprecated.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
const int minimumContentsLength = QComboBox::AdjustToMinimumContentsLength;
QT_WARNING_POP

QSettings panelSettings()
{
    // QSettings cannot be copied; returning a temporary works because it is constructed directly
    // in the caller. Every call makes a new object that lives to the end of the calling statement,
    // and its destructor writes out pending changes.
    return QSettings(Panel::settingsOrganization, Panel::settingsApplication);
}

// The first map is taken by value and used as the result, so shared constants such as
// setPointSlider stay unchanged. On a duplicate key the second map wins.
QVariantMap merged(QVariantMap a, const QVariantMap &b)
{
    // For OpticalPowerSP this adds "maximum" 500 to setPointSlider and turns "pageStep" and
    // "tickInterval" from 10 into 100, while "singleStep" stays 1.
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

// Pseudo properties for fonts and pictures, checked beside the real Qt properties.
QVariantMap captionFont()
{
    return {{"font.pointSize", 12}, {"font.family", QFont().family()}};
}
const QVariantMap readoutLook = {{"font.family", "Arial"},
                                 {"font.pointSize", 18},
                                 {"font.weight", 50},
                                 {"font.bold", false},
                                 {"frameShape", int(QFrame::Panel)},
                                 {"frameShadow", int(QFrame::Raised)},
                                 {"alignment", int(Qt::AlignRight | Qt::AlignVCenter)}};
const QVariantMap captionBox = {{"frameShape", int(QFrame::NoFrame)},
                                {"frameShadow", int(QFrame::Plain)},
                                {"alignment", int(Qt::AlignHCenter | Qt::AlignVCenter)},
                                {"wordWrap", true}};
const QVariantMap setPointSlider = {{"minimum", 0},
                                    {"singleStep", 1},
                                    {"pageStep", 10},
                                    {"tracking", true},
                                    {"value", 0},
                                    {"orientation", int(Qt::Vertical)},
                                    {"invertedAppearance", false},
                                    {"invertedControls", false},
                                    {"tickPosition", int(QSlider::TicksBelow)},
                                    {"tickInterval", 10}};
// Left enabled by the form; the window greys them out until a link is up.
const QVariantMap readBackBar = {{"enabled", false},
                                 {"acceptDrops", false},
                                 {"minimum", 0},
                                 {"value", 0},
                                 {"orientation", int(Qt::Vertical)},
                                 {"tickPosition", int(QSlider::NoTicks)}};
const QVariantMap arrowButton = {{"icon", ":/images/Arrow.png"}, {"autoDefault", false}, {"flat", false}};
QVariantMap led(const char *image)
{
    return {{"pixmap", image}, {"scaledContents", true}, {"text", ""}};
}

// Compared as drawn: at the size a button asks for (the buttons' icons are copies drawn at that size).
bool sameIcon(const QIcon &icon, const QString &path, const QSize &size)
{
    // The null check comes first because a null icon draws a null image, which would equal the
    // image of a path that failed to load. Pixels are compared, as separately built icons have
    // different cache keys even when they look the same.
    return !icon.isNull() && icon.pixmap(size).toImage() == QIcon(path).pixmap(size).toImage();
}

// Reads a real property or one of the pseudo properties above; enums and flags come back as int.
QVariant readProperty(QWidget *widget, const QString &key, const QVariant &expected)
{
    // Qt offers a single "font" property that holds a whole QFont, so the dotted keys would not be
    // found by the property lookup further down and have to be answered here.
    if (key.startsWith(QLatin1String("font."))) {
        const QFont font = widget->font();
        if (key == QLatin1String("font.pointSize"))
            return font.pointSize();
        if (key == QLatin1String("font.family"))
            return font.family();
        if (key == QLatin1String("font.weight"))
            return font.weight();
        // A font key other than the three tested above ends here and is answered with bold(), so a
        // new font key needs a branch of its own.
        return font.bold();
    }
    if (key == QLatin1String("pixmap")) {
        const auto *label = qobject_cast<QLabel *>(widget);
        // The label is drawn as it is and again with the expected picture. On a match the expected
        // path itself is returned, so the caller's equality test passes; otherwise the caller gets
        // a text that differs from the path and ends up in the failure message.
        return labelDrawing(label) == labelDrawing(label, expected.toString())
                   ? expected
                   : QVariant(QStringLiteral("another picture"));
    }
    if (key == QLatin1String("icon") || key == QLatin1String("windowIcon")) {
        // Null for a widget that is not a button, such as the main window. The pointer is used
        // only for the "icon" key, so "icon" may stand only in rows of buttons.
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        // A button's icon is compared at that button's own iconSize(). The window icon has no
        // button to ask, so it is compared at 32 x 32.
        const bool same = key == QLatin1String("icon")
                              ? sameIcon(button->icon(), expected.toString(), button->iconSize())
                              : sameIcon(widget->windowIcon(), expected.toString(), QSize(32, 32));
        return same ? expected : QVariant(QStringLiteral("another icon"));
    }
    if (key == QLatin1String("count"))
        return qobject_cast<QComboBox *>(widget)->count();
    const QMetaObject *meta = widget->metaObject();
    const int index = meta->indexOfProperty(key.toLatin1().constData());
    // A misspelt or missing property comes back as a text naming the key. It then fails the
    // comparison with a readable message instead of an invalid variant.
    if (index < 0)
        return QStringLiteral("<no property %1>").arg(key);
    const QMetaProperty property = meta->property(index);
    const QVariant value = property.read(widget);
    // For an enum or flag, read() can give a variant of the enum's own type, which is not the int
    // kept in the tables. The stored value is therefore read as an int. Right plus vertically
    // centred alignment, for example, comes back as 2 | 128 = 130.
    if (property.isEnumType() || property.isFlagType())
        return *static_cast<const int *>(value.constData());
    return value;
}

QString describe(const QVariant &value)
{
    // Types without a text form, such as QSize, are shown by type name. A wrong window size is
    // thus reported as "size: QSize instead of QSize", while a wrong title shows both texts.
    return value.canConvert<QString>() ? value.toString() : QString::fromLatin1(value.typeName());
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must stay ahead of the clear() below: without a redirected settings directory that call
        // would wipe the operator's real panel settings. A failure here returns before anything is
        // touched, and QtTest then skips the tests.
        QVERIFY2(settingsAreIsolated(Panel::settingsOrganization, Panel::settingsApplication),
                 "run through ctest: XDG_CONFIG_HOME must point at a temporary directory");
        // init() has not run yet at this point, and the window takes its host address from the
        // settings when it is built. The HostIP row expects the default host, so the store must be
        // empty first.
        panelSettings().clear();
        pristine = makePanel();
    }

    // Destroys the shared window after the last test, while the application object still exists.
    // Destroying a window also writes its host address to the settings.
    void cleanupTestCase() { pristine.reset(); }

    // Runs before each test function and each data row. Windows write their host address when they
    // are destroyed, so without this the "nothing stored" row could find an address left by an
    // earlier test.
    void init() { panelSettings().clear(); }

    // A row's tag is the object name to look up and must match it exactly. An empty parent name
    // means a top-level widget, a null rectangle means that the geometry is not compared, and the
    // map holds whatever readProperty() understands.
    void formMatchesItsTable_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QVariantMap>("properties");

        // The trailing space in the title is part of the expected text. The size is checked as a
        // property because the geometry also holds the window's position, which the row leaves
        // out.
        QTest::newRow("MainWindow") << "MainWindow"
                                    << "" << QRect()
                                    << QVariantMap{{"windowTitle", "Lumatrol Driver "},
                                                   {"enabled", true},
                                                   {"size", QSize(912, 317)},
                                                   {"sizePolicy", QSizePolicy(QSizePolicy::Preferred,
                                                                              QSizePolicy::Preferred)},
                                                   {"windowIcon", ":/images/Sine-Wave Inv.png"}};
        // QMainWindow's own layout places the central widget, the tool bar and the status bar, so
        // these rows give no rectangle.
        QTest::newRow("centralWidget") << "QWidget"
                                       << "MainWindow" << QRect() << QVariantMap();
        QTest::newRow("OpticalPowerSP")
            << "QSlider"
            << "centralWidget" << QRect(50, 10, 51, 181)
            << merged(setPointSlider, {{"maximum", 500}, {"pageStep", 100}, {"tickInterval", 100}});
        QTest::newRow("OpticalPower") << "QSlider"
                                      << "centralWidget" << QRect(20, 10, 31, 181)
                                      << merged(readBackBar, {{"focusPolicy", int(Qt::StrongFocus)},
                                                              {"maximum", 500},
                                                              {"singleStep", 1},
                                                              {"pageStep", 100},
                                                              {"tracking", true},
                                                              {"invertedAppearance", false},
                                                              {"invertedControls", false},
                                                              {"tickInterval", 100}});
        QTest::newRow("label") << "QLabel"
                               << "centralWidget" << QRect(20, 230, 61, 41)
                               << merged(merged(captionFont(), captionBox), {{"text", "Optical (V)"}});
        QTest::newRow("RFLevelSP") << "QSlider"
                                   << "centralWidget" << QRect(150, 10, 51, 181)
                                   << merged(setPointSlider, {{"maximum", 100}});
        QTest::newRow("label_2") << "QLabel"
                                 << "centralWidget" << QRect(120, 230, 71, 41)
                                 << merged(captionFont(),
                                           {{"alignment", int(Qt::AlignHCenter | Qt::AlignVCenter)},
                                            {"wordWrap", true},
                                            {"text", "RF Level (%)"}});
        QTest::newRow("RFLevel") << "QSlider"
                                 << "centralWidget" << QRect(120, 10, 31, 181)
                                 << merged(readBackBar, {{"maximum", 100}, {"tickInterval", 10}});
        QTest::newRow("PhaseSP") << "QSlider"
                                 << "centralWidget" << QRect(230, 10, 51, 181)
                                 << merged(setPointSlider, {{"maximum", 180}});
        QTest::newRow("label_3") << "QLabel"
                                 << "centralWidget" << QRect(220, 230, 71, 41)
                                 << merged(captionFont(),
                                           {{"alignment", int(Qt::AlignHCenter | Qt::AlignVCenter)},
                                            {"wordWrap", true},
                                            {"text", "Phase (Deg)"}});
        QTest::newRow("groupBox_2") << "QGroupBox"
                                    << "centralWidget" << QRect(320, 110, 161, 91)
                                    << QVariantMap{{"title", "Ethernet"}};
        // In the mask a # takes a digit or a plus or minus sign and may stay blank. text() leaves
        // the blanks out, which is why the plain default host can be expected here. The tests of
        // typed addresses further down depend on the same behaviour.
        QTest::newRow("HostIP") << "QLineEdit"
                                << "groupBox_2" << QRect(10, 20, 131, 21)
                                << QVariantMap{{"font.pointSize", 10},
                                               {"font.family", QFont().family()},
                                               {"inputMethodHints", int(Qt::ImhNone)},
                                               {"toolTip", "IP Address of Lumatrol"},
                                               {"inputMask", "###.###.###.###"},
                                               {"text", Panel::defaultHost}};
        QTest::newRow("EthernetConnect") << "QPushButton"
                                         << "groupBox_2" << QRect(10, 50, 81, 31)
                                         << merged(arrowButton, {{"default", true}, {"text", "Connect"}});
        QTest::newRow("USBLED") << "QLabel"
                                << "centralWidget" << QRect(420, 60, 31, 31) << led(":/images/LED_Grey.png");
        // The box is a sibling of the USB controls, not their parent as groupBox_2 is for HostIP.
        // It covers x 320 to 480 and y 10 to 100, so the port list at 330, 30 and USBLED at 420,
        // 60 overlap it and creation order decides which one is on top.
        QTest::newRow("groupBox") << "QGroupBox"
                                  << "centralWidget" << QRect(320, 10, 161, 91)
                                  << QVariantMap{{"title", "USB"}};
        // Start-up discovery found no ports, so the form's placeholder item is gone.
        QTest::newRow("serialPortInfoListBox")
            << "QComboBox"
            << "centralWidget" << QRect(330, 30, 81, 20)
            << QVariantMap{{"maximumSize", QSize(391, 16777215)},
                           {"insertPolicy", int(QComboBox::InsertAtBottom)},
                           {"sizeAdjustPolicy", minimumContentsLength},
                           {"count", 0}};
        QTest::newRow("TCPLED") << "QLabel"
                                << "centralWidget" << QRect(420, 160, 31, 31) << led(":/images/LED_Grey.png");
        QTest::newRow("SerialRefresh") << "QPushButton"
                                       << "centralWidget" << QRect(420, 30, 51, 21)
                                       << QVariantMap{{"default", true}, {"text", "Refresh"}};
        QTest::newRow("SerialConnect") << "QPushButton"
                                       << "centralWidget" << QRect(330, 60, 81, 31)
                                       << merged(arrowButton, {{"default", true}, {"text", "Connect"}});
        QTest::newRow("AboutBtn") << "QPushButton"
                                  << "centralWidget" << QRect(420, 230, 61, 31)
                                  << QVariantMap{{"icon", ":/images/HelpIcon.png"},
                                                 {"autoDefault", false},
                                                 {"flat", false},
                                                 {"default", true},
                                                 {"text", "About"}};
        QTest::newRow("SysStatusLED") << "QLabel"
                                      << "centralWidget" << QRect(320, 230, 31, 31) << led(":/images/OK.png");
        QTest::newRow("FrequencySetting") << "QDoubleSpinBox"
                                          << "centralWidget" << QRect(510, 30, 111, 31)
                                          << merged(captionFont(), {{"decimals", 3},
                                                                    {"minimum", 0.0},
                                                                    {"maximum", 250.0},
                                                                    {"singleStep", 1.0},
                                                                    {"value", 0.0}});
        QTest::newRow("label_5") << "QLabel"
                                 << "centralWidget" << QRect(510, 10, 131, 21)
                                 << merged(captionFont(), {{"text", "Frequency (MHz)"}});
        QTest::newRow("Amplitude")
            << "QSpinBox"
            << "centralWidget" << QRect(510, 90, 111, 31)
            << merged(captionFont(), {{"minimum", 0}, {"maximum", 1023}, {"singleStep", 100}, {"value", 0}});
        QTest::newRow("label_7") << "QLabel"
                                 << "centralWidget" << QRect(510, 70, 131, 21)
                                 << merged(captionFont(), {{"text", "Amplitude"}});
        QTest::newRow("label_8") << "QLabel"
                                 << "centralWidget" << QRect(510, 130, 131, 21)
                                 << merged(captionFont(), {{"text", "Phase Gain (%)"}});
        QTest::newRow("TuneCB") << "QCheckBox"
                                << "centralWidget" << QRect(510, 190, 101, 17)
                                << merged(captionFont(), {{"checked", false}, {"text", "Tune (%)"}});
        QTest::newRow("label_9") << "QLabel"
                                 << "centralWidget" << QRect(360, 240, 71, 21)
                                 << merged(captionFont(), {{"text", "System"}});
        // The window is fixed at 912 x 317, so this box at x 990 lies past its right edge, as does
        // CommandOut. CmdBtn, DebugOut and ClearBtn start at y 320 or lower, below the bottom
        // edge. They still belong to the form, and CmdBtn and ClearBtn still have their slots.
        QTest::newRow("SerPortIn") << "QPlainTextEdit"
                                   << "centralWidget" << QRect(990, 210, 141, 181)
                                   << QVariantMap{{"plainText", "Serial port in"}};
        QTest::newRow("CommandOut") << "QPlainTextEdit"
                                    << "centralWidget" << QRect(990, 20, 141, 181)
                                    << QVariantMap{{"plainText", "Command Output"}};
        QTest::newRow("CmdBtn") << "QPushButton"
                                << "centralWidget" << QRect(550, 330, 81, 31)
                                << merged(arrowButton, {{"default", true}, {"text", "Command"}});
        QTest::newRow("DebugOut") << "QPlainTextEdit"
                                  << "centralWidget" << QRect(380, 320, 141, 91)
                                  << QVariantMap{{"plainText", "Debug Out"}};
        QTest::newRow("ClearBtn") << "QPushButton"
                                  << "centralWidget" << QRect(550, 370, 81, 31)
                                  << merged(arrowButton, {{"default", true}, {"text", "Clear"}});
        // Unlike the other spin boxes, this one cannot reach 0 and starts at 10, so its range and
        // value have to be set together: 0 would be raised to 1.
        QTest::newRow("TuneVal") << "QSpinBox"
                                 << "centralWidget" << QRect(510, 210, 111, 31)
                                 << merged(
                                        captionFont(),
                                        {{"minimum", 1}, {"maximum", 100}, {"singleStep", 1}, {"value", 10}});
        QTest::newRow("PhaseGain") << "QDoubleSpinBox"
                                   << "centralWidget" << QRect(510, 150, 111, 31)
                                   << merged(captionFont(), {{"decimals", 1},
                                                             {"minimum", 0.0},
                                                             {"maximum", 25.0},
                                                             {"singleStep", 1.0},
                                                             {"value", 0.0}});
        QTest::newRow("PropGain") << "QSlider"
                                  << "centralWidget" << QRect(640, 10, 51, 181)
                                  << merged(setPointSlider, {{"maximum", 100}});
        QTest::newRow("label_4") << "QLabel"
                                 << "centralWidget" << QRect(640, 230, 51, 41)
                                 << merged(merged(captionFont(), captionBox), {{"text", "Prop (%)"}});
        QTest::newRow("label_6") << "QLabel"
                                 << "centralWidget" << QRect(700, 230, 51, 41)
                                 << merged(merged(captionFont(), captionBox), {{"text", "Int (%)"}});
        QTest::newRow("IntGain") << "QSlider"
                                 << "centralWidget" << QRect(700, 10, 51, 181)
                                 << merged(setPointSlider, {{"maximum", 100}});
        // Readouts keep their placeholders: building the form must not run the value handlers.
        QTest::newRow("OpticalValue")
            << "QLabel"
            << "centralWidget" << QRect(20, 200, 61, 31) << merged(readoutLook, {{"text", "--.-"}});
        QTest::newRow("RFValue") << "QLabel"
                                 << "centralWidget" << QRect(120, 200, 61, 31)
                                 << merged(readoutLook, {{"text", "---"}});
        QTest::newRow("PhaseValue") << "QLabel"
                                    << "centralWidget" << QRect(220, 200, 61, 31)
                                    << merged(readoutLook, {{"text", "---"}});
        QTest::newRow("PropGainVal") << "QLabel"
                                     << "centralWidget" << QRect(640, 200, 51, 31)
                                     << merged(readoutLook, {{"text", "---"}});
        QTest::newRow("IntGainVal") << "QLabel"
                                    << "centralWidget" << QRect(700, 200, 51, 31)
                                    << merged(readoutLook, {{"text", "---"}});
        QTest::newRow("groupBox_3") << "QGroupBox"
                                    << "centralWidget" << QRect(760, 10, 141, 71)
                                    << QVariantMap{{"title", "Mode"}};
        // Both buttons of the pair start unchecked, so a new window shows no mode as chosen. The
        // same holds for FirstOrder and ZeroOrder.
        QTest::newRow("ClosedLoop") << "QRadioButton"
                                    << "groupBox_3" << QRect(20, 40, 111, 17)
                                    << merged(captionFont(), {{"checked", false}, {"text", "Closed Loop"}});
        QTest::newRow("OpenLoop") << "QRadioButton"
                                  << "groupBox_3" << QRect(20, 20, 111, 17)
                                  << merged(captionFont(), {{"checked", false}, {"text", "Open Loop"}});
        QTest::newRow("groupBox_4") << "QGroupBox"
                                    << "centralWidget" << QRect(760, 90, 141, 71)
                                    << QVariantMap{{"title", "Beam Control"}};
        QTest::newRow("FirstOrder") << "QRadioButton"
                                    << "groupBox_4" << QRect(20, 40, 111, 17)
                                    << merged(captionFont(), {{"checked", false}, {"text", "First Order"}});
        QTest::newRow("ZeroOrder") << "QRadioButton"
                                   << "groupBox_4" << QRect(20, 20, 111, 17)
                                   << merged(captionFont(), {{"checked", false}, {"text", "Zero Order"}});
        QTest::newRow("menuBar") << "QMenuBar"
                                 << "MainWindow" << QRect(0, 0, 912, 21) << QVariantMap();
        QTest::newRow("mainToolBar") << "QToolBar"
                                     << "MainWindow" << QRect() << QVariantMap();
        QTest::newRow("statusBar") << "QStatusBar"
                                   << "MainWindow" << QRect() << QVariantMap();
    }

    void formMatchesItsTable()
    {
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QVariantMap, properties);

        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The window is the root of the search and not one of its own children, so its row takes
        // the pointer directly.
        QWidget *widget = name == QLatin1String("MainWindow")
                              ? pristine.get()
                              : child<QWidget>(pristine.get(), qPrintable(name));

        QCOMPARE(widget->objectName(), name);
        // The lookup accepts any QWidget, so the exact class is compared by name; a subclass would
        // fail here.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->parent() ? widget->parent()->objectName() : QString(), parentName);
        // A default QRect() is null. The rows for MainWindow, centralWidget, mainToolBar and
        // statusBar use it to skip this check.
        if (!geometry.isNull())
            QCOMPARE(widget->geometry(), geometry);
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            // The expected value is passed in because the picture keys are answered by drawing the
            // expected file. For the other keys it has no influence on the result.
            const QVariant actual = readProperty(widget, it.key(), it.value());
            QVERIFY2(actual == it.value(),
                     qPrintable(QStringLiteral("%1: %2 instead of %3")
                                    .arg(it.key(), describe(actual), describe(it.value()))));
        }
    }

    // Creation order is stacking order: e.g. USBLED lies beneath the "USB" box, the port list above it.
    void membersAreCreatedInFormOrder()
    {
        auto window = makePanel();
        QStringList found;
        // A std::function because the lambda calls itself, which it could not do through an auto
        // variable. The walk is depth first: after groupBox_2 come its children HostIP and
        // EthernetConnect, and only then the next sibling, USBLED, just as in formMembers.
        std::function<void(QObject *)> walk = [&](QObject *parent) {
            for (QObject *object : parent->children()) {
                // children() also returns layouts and Qt's own helper objects; the name filter
                // keeps them out of the list. Since whole lists are compared, a missing, doubled
                // or misplaced member fails the test.
                if (object->isWidgetType() && formMembers.contains(object->objectName()))
                    found.append(object->objectName());
                // Only these containers hold form members. Spin boxes, combo boxes and text edits
                // have inner child widgets too, and the walk stays out of those.
                if (object->objectName() == QLatin1String("centralWidget") ||
                    object->objectName().startsWith(QLatin1String("groupBox")))
                    walk(object);
            }
        };
        walk(window.get());
        QCOMPARE(found, formMembers);

        // childAt() ignores widgets that are not visible, so the window has to be on screen before
        // the stacking can be probed.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget *central = child<QWidget>(window.get(), "centralWidget");
        // The point 435, 75 lies inside USBLED, which covers x 420 to 450 and y 60 to 90, and
        // inside the box; the box was created later and wins. The point 370, 40 below is shared by
        // the box and the port list, which was created after the box.
        QCOMPARE(central->childAt(QPoint(435, 75)), child<QWidget>(window.get(), "groupBox"));
        QCOMPARE(central->childAt(QPoint(370, 40)), child<QWidget>(window.get(), "serialPortInfoListBox"));
    }

    // The start-up pictures are copies drawn at the size shown; the window must look exactly as it does with
    // the originals. Also run at a scale factor of 2 (tst_mainwindow_scaled), where the labels take the
    // copies for twice the size and the icons are compared as drawn at device resolution.
    void startUpPicturesDrawLikeTheOriginals()
    {
        // Lets icons be drawn at device resolution, and is switched on only when the pixel ratio
        // is above 1. It has to be set before the first grab so that both grabs are drawn under
        // the same rule.
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, qApp->devicePixelRatio() > 1);
        auto window = makePanel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage shown = window->grab().toImage();

        // From here on the pictures in the same window are replaced by ones loaded from the
        // resource files. Because nothing else changes between the two grabs, a differing pixel
        // comes from a picture. A picture added to the form needs a replacement here to be
        // covered.
        for (const char *name : {"USBLED", "TCPLED"})
            child<QLabel>(window.get(), name)->setPixmap(QPixmap(QStringLiteral(":/images/LED_Grey.png")));
        child<QLabel>(window.get(), "SysStatusLED")->setPixmap(QPixmap(QStringLiteral(":/images/OK.png")));
        const QIcon arrow(QStringLiteral(":/images/Arrow.png"));
        for (const char *name : {"EthernetConnect", "SerialConnect", "CmdBtn", "ClearBtn"})
            child<QPushButton>(window.get(), name)->setIcon(arrow);
        child<QPushButton>(window.get(), "AboutBtn")->setIcon(QIcon(QStringLiteral(":/images/HelpIcon.png")));
        const QImage fromOriginals = window->grab().toImage();
        // The attribute belongs to the whole application, so it is put back before the
        // comparisons, where a failure would return at once and leave it on for later tests.
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, false);

        // The grab is in device pixels: at a ratio of 2 the 912 x 317 window gives an image of
        // 1824 x 634.
        QCOMPARE(shown.size(), window->size() * qApp->devicePixelRatio());
        QCOMPARE(shown, fromOriginals);
    }

    void fourButtonsShareOneArrowIcon()
    {
        auto window = makePanel();
        // Copies of one QIcon keep its cache key, while loading the same file again gives a new
        // key. Equal keys therefore show one shared icon, not just equal pictures.
        const qint64 arrow = child<QPushButton>(window.get(), "EthernetConnect")->icon().cacheKey();
        for (const char *name : {"SerialConnect", "CmdBtn", "ClearBtn"})
            QVERIFY2(child<QPushButton>(window.get(), name)->icon().cacheKey() == arrow, name);
        QVERIFY(child<QPushButton>(window.get(), "AboutBtn")->icon().cacheKey() != arrow);
    }

    void buildingTheWindowSendsAndFormatsNothing()
    {
        // Setting ranges and start values can emit valueChanged, so slots connected too early
        // would run during construction. The session is where such a run, or a connection opened
        // on its own, would show.
        auto window = makePanel();
        QVERIFY(window->session().commandText().isEmpty());
        QVERIFY(!window->session().echoSuppressionArmed());
        QVERIFY(!window->session().ethernetConnected());
        QVERIFY(!window->session().serialConnected());
        QVERIFY(!window->session().pollTimer()->isActive());
    }

    void everyNamedSlotFindsItsWidget()
    {
        QStringList messages;
        {
            // connectSlotsByName() gives a warning, not an error, when an on_ slot has no matching
            // widget or signal. The recorder must exist before the window is built to catch it.
            // The messages are copied out so that the checks run after recorder and window are
            // gone.
            const MessageRecorder recorder;
            auto window = makePanel();
            messages = recorder.messages();
        }

        for (const QString &message : qAsConst(messages))
            QVERIFY2(!message.contains(QLatin1String("connectSlotsByName")), qPrintable(message));
    }

    void byNameWiring_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("slot");

        // Slot names follow the pattern on_<object name>_<signal>, so SerialRefresh with clicked()
        // gives on_SerialRefresh_clicked(). The 7 rows here, 15 for the sliders, 4 for the editors
        // and 2 for the radio buttons make the 28 named slots counted in
        // exactlyTheNamedSlotsExist().
        for (const char *button : {"SerialRefresh", "SerialConnect", "EthernetConnect", "AboutBtn",
                                   "ClearBtn", "CmdBtn", "TuneCB"})
            QTest::addRow("%s clicked", button)
                << button << QByteArray("clicked()") << QByteArray("on_") + button + "_clicked()";
        for (const char *slider : {"OpticalPowerSP", "RFLevelSP", "PhaseSP", "PropGain", "IntGain"}) {
            QTest::addRow("%s valueChanged", slider) << slider << QByteArray("valueChanged(int)")
                                                     << QByteArray("on_") + slider + "_valueChanged(int)";
            QTest::addRow("%s sliderPressed", slider)
                << slider << QByteArray("sliderPressed()") << QByteArray("on_") + slider + "_sliderPressed()";
            QTest::addRow("%s sliderReleased", slider) << slider << QByteArray("sliderReleased()")
                                                       << QByteArray("on_") + slider + "_sliderReleased()";
        }
        // editingFinished() comes on Enter or loss of focus, so a half-typed number does not reach
        // the handler as it would with valueChanged.
        for (const char *editor : {"FrequencySetting", "Amplitude", "PhaseGain", "TuneVal"})
            QTest::addRow("%s editingFinished", editor) << editor << QByteArray("editingFinished()")
                                                        << QByteArray("on_") + editor + "_editingFinished()";
        // One button of each pair is enough: the two exclude each other, so choosing ClosedLoop
        // also makes OpenLoop emit toggled(false).
        for (const char *radio : {"OpenLoop", "ZeroOrder"})
            QTest::addRow("%s toggled", radio)
                << radio << QByteArray("toggled(bool)") << QByteArray("on_") + radio + "_toggled(bool)";

        // Controls the operator can move that have no handler of their own.
        QTest::newRow("OpticalPower unbound")
            << "OpticalPower" << QByteArray("valueChanged(int)") << QByteArray();
        QTest::newRow("RFLevel unbound") << "RFLevel" << QByteArray("valueChanged(int)") << QByteArray();
        QTest::newRow("HostIP unbound") << "HostIP" << QByteArray("editingFinished()") << QByteArray();
        QTest::newRow("ClosedLoop unbound") << "ClosedLoop" << QByteArray("toggled(bool)") << QByteArray();
        QTest::newRow("FirstOrder unbound") << "FirstOrder" << QByteArray("toggled(bool)") << QByteArray();
        QTest::newRow("port list unbound")
            << "serialPortInfoListBox" << QByteArray("currentIndexChanged(int)") << QByteArray();
    }

    // Each operator signal reaches exactly its one slot; a second connection would run a handler twice.
    void byNameWiring()
    {
        QFETCH(QString, widget);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, slot);

        QObject *sender = child<QObject>(pristine.get(), qPrintable(widget));
        // An empty slot in the row means that nothing may listen to the signal. The count is taken
        // first, because the disconnect below removes the connection.
        QCOMPARE(receiverCount(sender, signal), slot.isEmpty() ? 0 : 1);
        // disconnect() returns true only if that very connection existed, so together with the
        // count of 1 it proves that the sole receiver is the expected slot. The "2" and "1" are
        // the prefixes the SIGNAL() and SLOT() macros put before a signature. The connection is
        // gone afterwards, so two rows must not name the same signal of a widget.
        if (!slot.isEmpty())
            QVERIFY(QObject::disconnect(sender, QByteArray("2" + signal).constData(), pristine.get(),
                                        QByteArray("1" + slot).constData()));
    }

    void exactlyTheNamedSlotsExist()
    {
        const QMetaObject &meta = MainWindow::staticMetaObject;
        int named = 0;
        // Starting at methodOffset() leaves out what QMainWindow and its bases declare. Of the 35
        // methods of MainWindow itself, 28 are on_ slots and 7 are others. Adding a signal, slot
        // or invokable method changes the first number, and an on_ slot changes both.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            named += meta.method(i).name().startsWith("on_");
        QCOMPARE(meta.methodCount() - meta.methodOffset(), 35);
        QCOMPARE(named, 28);
    }

    void storedHostIsShownAtStart_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");

        // An invalid QVariant stands for "write nothing", which differs from storing an empty
        // text.
        QTest::newRow("nothing stored: default host") << QVariant() << QString(Panel::defaultHost);
        QTest::newRow("stored loopback address") << QVariant("127.0.0.78") << "127.0.0.78";
        // The mask refuses the letters, so its positions stay blank and only the three separators
        // are left in text().
        QTest::newRow("stored text that is no address goes through the mask") << QVariant("unit") << "...";
    }

    void storedHostIsShownAtStart()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);

        // Written before the window exists, because the address is read while the window is being
        // built.
        if (stored.isValid())
            panelSettings().setValue(Panel::hostSettingsKey, stored);
        auto window = makePanel();
        QCOMPARE(child<QLineEdit>(window.get(), "HostIP")->text(), shown);
    }

    void hostIsStoredAtCloseAndShownNextTime()
    {
        QVERIFY(settingsAreIsolated(Panel::settingsOrganization, Panel::settingsApplication));

        auto window = makePanel();
        window.reset();
        QCOMPARE(panelSettings().value(Panel::hostSettingsKey).toString(), QString(Panel::defaultHost));

        window = makePanel();
        child<QLineEdit>(window.get(), "HostIP")->setText("127.0.0.77");
        window->close();
        window.reset();
        QCOMPARE(panelSettings().value(Panel::hostSettingsKey).toString(), QStringLiteral("127.0.0.77"));
        QCOMPARE(panelSettings().allKeys(),
                 (QStringList{Panel::reconnectSettingsKey, Panel::hostSettingsKey}));
        QVERIFY(panelSettings().value(Panel::reconnectSettingsKey).toBool());

        // Reconnecting, on by default, is turned off from the menu and stays off in the next run.
        window = makePanel();
        QCOMPARE(child<QLineEdit>(window.get(), "HostIP")->text(), QStringLiteral("127.0.0.77"));
        auto *reconnect = child<QAction>(window.get(), "reconnectAction");
        QVERIFY(reconnect->isCheckable() && reconnect->isChecked() && window->session().reconnects());
        reconnect->trigger();
        QVERIFY(!window->session().reconnects());
        window.reset();
        window = makePanel();
        QVERIFY(!child<QAction>(window.get(), "reconnectAction")->isChecked());
        QVERIFY(!window->session().reconnects());
    }

    void windowCannotBeResized()
    {
        auto window = makePanel();
        QCOMPARE(window->minimumSize(), QSize(912, 317));
        QCOMPARE(window->maximumSize(), QSize(912, 317));
        // resize() is held to the minimum and maximum size, so the request for 1200 x 600 leaves
        // 912 x 317. This works without showing the window.
        window->resize(1200, 600);
        QCOMPARE(window->size(), QSize(912, 317));
    }

    // Each slider of a pair names itself in its tool tip: the set point, or what the unit measures.
    void slidersNameThemselves()
    {
        const QList<QPair<const char *, const char *>> sliders{{"OpticalPowerSP", "Optical set point"},
                                                               {"OpticalPower", "Optical level, measured"},
                                                               {"RFLevelSP", "RF level set point"},
                                                               {"RFLevel", "RF level, measured"},
                                                               {"PhaseSP", "Phase set point"},
                                                               {"PropGain", "Proportional gain"},
                                                               {"IntGain", "Integral gain"}};
        for (const auto &slider : sliders)
            QVERIFY2(child<QSlider>(pristine.get(), slider.first)
                         ->toolTip()
                         .startsWith(QLatin1String(slider.second)),
                     slider.first);
    }

    // The status bar, where the panel says what went wrong, lies inside the fixed window, below every widget
    // of the form that the window shows, whole (the five debug widgets lie beyond the window by design).
    void statusBarIsVisibleInTheWindow()
    {
        // The menu bar and the status bar share the 46 pixels the form leaves; they fit at a desktop's usual
        // font size (the offscreen platform's own is larger than any desktop's).
        const QFont applicationFont = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        const auto restoreFont = qScopeGuard([&] { QApplication::setFont(applicationFont); });
        auto window = makePanel();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *bar = child<QStatusBar>(window.get(), "statusBar");
        QVERIFY(bar->isVisible());
        QVERIFY(bar->height() >= bar->fontMetrics().height());
        QVERIFY(window->rect().contains(bar->geometry()));
        QWidget *central = child<QWidget>(window.get(), "centralWidget");
        for (QWidget *widget : central->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect placed = widget->geometry();
            if (placed.x() >= 912 || placed.y() >= 317 - 21)
                continue;
            QVERIFY2(central->mapTo(window.get(), placed.bottomLeft()).y() < bar->y(),
                     qPrintable(QStringLiteral(
                                    "%1 ends at %2, the status bar starts at %3, the central widget at %4")
                                    .arg(widget->objectName())
                                    .arg(central->mapTo(window.get(), placed.bottomLeft()).y())
                                    .arg(bar->y())
                                    .arg(central->y())));
        }
    }

    void eachAboutClickOpensAnotherModelessDialog()
    {
        auto window = makePanel();
        window->show();
        auto *about = child<QPushButton>(window.get(), "AboutBtn");
        // click() runs the handler before it returns. A dialog opened with exec() would hold the
        // loop at the first click, so reaching the third is already part of the check.
        for (int i = 0; i < 3; ++i)
            about->click();

        QList<QDialog *> dialogs;
        // The dialogs are looked up as children of the window, so they must be created with it as
        // their parent. The class name filter keeps other kinds of dialog out of the count.
        for (QDialog *dialog : window->findChildren<QDialog *>())
            if (qstrcmp(dialog->metaObject()->className(), "About") == 0)
                dialogs.append(dialog);
        QCOMPARE(dialogs.size(), 3);
        for (QDialog *dialog : dialogs) {
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->isModal());
            QCOMPARE(dialog->windowModality(), Qt::NonModal);
        }
        QVERIFY(!QApplication::activeModalWidget());

        // Closing the middle dialog must leave its neighbours and the window open, which shows
        // that the three do not share state or lifetime.
        dialogs[1]->close();
        QVERIFY(dialogs[0]->isVisible());
        QVERIFY(dialogs[2]->isVisible());
        QVERIFY(window->isVisible());
    }

    // The mask pads the display with blanks; text() must still give a host QTcpSocket accepts.
    void hostFieldGivesBackTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("typed");

        QTest::newRow("short octets set by code") << "127.0.0.5" << false;
        QTest::newRow("short octets typed") << "127.0.0.5" << true;
        QTest::newRow("two-digit octet typed") << "127.0.0.75" << true;
        QTest::newRow("full-width octets typed") << "127.100.200.255" << true;
        QTest::newRow("default host") << Panel::defaultHost << false;
    }

    void hostFieldGivesBackTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, typed);

        auto window = makePanel();
        auto *host = child<QLineEdit>(window.get(), "HostIP");
        if (typed) {
            window->show();
            // Keyboard focus needs an active window, so this waits before setFocus(). selectAll()
            // then makes the typed characters replace the default host instead of mixing with it.
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            host->setFocus();
            host->selectAll();
            QTest::keyClicks(host, address);
        } else {
            host->setText(address);
        }
        QCOMPARE(host->text(), address);
        QHostAddress parsed;
        QVERIFY(parsed.setAddress(host->text()));
        QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    }

    // What the operator types is where Connect goes. The host field follows the one address rule of every
    // program: a text that is no address says so in the status bar and tries nothing; leading zeros are
    // decimal.
    void typedHostFollowsTheAddressRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");    // what the field gives back, through its mask
        QTest::addColumn<QString>("message"); // none: the panel connects to the fake unit

        // The fake unit listens on this same address, so a row with an empty message passes only
        // if the panel really reaches it.
        QTest::newRow("the typed address") << Loopback::mainWindow[2] << Loopback::mainWindow[2] << QString();
        // The row expects the unit to be reached, so 077 has to be read as 77; read as octal it
        // would be 63. The field itself keeps the zeros as typed.
        QTest::newRow("leading zeros are decimal, not octal") << "127.000.000.077"
                                                              << "127.000.000.077" << QString();
        // The mask limits a part to three characters but not to 255, so the number is refused only
        // when Connect is clicked.
        QTest::newRow("a number over 255") << "127.0.0.300"
                                           << "127.0.0.300"
                                           << "Not an address: 127.0.0.300: not an IPv4 address";
        // The fourth part stays blank but its separator remains, which is why the field and the
        // message end with a dot.
        QTest::newRow("an empty part") << "127.0.1"
                                       << "127.0.1."
                                       << "Not an address: 127.0.1.: not an IPv4 address";
        QTest::newRow("a sign, which the mask lets through")
            << "127.0.0.+1"
            << "127.0.0.+1"
            << "Not an address: 127.0.0.+1: not a host name or IPv4 address";
    }

    void typedHostFollowsTheAddressRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, message);

        // Also started for the rows that must not connect. It has to be listening before the
        // click, since the good addresses are tried right away.
        FakeUnit unit(Loopback::mainWindow[2]);
        QVERIFY(unit.isListening());
        auto window = makePanel();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *host = child<QLineEdit>(window.get(), "HostIP");
        host->setFocus();
        host->selectAll();
        QTest::keyClicks(host, typed);
        QCOMPARE(host->text(), text);
        child<QPushButton>(window.get(), "EthernetConnect")->click();

        // Checked directly after the click, before events are processed: a refusal is reported at
        // once, and a good address leaves the status bar empty.
        QCOMPARE(window->statusBar()->currentMessage(), message);
        if (message.isEmpty()) {
            QVERIFY(unit.waitForClient());
            // The unit can see the client before the panel has handled its own connected signal,
            // so this check runs the event loop and retries. The button text is read only
            // afterwards.
            QTRY_VERIFY(window->session().ethernetConnected());
            QCOMPARE(child<QPushButton>(window.get(), "EthernetConnect")->text(),
                     QStringLiteral("Disconnect"));
        } else {
            // No attempt: an attempt leaves the socket looking up or connecting at once.
            const auto *socket = window->findChild<QTcpSocket *>();
            // The socket is found as a descendant of the window, and it must exist even when no
            // attempt is made; the check also guards the use of the pointer below.
            QVERIFY(socket);
            QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        }
    }

private:
    // Built once with empty settings for the table-driven checks; the wiring check takes away each
    // connection it has examined, nothing else changes it.
    std::unique_ptr<MainWindow> pristine;
};

// Creates the QApplication that widgets need and runs the slots. The generated moc code is
// included below because the Q_OBJECT class is defined in this source file and not in a header,
// and it has to follow the class.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
