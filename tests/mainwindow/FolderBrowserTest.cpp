// The folder browser over a fixture tree standing in for a volume: listing, order, hidden
// folders, up and back with their selections, links, the picker, the view toggle.
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "WindowTestSupport.h"
#include "history/DataFolders.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/PathDisplay.h"
#include "platform/Translations.h"

namespace corvela::testing_support {

// Each test drives a real form built by the harness over a temporary folder tree. It acts through
// the browser's methods, the menus or simulated input, then compares the captions, the selection,
// the current folder and the back history. Qt Test runs init and cleanup around each test and each
// data row, so no tree, form or history carries over.
class FolderBrowserTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the harness so that it is destroyed after it; cleanup releases the two in the
  // same order.
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<FormHarness> harness_;
  // Held as bytes because the browser takes and returns folders as std::string. Tests append "/x"
  // and the like, so it carries no trailing slash.
  std::string vol_;  // the fixture volume's root

  // Looks the form up on each call, so it follows a harness that a test replaces. Valid only once
  // Create has run.
  TForm1& Form() { return *harness_->form; }
  FolderBrowser& Browser() { return Form().Browser(); }

  // Captions come in row order, so comparing the result with a list checks the sorting as well as
  // the contents.
  QStringList Captions() {
    QStringList out;
    for (int row = 0; row < Browser().ListView1->count(); ++row) {
      out << Browser().ListView1->item(row)->text();
    }
    return out;
  }
  // Walks the rows instead of asking for the selection, which gives the result the order of the
  // list whatever order the items were selected in.
  QStringList SelectedCaptions() {
    QStringList out;
    for (int row = 0; row < Browser().ListView1->count(); ++row) {
      if (Browser().ListView1->item(row)->isSelected())
        out << Browser().ListView1->item(row)->text();
    }
    return out;
  }
  // Returns null when no caption matches exactly. The list owns the item, so look it up again
  // after the list has been refilled.
  QListWidgetItem* Item(const QString& caption) {
    const auto found = Browser().ListView1->findItems(caption, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
  }
  // What a double-click on the entry does.
  void DoubleClick(const QString& caption) {
    // A failed check returns from this helper only, so the calling test carries on to its next
    // line, though it is already marked as failed.
    QListWidgetItem* item = Item(caption);
    QVERIFY2(item != nullptr, qPrintable(caption));
    // OpenSelected works from the selection, so anything selected earlier is dropped first to
    // leave this entry as the only one.
    Browser().ListView1->clearSelection();
    item->setSelected(true);
    Browser().OpenSelected();
  }

 private slots:
  void init() {
    sandbox_ = std::make_unique<Sandbox>();
    vol_ = sandbox_->Bytes(QStringLiteral("vol"));
    // mkpath also makes the parents, so "vol/x/y" yields vol, x and y. The names in sorted mix
    // upper and lower case for the order test, .hid serves the hidden-folder test, and gone is
    // deleted while the browser stands below it.
    for (const char* dir : {"vol/sorted/b", "vol/sorted/A", "vol/sorted/c", "vol/sorted/Z",
                            "vol/mixed/a.b", "vol/x/y", "vol/.hid", "vol/gone/sub"}) {
      QVERIFY(QDir().mkpath(sandbox_->Path(QString::fromLatin1(dir))));
    }
    // A plain file beside the folder a.b: it must stay out of the listing and be refused when
    // opened or picked.
    QFile file(sandbox_->Path(QStringLiteral("vol/mixed/c")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(symlink((vol_ + "/x").c_str(), (vol_ + "/link").c_str()) == 0);

    harness_ = std::make_unique<FormHarness>();
    // Set before Create, because the form already shows the volume list when Create returns. The
    // second volume has an empty display name, so only the first may be listed.
    harness_->volumes = {FixtureVolume(vol_, "vol (" + vol_ + ")"),
                         FixtureVolume(sandbox_->Bytes(QStringLiteral("nomedia")), "")};
    harness_->Create(*sandbox_);
  }
  void cleanup() {
    harness_.reset();
    sandbox_.reset();
  }

  void startsWithTheVolumeListLeavingOutVolumesWithoutAName() {
    QCOMPARE(Captions(),
             QStringList{QFile::decodeName(QByteArray::fromStdString("vol (" + vol_ + ")"))});
    // An empty current folder stands for the volume list; the history uses the same empty string
    // for it.
    QVERIFY(Browser().CurrentFolder().empty());
    QVERIFY(harness_->sound.played.empty());  // no start sound at start-up
    QVERIFY(harness_->messages.entries.empty());
  }

  void listsOnlyFoldersInLanguageOrder() {
    Browser().FillFolder(vol_ + "/sorted", true);
    // Letters sort as words do, not by their codes (which would put Z before b).
    QCOMPARE(Captions(), (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c"),
                                      QStringLiteral("Z")}));
    Browser().FillFolder(vol_ + "/mixed", true);
    QCOMPARE(Captions(), QStringList{QStringLiteral("a.b")});
    // A file is not a folder to list: nothing changes.
    Browser().FillFolder(vol_ + "/mixed/c", true);
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/mixed");
  }

  void hiddenFoldersShowGhostedOnlyWhenAskedFor() {
    // Only one volume is listed at the start, so the first caption is the fixture volume and this
    // opens its root.
    DoubleClick(Captions().first());
    QVERIFY(!Captions().contains(QStringLiteral(".hid")));
    Form().HiddenMenu->trigger();
    // The menu refills the list at once. This check also guards the next line, which would
    // otherwise use a null item if .hid were absent.
    QVERIFY(Captions().contains(QStringLiteral(".hid")));
    QCOMPARE(Item(QStringLiteral(".hid"))->data(FolderBrowser::HiddenRole).toBool(), true);
    QCOMPARE(Item(QStringLiteral("x"))->data(FolderBrowser::HiddenRole).toBool(), false);
    Form().HiddenMenu->trigger();
    QVERIFY(!Captions().contains(QStringLiteral(".hid")));
  }

  void upSelectsTheFolderLeftAndEndsAtTheVolumeList() {
    Browser().OpenFolder(vol_ + "/x/y");
    Browser().GoUp();
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/x");
    QCOMPARE(SelectedCaptions(), QStringList{QStringLiteral("y")});
    Browser().GoUp();
    QCOMPARE(Browser().CurrentFolder(), vol_);
    QCOMPARE(SelectedCaptions(), QStringList{QStringLiteral("x")});
    // OpenFolder adds no back step of its own; the two entries come from the two steps up, which
    // left x/y and then x.
    QCOMPARE(Browser().BackHistory().size(), size_t(2));
    // The volume's root is its own parent: up from it reaches the volume list, with the volume
    // just left selected and nothing to go back to.
    Browser().GoUp();
    QVERIFY(Browser().CurrentFolder().empty());
    QVERIFY(Browser().BackHistory().empty());
    QCOMPARE(SelectedCaptions().size(), 1);
    // The caption is the display name, but the selected path is the mount point itself.
    QCOMPARE(Browser().SelectedPaths(), std::vector<std::string>{vol_});
  }

  void backRetracesDoubleClicksToTheVolumeList() {
    DoubleClick(Captions().first());
    DoubleClick(QStringLiteral("sorted"));
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/sorted");
    // The empty entry is the volume list that the first double-click left; the second double-click
    // added the volume's root.
    QCOMPARE(Browser().BackHistory(), (std::vector<std::string>{"", vol_}));
    Browser().GoBack();
    QCOMPARE(Browser().CurrentFolder(), vol_);
    QVERIFY(Captions().contains(QStringLiteral("sorted")));
    Browser().GoBack();
    QVERIFY(Browser().CurrentFolder().empty());
    QCOMPARE(Captions().size(), 1);
    Browser().GoBack();  // nothing left: nothing happens
    QVERIFY(Browser().CurrentFolder().empty());
  }

  void upToAParentThatIsGoneKeepsTheOldList() {
    Browser().OpenFolder(vol_ + "/gone/sub");
    QVERIFY(QDir(sandbox_->Path(QStringLiteral("vol/gone"))).removeRecursively());
    Browser().GoUp();
    // The current folder moves to the parent although it no longer exists, and the folder just
    // left is still remembered.
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/gone");
    QCOMPARE(Browser().BackHistory(), std::vector<std::string>{vol_ + "/gone/sub"});
  }

  void toolButtonsFollowTheHousekeepingTimer() {
    // Called directly, so the test does not have to wait for the timer to fire.
    Form().Timer1Timer();
    QVERIFY(!Browser().SpeedButton4->isEnabled());
    QVERIFY(!Browser().SpeedButton5->isEnabled());
    DoubleClick(Captions().first());
    QVERIFY(!Browser().SpeedButton5->isEnabled());  // only the timer changes them
    Form().Timer1Timer();
    QVERIFY(Browser().SpeedButton4->isEnabled());
    QVERIFY(Browser().SpeedButton5->isEnabled());
    Browser().SpeedButton5->click();  // up to the volume list
    Form().Timer1Timer();
    QVERIFY(!Browser().SpeedButton4->isEnabled());
    QVERIFY(!Browser().SpeedButton5->isEnabled());
  }

  void aRealDoubleClickOpensTheEntry() {
    Form().show();
    // The item's rectangle and the mouse events need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    QListWidget* list = Browser().ListView1;
    const QRect rect = list->visualItemRect(list->item(0));
    // visualItemRect gives viewport coordinates, so the events go to the viewport and not to the
    // list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(Browser().CurrentFolder(), vol_);
  }

  void enterOpensTheEntryAsTheDoubleClickDoes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The keypad key arrives with its own modifier flag, which must not count as a modifier held
    // by the user.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
  }
  void enterOpensTheEntryAsTheDoubleClickDoes() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QListWidget* list = Browser().ListView1;
    list->setFocus();
    list->setCurrentRow(0);  // the volume, as the arrow keys leave it: current and selected
    QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Browser().CurrentFolder(), vol_);
    // Opening the volume refilled the list, so the next entry is looked up by caption and made
    // current again.
    list->setCurrentItem(Item(QStringLiteral("sorted")));
    QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/sorted");
    QCOMPARE(Browser().BackHistory().size(), size_t(2));
    // With a modifier the key is not the open command.
    list->setCurrentRow(0);
    // Row 0 of sorted is A, so if Shift were ignored the current folder would become sorted/A.
    QTest::keyClick(list, Qt::Key(key), Qt::ShiftModifier);
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/sorted");
  }

  void aSymbolicLinkOpensTheFolderItLeadsTo() {
    DoubleClick(Captions().first());
    DoubleClick(QStringLiteral("link"));
    // The current folder is the link's target, x, and not the path through link.
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/x");
    QCOMPARE(Captions(), QStringList{QStringLiteral("y")});
    // A link that leads nowhere opens nothing.
    QVERIFY(symlink((vol_ + "/missing").c_str(), (vol_ + "/x/y/dead").c_str()) == 0);
    Browser().FillFolder(vol_ + "/x/y", true);
    QVERIFY(Captions().isEmpty());  // not a folder, so not listed either
  }

  void startSoundPlaysWhenTheFileExists() {
    Browser().OpenFolder(vol_);
    QVERIFY(harness_->sound.played.empty());
    // The name is appended without a separator, so DataFolder has to end with a slash.
    const QString wav = QString::fromStdString(DataFolder()) + QStringLiteral("start.wav");
    QVERIFY(QDir().mkpath(QFileInfo(wav).path()));
    // An empty file will do: only its existence matters, as the harness records the request to
    // play it.
    QFile file(wav);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Browser().OpenFolder(vol_ + "/x");
    QCOMPARE(harness_->sound.played, std::vector<QString>{wav});
    Browser().FillFolder(vol_, true);  // a refill plays nothing
    QCOMPARE(harness_->sound.played.size(), size_t(1));
  }

  void openMenuUsesTheFolderPicker() {
    // An empty pick stands for a cancelled picker: it was asked once, yet the folder stays as it
    // was.
    harness_->picked.clear();
    Form().OpenMenu->trigger();
    QCOMPARE(harness_->pickerCalls, 1);
    QVERIFY(Browser().CurrentFolder().empty());
    harness_->picked = sandbox_->Path(QStringLiteral("vol/sorted"));
    Form().OpenMenu->trigger();
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/sorted");
    // Just one entry, for the volume list left by the accepted pick; the cancelled one added none.
    QCOMPARE(Browser().BackHistory(), std::vector<std::string>{""});
    harness_->picked = sandbox_->Path(QStringLiteral("vol/mixed/c"));  // a file: refused
    Form().OpenMenu->trigger();
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/sorted");
  }

  void openMenuPicksFoldersOnlyInJapanese() {
    QVERIFY(platform::InstallJapaneseQtTranslations());
    // Replaces the harness from init, whose picker only returns a preset path, with one that opens
    // the real dialog.
    harness_ = std::make_unique<FormHarness>();
    harness_->realPicker = true;
    harness_->volumes = {FixtureVolume(vol_, "vol")};
    harness_->Create(*sandbox_);

    // The picker is modal: a timer looks at it from inside its event loop, then chooses a folder.
    struct {
      bool seen = false;
      QString title, directory, cancel;
      QFileDialog::FileMode mode = QFileDialog::AnyFile;
      QFileDialog::Options options;
      // Starts as true, the opposite of what is expected, so the check passes only if the button
      // was found and seen hidden.
      bool newFolderShown = true;
      bool named = false;
    } picker;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
      QFileDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        // The top-level widgets include hidden ones, so only a visible file dialog counts; until
        // one appears the timer keeps looking.
        if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) dialog = d;
      }
      if (dialog == nullptr) return;
      look.stop();
      picker.seen = true;
      picker.title = dialog->windowTitle();
      picker.directory = dialog->directory().absolutePath();
      picker.mode = dialog->fileMode();
      picker.options = dialog->options();
      for (auto* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->objectName() == QStringLiteral("newFolderButton")) {
          picker.newFolderShown = b->isVisible();
        }
      }
      if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
        picker.cancel = box->button(QDialogButtonBox::Cancel)->text();
      }
      // Typed into the name box, as a user would: selectFile leaves the box alone once it has
      // the focus, which the dialog gives it when it is activated, before or after this look.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name != nullptr) {
        picker.named = true;
        name->setText(sandbox_->Path(QStringLiteral("vol/sorted")));
      }
      // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
      // dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();    // what the choose button does
      if (dialog->isVisible()) dialog->reject();  // not taken: the test fails, it does not hang
    });
    look.start();
    Form().OpenMenu->trigger();
    // Stops the timer if no picker ever appeared; the check on seen then fails the test.
    look.stop();

    QVERIFY(picker.seen);
    QVERIFY(picker.named);
    QCOMPARE(picker.title, QStringLiteral("検索するフォルダを選択して下さい"));
    QCOMPARE(picker.directory, QDir::homePath());
    QCOMPARE(picker.mode, QFileDialog::Directory);
    QVERIFY(picker.options.testFlag(QFileDialog::ShowDirsOnly));
    QVERIFY(picker.options.testFlag(QFileDialog::ReadOnly));  // no rename or delete either
    QVERIFY(!picker.newFolderShown);
    QCOMPARE(picker.cancel, QStringLiteral("キャンセル"));
    QCOMPARE(Browser().CurrentFolder(), vol_ + "/sorted");
  }

  void selectAllAndInvert() {
    Browser().FillFolder(vol_ + "/sorted", true);
    Browser().ListView1->item(1)->setSelected(true);
    Form().InvertMenu->trigger();
    // Only b, in row 1, was selected, so inverting leaves the other three.
    QCOMPARE(SelectedCaptions(),
             (QStringList{QStringLiteral("A"), QStringLiteral("c"), QStringLiteral("Z")}));
    Form().SelectAllMenu->trigger();
    QCOMPARE(SelectedCaptions().size(), 4);
  }

  void viewToggleAndMenuItemsAgree() {
    QVERIFY(Form().ListMenu->isChecked());
    Form().LargeIconMenu->trigger();
    QVERIFY(Browser().ViewStyleButton->isChecked());
    QCOMPARE(Browser().ListView1->viewMode(), QListView::IconMode);
    Browser().ViewStyleButton->click();
    QVERIFY(Form().ListMenu->isChecked());
    QVERIFY(!Form().LargeIconMenu->isChecked());
    QCOMPARE(Browser().ListView1->viewMode(), QListView::ListMode);
  }

  void volumeBoxOpensTheRootWithoutABackStep() {
    Browser().OpenFolder(vol_ + "/x/y");
    const auto before = Browser().BackHistory();
    Browser().ChooseDrive(0);
    QCOMPARE(Browser().CurrentFolder(), vol_);
    // The history was copied after OpenFolder, so equality shows that choosing a volume adds no
    // entry for x/y.
    QCOMPARE(Browser().BackHistory(), before);
    QCOMPARE(Browser().ListBox1->text(),
             QFile::decodeName(QByteArray::fromStdString("vol (" + vol_ + ")")));
  }

  void pathStripShowsAVolumeRootAsADrive_data() {
    QTest::addColumn<QString>("folder");  // below the sandbox; "/" for the system root
    QTest::addColumn<QString>("text");    // "*" for the fixture volume's display name
    QTest::addColumn<bool>("drive");
    QTest::newRow("system root") << QStringLiteral("/") << QStringLiteral("/") << true;
    QTest::newRow("another volume's root") << QStringLiteral("vol") << QStringLiteral("*") << true;
    QTest::newRow("folder on it") << QStringLiteral("vol/x") << QStringLiteral("x") << false;
  }
  void pathStripShowsAVolumeRootAsADrive() {
    QFETCH(QString, folder);
    QFETCH(QString, text);
    QFETCH(bool, drive);
    harness_->volumes.insert(harness_->volumes.begin(), FixtureVolume("/", "/"));
    // The form read its volumes when it was created; showing the volume list again makes it pick
    // up the one just inserted.
    Browser().ShowDrives(false);
    Browser().FillFolder(folder == QStringLiteral("/") ? "/" : sandbox_->Bytes(folder), true);
    const QString expected =
        text == QStringLiteral("*")
            ? QFile::decodeName(QByteArray::fromStdString("vol (" + vol_ + ")"))
            : text;
    QCOMPARE(Browser().ListBox1->text(), expected);
    // QIcon has no equality operator, so icons are compared by the pixels they render at one size.
    auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    QFileIconProvider icons;
    const QImage driveImage = image(icons.icon(QFileIconProvider::Drive));
    // If the drive and folder icons looked alike, the comparison below would prove nothing.
    QVERIFY(driveImage != image(icons.icon(QFileIconProvider::Folder)));
    QCOMPARE(image(Browser().ListBox1->icon()) == driveImage, drive);
    // Needed for the folder row, where a missing icon would also count as different from the drive
    // icon.
    QVERIFY(!Browser().ListBox1->icon().isNull());
    // The volume list empties the strip.
    Browser().ShowDrives(false);
    QVERIFY(Browser().ListBox1->text().isEmpty());
    QVERIFY(Browser().ListBox1->icon().isNull());
  }
};

}  // namespace corvela::testing_support

CORVELA_WINDOW_TEST_MAIN(corvela::testing_support::FolderBrowserTest)
#include "FolderBrowserTest.moc"
