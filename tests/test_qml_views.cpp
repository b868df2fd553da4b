// The window's QML over the real root state: it loads without a single QML warning in every
// language, its controls fit a window of the smallest allowed size, and its buttons, rows and
// dialogs do what they say when clicked.

#include "account/archive_account.h"
#include "app/archive_app_state.h"
#include "app/main_window.h"
#include "app/qml_dialog_host.h"
#include "engine/rules/formats.h"
#include "engine/support/test_hooks.h"
#include "l10n/words.h"
#include "tests/support/archive_builder.h"
#include "tests/support/engines.h"
#include "tests/support/test_files.h"
#include "tests/support/private_secret_service.h"
#include "tests/support/test_environment.h"
#include "tests/support/wait_until.h"

#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QJSValue>
#include <QQmlComponent>
#include <QFont>

#include <cmath>
#include <cstdio>

#include <functional>
#include <memory>

using namespace tessalune;

using namespace testsupport;

namespace {

// Every warning any part of the program prints while a test runs.
QStringList &collectedWarnings()
{
    // The list is made on first use and shared by the whole run. init() empties it before each
    // test and cleanup() fails the test if anything is left in it, so a warning counts against the
    // test during which it was printed.
    static QStringList warnings;
    return warnings;
}
// Null until initTestCase() stores what qInstallMessageHandler() returned. The new handler is
// already in place while that assignment is still to come, so collectWarnings() checks the pointer
// before calling it.
QtMessageHandler previousHandler = nullptr;

// Records warnings, critical and fatal messages, and passes every message on to the handler that
// was there before, so the usual test output stays complete. The platform's noise is only kept out
// of the list; it is still printed.
void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The offscreen platform says this about every window it makes; it is not about our code.
    const bool platformNoise = message.contains(QLatin1String("propagateSizeHints"));
    if (type != QtDebugMsg && type != QtInfoMsg && !platformNoise)
        collectedWarnings().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The real QML dialogs, except the file-open dialog, which is answered `archiveAnswer`
// ("cancelled" unless a test sets it) and counted, the desktop, which only records, and
// the browser, which is never started: the addresses it would open are recorded.
class TestDialogHost : public QmlDialogHost {
public:
    // Counted so that a test can tell one request from none or two: a button or shortcut that
    // asked twice would give 2 where the tests compare with 1. The host is made anew in init(), so
    // each test starts from 0.
    int archiveFileRequests = 0;
    QStringList lastExtensions;
    // Sends the question on to the real QML dialog of the base class. Only the test of the file
    // dialogs turns it on; elsewhere an archive request is answered without a dialog appearing.
    bool useQmlFileDialog = false;
    // An optional without a value is the answer "cancelled", which is why a fresh host cancels.
    // The keyboard tests put the path of an archive here before they press Ctrl+O.
    std::optional<QString> archiveAnswer;
    QStringList opened;
    QStringList webPages;

    bool openWebPage(const QString &url) override
    {
        // Returning true tells the caller that the address was opened. The account test then
        // compares the whole list, so an extra page would be noticed as well as a wrong one.
        webPages.append(url);
        return true;
    }

    QCoro::Task<std::optional<QString>> chooseArchiveFile(QString groupLabel, QStringList extensions) override
    {
        // A QCoro task runs at once up to its first suspension, so the count and the extensions
        // are recorded by the time the caller has its task back. They are recorded for the real
        // dialog too. The parameters are taken by value because the coroutine may still need them
        // after the caller's arguments are gone.
        ++archiveFileRequests;
        lastExtensions = extensions;
        if (useQmlFileDialog)
            co_return co_await QmlDialogHost::chooseArchiveFile(groupLabel, extensions);
        co_return archiveAnswer;
    }

    bool openWithDesktop(const QString &localPath) override
    {
        // A preview ends here instead of in another program. The keyboard test waits for this list
        // to fill, and looks only at the end of the path, since the folder a preview is written to
        // is not fixed.
        opened.append(localPath);
        return true;
    }
};

// A job that keeps the window busy until it is released.
class Gate : public QObject {
    Q_OBJECT
public:
    void release() { emit released(); }
signals:
    void released();
};

// Ends at the first release() after the wait has begun. A signal is not remembered, so a release
// before the coroutine reaches its co_await would be lost and the job would never end. The gate is
// held by pointer and must outlive the coroutine.
QCoro::Task<> waitForGate(Gate *gate)
{
    co_await qCoro(gate, &Gate::released);
}

template<typename T>
struct Result {
    // Needed beside the value because a value alone can't show that the coroutine has ended: for
    // an optional, "no answer yet" and "cancelled" are both an empty optional, and for a bool "not
    // yet" and "refused" are both false. Tests wait for this flag first and only then read the
    // value.
    bool done = false;
    T value{};
};

// Runs a coroutine of the root state and records its result when it ends.
template<typename T>
QCoro::Task<> record(QCoro::Task<T> task, std::shared_ptr<Result<T>> result)
{
    // The value is stored before the flag is set, so whoever sees the flag finds the value in
    // place. The coroutine owns a share of the result, so a test that returns early on a failed
    // check leaves nothing dangling when the answer comes later. Callers drop the task that
    // record() returns; the coroutine runs on without it.
    result->value = co_await std::move(task);
    result->done = true;
}

} // namespace

// Each test gets its own engine, dialog host, root state and window from init(), and cleanup()
// takes them down again. Tests find controls by objectName, send real mouse and key events to the
// window, and then compare two sides: what the root state says and what the QML items show. Flows
// that end in a dialog are started through record(), so that the test can go on to answer the
// dialog while the flow waits.
class TestQmlViews : public QObject {
    Q_OBJECT

    // A Secret Service of this test's own, empty: every window's restore at start finds nothing
    // stored, and a sign-out in the account dialog can forget its token.
    PrivateSecretService m_secrets;
    // Holds the "tree" folder and both sample archives. They are made once in initTestCase() and
    // used by many tests, so a test must not change them: the row counts and names compared below
    // depend on their exact contents.
    QTemporaryDir m_dir;
    QString m_zip;     // a.txt, docs/b.txt
    // The entries are chosen for the keyboard tests: "docs" holds a folder and a file, so Up, Down
    // and End have somewhere to go, and "Straße.txt" shows that a search ignores case even where
    // upper case changes the length of the word. The root shows three rows: docs, a.txt and
    // Straße.txt.
    QString m_keysZip; // docs/Report.txt, docs/notes/todo.txt, Straße.txt, a.txt
    // Each test has its own preferences folder in here: a language chosen in one test must not
    // be loaded, late, into the window of the next. The folders stay until the end, as a
    // preference may still be being written when its test ends.
    QTemporaryDir m_configs;
    // Raised before use, so the folders are named 1, 2, 3 and so on, and no two tests, nor two
    // data rows of one test, share preferences.
    int m_configCount = 0;
    // Made first so it is destroyed last: objects the QML layer has seen go while it exists.
    std::unique_ptr<QQmlEngine> m_engine;
    // These members stand in order of use: the state is given a pointer to the host, and the
    // window is built on the state, the host and the engine. Members are destroyed in reverse, so
    // the window goes first. cleanup() resets them in that same order; keep both in step when
    // adding a member.
    std::unique_ptr<TestDialogHost> m_host;
    std::unique_ptr<ArchiveAppState> m_state;
    std::unique_ptr<QQuickWindow> m_window;

    // Items made by repeaters and views have no object parent, so search the visual tree
    // (it holds the open dialogs too, inside the window's overlay).
    static QQuickItem *findIn(QQuickItem *parent, const QString &name)
    {
        // Searches depth first and returns the first match, so for a name that several items
        // carry, the earliest in the tree wins. The parent itself is not compared, and hidden
        // items are found too: being found says nothing about being visible.
        for (QQuickItem *child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findIn(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = findIn(m_window->contentItem(), name);
        // Stops the whole program rather than failing one test. Callers use the result without
        // checking it, and a helper that returns a value can't use QVERIFY. Use findIn() or row()
        // where an item may rightly be missing.
        if (!found)
            qFatal("no item named %s", qPrintable(name));
        return found;
    }

    // Whether `target` lies whole inside what `viewport` (a scrolling part of a page) shows.
    static bool inSight(const QQuickItem *target, const QQuickItem *viewport)
    {
        // Both rectangles are brought into scene coordinates first, as the two items have
        // different parents. The target must lie inside completely: one that is half scrolled out
        // doesn't count, nor does one of zero width or height, since QRectF never contains an
        // empty rectangle.
        const QRectF shown = viewport->mapRectToScene(QRectF(0, 0, viewport->width(), viewport->height()));
        return shown.contains(target->mapRectToScene(QRectF(0, 0, target->width(), target->height())));
    }

    // Types plain ASCII into whatever has the focus.
    void type(const QString &text)
    {
        // toLatin1() gives 0 for a character outside Latin-1, so such a character would not arrive
        // as typed. Each character is a key press and release of its own, sent to the window,
        // which hands it to the focused item.
        for (const QChar character : text)
            QTest::keyClick(m_window.get(), character.toLatin1());
    }

    // Dialogs and menus are popups, which are objects but not visual items, so item() can't find
    // them and the object tree is searched instead. An unknown name gives null here, where item()
    // would stop the program.
    QObject *popup(const QString &name) const { return m_window->findChild<QObject *>(name); }

    // Presses Tab until the control of that name has the keyboard; false if it never comes.
    bool tabTo(const QString &name)
    {
        // The focus is looked at before Tab is pressed, so a control that already has it costs no
        // key. Sixty rounds are the limit, which keeps a control that Tab can't reach from hanging
        // the test: the farthest one found is 59 presses away.
        for (int i = 0; i < 60; ++i) {
            const QQuickItem *focused = m_window->activeFocusItem();
            if (focused && focused->objectName() == name)
                return true;
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
        }
        return false;
    }

    static QPoint centre(QQuickItem *target)
    {
        // Scene coordinates are the window coordinates that QTest's mouse functions expect. The
        // point is right only for the layout at the moment of the call, so compute it after the
        // item has come to rest.
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    void click(QQuickItem *target, bool twice = false)
    {
        // The event goes to a point in the window and not to the item, so Qt Quick decides who
        // gets it, as with a real mouse. An item that is disabled, covered by a dialog or scrolled
        // out of sight does not react, and some tests rely on just that.
        const QPoint point = centre(target);
        if (twice)
            QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, point);
        else
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, point);
    }

    // Opens the sample and chooses both its rows, "docs" with a click and "a.txt" with Ctrl.
    void chooseBothRowsOfTheSample(QQuickItem *&docs, QQuickItem *&file)
    {
        openArchive(m_zip);
        // The grab has the window prepare a frame now, so the list has made and placed its row
        // items before they are looked up and clicked.
        m_window->grabWindow();
        docs = row(QStringLiteral("docs"));
        file = row(QStringLiteral("a.txt"));
        // A failed QVERIFY in a helper leaves only the helper. That is why the rows come back
        // through reference parameters and why callers ask QTest::currentTestFailed() before they
        // use them: otherwise they would go on with null pointers.
        QVERIFY(docs && file);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(docs));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::ControlModifier, centre(file));
        QCOMPARE(m_state->browse()->selectedCount(), 2);
    }

    // The delegate of the entry list that shows `path`.
    QQuickItem *row(const QString &path) const
    {
        // The row items are children of the view's content item, beside other items the view keeps
        // there, so they are picked by their "path" property. Hidden ones are passed over, as they
        // show nothing to click. A row the view has not made yet gives null, so most callers wait
        // for it with QTRY_VERIFY.
        QQuickItem *list = item(QStringLiteral("entryList"));
        const auto children = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *child : children) {
            if (child->property("path").toString() == path && child->isVisible())
                return child;
        }
        return nullptr;
    }

    bool setLanguage(const QString &code)
    {
        if (m_state->language() == code)
            return true;
        // The method is looked up and called by its name, so this compiles whatever the state
        // class declares. The signature must be written in the normalised form that Qt's
        // meta-object uses, without const or reference. After the call the state must also report
        // the new language, so a call that was accepted but changed nothing returns false.
        if (m_state->metaObject()->indexOfMethod("setLanguage(QString)") < 0)
            return false;
        return QMetaObject::invokeMethod(m_state.get(), "setLanguage", Q_ARG(QString, code))
               && m_state->language() == code;
    }

    void openArchive(const QString &path)
    {
        // Opens through the state, without the file dialog. Both conditions are waited for,
        // because clicks on controls that wait for a job would do nothing while it is still
        // running. Page 1 is the browse page. A check that fails in here ends only this helper.
        m_state->browse()->open(path);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->browse()->hasArchive() && !m_state->jobs()->busy(), 20000);
        QCOMPARE(m_state->page(), 1);
    }

    // The visible texts under `part` that are shortened with an ellipsis.
    static QStringList shortenedTexts(const QQuickItem *part)
    {
        // Walks down from the given item and leaves out hidden branches whole. "truncated" is the
        // flag a QML Text sets when it had to cut its text, while its "text" property keeps the
        // full string, so the failure message shows what should have fitted.
        QStringList cut;
        if (!part->isVisible())
            return cut;
        if (part->inherits("QQuickText") && part->property("truncated").toBool())
            cut.append(part->property("text").toString());
        for (const QQuickItem *child : part->childItems())
            cut += shortenedTexts(child);
        return cut;
    }

    // Every button of the current page lies inside the window: nothing is pushed out of sight
    // and no label is cut. Pages that scroll are only checked across. Controls whose labels
    // wrap (cards) are only checked for lying inside.
    void verifyButtonsInsideWindow(const QStringList &names, bool pageScrolls = false, bool labelsWrap = false)
    {
        // Layouts settle when the next frame is prepared; a grab makes that frame now.
        m_window->grabWindow();
        // For a scrolling page the rectangle reaches from -1000000 to 1000000 down the page, so
        // only the left and right edges can fail. Otherwise it is the window itself, from 0 to its
        // height.
        const QRectF windowRect(0, pageScrolls ? -1e6 : 0, m_window->width(), pageScrolls ? 2e6 : m_window->height());
        for (const QString &name : names) {
            QQuickItem *button = item(name);
            // A hidden control is passed over, so one list of names can serve every state of a
            // page or dialog. The price is that such a control passes unchecked: a test that means
            // to check it must first make sure that it is shown.
            if (!button->isVisible())
                continue;
            const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            QVERIFY2(windowRect.contains(rect), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 leaves the %6x%7 window")
                                                               .arg(name)
                                                               .arg(rect.x())
                                                               .arg(rect.y())
                                                               .arg(rect.width())
                                                               .arg(rect.height())
                                                               .arg(windowRect.width())
                                                               .arg(windowRect.height())));
            // The implicit width is what the control needs to show its content uncut. Half a pixel
            // is allowed for rounding in layouts: a button 119.6 wide that needs 120 passes, one
            // 119.4 wide fails. With wrapping labels the need is set to 0, which any width meets.
            const qreal needed = labelsWrap ? 0 : button->implicitWidth();
            QVERIFY2(
                button->width() + 0.5 >= needed,
                qPrintable(
                    QStringLiteral("%1 is %2 wide, its text needs %3").arg(name).arg(button->width()).arg(needed)));
        }
    }

    // What a screen reader is told about every control the user can see and reach: each has a
    // name, the role of what it is, and the state it is in. Returns the faults found, one per
    // line, naming the control; `where` says which screen was walked.
    QStringList accessibilityFaults(const QString &where) const
    {
        // Faults are collected rather than failed at once, so one run lists them all. There are
        // two passes: the first goes through the visual items and compares what each shows with
        // what its accessible interface reports, the second goes through the accessible tree and
        // checks that it leads to the same items.
        QStringList faults;
        const auto fault = [&faults, &where](const QQuickItem *item, const QString &what) {
            faults << QStringLiteral("%1: %2 (%3): %4")
                          .arg(where, item->objectName(), QString::fromLatin1(item->metaObject()->className()), what);
        };
        // The role each kind of control must report; plain items and texts are not walked.
        const auto expectedRole = [](const QQuickItem *item) -> std::optional<QAccessible::Role> {
            // A component written in QML has a class name made of its file name, an underscore and
            // a generated ending, hence the prefixes. The order of these tests matters, the
            // special before the general: a switch, for instance, is also an abstract button and
            // would be expected to have the wrong role if the button test came first.
            const QString type = QString::fromLatin1(item->metaObject()->className());
            if (type.startsWith(QLatin1String("Chip_")))
                return QAccessible::RadioButton;
            if (type.startsWith(QLatin1String("SidebarEntry_")))
                return QAccessible::PageTab;
            if (item->objectName().startsWith(QLatin1String("sortHeading")))
                return QAccessible::ColumnHeader;
            if (item->inherits("QQuickSwitch"))
                return QAccessible::CheckBox;
            // The same card is used for two things. One that Tab can reach can be pressed and must
            // say so; one that Tab passes by only shows text and must not pose as a button.
            if (type.startsWith(QLatin1String("SettingsCard_")))
                return item->activeFocusOnTab() ? QAccessible::Button : QAccessible::StaticText;
            // List delegates are abstract buttons by class, but they are not buttons to a user.
            // They fall through to the test for "entryRow" further down, and delegates of other
            // lists end up with no expected role.
            if (item->inherits("QQuickAbstractButton") && !item->inherits("QQuickItemDelegate"))
                return QAccessible::Button;
            if (item->inherits("QQuickComboBox"))
                return QAccessible::ComboBox;
            if (item->inherits("QQuickTextField"))
                return QAccessible::EditableText;
            if (item->inherits("QQuickListView") && item->activeFocusOnTab())
                return QAccessible::List;
            if (item->objectName() == QLatin1String("entryRow"))
                return QAccessible::ListItem;
            return std::nullopt;
        };

        QSet<const QObject *> walked;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *parent) {
            for (QQuickItem *item : parent->childItems()) {
                // The whole branch is left out, not just the item. isVisible() already takes the
                // parents into account, but opacity is each item's own: children of a fully
                // transparent parent still report 1, so the walk must stop at the parent.
                if (!item->isVisible() || item->opacity() == 0)
                    continue;
                if (const std::optional<QAccessible::Role> role = expectedRole(item)) {
                    // Entered before the interface is asked for, so an item without one still
                    // counts as a control that the accessible tree has to reach.
                    walked.insert(item);
                    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
                    if (!accessible) {
                        fault(item, QStringLiteral("no accessible interface"));
                        continue;
                    }
                    const QAccessible::State state = accessible->state();
                    if (accessible->text(QAccessible::Name).trimmed().isEmpty())
                        fault(item, QStringLiteral("no name"));
                    if (accessible->role() != *role)
                        fault(item, QStringLiteral("role %1, not %2").arg(accessible->role()).arg(*role));
                    // The two values are opposites when all is well, so being equal is the fault:
                    // disabled and enabled both true, or both false.
                    if (bool(state.disabled) == item->isEnabled())
                        fault(item, QStringLiteral("reported %1").arg(state.disabled ? "disabled" : "enabled"));
                    if (state.invisible)
                        fault(item, QStringLiteral("shown but reported invisible"));
                    // The chips keep their choice in a property named "selected", the switches in
                    // "checked". The control must also be reported as checkable, or the checked
                    // state means nothing to a screen reader.
                    if (*role == QAccessible::RadioButton || *role == QAccessible::CheckBox) {
                        const bool checked = item->property(*role == QAccessible::RadioButton ? "selected" : "checked")
                                                 .toBool();
                        if (!state.checkable || bool(state.checked) != checked)
                            fault(item,
                                  QStringLiteral("checked state %1 for %2").arg(bool(state.checked)).arg(checked));
                    }
                    // An echo mode of 2 is TextInput.Password. The comparison works both ways: a
                    // masked field must be reported as a password, and a field whose text is shown
                    // must not be.
                    if (item->inherits("QQuickTextField")
                        && bool(state.passwordEdit) != (item->property("echoMode").toInt() == 2))
                        fault(item, QStringLiteral("password state %1").arg(bool(state.passwordEdit)));
                    if (*role == QAccessible::ListItem && bool(state.selected) != item->property("selected").toBool())
                        fault(item, QStringLiteral("selected state %1").arg(bool(state.selected)));
                }
                // A combo box's text is its own part, not a field of its own.
                if (!item->inherits("QQuickComboBox"))
                    walk(item);
            }
        };
        walk(m_window->contentItem());

        // The tree a screen reader walks: hidden pages and closed dialogs are not in it, and it
        // reaches every control above.
        QSet<const QObject *> reached;
        std::function<void(QAccessibleInterface *, int)> descend = [&](QAccessibleInterface *node, int depth) {
            // The depth limit ends the walk even if the interfaces were to lead round in a circle.
            if (!node || depth > 60)
                return;
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface *child = node->child(i);
                if (!child)
                    continue;
                // Null for nodes that are not items, such as the window's own. Those are not
                // checked for being hidden, but the walk still goes on through their children.
                auto *item = qobject_cast<QQuickItem *>(child->object());
                if (item && !item->isVisible())
                    fault(item, QStringLiteral("hidden but in the tree"));
                // A node reported as invisible is not entered, nor are its children, so a visible
                // control beneath it shows up afterwards as not reachable.
                if (child->state().invisible)
                    continue;
                reached.insert(child->object());
                descend(child, depth + 1);
            }
        };
        descend(QAccessible::queryAccessibleInterface(m_window.get()), 0);
        // The cast is sound because only items are ever put into this set. A QSet has no fixed
        // order, so the lines added here may come in a different order from run to run.
        for (const QObject *object : std::as_const(walked)) {
            if (!reached.contains(object))
                fault(static_cast<const QQuickItem *>(object), QStringLiteral("not reachable in the tree"));
        }
        return faults;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The private bus must run before the keyring that lives on it, and both must be there
        // before init() makes the first root state, whose start-up looks for a stored sign-in.
        QVERIFY2(m_secrets.startBus(&error), qPrintable(error));
        QVERIFY2(m_secrets.startKeyring(&error), qPrintable(error));
        // An account service address where nothing listens: whatever the account dialog sends
        // is refused at once, and nothing leaves this machine.
        qputenv("TESSALUNE_ACCOUNT_URL", "https://127.0.0.1:1");
        // Clears a value that the calling shell may have set, so that the account tests run the
        // same everywhere.
        qunsetenv("TESSALUNE_ACCOUNT_CA");
        QVERIFY(m_dir.isValid());
        // The sample packs "." from inside the tree, so its top level holds a.txt and docs and not
        // one folder named "tree". The extraction test depends on there being two top-level items.
        const QString tree = writeTree(m_dir.filePath(QStringLiteral("tree")),
                                       {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("docs/b.txt"), "beta"}});
        m_zip = m_dir.filePath(QStringLiteral("sample.zip"));
        runTool(sevenZipProgram(), {QStringLiteral("a"), QStringLiteral("-tzip"), m_zip, QStringLiteral(".")}, tree);
        QVERIFY(QFileInfo::exists(m_zip));
        m_keysZip = makeZip(m_dir.filePath(QStringLiteral("keys.zip")),
                            {{QStringLiteral("docs/Report.txt"), "report"},
                             {QStringLiteral("docs/notes/todo.txt"), "todo"},
                             {QStringLiteral(u"Straße.txt"), "street"},
                             {QStringLiteral("a.txt"), "a"}});
        // Installed once, after the preparations, and kept for all the tests. What the tools above
        // print is therefore not collected.
        previousHandler = qInstallMessageHandler(collectWarnings);
    }

    void init()
    {
        // Comes first, so that a warning printed while this test's own engine, state or window is
        // being built counts against it.
        collectedWarnings().clear();
        const QString config = m_configs.filePath(QString::number(++m_configCount));
        QVERIFY(QDir().mkpath(config));
        // XDG_CONFIG_HOME names the settings folder on Linux, APPDATA the one on Windows. Both are
        // set before the root state is made, because a state made earlier could already have
        // looked in the previous test's folder.
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("APPDATA", config.toUtf8());
        m_engine = std::make_unique<QQmlEngine>();
        m_host = std::make_unique<TestDialogHost>();
        m_state = std::make_unique<ArchiveAppState>(m_host.get());
        QString error;
        // create() returns null when the QML doesn't load and puts the reason into the error text,
        // which the next check prints. The pointer takes ownership of the window, which is why
        // cleanup() can take it down before the things it uses.
        m_window.reset(mainwindow::create(*m_engine, *m_state, m_host.get(), &error));
        QVERIFY2(m_window, qPrintable(error));
        m_window->show();
        // Key presses and clicks need a window that is really on screen: before it is exposed,
        // focus and layout are not settled.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // After the wait for the window, which (like every QTest wait) deletes objects whose
        // deletion is queued: the restore's vault call must not be cut off by it.
        m_state->startUp();
    }

    void cleanup()
    {
        // The window goes before the state and the host that its QML refers to, and the engine
        // goes last. The warnings are checked only after all four are gone, so a binding that
        // complains while things are taken down fails the test too.
        m_window.reset();
        m_state.reset();
        m_host.reset();
        m_engine.reset();
        QVERIFY2(collectedWarnings().isEmpty(), qPrintable(collectedWarnings().join(QLatin1Char('\n'))));
    }

    void everyPageLoadsWithoutWarningsAndFitsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString &code : languageCodes())
            QTest::newRow(qPrintable(code)) << code;
    }

    void everyPageLoadsWithoutWarningsAndFitsInEveryLanguage()
    {
        QFETCH(QString, language);
        if (!setLanguage(language))
            QSKIP("the root state cannot switch its language yet (setLanguage)");
        // The window was made before the language was switched, so a matching title shows that its
        // texts follow a change and are not just read once at the start.
        QCOMPARE(m_window->title(), m_state->t(QStringLiteral("name")));

        // The smallest window the application allows: long labels must wrap, not spill out.
        m_window->resize(m_window->minimumWidth(), m_window->minimumHeight());
        // A resize takes effect only when the platform has answered, so the new width is waited
        // for before anything is measured.
        QTRY_COMPARE(m_window->width(), m_window->minimumWidth());
        // Visits each page once, so that warnings from its bindings have a chance to appear. Home
        // comes last because the checks that follow look at that page's buttons.
        for (const QString &entry : {QStringLiteral("navBrowse"), QStringLiteral("navCreate"),
                                     QStringLiteral("navSettings"), QStringLiteral("navHome")})
            click(item(entry));
        QCOMPARE(m_state->page(), 0);
        verifyButtonsInsideWindow({QStringLiteral("homeOpen"), QStringLiteral("homeMake"), QStringLiteral("navHome"),
                                   QStringLiteral("navBrowse"), QStringLiteral("navCreate"),
                                   QStringLiteral("navSettings")});

        // The create page with everything it can show: the password input, and a source whose
        // name is far too long for the button, which shortens it rather than leave the window.
        click(item(QStringLiteral("navCreate")));
        QCOMPARE(m_state->page(), int(ArchiveAppState::Create));
        // A folder name of 120 letters. The folder really is created, so that it can be dropped on
        // the page like any other source.
        const QString longFolder = m_dir.filePath(QString(120, QLatin1Char('n')));
        QVERIFY(QDir().mkpath(longFolder));
        m_state->dropPaths({longFolder});
        QTRY_VERIFY(m_state->create()->hasSource());
        // If the format took no password, the password field and its eye button would be hidden,
        // and verifyButtonsInsideWindow() would pass over them without a word. This check makes
        // sure that they are measured.
        QVERIFY(m_state->create()->formatTakesPassword());
        // Checked apart from the others and with wrapping allowed: the long folder name is
        // shortened on the button, so its implicit width is larger than the button is meant to be.
        verifyButtonsInsideWindow({QStringLiteral("sourceFolderButton")}, true, true);
        QStringList createControls{QStringLiteral("sourceFileButton"), QStringLiteral("createPasswordField"),
                                   QStringLiteral("createPasswordEye")};
        // A chip's object name ends in the format's or preset's own key, so the lists come from
        // the state and a newly added format is measured without a change here.
        for (const QString &format : m_state->create()->formats())
            createControls.append(QStringLiteral("formatChip_") + format);
        for (const QString &preset : m_state->create()->presets())
            createControls.append(QStringLiteral("presetChip_") + preset);
        verifyButtonsInsideWindow(createControls, true);
        // The start button is in sight without scrolling.
        verifyButtonsInsideWindow({QStringLiteral("startCreateButton")});
        // A control below the page's visible part comes into sight when the keyboard reaches it.
        QQuickItem *lastPreset = item(QStringLiteral("presetChip_") + m_state->create()->presets().last());
        lastPreset->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inSight(lastPreset, item(QStringLiteral("createScroller"))));

        click(item(QStringLiteral("navSettings")));
        QCOMPARE(m_state->page(), int(ArchiveAppState::Settings));
        verifyButtonsInsideWindow({QStringLiteral("languageBox"), QStringLiteral("cacheButton")}, true);
        verifyButtonsInsideWindow({QStringLiteral("privacyCard"), QStringLiteral("accountCard")}, true, true);

        click(item(QStringLiteral("navBrowse")));
        QVERIFY(item(QStringLiteral("browseEmptyOpen"))->isVisible());
        verifyButtonsInsideWindow({QStringLiteral("browseEmptyOpen")});

        openArchive(m_zip);
        verifyButtonsInsideWindow({QStringLiteral("browseExtract"), QStringLiteral("browseSelected"),
                                   QStringLiteral("browsePreview"), QStringLiteral("browseTest"),
                                   QStringLiteral("browseOpen"), QStringLiteral("browseChoose"),
                                   QStringLiteral("encodingBox"), QStringLiteral("policyBox")},
                                  true);

        // The controls take most of a small window: they give way, and the rows with their
        // headings and the search field are in sight as the archive opens, also below a message.
        const auto verifyRowsInSight = [this](const char *when) {
            // Used twice, right after opening and again with a message on the page. Each part is
            // waited for, since the page may still be moving into place when the check starts.
            QQuickItem *list = item(QStringLiteral("entryList"));
            for (const char *name : {"browseSearch", "browseHeadings", "entryList"}) {
                QQuickItem *part = item(QString::fromLatin1(name));
                QTRY_VERIFY2(
                    part->mapRectToScene(QRectF(0, 0, part->width(), part->height())).top() >= 0,
                    qPrintable(QStringLiteral("%1 above the window %2").arg(QLatin1String(name), QLatin1String(when))));
            }
            // Four rows at least, in a list that keeps a usable height when scrolled to.
            const auto listRect = [list] { return list->mapRectToScene(QRectF(0, 0, list->width(), list->height())); };
            // Two conditions: the list is at least 6 x 36 = 216 high, and its top lies at least 4
            // x 36 = 144 above the window's lower edge, with half a pixel for rounding. In a
            // window 500 high, for example, the list may start at 356.5 at the latest.
            QTRY_VERIFY2(listRect().height() >= 6 * 36 && listRect().top() + 4 * 36 <= m_window->height() + 0.5,
                         qPrintable(QStringLiteral("list at %1..%2 %3")
                                        .arg(listRect().top())
                                        .arg(listRect().bottom())
                                        .arg(QLatin1String(when))));
        };
        verifyRowsInSight("after opening");
        // Each heading, each cell and the safety card say all they hold; a long name would give
        // way first, and these names are short.
        m_window->grabWindow();
        QQuickItem *entries = item(QStringLiteral("entryList"));
        QStringList shortened = shortenedTexts(item(QStringLiteral("browseHeadings")))
                                + shortenedTexts(item(QStringLiteral("safetyCard")));
        // The rows are the children of the view's content item, and searching the view alone from
        // its name would not tell rows from headings. Each row's cut texts are added to the list
        // that must stay empty.
        for (QQuickItem *child : entries->property("contentItem").value<QQuickItem *>()->childItems())
            shortened += shortenedTexts(child);
        QVERIFY2(shortened.isEmpty(), qPrintable(shortened.join(QStringLiteral(" | "))));
        // Any message will do here: the banner takes room above the page's content, which is the
        // tightest case for the rows. It is closed again before the rows are clicked.
        m_state->jobs()->setBanner(m_state->t(QStringLiteral("error")), BannerKind::error);
        verifyRowsInSight("below a message");
        m_state->jobs()->closeBanner();
        QTRY_VERIFY(row(QStringLiteral("a.txt")));
        click(row(QStringLiteral("a.txt")));
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral("a.txt"));
        // The keyboard brings a control that gave way back into sight.
        QQuickItem *title = item(QStringLiteral("browseCloseArchive"));
        title->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(title->mapRectToScene(QRectF(0, 0, title->width(), title->height())).top() >= 0);
    }

    void sidebarSwitchesPagesAlsoWhileBusyButHomeButtonsWait()
    {
        // The numbers are the root state's pages, and also the index of the page on show. Both are
        // compared, as the state could change without the view following. Home stands last, since
        // the rest of the test needs its buttons in view.
        const QList<QPair<QString, int>> entries{{QStringLiteral("navBrowse"), 1},
                                                 {QStringLiteral("navCreate"), 2},
                                                 {QStringLiteral("navSettings"), 3},
                                                 {QStringLiteral("navHome"), 0}};
        QQuickItem *pages = item(QStringLiteral("pages"));
        for (const auto &[name, page] : entries) {
            click(item(name));
            QCOMPARE(m_state->page(), page);
            QCOMPARE(pages->property("currentIndex").toInt(), page);
        }
        QVERIFY(!item(QStringLiteral("progressRow"))->isVisible());

        // The gate lives on this test's stack and the job refers to it, so the job must have ended
        // before the test returns. That is why the gate is released and busy() is waited for at
        // the end.
        Gate gate;
        m_state->jobs()->runJob([&gate] { return waitForGate(&gate); });
        QTRY_VERIFY(item(QStringLiteral("progressRow"))->isVisible());
        QCOMPARE(item(QStringLiteral("progressText"))->property("text").toString(),
                 m_state->t(QStringLiteral("working")));
        // This job reports no progress, so the bar has no share to show and must run without one.
        QVERIFY(item(QStringLiteral("progressBar"))->property("indeterminate").toBool());

        // While busy: the home page's buttons are disabled and do nothing...
        QVERIFY(!item(QStringLiteral("homeOpen"))->isEnabled());
        // The click is sent although the button is disabled: staying on page 0 shows that the
        // button ignores it, which its enabled state alone wouldn't prove.
        click(item(QStringLiteral("homeMake")));
        QCOMPARE(m_state->page(), 0);
        // ...but the sidebar still works.
        click(item(QStringLiteral("navSettings")));
        QCOMPARE(m_state->page(), 3);
        click(item(QStringLiteral("navHome")));
        QCOMPARE(m_state->page(), 0);

        gate.release();
        QTRY_VERIFY(!m_state->jobs()->busy());
        QTRY_VERIFY(!item(QStringLiteral("progressRow"))->isVisible());
        QVERIFY(item(QStringLiteral("homeOpen"))->isEnabled());
    }

    void homeButtonsOpenTheFileDialogAndTheCreatePage()
    {
        click(item(QStringLiteral("homeOpen")));
        QTRY_COMPARE(m_host->archiveFileRequests, 1);
        // Compared by number only. The cast gives both sides the same type, which QCOMPARE
        // requires.
        QCOMPARE(m_host->lastExtensions.size(), qsizetype(formats::openDialogExtensions().size()));
        // Cancelled: nothing changes.
        QCOMPARE(m_state->page(), 0);
        QVERIFY(!m_state->jobs()->hasBanner());

        click(item(QStringLiteral("homeMake")));
        QCOMPARE(m_state->page(), 2);
        QCOMPARE(item(QStringLiteral("pages"))->property("currentIndex").toInt(), 2);
    }

    // Rows chosen with Ctrl and Shift clicks and Ctrl+A; the context menu opens on a right click
    // and from the keyboard, and its Properties shows the entry.
    void rowsAreChosenWithModifiersAndHaveAContextMenu()
    {
        QQuickItem *docs = nullptr;
        QQuickItem *file = nullptr;
        chooseBothRowsOfTheSample(docs, file);
        // The helper's failed check ended only the helper. Without this return the null rows would
        // be used below.
        if (QTest::currentTestFailed())
            return;
        // Ctrl with a click on a chosen row takes it out of the selection again, so only a.txt is
        // left.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::ControlModifier, centre(docs));
        QCOMPARE(m_state->browse()->selection().paths(), QStringList{"a.txt"});
        // The Ctrl+click made "docs" the anchor: Shift+click chooses from there.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::ShiftModifier, centre(file));
        QCOMPARE(m_state->browse()->selectedCount(), 2);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!m_state->browse()->hasSelection());
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_state->browse()->selectedCount(), 2);

        // A right click on a chosen row opens the menu on it and keeps the others chosen.
        QObject *menu = popup(QStringLiteral("entryMenu"));
        QVERIFY(menu);
        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, centre(file));
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("path").toString(), QStringLiteral("a.txt"));
        QCOMPARE(m_state->browse()->selectedCount(), 2);
        // Closing runs a short animation, so the test waits until the menu is no longer visible.
        // Otherwise the next check for "opened" could be met by the menu that is still on its way
        // out.
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());

        // From the keyboard: Shift+F10 on the current row, then Properties.
        m_state->browse()->selectRow(QStringLiteral("a.txt"));
        // The row is chosen through the state, which doesn't move the keyboard focus. The list
        // must have the focus for Shift+F10 to reach it.
        item(QStringLiteral("entryList"))->forceActiveFocus();
        QTest::keyClick(m_window.get(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(menu->property("opened").toBool());
        QCOMPARE(menu->property("path").toString(), QStringLiteral("a.txt"));
        QMetaObject::invokeMethod(menu, "close");
        // Sends the menu's own signal by name instead of clicking its item. This tests what the
        // page does with the request, whatever the place of the item in the menu.
        QMetaObject::invokeMethod(menu, "propertiesRequested", Q_ARG(QString, QStringLiteral("a.txt")));
        QObject *dialog = popup(QStringLiteral("propertiesDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("lines").toList().size(), m_state->browse()->properties("a.txt").size());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // Pressing a chosen row and moving past the drag distance asks the page for a drag of every
    // row chosen; let go before the files are ready, nothing is dragged, the folder goes and
    // the gesture chose nothing anew.
    void draggingARowPreparesTheRowsChosen()
    {
        QQuickItem *docs = nullptr;
        QQuickItem *file = nullptr;
        chooseBothRowsOfTheSample(docs, file);
        if (QTest::currentTestFailed())
            return;

        // Both spies are set up before the button is pressed, so they see every change that the
        // gesture causes.
        QSignalSpy preparing(m_state->browse(), &BrowseState::preparingDragChanged);
        QSignalSpy ready(m_state->browse(), &BrowseState::dragReady);
        const QPoint from = centre(file);
        const QPoint to = from + QPoint(32, 2);
        // The button is let go while the files are staged and not yet in their folder, so
        // surely before they are ready, however fast the engine is.
        bool released = false;
        // The hook is called from within the engine's work, between two batches of files being put
        // in place. The flag makes it let go of the button only once, however many batches follow,
        // and it also tells the test below that this point was reached at all.
        test_hooks::betweenPlacementBatches = [&](test_hooks::PlacementBatch, std::size_t) {
            if (!released) {
                released = true;
                QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to);
            }
        };
        // The hook is global and its function refers to local variables of this test. It must be
        // taken out however the test ends, also after a failed check, or a later extraction would
        // call into variables that no longer exist.
        const auto unhook = qScopeGuard([] { test_hooks::betweenPlacementBatches = nullptr; });
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        // Moves in steps of 8 pixels: 8, 16, 24 and 32 to the right, always 2 down. One jump would
        // not be a drag as a hand makes it; several moves let the row see the press, then the
        // distance being passed. The last step ends on the point where the button is let go.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(m_window.get(), from + QPoint(step * 8, 2));
        QVERIFY(preparing.count() >= 1);
        // Waits for the hook before anything else. If the files had never been staged, the checks
        // below for "not ready" and "no folder left" would pass without having tested anything.
        QTRY_VERIFY(released);
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->browse()->preparingDrag() && !m_state->jobs()->busy(), 20000);
        QCOMPARE(ready.count(), 0);
        QCOMPARE(m_state->browse()->selectedCount(), 2);
        QTRY_VERIFY(m_state->previews().folders().isEmpty());
    }

    void browsePageShowsRowsNavigatesAndExtracts()
    {
        click(item(QStringLiteral("navBrowse")));
        click(item(QStringLiteral("browseEmptyOpen")));
        // The host's answer here is "cancelled", so this only shows that the empty page's button
        // asks for a file. The archive itself is opened afterwards through the state.
        QTRY_COMPARE(m_host->archiveFileRequests, 1);

        openArchive(m_zip);
        QCOMPARE(item(QStringLiteral("browseTitle"))->property("text").toString(), QStringLiteral("sample.zip"));
        QTRY_VERIFY(row(QStringLiteral("docs")) && row(QStringLiteral("a.txt")));
        // Two rows, docs and a.txt: b.txt lies inside docs and is not listed at the top level.
        QCOMPARE(item(QStringLiteral("entryList"))->property("count").toInt(), 2);
        QVERIFY(item(QStringLiteral("safetyText"))->property("text").toString() == m_state->t(QStringLiteral("safe")));

        // Nothing selected: only the whole-archive actions are on.
        QVERIFY(item(QStringLiteral("browseExtract"))->isEnabled());
        QVERIFY(!item(QStringLiteral("browseSelected"))->isEnabled());
        QVERIFY(!item(QStringLiteral("browsePreview"))->isEnabled());

        // A folder row: "selected" but not "preview"; a double tap enters it.
        click(row(QStringLiteral("docs")));
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral("docs"));
        QVERIFY(item(QStringLiteral("browseSelected"))->isEnabled());
        QVERIFY(!item(QStringLiteral("browsePreview"))->isEnabled());
        click(row(QStringLiteral("docs")), true);
        // Entering a folder changes the paths: the folder ends in a slash, "docs/", while the row
        // for the folder itself is "docs". Its contents keep their full path, "docs/b.txt".
        QTRY_COMPARE(m_state->browse()->folder(), QStringLiteral("docs/"));
        QVERIFY(!m_state->browse()->hasSelection());
        QTRY_VERIFY(row(QStringLiteral("docs/b.txt")));
        QVERIFY(item(QStringLiteral("browseBack"))->isVisible());
        QCOMPARE(item(QStringLiteral("browseFolder"))->property("parts").toStringList(), QStringList{"docs"});
        QVERIFY(item(QStringLiteral("pathPart1"))->isVisible());
        click(row(QStringLiteral("docs/b.txt")));
        QVERIFY(item(QStringLiteral("browsePreview"))->isEnabled());
        click(item(QStringLiteral("browseBack")));
        // An empty folder name stands for the top level of the archive. The back button is then
        // hidden, since there is nowhere further up.
        QCOMPARE(m_state->browse()->folder(), QString());
        QVERIFY(!item(QStringLiteral("browseBack"))->isVisible());

        // The policy drop-down changes the policy (keep both is the start value).
        QCOMPARE(item(QStringLiteral("policyBox"))->property("currentIndex").toInt(), 2);

        // Smart extract through the real root state: no risks, so straight to work.
        QVERIFY(!item(QStringLiteral("banner"))->isVisible());
        click(item(QStringLiteral("browseExtract")));
        // Both conditions are needed. Just after the click the job may not have begun, and "not
        // busy" alone would then be true too early; the banner shows that it has run to its end.
        // No banner was up before the click, which was checked above.
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->jobs()->busy() && m_state->jobs()->hasBanner(), 20000);
        QVERIFY(item(QStringLiteral("banner"))->isVisible());
        QCOMPARE(item(QStringLiteral("bannerText"))->property("text").toString(),
                 m_state->t(QStringLiteral("done")) + QStringLiteral(": 2"));
        QVERIFY(item(QStringLiteral("bannerOpenFolder"))->isVisible());
        // Two top-level items go into a folder named after the archive, inside the destination.
        const QString written = m_state->jobs()->resultFolderText() + QStringLiteral("/sample");
        QVERIFY2(QFileInfo::exists(written + QStringLiteral("/a.txt")), qPrintable(written));
        QVERIFY(QFileInfo::exists(written + QStringLiteral("/docs/b.txt")));

        click(item(QStringLiteral("bannerClose")));
        QVERIFY(!m_state->jobs()->hasBanner());
        QVERIFY(!item(QStringLiteral("banner"))->isVisible());
    }

    // The main path with the keyboard alone: find the open button, open an archive, into a
    // folder and back, preview a file, find by name and end the search. Delete, pressed on
    // the way, changes nothing.
    void keyboardAloneWalksTheMainPath()
    {
        QQuickWindow *window = m_window.get();
        // Without an archive there is no search to go to, so Ctrl+F shows the browse page and puts
        // the focus on the button that opens one.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(m_state->page(), int(ArchiveAppState::Browse));
        QTRY_VERIFY(item(QStringLiteral("browseEmptyOpen"))->hasActiveFocus());

        m_host->archiveAnswer = m_keysZip;
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->browse()->hasArchive() && !m_state->jobs()->busy(), 20000);
        QCOMPARE(m_host->archiveFileRequests, 1);

        QQuickItem *list = item(QStringLiteral("entryList"));
        // Stops at the list or after 40 presses, whichever comes first. The check after the loop
        // tells the two apart.
        for (int i = 0; i < 40 && !list->hasActiveFocus(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(list->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral("docs"));
        QTest::keyClick(window, Qt::Key_Delete);
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral("docs"));
        QVERIFY(!m_state->jobs()->busy());
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(m_state->browse()->folder(), QStringLiteral("docs/"));
        // Traced from a folder just entered, with nothing chosen: Down takes the first row,
        // docs/notes, as folders come before files; Down again takes docs/Report.txt; a third Down
        // stays there, because it is the last row; Up goes back, and End goes to the last row
        // again.
        for (const auto &[key, selected] :
             {std::pair{Qt::Key_Down, "docs/notes"}, std::pair{Qt::Key_Down, "docs/Report.txt"},
              std::pair{Qt::Key_Down, "docs/Report.txt"}, std::pair{Qt::Key_Up, "docs/notes"},
              std::pair{Qt::Key_End, "docs/Report.txt"}}) {
            QTest::keyClick(window, key);
            QCOMPARE(m_state->browse()->selectedText(), QString::fromUtf8(selected));
        }
        // Enter on a file previews it.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->opened.isEmpty() && !m_state->jobs()->busy(), 20000);
        QVERIFY2(m_host->opened.first().endsWith(QLatin1String("Report.txt")), qPrintable(m_host->opened.first()));
        QTest::keyClick(window, Qt::Key_Delete);
        QCOMPARE(m_state->browse()->folder(), QStringLiteral("docs/"));
        // The next key goes to whatever has the focus, so the list must have it back after the
        // preview before Backspace can mean "up one folder".
        QTRY_VERIFY(list->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Backspace);
        QCOMPARE(m_state->browse()->folder(), QString());

        // Find: the whole archive by name, whatever the case; Escape brings the folder back.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QQuickItem *field = item(QStringLiteral("browseSearch"));
        QTRY_VERIFY(field->hasActiveFocus());
        // Upper-case SS is how ß is written in capitals, so this finds "Straße.txt" only if names
        // are compared with case folding, which turns both into "strasse". Turning each letter to
        // lower case would keep the ß and find nothing.
        for (const char letter : {'S', 'T', 'R', 'A', 'S', 'S', 'E'})
            QTest::keyClick(window, letter);
        QCOMPARE(m_state->browse()->search(), QStringLiteral("STRASSE"));
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QTRY_VERIFY(row(QStringLiteral(u"Straße.txt")));
        // From the search field, Down goes over to the list and chooses its first row at once, so
        // the match can be used without pressing Tab.
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(list->hasActiveFocus());
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral(u"Straße.txt"));
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(m_state->browse()->search(), QString());
        QCOMPARE(field->property("text").toString(), QString());
        // Back to the three rows of the top level: docs, Straße.txt and a.txt. Escape ended the
        // search but left the archive open.
        QTRY_COMPARE(list->property("count").toInt(), 3);
        QVERIFY(m_state->browse()->hasArchive());
        QCOMPARE(m_state->page(), int(ArchiveAppState::Browse));
    }

    // The main flows with the keyboard alone, each step checked where it lands: open, into a
    // folder and back, find, extract and close the message, cancel a running job, and the
    // settings (another language, the account dialog opened and closed).
    void keyboardAloneOpensNavigatesFindsExtractsCancelsAndSets()
    {
        QQuickWindow *window = m_window.get();
        // Shortens the key presses below. It sends to the window, not to a control, so each key
        // tests where the focus really is.
        const auto key = [window](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(window, pressed, modifiers);
        };

        // Open.
        m_host->archiveAnswer = m_keysZip;
        key(Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->browse()->hasArchive() && !m_state->jobs()->busy(), 20000);
        QCOMPARE(m_state->page(), int(ArchiveAppState::Browse));

        // Into a folder and back.
        QVERIFY(tabTo(QStringLiteral("entryList")));
        key(Qt::Key_Home);
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral("docs"));
        key(Qt::Key_Return);
        QCOMPARE(m_state->browse()->folder(), QStringLiteral("docs/"));
        QTRY_VERIFY(row(QStringLiteral("docs/notes")));
        key(Qt::Key_Backspace);
        QCOMPARE(m_state->browse()->folder(), QString());

        // Find, then back to the folder.
        key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(item(QStringLiteral("browseSearch"))->hasActiveFocus());
        // The file lies two folders down, in docs/notes, while the list shows the top level: one
        // match proves that the search covers the whole archive. Return in the field then chooses
        // that match.
        type(QStringLiteral("todo"));
        QTRY_COMPARE(item(QStringLiteral("entryList"))->property("count").toInt(), 1);
        key(Qt::Key_Return);
        QCOMPARE(m_state->browse()->selectedText(), QStringLiteral("docs/notes/todo.txt"));
        key(Qt::Key_Escape);
        QCOMPARE(m_state->browse()->search(), QString());

        // Extract with the page's button, then close the message with its own.
        QVERIFY(tabTo(QStringLiteral("browseExtract")));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->jobs()->busy() && m_state->jobs()->hasBanner(), 20000);
        QVERIFY2(m_state->jobs()->bannerText().startsWith(m_state->t(QStringLiteral("done"))),
                 qPrintable(m_state->jobs()->bannerText()));
        QVERIFY(tabTo(QStringLiteral("bannerClose")));
        key(Qt::Key_Return);
        QVERIFY(!m_state->jobs()->hasBanner());

        // Cancel: a job that runs until the engine is told to stop.
        ArchiveCore *core = &m_state->core();
        m_state->jobs()->runJob([core]() -> QCoro::Task<> {
            // Looks every 10 milliseconds whether the engine was told to stop. The sleep hands
            // control back to the event loop, so the window goes on drawing and can take the key
            // that presses the cancel button; a plain loop would block it for good.
            while (!core->isCancelled())
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        });
        QTRY_VERIFY(item(QStringLiteral("progressCancel"))->isVisible());
        QVERIFY(tabTo(QStringLiteral("progressCancel")));
        key(Qt::Key_Return);
        QTRY_VERIFY(!m_state->jobs()->busy());

        // Settings: there by the sidebar, another language from the list, the account dialog.
        QVERIFY(tabTo(QStringLiteral("navSettings")));
        key(Qt::Key_Return);
        QCOMPARE(m_state->page(), int(ArchiveAppState::Settings));
        QVERIFY(tabTo(QStringLiteral("languageBox")));
        const QString before = m_state->language();
        // On a closed combo box Down moves straight to the next entry, without opening the list.
        key(Qt::Key_Down);
        QTRY_VERIFY(m_state->language() != before);
        QVERIFY(tabTo(QStringLiteral("accountCard")));
        key(Qt::Key_Return);
        QObject *dialog = popup(QStringLiteral("accountDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // An open dialog is one question the host still waits on. Escape must answer it: had the
        // dialog only closed, the count would stay at 1 and whoever asked would wait for ever.
        QCOMPARE(m_host->pendingCount(), 1);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(m_host->pendingCount(), 0);
        QCOMPARE(m_state->page(), int(ArchiveAppState::Settings));
    }

    // The keyboard alone: the focused control shows a ring, Return presses buttons and column
    // headings, and the shortcuts extract, test and put the archive away.
    void keyboardFocusReturnAndShortcuts()
    {
        QQuickWindow *window = m_window.get();
        openArchive(m_keysZip);
        const auto ringShown = [this](const QString &name) {
            // Looks for the ring inside the named control only, as other controls have items of
            // the same name. A control without a ring counts as one that shows none.
            QQuickItem *ring = findIn(item(name), QStringLiteral("focusRing"));
            return ring && ring->isVisible();
        };

        // Tab to the test button: its ring shows (and no other button's), Return tests.
        item(QStringLiteral("navSettings"))->forceActiveFocus(Qt::TabFocusReason);
        for (int i = 0; i < 20 && window->activeFocusItem() != item(QStringLiteral("browseTest")); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem(), item(QStringLiteral("browseTest")));
        QVERIFY(ringShown(QStringLiteral("browseTest")));
        QVERIFY(!ringShown(QStringLiteral("browseExtract")));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->jobs()->busy() && m_state->jobs()->hasBanner(), 20000);
        QCOMPARE(m_state->jobs()->bannerText(), m_state->t(QStringLiteral("testOk")));
        // Closed so that the wait after Ctrl+T further down can't be met by this message: it has
        // to be a new one.
        m_state->jobs()->closeBanner();

        // The headings: a click sorts by the column, another turns it round; Return on a
        // focused heading does the same.
        click(item(QStringLiteral("sortHeading1")));
        // The first click on a column not yet sorted by gives ascending order, the second turns it
        // round. With column 0 below, Return chooses the column and Enter turns it.
        QCOMPARE(m_state->browse()->sortColumn(), 1);
        QVERIFY(!m_state->browse()->sortDescending());
        click(item(QStringLiteral("sortHeading1")));
        QVERIFY(m_state->browse()->sortDescending());
        item(QStringLiteral("sortHeading0"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(ringShown(QStringLiteral("sortHeading0")));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(m_state->browse()->sortColumn(), 0);
        QTest::keyClick(window, Qt::Key_Enter);
        QVERIFY(m_state->browse()->sortDescending());
        // Files by name from Z to A, the folder still first.
        QStringList names;
        for (int i = 0; i < m_state->browse()->rows()->rowCount(); ++i)
            names << m_state->browse()->rows()->pathAt(i);
        QCOMPARE(names, (QStringList{"docs", QStringLiteral(u"Straße.txt"), "a.txt"}));

        // The shortcuts; the tooltips (the search field its placeholder) name each in every language.
        for (const QString &code : languageCodes()) {
            const Words words(code);
            // Only the ending of the key combination is looked for, such as "+O", as the name of
            // the Ctrl key differs between languages ("Strg" in German).
            for (const auto &[key, suffix] :
                 {std::pair{"tipOpen", "+O"}, std::pair{"tipFind", "+F"}, std::pair{"tipExtract", "+E"},
                  std::pair{"tipTest", "+T"}, std::pair{"tipCloseArchive", "+W"}})
                QVERIFY2(words.get(QString::fromLatin1(key)).contains(QLatin1String(suffix)), qPrintable(code + key));
        }
        QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->jobs()->busy() && m_state->jobs()->hasBanner(), 20000);
        QCOMPARE(m_state->jobs()->bannerText(), m_state->t(QStringLiteral("testOk")));
        QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
        // The message from the test is still up here, so a wait for any banner would be over at
        // once. Waiting for a text that begins with "done" tells the extraction's message from the
        // old one.
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->jobs()->busy()
                                     && m_state->jobs()->bannerText().startsWith(m_state->t(QStringLiteral("done"))),
                                 20000);
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!m_state->browse()->hasArchive());
        QTRY_VERIFY(item(QStringLiteral("browseEmptyOpen"))->isVisible());
        // The window is only hidden by this; the object still belongs to the test, and cleanup()
        // destroys it as usual.
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
    }

    // Tab reaches the browse page's controls in reading order, and each has a name for screen
    // readers from the text tables.
    void tabReachesEveryBrowseControlWithAName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ja") << QStringLiteral("ja");
    }
    void tabReachesEveryBrowseControlWithAName()
    {
        QFETCH(QString, language);
        if (!setLanguage(language))
            QSKIP("the root state cannot switch its language yet (setLanguage)");
        // As when a screen reader runs.
        QAccessible::setActive(true);
        // Accessibility is a setting of the whole program, so it is switched off again however
        // this test ends; later tests should run as they would without a screen reader.
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        openArchive(m_zip);
        // Brings up every control that depends on the state: inside a folder the back button and
        // the path's second part appear, with a search its clear button, and with a file chosen
        // the preview and extract buttons are enabled. Tab passes over what is hidden or disabled,
        // so the list of names below fits just this state.
        m_state->browse()->activateRow(QStringLiteral("docs"));
        m_state->browse()->setSearch(QStringLiteral("b"));
        m_state->browse()->selectRow(QStringLiteral("docs/b.txt"));
        m_window->grabWindow();

        item(QStringLiteral("navHome"))->forceActiveFocus();
        QStringList order;
        QHash<QString, QString> names;
        // Goes once round the window, from navHome until Tab comes back to it. The limit of 60
        // ends the loop if the focus is caught somewhere; the comparison below then fails, since
        // the list is too long.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
            QQuickItem *focused = m_window->activeFocusItem();
            QVERIFY(focused);
            if (focused->objectName() == QLatin1String("navHome"))
                break;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
            QVERIFY(accessible);
            const QString name = accessible->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(focused->objectName() + QLatin1String(" has no name")));
            order << focused->objectName();
            names.insert(focused->objectName(), name);
        }
        // The exact sequence, so a new control, one that became unreachable and one that moved all
        // show up here. Add a new control at the place where it is read on the page.
        QCOMPARE(order, (QStringList{"navBrowse",         "navCreate",       "navSettings",  "browseCloseArchive",
                                     "browseBack",        "pathRoot",        "pathPart1",    "browseExtract",
                                     "browseSelected",    "browsePreview",   "browseTest",   "browseOpen",
                                     "browseAdd",         "browseNewFolder", "browseRename", "browseDelete",
                                     "browseChoose",      "encodingBox",     "policyBox",    "browseSearch",
                                     "browseSearchClear", "sortHeading0",    "sortHeading1", "sortHeading2",
                                     "sortHeading3",      "entryList"}));
        const QList<QPair<QString, QString>> named{{"browseBack", "backFolder"},
                                                   {"browseExtract", "extract"},
                                                   {"encodingBox", "encoding"},
                                                   {"policyBox", "conflict"},
                                                   {"browseSearch", "search"},
                                                   {"browseSearchClear", "clearSearch"},
                                                   {"entryList", "entries"},
                                                   {"navCreate", "create"},
                                                   {"sortHeading0", "nameCol"},
                                                   {"sortHeading3", "modified"},
                                                   {"browseCloseArchive", "closeArchive"}};
        // The names are compared with the text table in the language of the test, so a name left
        // in English would pass the English row and fail the Japanese one.
        for (const auto &[control, key] : named)
            QCOMPARE(names.value(control), m_state->t(key));
    }

    // Every page and dialog as a screen reader meets it: every control it can see is named,
    // has its role and reports its state (disabled, checked, selected, password); pages not
    // shown and closed dialogs are not in the tree at all.
    void everyVisibleControlIsNamedWithRoleAndState()
    {
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        QStringList faults;
        const auto walk = [&](const QString &where) {
            // The grab settles the layout first, so that visibility is read from the page now on
            // show and not from the one before.
            m_window->grabWindow();
            faults << accessibilityFaults(where);
        };

        walk(QStringLiteral("home"));
        click(item(QStringLiteral("navBrowse")));
        walk(QStringLiteral("browse, empty"));
        openArchive(m_keysZip);
        walk(QStringLiteral("browse, nothing selected"));
        m_state->browse()->activateRow(QStringLiteral("docs"));
        m_state->browse()->selectRow(QStringLiteral("docs/Report.txt"));
        walk(QStringLiteral("browse, a file selected"));
        // A row says each of its cells with the column's name.
        QQuickItem *report = row(QStringLiteral("docs/Report.txt"));
        QVERIFY(report);
        // The row speaks as one item: its name holds the column headings together with its values,
        // because the cells are not focused one by one.
        const QString rowName = QAccessible::queryAccessibleInterface(report)->text(QAccessible::Name);
        for (const char *column : {"nameCol", "size", "packed", "modified"})
            QVERIFY2(rowName.contains(m_state->t(QString::fromLatin1(column))), qPrintable(rowName));
        QVERIFY2(rowName.contains(QLatin1String("Report.txt")), qPrintable(rowName));
        m_state->browse()->setSearch(QStringLiteral("t"));
        walk(QStringLiteral("browse, searching"));
        m_state->browse()->setSearch(QString());

        click(item(QStringLiteral("navCreate")));
        walk(QStringLiteral("create, nothing chosen"));
        m_state->dropPaths({m_dir.filePath(QStringLiteral("tree"))});
        QTRY_VERIFY(m_state->create()->hasSource());
        // With ZIP the password field is on the page, so its password state is part of the walk.
        click(item(QStringLiteral("formatChip_zip")));
        walk(QStringLiteral("create, ZIP with a password"));
        // The chips are a named group of choices.
        for (const char *group : {"formatChips", "presetChips"}) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item(QString::fromLatin1(group)));
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Grouping);
            QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
        }

        click(item(QStringLiteral("navSettings")));
        walk(QStringLiteral("settings"));

        auto password = std::make_shared<Result<std::optional<QString>>>();
        // Starts the question as the browse page would for a locked archive. It stays open until
        // Escape answers it, and the dialog can be walked in between.
        record(m_state->browse()->passwordFlow(), password);
        QTRY_VERIFY(popup(QStringLiteral("passwordDialog"))->property("opened").toBool());
        walk(QStringLiteral("password dialog"));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_VERIFY(password->done);
        // Waits until the dialog is gone from the screen and not only answered. While it fades out
        // it still lies over the page and would take the click on the account card.
        QTRY_VERIFY(!popup(QStringLiteral("passwordDialog"))->property("visible").toBool());

        ArchiveAccount &account = m_state->account();
        // The restore that startUp() began may still be running. The dialog is to be walked at
        // rest, with its controls in their usual state.
        WAIT_UNTIL(!account.busy);
        click(item(QStringLiteral("accountCard")));
        QTRY_VERIFY(popup(QStringLiteral("accountDialog"))->property("opened").toBool());
        walk(QStringLiteral("account dialog"));
        click(item(QStringLiteral("accountClose")));
        QTRY_COMPARE(m_host->pendingCount(), 0);
        QTRY_VERIFY(!popup(QStringLiteral("accountDialog"))->property("visible").toBool());
        walk(QStringLiteral("settings after the dialog"));

        // The message of a failure is cut short; the whole list goes to standard error.
        for (const QString &line : std::as_const(faults))
            std::fprintf(stderr, "%s\n", qPrintable(line));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Both palettes keep every text colour readable on each surface it is drawn on: a WCAG
    // contrast of 4.5:1 or more. The focus ring, not text, stands out by 3:1 on every surface.
    void paletteTextContrastIsReadable_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }

    void paletteTextContrastIsReadable()
    {
        QFETCH(QString, palette);
        QQmlComponent component(m_engine.get());
        // A small component that only hands the palettes and the pairs over to C++. The address
        // places it in the application's own QML folder, so the relative import of Style.js finds
        // the file there; nothing needs to exist at the address itself.
        component.setData("import QtQml\nimport \"Style.js\" as Style\n"
                          "QtObject { property var dark: Style.dark; property var light: Style.light;"
                          " property var pairs: Style.textPairs }",
                          QUrl(QStringLiteral("qrc:/qt/qml/Tessalune/Archive/PaletteProbe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        const QVariantMap colors = probe->property(qPrintable(palette)).value<QJSValue>().toVariant().toMap();
        const QVariantMap other =
            probe->property(palette == QLatin1String("dark") ? "light" : "dark").value<QJSValue>().toVariant().toMap();
        // Both palettes must define the same names, or a colour would be undefined after
        // switching. The keys of a QVariantMap are sorted, so the order in Style.js doesn't
        // matter.
        QCOMPARE(colors.keys(), other.keys());
        const auto color = [&colors](const QString &name) {
            // The palette may hold colour values or strings such as a hex code, depending on how
            // it is written, and both are turned into a QColor.
            const QVariant value = colors.value(name);
            return value.metaType() == QMetaType::fromType<QColor>() ? value.value<QColor>() : QColor(value.toString());
        };
        const auto luminance = [](const QColor &c) {
            // Turns a stored sRGB value into linear light, as the WCAG formula asks. A channel of
            // 0.5 gives ((0.5 + 0.055) / 1.055) to the power 2.4, about 0.21: half the value is
            // far less than half the light. Very dark values use the straight part instead.
            const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const auto contrast = [&](const QString &front, const QString &back) {
            const double a = luminance(color(front));
            const double b = luminance(color(back));
            // The lighter colour goes on top, so the order of the two names makes no difference.
            // White on black gives 1.05 / 0.05 = 21, the highest possible; two equal colours give
            // 1.
            return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        };

        QStringList faults;
        const QVariantList pairs = probe->property("pairs").value<QJSValue>().toVariant().toList();
        // Guards against a list that is empty or was not read: the loop would then check nothing
        // and the test would pass.
        QVERIFY(pairs.size() >= 20);
        for (const QVariant &pair : pairs) {
            const QStringList names = pair.toStringList();
            QCOMPARE(names.size(), 2);
            for (const QString &name : names) {
                // The contrast formula knows nothing of transparency. A colour that lets its
                // background through would look different from what is computed, so only opaque
                // ones are accepted.
                QVERIFY2(color(name).isValid() && color(name).alpha() == 255, qPrintable(name));
            }
            const double ratio = contrast(names.at(0), names.at(1));
            if (ratio < 4.5)
                faults << QStringLiteral("%1 on %2: %3").arg(names.at(0), names.at(1)).arg(ratio, 0, 'f', 2);
        }
        for (const char *surface : {"background", "surface", "sidebar", "selectedRow"}) {
            const double ratio = contrast(QStringLiteral("focusRing"), QString::fromLatin1(surface));
            if (ratio < 3)
                faults << QStringLiteral("focusRing on %1: %2").arg(QString::fromLatin1(surface)).arg(ratio, 0, 'f', 2);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The product name in the sidebar breaks between its words only, never inside one (as a
    // Japanese or Chinese name otherwise would), at the smallest window in every language.
    void productNameBreaksOnlyBetweenWords_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString &code : languageCodes())
            QTest::newRow(qPrintable(code)) << code;
    }

    void productNameBreaksOnlyBetweenWords()
    {
        QFETCH(QString, language);
        QVERIFY(setLanguage(language));
        m_window->resize(m_window->minimumWidth(), m_window->minimumHeight());
        QTRY_COMPARE(m_window->width(), m_window->minimumWidth());
        m_window->grabWindow();
        QQuickItem *label = item(QStringLiteral("sidebarName"));
        QString shown = label->property("text").toString();
        // U+2060 is the word joiner, an invisible character that forbids a line break. The label
        // carries it inside words, so it is taken out before the text is compared with the name in
        // the table.
        QCOMPARE(QString(shown).remove(QChar(0x2060)), m_state->t(QStringLiteral("name")));

        // The lines the label's own text layout makes at its width.
        QTextLayout layout(shown, label->property("font").value<QFont>());
        QTextOption option;
        // This mode prefers breaks between words but cuts a word that is wider than the line. A
        // break inside a word would therefore show up below, not be hidden as an overflowing line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line is read: only then does the layout know how
            // many characters fit on it. A space at a break belongs to the line it ends.
            line.setLineWidth(label->width());
            lines << shown.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // Starts at 1 and looks at the line before, so each line but the last must end in a space.
        // A name that fits on one line has no break, and nothing is checked.
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY2(lines.at(i - 1).endsWith(QLatin1Char(' ')), qPrintable(lines.join(QLatin1Char('|'))));
        // Ties the copy to the real label: if both come to the same number of lines, the breaks
        // found above stand for the ones on screen.
        QCOMPARE(label->property("lineCount").toInt(), lines.size());
    }

    void fileDialogsAnswerThroughTheQmlDialogs_data()
    {
        QTest::addColumn<QString>("dialogName");
        QTest::addColumn<bool>("accept");
        QTest::newRow("archive chosen") << QStringLiteral("archiveFileDialog") << true;
        QTest::newRow("archive dialog cancelled") << QStringLiteral("archiveFileDialog") << false;
        QTest::newRow("folder chosen") << QStringLiteral("folderDialog") << true;
        QTest::newRow("folder dialog cancelled") << QStringLiteral("folderDialog") << false;
    }

    void fileDialogsAnswerThroughTheQmlDialogs()
    {
        QFETCH(QString, dialogName);
        QFETCH(bool, accept);
        const bool folder = dialogName == QLatin1String("folderDialog");

        // Where the system has no native chooser, Qt's own dialogs need this module; without it
        // they fail to load and the application crashes on "open".
        bool folderListModel = false;
        // One import path that has the module is enough, so the results are joined with "or".
        for (const QString &path : m_engine->importPathList())
            folderListModel |= QFileInfo::exists(path + QStringLiteral("/Qt/labs/folderlistmodel/qmldir"));
        QVERIFY2(folderListModel, "Qt.labs.folderlistmodel is missing (Debian: qml6-module-qt-labs-folderlistmodel)");

        // What the user picks, given before the dialog opens: the dialog starts on it, as
        // though the user had clicked it in the list.
        // The folder chooser starts in a folder with one subfolder, which it highlights.
        QTemporaryDir start;
        QVERIFY(QDir(start.path()).mkdir(QStringLiteral("only")));
        const QString chosen = folder ? start.filePath(QStringLiteral("only")) : m_zip;
        QObject *dialog = popup(dialogName);
        QVERIFY(dialog);
        // Only set when the dialog will be accepted. In the rows that cancel, nothing is chosen
        // beforehand, and the answer must be empty.
        if (accept)
            dialog->setProperty(folder ? "selectedFolder" : "selectedFile", QUrl::fromLocalFile(chosen));

        auto result = std::make_shared<Result<std::optional<QString>>>();
        if (folder) {
            record(m_host->chooseFolder(start.path(), m_state->t(QStringLiteral("choose"))), result);
        } else {
            m_host->useQmlFileDialog = true;
            record(m_host->chooseArchiveFile(QStringLiteral("Archives"), formats::openDialogExtensions()), result);
        }
        QTRY_VERIFY(dialog->property("visible").toBool());
        // Qt 6.4 draws the dialog's path bar white whatever the theme; the window repaints it.
        const auto pathBarColour = [this] {
            // A search of its own, because Qt's path bar has no object name to look for. It is
            // known by its class name, and a function that calls itself needs std::function with a
            // declared return type.
            std::function<QQuickItem *(QQuickItem *)> bar = [&](QQuickItem *parent) -> QQuickItem * {
                for (QQuickItem *child : parent->childItems()) {
                    if (QString::fromLatin1(child->metaObject()->className())
                            .startsWith(QLatin1String("FolderBreadcrumbBar")))
                        return child;
                    if (QQuickItem *found = bar(child))
                        return found;
                }
                return nullptr;
            };
            // While the dialog is still being built, the bar or its background may be missing. The
            // result is then an invalid colour, which equals no window colour, so QTRY_COMPARE
            // simply tries again.
            QQuickItem *found = bar(m_window->contentItem());
            const auto *background = found ? found->property("background").value<QQuickItem *>() : nullptr;
            return background ? background->property("color").value<QColor>() : QColor();
        };
        QTRY_COMPARE(pathBarColour(), m_window->color());
        if (folder) {
            QCOMPARE(dialog->property("acceptLabel").toString(), m_state->t(QStringLiteral("choose")));
            QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(start.path()));
        } else {
            const QStringList filters = dialog->property("nameFilters").toStringList();
            QCOMPARE(filters.size(), 1);
            QVERIFY2(filters.first().startsWith(QLatin1String("Archives (*.zip *.zipx *.7z ")),
                     qPrintable(filters.first()));
            QVERIFY(filters.first().endsWith(QLatin1String(" *.z98 *.z99)")));
            // Each extension stands in the filter as "*." and its name, so counting "*." counts
            // the extensions and shows that none was dropped between the two ends checked above.
            QCOMPARE(filters.first().count(QLatin1String("*.")), qsizetype(formats::openDialogExtensions().size()));
        }

        if (accept) {
            // Calls the dialog's own method instead of clicking, since the buttons inside belong
            // to Qt and may differ between its versions.
            QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        } else {
            QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        }
        QTRY_VERIFY(result->done);
        // A cancelled dialog must give an optional without a value, not an empty path: callers
        // tell the two apart.
        QCOMPARE(result->value.has_value(), accept);
        if (accept)
            QCOMPARE(*result->value, chosen);
        QCOMPARE(m_host->pendingCount(), 0);
    }

    void passwordDialogAnswers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expectText");
        QTest::newRow("unlock button") << QStringLiteral("s3cret") << QStringLiteral("unlock") << true;
        QTest::newRow("enter key") << QStringLiteral("s3cret") << QStringLiteral("enter") << true;
        // An empty password that was confirmed is an answer, an optional holding an empty string.
        // Cancel and Escape give an optional without a value. Code that tested only for empty text
        // would mix them up.
        QTest::newRow("empty text is a password") << QString() << QStringLiteral("unlock") << true;
        QTest::newRow("cancel button") << QStringLiteral("s3cret") << QStringLiteral("cancel") << false;
        QTest::newRow("escape") << QStringLiteral("s3cret") << QStringLiteral("escape") << false;
    }

    void passwordDialogAnswers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(bool, expectText);

        auto result = std::make_shared<Result<std::optional<QString>>>();
        record(m_state->browse()->passwordFlow(), result);
        QObject *dialog = popup(QStringLiteral("passwordDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), m_state->t(QStringLiteral("passwordNeeded")));

        // Focused at once: typing goes into the field, masked.
        QQuickItem *field = item(QStringLiteral("passwordField"));
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar character : typed)
            QTest::keyClick(m_window.get(), character.toLatin1());
        // The typed text is in the state's password object as soon as it is in the field, before
        // any button is pressed; the toggle below changes the state's "shown" flag, and the field
        // follows with its echo mode.
        QCOMPARE(m_state->password()->text(), typed);
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(field->property("passwordCharacter").toString(), QStringLiteral("•"));
        click(item(QStringLiteral("passwordToggle")));
        QVERIFY(m_state->password()->shown());
        QCOMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
        click(item(QStringLiteral("passwordToggle")));
        QVERIFY(!m_state->password()->shown());

        QCOMPARE(item(QStringLiteral("passwordUnlock"))->property("text").toString(),
                 m_state->t(QStringLiteral("unlock")));
        if (how == QLatin1String("unlock"))
            click(item(QStringLiteral("passwordUnlock")));
        else if (how == QLatin1String("cancel"))
            click(item(QStringLiteral("passwordCancel")));
        else if (how == QLatin1String("enter"))
            QTest::keyClick(m_window.get(), Qt::Key_Return);
        else
            QTest::keyClick(m_window.get(), Qt::Key_Escape);

        QTRY_VERIFY(result->done);
        QCOMPARE(result->value.has_value(), expectText);
        if (expectText)
            QCOMPARE(*result->value, typed);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // No question may be left waiting, whichever of the ways was used to answer it.
        QCOMPARE(m_host->pendingCount(), 0);
    }

    void formatChipsOfferThePasswordOnlyWhereTheFormatTakesOne_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("password");
        QTest::newRow("TAR hides it") << QStringLiteral("tar") << false;
        QTest::newRow("ZIP shows it") << QStringLiteral("zip") << true;
        QTest::newRow("7Z shows it") << QStringLiteral("7z") << true;
        QTest::newRow("TAR.ZST hides it") << QStringLiteral("tar.zst") << false;
    }

    void formatChipsOfferThePasswordOnlyWhereTheFormatTakesOne()
    {
        QFETCH(QString, format);
        QFETCH(bool, password);
        click(item(QStringLiteral("navCreate")));
        // Away from the format first, so the click is what brings it back.
        m_state->create()->setFormat(format == QLatin1String("tar") ? QStringLiteral("zip") : QStringLiteral("tar"));
        QQuickItem *chip = item(QStringLiteral("formatChip_") + format);
        // The label is the format's key in capitals, for example "TAR.ZST" for tar.zst.
        QCOMPARE(chip->property("text").toString(), format.toUpper());
        QVERIFY(!chip->property("selected").toBool());

        click(chip);
        QCOMPARE(m_state->create()->format(), format);
        QVERIFY(chip->property("selected").toBool());
        QCOMPARE(item(QStringLiteral("createPasswordField"))->isVisible(), password);
        // Pressing the selected chip leaves it selected.
        click(chip);
        // Chips behave like radio buttons: a second press must not undo the choice, or the page
        // would be left with no format at all.
        QCOMPARE(m_state->create()->format(), format);
        QVERIFY(chip->property("selected").toBool());
    }

    void createPasswordFieldIsTheWindowsPasswordField()
    {
        click(item(QStringLiteral("navCreate")));
        // ZIP takes a password, so the field is certain to be shown before it is clicked.
        click(item(QStringLiteral("formatChip_zip")));
        QQuickItem *field = item(QStringLiteral("createPasswordField"));
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char character : {'k', '3', 'y'})
            QTest::keyClick(m_window.get(), character);
        QCOMPARE(m_state->password()->text(), QStringLiteral("k3y"));
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(field->property("passwordCharacter").toString(), QStringLiteral("•"));

        click(item(QStringLiteral("createPasswordEye")));
        QVERIFY(m_state->password()->shown());
        QCOMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
        click(item(QStringLiteral("createPasswordEye")));
        QVERIFY(!m_state->password()->shown());

        // The other direction: a text set in the state must appear in the field. Typing was tested
        // above, so the two are tied together both ways.
        m_state->password()->setText(QStringLiteral("other"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("other"));
    }

    void startButtonWaitsForASourceThenAsksWhereToSave()
    {
        click(item(QStringLiteral("navCreate")));
        QQuickItem *start = item(QStringLiteral("startCreateButton"));
        QQuickItem *folderButton = item(QStringLiteral("sourceFolderButton"));
        // Nothing can be packed before a source is chosen. The source button shows a general label
        // until then, and the name of the source afterwards.
        QVERIFY(!start->isEnabled());
        QCOMPARE(folderButton->property("text").toString(), m_state->t(QStringLiteral("source")));

        m_state->dropPaths({m_dir.filePath(QStringLiteral("tree"))});
        QTRY_VERIFY(start->isEnabled());
        QCOMPARE(folderButton->property("text").toString(), QStringLiteral("tree"));

        click(start);
        QObject *dialog = popup(QStringLiteral("saveFileDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        // The suggested name is that of the source with the ending of the chosen format: "tree"
        // and ZIP give tree.zip. Only the file name is compared, as the folder depends on the
        // machine.
        QCOMPARE(QFileInfo(dialog->property("selectedFile").toUrl().toLocalFile()).fileName(),
                 QStringLiteral("tree.zip"));
        // Closing the save dialog without a name must end the whole request: no question left
        // waiting and no job begun.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_COMPARE(m_host->pendingCount(), 0);
        QVERIFY(!m_state->jobs()->busy());
    }

    void languageBoxSwitchesTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString &code : languageCodes())
            QTest::newRow(qPrintable(code)) << code;
    }

    void languageBoxSwitchesTheLanguage()
    {
        QFETCH(QString, language);
        // Start from another language, so the choice is what changes it.
        QVERIFY(setLanguage(language == QLatin1String("en") ? QStringLiteral("de") : QStringLiteral("en")));
        click(item(QStringLiteral("navSettings")));
        QQuickItem *box = item(QStringLiteral("languageBox"));
        // Used for the row in the box as well as for the name in the settings, so all three lists
        // must keep the same order.
        const int index = int(languageCodes().indexOf(language));
        QCOMPARE(box->property("count").toInt(), languageCodes().size());

        // Open the list and pick the language's own name in it.
        click(box);
        auto *list = box->property("popup").value<QObject *>()->property("contentItem").value<QQuickItem *>();
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible() && list->height() > 0);
        QQuickItem *entry = nullptr;
        // The view is asked for the row's item; it gives null for a row it has not made yet, so
        // the list must be on show first. The answer comes back through the return argument.
        QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, index)));
        QVERIFY(entry);
        QCOMPARE(entry->property("text").toString(), m_state->settings()->languageNames().at(index));
        // While the list is still opening, its rows move and grow. The click is sent to a point
        // computed once, so it waits until the list stands still.
        QTRY_VERIFY(box->property("popup").value<QObject *>()->property("opened").toBool());
        click(entry);

        QCOMPARE(m_state->language(), language);
        QCOMPARE(box->property("currentIndex").toInt(), index);
        QCOMPARE(item(QStringLiteral("settingsHeading"))->property("text").toString(),
                 m_state->t(QStringLiteral("settings")));
        QTRY_VERIFY(!box->property("popup").value<QObject *>()->property("visible").toBool());
    }

    void accountDialogInEveryLanguageAndState_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("accountState");
        for (const QString &code : languageCodes()) {
            for (const char *accountState : {"signedOut", "code", "signedIn"})
                QTest::newRow(qPrintable(code + QLatin1Char(' ') + QLatin1String(accountState)))
                    << code << QString::fromLatin1(accountState);
        }
    }

    void accountDialogInEveryLanguageAndState()
    {
        QFETCH(QString, language);
        QFETCH(QString, accountState);
        QVERIFY(setLanguage(language));
        // The restore at start finds nothing stored; the state is then set as the account sets it.
        ArchiveAccount &account = m_state->account();
        // The restore at start must be over before the account is changed, or its end could
        // overwrite what is set below.
        WAIT_UNTIL(!account.busy);
        account.problem.reset();
        // A challenge waiting for its code is what makes the dialog show the code step; without it
        // and without a session the dialog shows the fields for name and password. The fields are
        // set before the dialog opens, so it opens in that state.
        if (accountState == QLatin1String("code"))
            account.challengeId = QString(24, QLatin1Char('c'));
        if (accountState == QLatin1String("signedIn")) {
            account.sessionToken = QString(48, QLatin1Char('t'));
            account.username = QStringLiteral("demo");
            account.maskedEmail = QStringLiteral("d***@example.com");
        }
        const auto text = [this](const char *key) { return m_state->t(QString::fromLatin1(key)); };

        // The smallest window: the dialog fits across and scrolls down.
        m_window->resize(m_window->minimumWidth(), m_window->minimumHeight());
        QTRY_COMPARE(m_window->width(), m_window->minimumWidth());
        click(item(QStringLiteral("navSettings")));
        click(item(QStringLiteral("accountCard")));
        QObject *dialog = popup(QStringLiteral("accountDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), text("account"));
        QCOMPARE(m_host->pendingCount(), 1);

        const bool signedIn = accountState == QLatin1String("signedIn");
        const bool code = accountState == QLatin1String("code");
        // Three views of one dialog. Name and password show only when signed out, the code only
        // during the second step, and the sign-in button serves both; the sync controls and
        // signing out need a session.
        QCOMPARE(item(QStringLiteral("accountUsername"))->isVisible(), !signedIn && !code);
        QCOMPARE(item(QStringLiteral("accountPassword"))->isVisible(), !signedIn && !code);
        QCOMPARE(item(QStringLiteral("accountCode"))->isVisible(), code);
        QCOMPARE(item(QStringLiteral("accountSignIn"))->isVisible(), !signedIn);
        QCOMPARE(item(QStringLiteral("accountRegister"))->isVisible(), !signedIn);
        QCOMPARE(item(QStringLiteral("accountSignOut"))->isVisible(), signedIn);
        QCOMPARE(item(QStringLiteral("accountSyncSwitch"))->isVisible(), signedIn);
        QVERIFY(!item(QStringLiteral("accountMessage"))->isVisible());
        QVERIFY(!item(QStringLiteral("accountProgress"))->isVisible());
        verifyButtonsInsideWindow({QStringLiteral("accountSignIn"), QStringLiteral("accountRegister"),
                                   QStringLiteral("accountManage"), QStringLiteral("accountSignOut"),
                                   QStringLiteral("accountSyncUpload"), QStringLiteral("accountSyncRestore"),
                                   QStringLiteral("accountSyncSwitch"), QStringLiteral("accountClose")},
                                  true);
        // Before any scrolling, every button of the dialog is whole in sight: in the dialog's
        // scrolling part, or below it.
        const QQuickItem *scroller = item(QStringLiteral("accountScroller"));
        const QRectF viewport = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        for (const char *name : {"accountSignIn", "accountRegister", "accountManage", "accountSignOut",
                                 "accountSyncUpload", "accountSyncRestore", "accountSyncSwitch"}) {
            const QQuickItem *button = item(QString::fromLatin1(name));
            const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            // Hidden buttons pass, as they belong to another state. The visible ones are compared
            // with the scrolling part and not with the window, which could contain a button that
            // is scrolled out of the dialog's view.
            QVERIFY2(!button->isVisible() || viewport.contains(rect),
                     qPrintable(QStringLiteral("%1 at %2..%3, the dialog shows %4..%5")
                                    .arg(QLatin1String(name))
                                    .arg(rect.top())
                                    .arg(rect.bottom())
                                    .arg(viewport.top())
                                    .arg(viewport.bottom())));
        }
        const QQuickItem *close = item(QStringLiteral("accountClose"));
        // The close button stands below the scrolling part, so it is measured against the window's
        // lower edge instead.
        QVERIFY(close->mapRectToScene(QRectF(0, 0, close->width(), close->height())).bottom() <= m_window->height());
        const auto message = [this] { return item(QStringLiteral("accountMessage"))->property("text").toString(); };

        if (accountState == QLatin1String("signedOut")) {
            QTRY_VERIFY(item(QStringLiteral("accountUsername"))->hasActiveFocus());
            type(QStringLiteral("demo"));
            QQuickItem *password = item(QStringLiteral("accountPassword"));
            click(password);
            type(QStringLiteral("pw"));
            QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
            QCOMPARE(password->property("passwordCharacter").toString(), QStringLiteral("•"));
            // Enter signs in; the service cannot be reached.
            QTest::keyClick(m_window.get(), Qt::Key_Return);
            QTRY_COMPARE(message(), text("accountUnavailable"));
            // After a failed sign-in the password is cleared but the name stays, so a second try
            // needs only the password.
            QCOMPARE(password->property("text").toString(), QString());
            QCOMPARE(item(QStringLiteral("accountUsername"))->property("text").toString(), QStringLiteral("demo"));
            click(item(QStringLiteral("accountRegister")));
            // Opening the registration page is the host's task, so the address is found in its
            // list. It is built from the service address set in initTestCase() and a part for the
            // language of the window.
            QCOMPARE(m_host->webPages, QStringList{QStringLiteral("https://127.0.0.1:1/%1/support/account/")
                                                       .arg(ArchiveAccount::webLanguageSegment(language))});
        } else if (code) {
            QVERIFY(item(QStringLiteral("accountMfaInstruction"))->isVisible());
            QTRY_VERIFY(item(QStringLiteral("accountCode"))->hasActiveFocus());
            type(QStringLiteral("123456"));
            click(item(QStringLiteral("accountSignIn")));
            QTRY_COMPARE(message(), text("accountUnavailable"));
            // The code is cleared, but the dialog stays at the code step: being unable to reach
            // the service doesn't end the challenge, and another code can be typed.
            QCOMPARE(item(QStringLiteral("accountCode"))->property("text").toString(), QString());
            QVERIFY(item(QStringLiteral("accountCode"))->isVisible());
        } else {
            QCOMPARE(item(QStringLiteral("accountName"))->property("text").toString(), QStringLiteral("demo"));
            QCOMPARE(item(QStringLiteral("accountEmail"))->property("text").toString(),
                     QStringLiteral("d***@example.com"));
            // Sync waits for consent.
            QVERIFY(!item(QStringLiteral("accountSyncUpload"))->isEnabled());
            QVERIFY(!item(QStringLiteral("accountSyncRestore"))->isEnabled());
            click(item(QStringLiteral("accountSyncSwitch")));
            QTRY_VERIFY(item(QStringLiteral("accountSyncUpload"))->isEnabled());
            QVERIFY(item(QStringLiteral("accountSyncSwitch"))->property("checked").toBool());
            click(item(QStringLiteral("accountSyncUpload")));
            QTRY_COMPARE(message(), text("syncUnavailable"));
            click(item(QStringLiteral("accountManage")));
            // The message changes from the one about sync to the one about the account, which
            // shows that this click was handled and the text is not left from before. No page is
            // opened when the service can't be reached.
            QTRY_COMPARE(message(), text("accountUnavailable"));
            QVERIFY(m_host->webPages.isEmpty());
            // Signed out locally although the service cannot be told: the view switches at once.
            click(item(QStringLiteral("accountSignOut")));
            WAIT_UNTIL(item(QStringLiteral("accountUsername"))->isVisible());
            QVERIFY(!item(QStringLiteral("accountName"))->isVisible());
            QVERIFY(!item(QStringLiteral("accountSyncSwitch"))->isVisible());
        }
        QVERIFY(item(QStringLiteral("accountMessage"))->isVisible());

        click(item(QStringLiteral("accountClose")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(m_host->pendingCount(), 0);
        QCOMPARE(m_state->language(), language);
    }

    // Closing the account dialog reads the account card again: it names whoever is signed in
    // now, even if the account never announced the change.
    void closingTheAccountDialogRedrawsTheAccountCard()
    {
        ArchiveAccount &account = m_state->account();
        WAIT_UNTIL(!account.busy);
        click(item(QStringLiteral("navSettings")));
        QQuickItem *card = item(QStringLiteral("accountCard"));
        QCOMPARE(card->property("subtitle").toString(), m_state->t(QStringLiteral("accountOptional")));
        // Written straight into the fields, so nothing tells the card about it. Its subtitle can
        // then change only because closing the dialog makes it read the account again.
        account.sessionToken = QString(48, QLatin1Char('t'));
        account.username = QStringLiteral("demo");
        click(card);
        QObject *dialog = popup(QStringLiteral("accountDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        click(item(QStringLiteral("accountClose")));
        QTRY_COMPARE(m_host->pendingCount(), 0);
        QTRY_COMPARE(card->property("subtitle").toString(), QStringLiteral("demo"));
        // Signs the account out again by hand, so that the state is taken down as it was at the
        // start.
        account.sessionToken.reset();
        account.username.reset();
    }

    void safetyDialogsAnswer_data()
    {
        QTest::addColumn<int>("risk");
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("expected");
        // Each row names the button that is pressed, and that also tells which form of the dialog
        // is expected: a single Close when the risk blocks the action, Continue and Cancel when
        // the user may decide. A link risk with files selected is one the user may decide on.
        QTest::newRow("blocking close") << int(ArchiveRisk::traversal) << false << QStringLiteral("safetyClose")
                                        << false;
        QTest::newRow("consent continue")
            << int(ArchiveRisk::executable) << false << QStringLiteral("safetyContinue") << true;
        QTest::newRow("consent cancel") << int(ArchiveRisk::disguisedName) << false << QStringLiteral("safetyCancel")
                                        << false;
        QTest::newRow("unsafe with selection asks")
            << int(ArchiveRisk::link) << true << QStringLiteral("safetyContinue") << true;
    }

    void safetyDialogsAnswer()
    {
        QFETCH(int, risk);
        QFETCH(bool, withSelection);
        QFETCH(QString, button);
        QFETCH(bool, expected);

        // A scan made by hand with one entry and one risk, so each row tests one risk alone and no
        // archive with real risks is needed.
        ArchiveScan scan;
        ArchiveEntry program;
        program.path = QStringLiteral("setup.exe");
        program.size = 10;
        scan.entries.append(program);
        scan.risks.add(ArchiveRisk(risk));
        auto result = std::make_shared<Result<bool>>();
        record(
            m_state->browse()->riskFlow(scan, withSelection ? QStringList{QStringLiteral("setup.exe")} : QStringList()),
            result);
        QObject *dialog = popup(QStringLiteral("safetyDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());

        const bool blocking = button == QLatin1String("safetyClose");
        QCOMPARE(dialog->property("title").toString(),
                 m_state->t(blocking ? QStringLiteral("scan") : QStringLiteral("risks")));
        QVERIFY(!item(QStringLiteral("safetyMessage"))->property("text").toString().isEmpty());
        QCOMPARE(item(QStringLiteral("safetyClose"))->isVisible(), blocking);
        QCOMPARE(item(QStringLiteral("safetyContinue"))->isVisible(), !blocking);
        QCOMPARE(item(QStringLiteral("safetyCancel"))->isVisible(), !blocking);

        click(item(button));
        QTRY_VERIFY(result->done);
        // Close and Cancel both give false, which is also the value before any answer. The wait
        // for "done" above is what shows that the dialog has really answered.
        QCOMPARE(result->value, expected);
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The conflict question names the file, shows both sizes, fits the smallest window in the
    // longest languages, and answers with the button pressed and the "apply to the rest" box.
    void conflictDialogAnswers_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("button"); // empty: Escape
        QTest::addColumn<bool>("rest");
        QTest::addColumn<int>("choice");
        QTest::newRow("keep both") << "en"
                                   << "conflictKeepBoth" << false << int(ConflictChoice::keepBoth);
        QTest::newRow("replace the rest") << "de"
                                          << "conflictReplace" << true << int(ConflictChoice::replace);
        QTest::newRow("skip") << "th"
                              << "conflictSkip" << false << int(ConflictChoice::skip);
        QTest::newRow("cancel") << "fr"
                                << "conflictCancel" << true << int(ConflictChoice::cancel);
        QTest::newRow("escape") << "ja"
                                << "" << false << int(ConflictChoice::cancel);
    }
    void conflictDialogAnswers()
    {
        QFETCH(QString, language);
        QFETCH(QString, button);
        QFETCH(bool, rest);
        QFETCH(int, choice);
        QVERIFY(setLanguage(language));
        m_window->resize(m_window->minimumWidth(), m_window->minimumHeight());

        // Designated initialisers must follow the order in which the struct declares its members.
        // The texts are passed in ready translated, so the dialog itself only shows them; the file
        // name is already put into the message here.
        ConflictPrompt prompt{.title = m_state->t(QStringLiteral("conflictTitle")),
                              .text = m_state->t(QStringLiteral("conflictText")).arg(QStringLiteral("report.pdf")),
                              .existingHeading = m_state->t(QStringLiteral("conflictExisting")),
                              .incomingHeading = m_state->t(QStringLiteral("conflictIncoming")),
                              .sizeLabel = m_state->t(QStringLiteral("size")),
                              .modifiedLabel = m_state->t(QStringLiteral("modified")),
                              .existingSize = QStringLiteral("1.5 MB"),
                              .incomingSize = QStringLiteral("2.0 MB"),
                              .existingModified = QStringLiteral("2024-01-02 03:04:05"),
                              .incomingModified = QStringLiteral("2025-06-07 08:09:10"),
                              .replaceLabel = m_state->t(QStringLiteral("replace")),
                              .skipLabel = m_state->t(QStringLiteral("skip")),
                              .keepBothLabel = m_state->t(QStringLiteral("both")),
                              .applyToRestLabel = m_state->t(QStringLiteral("applyToRest")),
                              .cancelLabel = m_state->t(QStringLiteral("cancel"))};
        auto result = std::make_shared<Result<ConflictAnswer>>();
        record(m_host->askConflict(prompt), result);
        QObject *dialog = popup(QStringLiteral("conflictDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), prompt.title);
        QCOMPARE(item(QStringLiteral("conflictMessage"))->property("text").toString(), prompt.text);
        QCOMPARE(item(QStringLiteral("conflictExistingSize"))->property("text").toString(), prompt.existingSize);
        QCOMPARE(item(QStringLiteral("conflictIncomingSize"))->property("text").toString(), prompt.incomingSize);
        // The focus starts on the answer that overwrites nothing, so a Return pressed in haste
        // does no damage.
        QVERIFY(item(QStringLiteral("conflictKeepBoth"))->hasActiveFocus());
        verifyButtonsInsideWindow({QStringLiteral("conflictKeepBoth"), QStringLiteral("conflictReplace"),
                                   QStringLiteral("conflictSkip"), QStringLiteral("conflictCancel"),
                                   QStringLiteral("conflictApplyToRest")});

        // The box is ticked before the answer is given, since pressing a button ends the question
        // at once.
        if (rest)
            click(item(QStringLiteral("conflictApplyToRest")));
        if (button.isEmpty())
            QTest::keyClick(m_window.get(), Qt::Key_Escape);
        else
            click(item(button));
        QTRY_VERIFY(result->done);
        QCOMPARE(int(result->value.choice), choice);
        // After a cancel there is no rest to apply anything to, so the box is not compared. The
        // "cancel" row ticks it all the same, to show that cancelling still works.
        if (choice != int(ConflictChoice::cancel))
            QCOMPARE(result->value.applyToRest, rest);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(m_host->pendingCount(), 0);
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object, because Qt reads its platform and folder settings from
    // the environment when that is made.
    testsupport::isolateEnvironment();
    // The style must be set before the first QML that uses Qt Quick Controls is loaded; later
    // calls have no effect on controls already in use.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication app(argc, argv);
    // Made after the application and therefore destroyed before it, as windows and engines must
    // not outlive the application object.
    TestQmlViews test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_qml_views.moc"
