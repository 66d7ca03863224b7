// The card window on the test desktop: its size rule, the two buttons and
// their keys, saving through the real dialog, the alert, and the one window.

#include "windows/card_window.h"
#include "art/card.h"
#include "core/wish.h"
#include "tests/support/session.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lumora {
namespace {

// Runs card windows on a test session's desktop and checks what a user would see, press and find
// on disk. Cases based on CardWindowTest start from a fresh CardWindow, show a card built here
// (wish at index 3, number 88, 6 February 2027 unless told otherwise), then send keys or clicks
// and poll until the result appears. Saving goes from Return in the card window to the file
// dialog, then to a written file or an alert. Dialogs and alerts are found by searching the
// application's visible top-level widgets, so a case has to dismiss one before it looks for the
// next of that kind. The size rule, the proposed file name and the language texts are compared
// with fixed values.
Card card(Language language = Language::english, int caught = 12, Day day = Day(2027, 2, 6))
{
    return Card{caught, 88, Wish::all()[3], day, language};
}

// The visible top-level widgets of a kind.
template <typename T>
QList<T*> shown(const QString& name = QString())
{
    // A closed window may still exist as an object, so visibility decides. The cast also accepts
    // subclasses: asking for QDialog finds message boxes and file dialogs too, unless `name`
    // narrows the search by object name.
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* typed = qobject_cast<T*>(widget);
        if (typed && typed->isVisible() && (name.isEmpty() || typed->objectName() == name)) found.append(typed);
    }
    return found;
}

// Polls until exactly one visible widget matches. Two matches count as none, so a doubled dialog
// makes the caller's null check fail instead of picking one of them. The result is null when the
// wait runs out.
template <typename T>
T* waitFor(const QString& name = QString())
{
    T* found = nullptr;
    test::eventually([&] {
        // `found` is set anew in each poll, so a widget that was seen earlier but has closed since
        // is not handed back.
        const QList<T*> all = shown<T>(name);
        found = all.size() == 1 ? all.front() : nullptr;
        return found != nullptr;
    });
    return found;
}

// A card window shown and active, with the helpers the cases share.
class CardWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        // A new CardWindow for each case means that no card has been shown yet, which the cases
        // about having no card rely on.
        cards_ = std::make_unique<CardWindow>(test::Session::platform().displays());
    }

    void TearDown() override
    {
        // Destroyed here rather than with the fixture object, so that settling happens after the
        // card window is gone and before the next case counts visible widgets.
        cards_.reset();
        test::settle(100);
    }

    // Shows the card and waits for its window to become active, because press() needs a focus
    // widget and there is none while no window of the application is active. May return null, so
    // callers assert on the result.
    QWidget* showCard(const Card& shownCard)
    {
        cards_->show(shownCard);
        QWidget* window = cards_->window();
        if (window) {
            // EXPECT, not ASSERT: the fatal form returns without a value, which a function that
            // returns a pointer cannot do.
            EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        }
        return window;
    }

    // Sends the key to whatever has the focus, so it takes the same route through buttons and
    // shortcuts as a typed one. A failed ASSERT here leaves only this helper; the calling case
    // goes on.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    // Opens the save dialog with Return, as the user would.
    QFileDialog* openSaveDialog()
    {
        press(Qt::Key_Return);
        // The dialog may open after the key click has returned, hence the wait. Null if it never
        // shows or if two are open.
        auto* dialog = waitFor<QFileDialog>();
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        return dialog;
    }

    // Puts `path` into the dialog's name field and presses Return. Typed
    // key by key, the path would open the completer, which takes the Return.
    static void choose(QFileDialog* dialog, const QString& path)
    {
        // The object name Qt gives the name field in its own widget dialog. A platform's native
        // dialog has no such child, and the assertion below would fail.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // Returning only once the dialog is gone lets the caller look for the alert or the file
        // next.
        EXPECT_TRUE(test::eventually([&] { return shown<QFileDialog>().isEmpty(); }));
    }

    std::unique_ptr<CardWindow> cards_;
};

// One row of the size rule: the height of a display's visible area, or nothing where there is no
// display, and the card's expected width and height.
struct SideCase {
    const char* name;
    std::optional<double> visibleHeight;
    QSizeF image;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SideCase. Failures then print the row's name instead of its raw bytes.
void PrintTo(const SideCase& c, std::ostream* out) { *out << c.name; }

class CardWindowSide : public testing::TestWithParam<SideCase> {};

TEST_P(CardWindowSide, FitsTheCardToItsDisplay)
{
    const SideCase& c = GetParam();
    // side() answers the card's height; the width is 0.8 of it. A height of 600 gives 464, and 0.8
    // * 464 = 371.2 is the width, still unrounded here.
    const double side = CardWindow::side(c.visibleHeight);
    EXPECT_DOUBLE_EQ(0.8 * side, c.image.width());
    EXPECT_DOUBLE_EQ(side, c.image.height());
}

// The side does not simply scale with the display: heights of 1000, 600 and 300 give 510, 464 and
// 240. Having no display gives the same 510 as the tall one.
INSTANTIATE_TEST_SUITE_P(CardWindow, CardWindowSide,
                         testing::Values(SideCase{"Tall", 1000, {408, 510}}, SideCase{"Middle", 600, {371.2, 464}},
                                         SideCase{"Short", 300, {192, 240}},
                                         SideCase{"NoDisplay", std::nullopt, {408, 510}}),
                         [](const testing::TestParamInfo<SideCase>& info) { return std::string(info.param.name); });

TEST(CardWindowName, IsLumoraAndTheDayKey)
{
    // Month and day are padded to two digits: 2027, 2, 6 becomes 2027-02-06.
    EXPECT_EQ(CardWindow::proposedName(Day(2027, 2, 6)), "Lumora-2027-02-06.png");
    EXPECT_EQ(CardWindow::proposedName(Day(2030, 12, 31)), "Lumora-2030-12-31.png");
}

// On the display asked for (the round's), else on the one under the
// pointer, sized for it.
TEST_F(CardWindowTest, ShowsTheCardCentredOnItsDisplayAtItsSize)
{
    const QList<DisplayInfo> displays = test::Session::platform().displays().list();
    // With one display, front() and back() would be the same and the rows below could not tell the
    // pointer's display from the one asked for.
    ASSERT_GE(displays.size(), 2);
    struct Row {
        const char* name;
        DisplayInfo pointer;  // where the pointer is
        QScreen* asked;       // the round's display, or none
        DisplayInfo expected;
    };
    // The last row sets the two rules against each other: the pointer is on the first display
    // while the last one is asked for, and the last one must win.
    for (const Row& row : {Row{"UnderThePointerLeft", displays.front(), nullptr, displays.front()},
                           Row{"UnderThePointerRight", displays.back(), nullptr, displays.back()},
                           Row{"TheRoundsDisplay", displays.front(), displays.back().screen, displays.back()}}) {
        SCOPED_TRACE(row.name);
        // The pointer has to be in place before show(), since that is when the display is chosen.
        ASSERT_TRUE(test::movePointer(row.pointer.frame.center()));
        cards_->show(card(), row.asked);
        QWidget* window = cards_->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        EXPECT_EQ(window->windowTitle(), "Your fortune card");

        const double side = CardWindow::side(row.expected.visibleFrame.height());
        auto* picture = window->findChild<QWidget*>("card");
        ASSERT_NE(picture, nullptr);
        // Widgets have whole pixels, so the expected size is rounded: a side of 464 gives 371.2 x
        // 464, which becomes 371 x 464.
        EXPECT_EQ(picture->size(), QSizeF(0.8 * side, side).toSize());

        // Padding 18 around, 16 between the card and the buttons.
        auto* done = window->findChild<QPushButton*>("done");
        auto* save = window->findChild<QPushButton*>("save");
        ASSERT_TRUE(done && save);
        EXPECT_EQ(picture->geometry().top(), 18);
        // QRect::bottom() and right() name the last pixel inside, hence the extra 1. A card with
        // top 18 and height 510 has bottom 527; a button at 544 leaves 544 - 527 - 1 = 16 pixels
        // between them.
        EXPECT_EQ(done->geometry().top() - picture->geometry().bottom() - 1, 16);
        EXPECT_EQ(window->height() - done->geometry().bottom() - 1, 18);
        EXPECT_EQ(done->geometry().left(), 18);
        EXPECT_EQ(window->width() - save->geometry().right() - 1, 18);
        EXPECT_EQ(picture->geometry().center().x(), window->rect().center().x());

        // Fixed in size, centred on its display, inside its visible frame.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        // One pixel of slack, because the centre of a rectangle with an even width falls between
        // two pixels and is rounded.
        EXPECT_LE(std::abs(window->geometry().center().x() - row.expected.visibleFrame.center().x()), 1);
        // frameGeometry() includes the title bar and borders, so the decorations have to fit on
        // the display as well.
        EXPECT_TRUE(row.expected.visibleFrame.contains(window->frameGeometry()));
        EXPECT_TRUE(save->isDefault());
    }
}

TEST_F(CardWindowTest, DoneAndEscCloseTheWindowAndKeepTheCard)
{
    for (const char* way : {"Done", "Esc"}) {
        SCOPED_TRACE(way);
        QWidget* window = showCard(card());
        ASSERT_NE(window, nullptr);
        if (std::string_view(way) == "Done")
            QTest::mouseClick(window->findChild<QPushButton*>("done"), Qt::LeftButton);
        else
            press(Qt::Key_Escape);
        EXPECT_TRUE(test::eventually([&] { return !window->isVisible(); }));
        // Closing hides the window without deleting it, so the pointer is still valid here, and
        // the second round of the loop starts with a closed window in place.
        EXPECT_EQ(cards_->window(), window);
        EXPECT_EQ(cards_->last(), card());
    }
}

TEST_F(CardWindowTest, ReturnOpensTheSaveDialogAndSavingWritesThePng)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget* window = showCard(card());
    ASSERT_NE(window, nullptr);
    // Return means Save even while Done has the focus.
    window->findChild<QPushButton*>("done")->setFocus();
    QFileDialog* dialog = openSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), window);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "Lumora-2027-02-06.png");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"PNG (*.png)"});

    // A name without the suffix gets ".png".
    choose(dialog, folder.filePath("my card"));
    const QString written = folder.filePath("my card.png");
    // The file may appear a little after the dialog has closed, so its existence is polled before
    // it is read.
    ASSERT_TRUE(test::eventually([&] { return QFile::exists(written); }));
    const QImage saved(written, "png");
    // The saved picture has its own fixed size, 1200 x 1500, whatever size the card has on screen.
    // The ratio is the same 0.8.
    EXPECT_EQ(saved.size(), QSize(1200, 1500));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"my card.png"}) << "no temporary file left";
    // Gives a late alert time to appear; checking at once could pass before it shows.
    test::settle();
    EXPECT_TRUE(shown<QMessageBox>().isEmpty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(CardWindowTest, ANameWithAnotherSuffixGetsThePngSuffixToo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_NE(showCard(card()), nullptr);
    QFileDialog* dialog = openSaveDialog();
    ASSERT_NE(dialog, nullptr);
    // The foreign suffix is kept as part of the name and ".png" is added after it, so the name
    // always ends in the format that is written.
    choose(dialog, folder.filePath("card.jpg"));
    ASSERT_TRUE(test::eventually([&] { return QFile::exists(folder.filePath("card.jpg.png")); }));
    EXPECT_FALSE(QFile::exists(folder.filePath("card.jpg")));
}

TEST_F(CardWindowTest, ASaveThatFailsShowsOneAlertWithTheSystemsTextAndLeavesNoFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // An ordinary file that is later used as if it were a folder: a path that goes through it
    // fails with ENOTDIR.
    QFile plain(folder.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Place {
        const char* name;
        QString path;
        QString systemText;
    };
    // Both refuse root too, which ignores a folder's permission bits.
    const Place places[] = {
        {"FolderWithoutPermission", "/sys/Lumora-test.png", qt_error_string(EACCES)},
        {"FolderThatIsAFile", folder.filePath("plain/card.png"), qt_error_string(ENOTDIR)},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        QWidget* window = showCard(card());
        ASSERT_NE(window, nullptr);
        QFileDialog* dialog = openSaveDialog();
        ASSERT_NE(dialog, nullptr);
        choose(dialog, place.path);

        auto* alert = waitFor<QMessageBox>();
        ASSERT_NE(alert, nullptr);
        // waitFor() returns as soon as one alert is up. Settling first lets a second one show
        // itself before the count.
        test::settle();
        EXPECT_EQ(shown<QMessageBox>().size(), 1);
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        EXPECT_EQ(alert->informativeText(), place.path) << "names the file";
        EXPECT_TRUE(alert->text().contains(place.systemText)) << alert->text().toStdString();
        EXPECT_EQ(alert->parentWidget(), window);
        // The title fits its title bar: a bold title font a third larger
        // than the text's, and room for the frame's buttons.
        QFont title = alert->font();
        title.setBold(true);
        title.setPointSizeF(title.pointSizeF() * 4 / 3);
        EXPECT_LE(QFontMetrics(title).horizontalAdvance(alert->windowTitle()) + 3 * 24, alert->width())
            << alert->windowTitle().toStdString() << " in " << alert->width();
        EXPECT_FALSE(QFile::exists(place.path));
        // The alert has to be gone before the next place is tried, or the search for a single
        // alert could find this one.
        QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(test::eventually([] { return shown<QMessageBox>().isEmpty(); }));
        EXPECT_TRUE(window->isVisible()) << "the card stays open";
    }
    // Checked after both failures, so a temporary file left behind by either would show up beside
    // "plain".
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"plain"});
}

// The alert speaks the card's language around the system's words, and
// shows a long path whole on one line rather than cut inside a name.
TEST_F(CardWindowTest, TheSaveAlertSpeaksTheCardsLanguageAndKeepsThePathWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile plain(folder.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = folder.filePath("plain/Fortune-cards-of-the-Year-of-the-Horse/Lumora-2027-02-06.png");
    const std::pair<Language, const char*> languages[] = {
        {Language::english, "The card could not be saved: "},
        {Language::simplified, "福卡未能保存："},
        {Language::traditional, "福卡未能儲存："},
    };
    for (const auto& [language, start] : languages) {
        SCOPED_TRACE(start);
        ASSERT_NE(showCard(card(language)), nullptr);
        QFileDialog* dialog = openSaveDialog();
        ASSERT_NE(dialog, nullptr);
        choose(dialog, path);
        auto* alert = waitFor<QMessageBox>();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->text().startsWith(QString::fromUtf8(start))) << alert->text().toStdString();
        EXPECT_TRUE(alert->text().contains(qt_error_string(ENOTDIR))) << alert->text().toStdString();
        // The object name Qt itself gives the informative text's label. The label is needed
        // because its laid-out size tells whether the path was wrapped or cut.
        auto* pathLabel = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(pathLabel, nullptr);
        EXPECT_EQ(pathLabel->text(), path);
        const QFontMetrics metrics(pathLabel->font());
        // Less than two line spacings high means the text takes one line. The width check below
        // then makes sure that this line holds the whole path.
        EXPECT_LT(pathLabel->height(), 2 * metrics.lineSpacing()) << "the path wraps";
        EXPECT_GE(pathLabel->contentsRect().width(), metrics.horizontalAdvance(path)) << "the path is cut";
        QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(test::eventually([] { return shown<QMessageBox>().isEmpty(); }));
    }
}

// saveTo() answers an empty string for success and an error text otherwise, so the checks here
// compare that text without going through any dialog.
TEST_F(CardWindowTest, SaveToAnswersTheErrorOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(cards_->saveTo(folder.filePath("none.png")).isEmpty()) << "no card shown yet";
    EXPECT_FALSE(QFile::exists(folder.filePath("none.png")));
    ASSERT_NE(showCard(card()), nullptr);

    // Replacing a file is atomic: a failure keeps the old one whole.
    const QString path = folder.filePath("card.png");
    EXPECT_EQ(cards_->saveTo(path), QString());
    EXPECT_EQ(QImage(path).size(), QSize(1200, 1500));
    // "card.png" is now a regular file, so a path below it fails. Reading the picture again
    // afterwards shows that the failed save left it alone.
    EXPECT_EQ(cards_->saveTo(folder.filePath("card.png/x.png")), qt_error_string(ENOTDIR));
    EXPECT_EQ(QImage(path).size(), QSize(1200, 1500));
    EXPECT_FALSE(cards_->saveTo(folder.path()).isEmpty()) << "a folder is no file";
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());
}

// A FIFO or device at the chosen name is refused and stays what it was; a
// symlink to a regular file is followed, and stays a link.
TEST_F(CardWindowTest, SaveToActsOnlyOnRegularFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_NE(showCard(card()), nullptr);
    // `type` is the file type part of a mode, used both to make the node and to check it
    // afterwards. `device` matters only for the character device; mknod ignores it for a FIFO.
    struct Node {
        const char* name;
        mode_t type;
        dev_t device;
    };
    for (const Node& node : {Node{"fifo", S_IFIFO, 0}, Node{"null", S_IFCHR, makedev(1, 3)}}) {
        SCOPED_TRACE(node.name);
        const QString path = folder.filePath(node.name);
        const QByteArray name = QFile::encodeName(path);
        if (::mknod(name.constData(), node.type | 0666, node.device) != 0) continue;  // not root: no device
        EXPECT_EQ(cards_->saveTo(path), QStringLiteral("Not a regular file"));
        // lstat looks at the name itself and does not follow a link, so a node swapped for
        // something else would be noticed. S_IFMT strips the permission bits, which the umask may
        // have changed.
        struct stat after {};
        ASSERT_EQ(::lstat(name.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, node.type) << "the node was replaced";
    }

    // Only the folder "kept" is made, not the file, so the link points to nothing at first. The
    // save has to create the target through the link, not put a file in the link's place.
    const QString target = folder.filePath("kept/card.png");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("kept")));
    ASSERT_TRUE(QFile::link(target, folder.filePath("link.png")));
    EXPECT_EQ(cards_->saveTo(folder.filePath("link.png")), QString());
    EXPECT_TRUE(QFileInfo(folder.filePath("link.png")).isSymLink());
    EXPECT_EQ(QImage(target).size(), QSize(1200, 1500));
}

// Ways the disk fills up while the card is written. Each holds for its
// scope; `folder` is where to save, empty where this machine cannot do it.
class FullDisk {
public:
    // The object is held and destroyed through a FullDisk pointer, so the destructor must be
    // virtual for the derived class to undo its limit.
    virtual ~FullDisk() = default;
    QString folder;
    QString systemText;
};

// No file of this process may grow past 100,000 bytes (root too); the card
// is larger.
class FileSizeLimit : public FullDisk {
public:
    explicit FileSizeLimit(const QString& where)
    {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with EFBIG, which is the error wanted here, so this comes before the limit is
        // set.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Starts from the old limits and lowers only the soft one. The hard limit stays as it was,
        // so the destructor can raise the soft one again without being root.
        rlimit tight = previous_;
        tight.rlim_cur = 100000;
        if (::setrlimit(RLIMIT_FSIZE, &tight) == 0) folder = where;
        systemText = qt_error_string(EFBIG);
    }
    // Undone in reverse order: the signal stays ignored until the tight limit is gone.
    ~FileSizeLimit() override
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// A 64 KiB file system of its own, where mounting is allowed.
class SmallFileSystem : public FullDisk {
public:
    // `where` must be an existing folder, since it is the mount point. Its encoded name is kept
    // for the unmount in the destructor.
    explicit SmallFileSystem(const QString& where) : mountPoint_(QFile::encodeName(where))
    {
        // Mounting needs privileges. Without them `folder` stays empty, which tells the case to
        // skip this way and the destructor that there is nothing to unmount.
        if (::mount("tmpfs", mountPoint_.constData(), "tmpfs", 0, "size=64k") == 0) folder = where;
        systemText = qt_error_string(ENOSPC);
    }
    ~SmallFileSystem() override
    {
        if (!folder.isEmpty()) ::umount(mountPoint_.constData());
    }

private:
    QByteArray mountPoint_;
};

TEST_F(CardWindowTest, AFullDiskShowsTheSystemsTextAndKeepsTheOlderCardByteForByte)
{
    using Make = std::function<std::unique_ptr<FullDisk>(const QString&)>;
    // Functions rather than finished objects, so that a limit starts only when its turn in the
    // loop comes and the two ways are not in force together.
    const std::pair<const char*, Make> ways[] = {
        {"FileSizeLimit", [](const QString& where) { return std::make_unique<FileSizeLimit>(where); }},
        {"SmallFileSystem", [](const QString& where) { return std::make_unique<SmallFileSystem>(where); }},
    };
    for (const auto& [way, make] : ways) {
        SCOPED_TRACE(way);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        std::unique_ptr<FullDisk> disk = make(base.path());
        if (disk->folder.isEmpty()) {
            std::printf("%s: cannot be made here, skipped\n", way);
            continue;
        }
        // An older card of that name, smaller than any limit.
        const QString path = disk->folder + QStringLiteral("/Lumora-2027-02-06.png");
        // 20,000 bytes plus the 11 of the prefix make 20,011, which fits under both the
        // 100,000-byte limit and the 64 KiB file system. Only the new card runs out of room.
        QByteArray older(20000, 'o');
        older.prepend("older card ");
        {
            // The inner scope closes the file, so its bytes are written out before the save
            // begins.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(older), older.size());
        }
        QWidget* window = showCard(card());
        ASSERT_NE(window, nullptr);
        QFileDialog* dialog = openSaveDialog();
        ASSERT_NE(dialog, nullptr);
        // The dialog asks before replacing a file, in an event loop of its
        // own: answered Yes as the user would.
        QTimer answer;
        // Runs inside the question's own event loop, while choose() is still waiting for its key
        // click to return. A box without a Yes button gives null and is left open, so the failure
        // alert can still be examined.
        QObject::connect(&answer, &QTimer::timeout, [] {
            for (QMessageBox* box : shown<QMessageBox>()) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
            }
        });
        answer.start(50);
        choose(dialog, path);
        answer.stop();

        auto* alert = waitFor<QMessageBox>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        EXPECT_TRUE(alert->text().contains(disk->systemText)) << alert->text().toStdString();
        EXPECT_EQ(alert->informativeText(), path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared as a plain bool, so a mismatch prints the short message and not two arrays of
        // some 20,000 bytes.
        EXPECT_TRUE(file.readAll() == older) << "the older card was replaced";
        EXPECT_EQ(QDir(disk->folder).entryList(QDir::Files), QStringList{"Lumora-2027-02-06.png"})
            << "no temporary file left";
        QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(test::eventually([] { return shown<QMessageBox>().isEmpty(); }));
        disk.reset();
    }
}

TEST_F(CardWindowTest, CancellingWritesNothingAndShowsNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget* window = showCard(card());
    ASSERT_NE(window, nullptr);
    QFileDialog* dialog = openSaveDialog();
    ASSERT_NE(dialog, nullptr);
    // Moves the dialog to an empty folder, so that a file written there despite Esc would be seen
    // below.
    dialog->setDirectory(folder.path());
    QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Escape);
    EXPECT_TRUE(test::eventually([] { return shown<QFileDialog>().isEmpty(); }));
    test::settle();
    EXPECT_TRUE(shown<QMessageBox>().isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_TRUE(window->isVisible()) << "Esc ended the dialog, not the card window";
}

TEST_F(CardWindowTest, ShowsNothingWithoutAnyCard)
{
    // Other widgets may already be visible, so the count is compared with this one and not with
    // zero.
    const qsizetype before = shown<QWidget>().size();
    cards_->show();
    test::settle();
    EXPECT_EQ(cards_->window(), nullptr);
    EXPECT_FALSE(cards_->last());
    EXPECT_EQ(shown<QWidget>().size(), before);
}

TEST_F(CardWindowTest, ShowsTheLastCardAgainAndCopiesIt)
{
    // 7 catches instead of the usual 12, so the comparisons below can tell this card from the
    // default one.
    const Card first = card(Language::english, 7);
    QWidget* window = showCard(first);
    ASSERT_NE(window, nullptr);
    window->close();
    ASSERT_TRUE(test::eventually([&] { return !window->isVisible(); }));

    // Taken while the closed window still exists. QPointer turns null when its object is deleted,
    // which a plain pointer could not show.
    const QPointer<QWidget> closed(window);
    cards_->show();
    QWidget* again = cards_->window();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(closed.isNull()) << "each showing builds a new window";
    ASSERT_TRUE(QTest::qWaitForWindowActive(again));
    EXPECT_EQ(cards_->last(), first);

    // Emptied first, so that an image from an earlier copy cannot satisfy the wait below.
    QGuiApplication::clipboard()->clear();
    press(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(test::eventually([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(1200, 1500));
    // QImage counts pictures in different formats as unequal, and the clipboard may hand back
    // another format than the one drawn. Both sides are brought to ARGB32 so that only the pixels
    // matter.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32),
              Ink::card(first, 1).convertToFormat(QImage::Format_ARGB32))
        << "the round's own card, not another";
}

// Copy is a button, with a word that it worked, in the card's language.
TEST_F(CardWindowTest, TheCopyButtonCopiesAndSaysSo)
{
    const Card shownCard = card(Language::traditional, 5);
    QWidget* window = showCard(shownCard);
    ASSERT_NE(window, nullptr);
    auto* copy = window->findChild<QPushButton*>("copy");
    auto* copied = window->findChild<QLabel*>("copied");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copy->text(), QString::fromUtf8("複製"));
    EXPECT_FALSE(copied->isVisible());
    // Measured while the word is still hidden and compared once it shows: the layout must not grow
    // or jump when it appears.
    const QSize size = window->size();

    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    ASSERT_TRUE(test::eventually([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(1200, 1500));
    EXPECT_TRUE(copied->isVisible());
    EXPECT_EQ(copied->text(), QString::fromUtf8("已複製"));
    EXPECT_EQ(window->size(), size) << "the word takes no room of its own";
    // For a moment only.
    EXPECT_TRUE(test::eventually([&] { return !copied->isVisible(); }));
}

// What a screen reader finds in the card window: the card itself as a
// picture whose description carries the round's number, catches and
// blessing, in the card's language, beside the buttons.
TEST_F(CardWindowTest, AScreenReaderReadsTheCardsContent)
{
    struct Case {
        Language language;
        int caught;
        const char* name;
        const char* description;
    };
    const Wish& wish = Wish::all()[3];
    // The rows cover the singular "1 envelope" against "12 envelopes", and zero catches. The
    // English texts end in a space because the blessing is appended to them; the Chinese ones end
    // in a full stop and need none.
    for (const Case& c : {Case{Language::english, 12, "Fortune card", "Your lucky number is 88. 12 envelopes caught. "},
                          Case{Language::english, 1, "Fortune card", "Your lucky number is 88. 1 envelope caught. "},
                          Case{Language::simplified, 12, "福卡", "你的幸运数字是 88。接住了 12 个红包。"},
                          Case{Language::traditional, 0, "福卡", "你的幸運數字是 88。接住了 0 個紅包。"}}) {
        SCOPED_TRACE(c.description);
        QWidget* window = showCard(card(c.language, c.caught));
        ASSERT_NE(window, nullptr);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(root, nullptr);
        QAccessibleInterface* picture = nullptr;
        QStringList buttons;
        // Looks at the window's direct children only, so the picture and the buttons have to sit
        // at the top level of the accessible tree.
        for (int i = 0; i < root->childCount(); ++i) {
            QAccessibleInterface* child = root->child(i);
            if (child->role() == QAccessible::Graphic) picture = child;
            if (child->role() == QAccessible::Button) buttons << child->text(QAccessible::Name);
        }
        ASSERT_NE(picture, nullptr) << "the card is no picture to a screen reader";
        EXPECT_EQ(picture->text(QAccessible::Name), QString::fromUtf8(c.name));
        const QString blessing = QString::fromUtf8(c.language == Language::english ? wish.english : wish.chinese(c.language));
        EXPECT_EQ(picture->text(QAccessible::Description), QString::fromUtf8(c.description) + blessing);
        // Said as the window opens too.
        EXPECT_EQ(root->text(QAccessible::Description), picture->text(QAccessible::Description));
        // Done, Save and Copy.
        EXPECT_EQ(buttons.size(), 3) << buttons.join(", ").toStdString();
    }
}

TEST_F(CardWindowTest, ASecondCardReplacesTheFirstInTheSamePlace)
{
    QWidget* first = showCard(card(Language::english, 3));
    ASSERT_NE(first, nullptr);
    // Both the guarded pointer and the geometry are taken before the second card is shown, since
    // `first` is deleted by then and must not be used again.
    const QPointer<QWidget> old(first);
    const QRect place = first->geometry();
    QWidget* second = showCard(card(Language::english, 9));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(old.isNull()) << "the old window is gone, not hidden";
    // Asked for by object name, as a bare search for QDialog would count any other dialog as well.
    EXPECT_EQ(shown<QDialog>("cardWindow").size(), 1);
    EXPECT_EQ(cards_->last(), card(Language::english, 9));
    EXPECT_EQ(second->geometry(), place);
}

// The texts and the Chinese font family expected for one card language. An English card expects a
// Chinese face too, the Simplified one.
struct LanguageCase {
    const char* name;
    Language language;
    QString title, done, save, chineseFace;
};
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

// CardWindowTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class CardWindowLanguage : public CardWindowTest, public testing::WithParamInterface<LanguageCase> {};

TEST_P(CardWindowLanguage, SpeaksTheCardsOwnLanguage)
{
    const LanguageCase& c = GetParam();
    QWidget* window = showCard(card(c.language));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), c.title);
    EXPECT_EQ(window->findChild<QPushButton*>("done")->text(), c.done);
    EXPECT_EQ(window->findChild<QPushButton*>("save")->text(), c.save);
    // Chinese letter forms whatever the system locale.
    EXPECT_TRUE(window->font().families().contains(c.chineseFace))
        << window->font().families().join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    CardWindow, CardWindowLanguage,
    testing::Values(
        LanguageCase{"English", Language::english, "Your fortune card", "Done", "Save PNG…", "Noto Sans CJK SC"},
        LanguageCase{"Simplified", Language::simplified, "你的福卡", "完成", "存为 PNG…", "Noto Sans CJK SC"},
        LanguageCase{"Traditional", Language::traditional, "你的福卡", "完成", "儲存 PNG…", "Noto Sans CJK TC"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
