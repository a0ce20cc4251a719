/*
 * Lists the volumes or the subfolders of one folder and lets the user move between them. User
 * actions end in ShowDrives or FillFolder, which rebuild the list, tell the navigator what is now
 * shown and then update the path strip and the volume box from it. The navigator holds the current
 * folder, with an empty path standing for the volume list, and the back steps; a step forward must
 * be remembered before the new folder is filled in. Paths travel as raw bytes in the item data,
 * while captions are decoded for display only.
 */
#include "mainwindow/FolderBrowser.h"

#include <QCollator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/Hint.h"
#include "mainwindow/FolderListing.h"
#include "mainwindow/PathDisplay.h"
#include "platform/QtText.h"
#include "platform/Shortcuts.h"
#include "platform/Sound.h"

namespace corvela {

using platform::DecodeName;

namespace {

// Paths are kept as bytes because a Linux name need not be valid text; going through QString could
// change it and lead to a different file or none.
QByteArray Bytes(const std::string& s) {
  return QByteArray(s.data(), qsizetype(s.size()));
}

std::string PathOf(const QListWidgetItem* item) {
  const QByteArray bytes = item->data(FolderBrowser::PathRole).toByteArray();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

}  // namespace

void DriveComboBox::showPopup() {
  if (beforePopup) beforePopup();
  QComboBox::showPopup();
}

// The navigator receives the folder test as a function, so it can check paths without knowing this
// widget.
FolderBrowser::FolderBrowser(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), navigator_(IsExistingFolder) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);

  auto* tools = new QHBoxLayout;
  tools->setSpacing(2);
  SpeedButton4 = new QToolButton(this);
  SpeedButton4->setArrowType(Qt::LeftArrow);
  SetHint(SpeedButton4, QStringLiteral("戻る"));
  SpeedButton4->setEnabled(false);
  SpeedButton5 = new QToolButton(this);
  SpeedButton5->setArrowType(Qt::UpArrow);
  SetHint(SpeedButton5, QStringLiteral("一つ上のフォルダ"));
  SpeedButton5->setEnabled(false);
  ViewStyleButton = new QToolButton(this);
  ViewStyleButton->setText(QStringLiteral("表示"));
  ViewStyleButton->setCheckable(true);
  SetHint(ViewStyleButton, QStringLiteral("表示切換"));
  DriveComboBox1 = new DriveComboBox(this);
  DriveComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  DriveComboBox1->setMinimumContentsLength(8);
  ListBox1 = new PathDisplay(this);
  tools->addWidget(SpeedButton4);
  tools->addWidget(SpeedButton5);
  tools->addWidget(ViewStyleButton);
  tools->addWidget(DriveComboBox1, 1);
  layout->addLayout(tools);
  layout->addWidget(ListBox1);

  ListView1 = new QListWidget(this);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setContextMenuPolicy(Qt::NoContextMenu);
  ListView1->setMinimumHeight(150);
  // The selection stays visible while another control has the focus.
  QPalette palette = ListView1->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  ListView1->setPalette(palette);
  SetHint(ListView1,
          QStringLiteral("検索ドライブの選択|選択したドライブ又はフォルダを検索(選択なければ全ての"
                         "ドライブかフォルダ)"));
  layout->addWidget(ListView1, 1);
  // The toggle is still unchecked, so this call goes straight to the list layout. It needs
  // ListView1 and ViewStyleButton to exist already.
  SetLargeIcons(false);

  connect(SpeedButton4, &QToolButton::clicked, this, &FolderBrowser::GoBack);
  connect(SpeedButton5, &QToolButton::clicked, this, &FolderBrowser::GoUp);
  connect(ViewStyleButton, &QToolButton::toggled, this, &FolderBrowser::SetLargeIcons);
  connect(ListView1, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
  ListView1->installEventFilter(this);
  DriveComboBox1->beforePopup = [this] { SyncDriveBox(); };
  // activated fires for a choice by the user only, so moving the box from code does not open a
  // volume.
  connect(DriveComboBox1, &QComboBox::activated, this, &FolderBrowser::ChooseDrive);
}

std::vector<std::string> FolderBrowser::SelectedPaths() const {
  std::vector<std::string> paths;
  // Rows are walked from the top because selectedItems() promises no order, and OpenSelected
  // relies on the first path being the topmost.
  for (int row = 0; row < ListView1->count(); ++row) {
    const QListWidgetItem* item = ListView1->item(row);
    if (item->isSelected()) paths.push_back(PathOf(item));
  }
  return paths;
}

bool FolderBrowser::eventFilter(QObject* watched, QEvent* event) {
  // Enter opens the entry as the double-click does; the list's own handling of the key only
  // tells the style, which on this desktop does nothing with it.
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The Enter key of the number pad carries KeypadModifier, which is masked out; Ctrl+Enter or
    // Shift+Enter goes on to the normal handling.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      OpenSelected();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FolderBrowser::ReloadDriveBox() {
  QSignalBlocker block(DriveComboBox1);
  DriveComboBox1->clear();
  QFileIconProvider icons;
  for (const Volume& v : navigator_.Volumes()) {
    if (v.displayName.empty()) continue;
    // The mount point's bytes are the item data by which SyncDriveBox finds an entry and from
    // which ChooseDrive takes the path.
    DriveComboBox1->addItem(icons.icon(QFileIconProvider::Drive), DecodeName(v.displayName),
                            Bytes(v.mountPoint));
  }
}

// Points the volume box at the volume of the folder shown, none for the volume list.
void FolderBrowser::SyncDriveBox() {
  QSignalBlocker block(DriveComboBox1);
  const Volume* v = navigator_.VolumeOf(CurrentFolder());
  // findData also gives -1 for a volume that was left out for having no name, so the box is then
  // shown without a choice.
  DriveComboBox1->setCurrentIndex(v == nullptr ? -1
                                               : DriveComboBox1->findData(Bytes(v->mountPoint)));
}

void FolderBrowser::PlayStartSound() {
  // The sound is optional: without a player, with an osClass below 2 or without the file,
  // navigation goes on silently.
  if (services_.sound == nullptr || services_.osClass < 2) return;
  if (IsExistingFile(services_.startSoundPath)) {
    services_.sound->PlayFileAsync(DecodeName(services_.startSoundPath));
  }
}

void FolderBrowser::ShowDrives(bool withSound) {
  if (withSound) PlayStartSound();
  // The volumes are fetched anew at each call, so a newly mounted one appears; without a provider
  // the list is empty.
  navigator_.SetVolumes(services_.volumes ? services_.volumes() : std::vector<Volume>{});
  ListView1->setUpdatesEnabled(false);
  ListView1->clear();
  QFileIconProvider icons;
  for (const Volume& v : navigator_.Volumes()) {
    // A volume without a name is not ready; it is left out without a word.
    if (v.displayName.empty()) continue;
    auto* item =
        new QListWidgetItem(icons.icon(QFileIconProvider::Drive), DecodeName(v.displayName));
    item->setData(PathRole, Bytes(v.mountPoint));
    item->setData(HiddenRole, false);
    ListView1->addItem(item);
  }
  ListView1->setUpdatesEnabled(true);
  // The empty path must be recorded before SyncDriveBox reads the current folder, or the box would
  // point at the volume of the folder just left. The box is also refilled before its entry is
  // chosen.
  navigator_.Shown({});
  ListBox1->setLine({}, {});
  ReloadDriveBox();
  SyncDriveBox();
}

void FolderBrowser::OpenFolder(const std::string& path) {
  PlayStartSound();
  FillFolder(path, true);
}

// Fills the list without a sound and without a back step, which are left to the callers. With
// `clear` false the new entries go after the existing ones. An empty path or a plain file leaves
// the list and the current folder untouched.
void FolderBrowser::FillFolder(const std::string& path, bool clear) {
  if (path.empty() || IsExistingFile(path)) return;
  ListView1->setUpdatesEnabled(false);
  if (clear) ListView1->clear();
  ListView1->setCursor(Qt::WaitCursor);

  struct Row {
    QString caption;
    std::string name;
    bool hidden;
  };
  std::vector<Row> rows;
  for (SubfolderEntry& e : ListSubfolders(path, showHidden_)) {
    // The parts of a braced list are evaluated from left to right, so the caption is decoded
    // before the name is moved away.
    rows.push_back({DecodeName(e.name), std::move(e.name), e.hidden});
  }
  // Captions in the order of the user's language, as the desktop sorts names; equal captions
  // (names that differ only in undecodable bytes) keep a fixed order by their bytes.
  QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    const int c = collator.compare(a.caption, b.caption);
    return c != 0 ? c < 0 : a.name < b.name;
  });

  // Each entry stores its full path, as "/usr/lib" for "lib" in "/usr", so that it can be opened
  // without asking for the current folder.
  const std::string prefix = WithTrailingSlash(path);
  QFileIconProvider icons;
  for (const Row& row : rows) {
    const std::string full = prefix + row.name;
    QIcon icon = icons.icon(QFileInfo(DecodeName(full)));
    if (row.hidden) icon = QIcon(icon.pixmap(32, QIcon::Disabled));
    auto* item = new QListWidgetItem(icon, row.caption);
    item->setData(PathRole, Bytes(full));
    item->setData(HiddenRole, row.hidden);
    if (row.hidden) item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    ListView1->addItem(item);
  }

  ListView1->unsetCursor();
  // Must come before the volume box is synchronised, which takes the current folder from the
  // navigator.
  navigator_.Shown(path);
  ListView1->setUpdatesEnabled(true);
  ListBox1->setLine(StripIcon(path), PathDisplayText(path));
  SyncDriveBox();
}

QString FolderBrowser::PathDisplayText(const std::string& path) const {
  return DecodeName(navigator_.DisplayName(path));
}

QIcon FolderBrowser::StripIcon(const std::string& folder) const {
  QFileIconProvider icons;
  if (navigator_.IsVolumeRoot(folder)) return icons.icon(QFileIconProvider::Drive);
  // A symbolic link shows the icon of the folder it leads to.
  return icons.icon(QFileInfo(DecodeName(platform::ResolveShortcut(folder))));
}

bool FolderBrowser::CheckPath(const std::string& path) const {
  // Only folders can be listed; a file, or a name that leads nowhere, cannot.
  return IsExistingFolder(path);
}

void FolderBrowser::OpenSelected() {
  const std::vector<std::string> selected = SelectedPaths();
  if (selected.empty()) return;
  // With several entries selected, only the topmost is opened.
  std::string path = selected.front();
  // A symbolic link is a shortcut: the folder it leads to is the one opened.
  if (IsSymbolicLink(path)) path = platform::ResolveShortcut(path);
  // Checked after the link is resolved, so a link that leads to a file or nowhere changes neither
  // the list nor the back steps.
  if (!CheckPath(path)) return;
  // Remembers the folder being left; once OpenFolder has run, the navigator's current folder is
  // already the new one.
  if (IsExistingFolder(path)) navigator_.RememberCurrent();
  OpenFolder(path);
}

void FolderBrowser::GoBack() {
  // No value means there is no step back; an empty string is a real step, to the volume list.
  // Nothing is remembered here, so going back does not itself add a step.
  const std::optional<std::string> folder = navigator_.Back();
  if (!folder) return;
  if (!folder->empty()) {
    OpenFolder(*folder);
  } else {
    ShowDrives(true);
  }
}

void FolderBrowser::GoUp() {
  const FolderNavigator::UpStep step = navigator_.Up();
  switch (step.show) {
    case FolderNavigator::UpStep::Show::Volumes:
      ShowDrives(true);
      break;
    case FolderNavigator::UpStep::Show::Folder:
      OpenFolder(step.folder);
      break;
    case FolderNavigator::UpStep::Show::Nothing:
      return;
  }
  // Runs after the list has been refilled, since the entry to select belongs to the new list. When
  // there is nothing above, the return has already skipped it.
  SelectAfterUp(step.selectName, step.selectPath);
}

// Marks the entry the user came from. The caption is tried first, ignoring letter case; only if no
// row matches is the exact path compared, which still finds a row whose caption differs from the
// name. With no match the selection stays as it is.
void FolderBrowser::SelectAfterUp(const std::string& name, const std::string& path) {
  const QString caption = DecodeName(name);
  QListWidgetItem* found = nullptr;
  for (int row = 0; row < ListView1->count() && found == nullptr; ++row) {
    QListWidgetItem* item = ListView1->item(row);
    if (item->text().compare(caption, Qt::CaseInsensitive) == 0) found = item;
  }
  for (int row = 0; row < ListView1->count() && found == nullptr && !path.empty(); ++row) {
    QListWidgetItem* item = ListView1->item(row);
    if (PathOf(item) == path) found = item;
  }
  if (found == nullptr) return;
  // The list allows several selected entries, so the old selection is cleared to leave just this
  // one.
  ListView1->clearSelection();
  ListView1->setCurrentItem(found);
  found->setSelected(true);
  ListView1->scrollToItem(found);
}

void FolderBrowser::OpenWithPicker() {
  if (!services_.pickFolder) return;
  // A remembered folder that has since gone is not offered; the picker then gets an empty start
  // folder.
  const QString initial = IsExistingFolder(pickedFolder_) ? DecodeName(pickedFolder_) : QString();
  const QString picked =
      services_.pickFolder(window(), QStringLiteral("検索するフォルダを選択して下さい"), initial);
  if (picked.isEmpty()) return;
  // The picker gives text; encodeName turns it into the file system's bytes, the form used for
  // paths everywhere else here.
  const QByteArray bytes = QFile::encodeName(picked);
  const std::string path(bytes.constData(), size_t(bytes.size()));
  if (!CheckPath(path)) return;
  // Stored only after the check, so a cancelled or unusable choice keeps the earlier folder.
  pickedFolder_ = path;
  if (IsExistingFolder(path)) navigator_.RememberCurrent();
  OpenFolder(path);
}

void FolderBrowser::SelectAll() {
  ListView1->selectAll();
}

void FolderBrowser::InvertSelection() {
  for (int row = 0; row < ListView1->count(); ++row) {
    QListWidgetItem* item = ListView1->item(row);
    item->setSelected(!item->isSelected());
  }
}

void FolderBrowser::SetShowHidden(bool show) {
  showHidden_ = show;
  // The volume list has no hidden entries to add or drop, so it is not rebuilt. The selection is
  // lost on a refill.
  if (!CurrentFolder().empty()) FillFolder(CurrentFolder(), true);
}

void FolderBrowser::SetLargeIcons(bool on) {
  // Keeps button and view in step whoever calls. SetLargeIcons(true) on an unchecked button checks
  // it, toggled calls this again with the states now equal, and that inner call does the layout
  // and emits the signal once.
  if (ViewStyleButton->isChecked() != on) {
    ViewStyleButton->setChecked(on);  // comes back here through toggled
    return;
  }
  if (on) {
    ListView1->setViewMode(QListView::IconMode);
    ListView1->setFlow(QListView::LeftToRight);
    ListView1->setIconSize(QSize(32, 32));
    ListView1->setGridSize(QSize(84, 64));
    ListView1->setWordWrap(true);
  } else {
    ListView1->setViewMode(QListView::ListMode);
    ListView1->setFlow(QListView::TopToBottom);
    ListView1->setIconSize(QSize(16, 16));
    // An empty size switches the fixed grid off, so entries take their natural size again.
    ListView1->setGridSize(QSize());
    ListView1->setWordWrap(false);
  }
  // Common to both views: entries wrap into further rows or columns, are laid out again when the
  // widget is resized, and cannot be dragged about.
  ListView1->setWrapping(true);
  ListView1->setResizeMode(QListView::Adjust);
  ListView1->setMovement(QListView::Static);
  emit largeIconsChanged(on);
}

bool FolderBrowser::LargeIcons() const {
  return ViewStyleButton->isChecked();
}

void FolderBrowser::ChooseDrive(int index) {
  // An index of -1 means that no entry is chosen.
  if (index < 0) return;
  const QByteArray bytes = DriveComboBox1->itemData(index).toByteArray();
  const std::string path(bytes.constData(), size_t(bytes.size()));
  if (CheckPath(path)) FillFolder(path, true);
  // The focus goes to the list even when the volume could not be listed, so the keyboard acts on
  // the entries and not on the box.
  ListView1->setFocus();
}

}  // namespace corvela
