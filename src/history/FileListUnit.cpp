/*
 * Lists the history files of a folder in a dialog where they can be sorted, renamed, deleted or
 * opened. FillHistoryList makes one row per file and stores the file's full path in it; opening,
 * deleting and renaming work from that stored path, never from the shown caption. A rename starts
 * as an edit in the list and reaches the disk in ListView1Edited, which then settles both caption
 * and path. Changes the code itself makes to rows raise the same signal as a user's edit, so they
 * are guarded by a signal blocker or by renaming_. Sort directions outlive the dialog, as they are
 * kept outside it.
 */
#include "history/FileListUnit.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "controls/ColorProgressBar.h"
#include "controls/DesignFont.h"
#include "controls/Hint.h"
#include "engine/Cp932.h"
#include "engine/FileHandles.h"
#include "engine/Paths.h"
#include "history/HistoryFile.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"

namespace corvela {

using platform::DecodeName;
using platform::EncodeName;
using platform::FromCp932;

namespace {

// Each column's direction word for the life of the program: ascending first.
std::array<bool, 4> gSortAscending = {true, true, true, true};

constexpr int PathRole = Qt::UserRole;  // the file's full path, as bytes

struct ColumnDesign {
  int width, max;  // 0: none
};
// The name column starts at 163 and can be dragged to 200 at most. The zeros belong to the column
// that stretches over whatever width the others leave.
constexpr ColumnDesign kColumns[4] = {{163, 200}, {0, 0}, {100, 100}, {160, 160}};
constexpr int kMinColumn = 30;

// "name.ext" without its last extension; a name that is all extension (".txd") stays.
QString WithoutExtension(const QString& name) {
  // Only the last extension goes: "a.b.txd" becomes "a.b". A dot at position 0 is no extension,
  // hence the test for more than 0.
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

// Matches the extension in either case, so "A.TXD" counts, while hidden names do not. The size
// test must come before the substr, whose start would otherwise wrap around for names under 4
// bytes.
bool IsHistoryName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext == ".txd";
}

// Renames without replacing: a file already at `to` makes it fail, as the rename of a history
// must never destroy another one.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag is not supported. Others, such as EEXIST for a name
  // already taken, are real refusals and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without that flag: a hard link fails on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  return unlink(from.c_str()) == 0;
}

// A file without any write permission counts as read-only and is not deleted.
bool DeleteHistoryFile(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link, which FillHistoryList does list when it
  // leads to a regular file, is refused here.
  if (lstat(path.c_str(), &st) != 0) return false;
  // unlink asks for write permission on the folder, not on the file, so a read-only file would go
  // without this test: mode 0444 is refused, 0644 passes.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return unlink(path.c_str()) == 0;
}

// Columns whose texts are facts of the file, not names the user gives: they have no editor, so
// no click or key can start editing them.
class ReadOnlyColumn : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The editable flag belongs to a whole row and cannot be set per column, so the other columns
  // are closed to editing here, through their delegate.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {
    return nullptr;
  }
};

}  // namespace

// Swaps characters with a meaning in paths or file names for full-width look-alikes, so "a/b"
// becomes "a／b" and cannot name another folder. Dots are swapped too, so the caller must add the
// extension afterwards.
QString SafeFileName(const QString& text) {
  static const std::pair<char16_t, char16_t> kReplacements[] = {
      {u'.', u'．'}, {u'/', u'／'}, {u'"', u'”'},  {u':', u'：'},  {u';', u'；'}, {u'*', u'＊'},
      {u'<', u'＜'}, {u'>', u'＞'}, {u'?', u'？'}, {u'\\', u'￥'}, {u'|', u'｜'},
  };
  QString out = text;
  for (const auto& [from, to] : kReplacements) out.replace(QChar(from), QChar(to));
  return out;
}

TFileListDlg::TFileListDlg(std::string historyFolder,
                           std::function<bool(const std::string&)> openHistory,
                           platform::MessageSink& messages, int colorDepth, QWidget* parent)
    : QDialog(parent),
      historyFolder_(std::move(historyFolder)),
      openHistory_(std::move(openHistory)),
      messages_(messages) {
  setWindowTitle(QStringLiteral("検索履歴の管理"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 15));
  setSizeGripEnabled(true);

  ListView1 = new QTreeWidget(this);
  ListView1->setAccessibleName(QStringLiteral("検索履歴"));
  ListView1->setColumnCount(4);
  ListView1->setHeaderLabels({QStringLiteral("ファイル名"), QStringLiteral("検索内容"),
                              QStringLiteral("ファイル数"), QStringLiteral("日付")});
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setAllColumnsShowFocus(true);
  // A slow second click edits the file name; only that column is editable. F2 is the menu's
  // "編集", which edits the file name whichever column holds the current cell.
  ListView1->setEditTriggers(QAbstractItemView::SelectedClicked);
  for (int c : {HistoryColumn, CountColumn, DateColumn}) {
    ListView1->setItemDelegateForColumn(c, new ReadOnlyColumn(ListView1));
  }
  ListView1->setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 17));
  ListView1->setAlternatingRowColors(true);
  // ListView1ColumnClick does the sorting, once per click. Built-in sorting would also move a row
  // as soon as its text changed, in the middle of filling or renaming.
  ListView1->setSortingEnabled(false);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  QPalette list = ListView1->palette();
  list.setColor(QPalette::Text, BgrColor(0x543730));
  list.setColor(QPalette::AlternateBase, BgrColor(0xFBF3F0));
  if (colorDepth < 10) list.setColor(QPalette::Base, Qt::white);
  // The selection stays visible when the list loses the focus.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    // Copies the active colours into the inactive group, which Qt uses when the window is not the
    // active one.
    list.setColor(QPalette::Inactive, role, list.color(QPalette::Active, role));
  }
  ListView1->setPalette(list);

  QHeaderView* header = ListView1->header();
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(kMinColumn);
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  for (int c = 0; c < 4; ++c) {
    if (kColumns[c].width > 0) header->resizeSection(c, kColumns[c].width);
  }
  // The date fits its column in the designed face; a wider stand-in face widens the column.
  dateWidth_ = std::max(
      kColumns[DateColumn].width,
      QFontMetrics(ListView1->font()).horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) +
          12);
  header->resizeSection(DateColumn, dateWidth_);
  header->setSectionResizeMode(HistoryColumn, QHeaderView::Stretch);
  connect(header, &QHeaderView::sectionResized, this, [this, header](int c, int, int size) {
    // The date column is capped at its measured width, which may exceed the 160 in the table;
    // using the table there would cut the date in a wider font.
    const int max = c == DateColumn ? dateWidth_ : kColumns[c].max;
    // Dragging the name column to 250 sets it back to 200. This raises sectionResized again, but
    // with a size equal to the maximum, so it ends after one extra call.
    if (max > 0 && size > max) header->resizeSection(c, max);
  });
  connect(header, &QHeaderView::sectionClicked, this, &TFileListDlg::ListView1ColumnClick);
  connect(ListView1, &QTreeWidget::itemChanged, this, &TFileListDlg::ListView1Edited);
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { OKBtnClick(); });

  PopupMenu1 = new QMenu(this);
  ForwardMenuHints(PopupMenu1, this);
  Edit1 = PopupMenu1->addAction(QIcon::fromTheme(QStringLiteral("edit-rename")),
                                QStringLiteral("編集"));
  SetHint(Edit1, QStringLiteral("ファイル名"));
  PopupMenu1->addSeparator();
  Delete1 = PopupMenu1->addAction(QIcon::fromTheme(QStringLiteral("edit-delete")),
                                  QStringLiteral("削除"));
  SetHint(Delete1, QStringLiteral("選択した検索履歴を削除する"));
  Edit1->setShortcut(QKeySequence(Qt::Key_F2));
  Edit1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Adding the action to the list as well is what makes F2 work there while the menu is closed;
  // the context set above limits the key to the list and its children.
  ListView1->addAction(Edit1);
  connect(Edit1, &QAction::triggered, this, &TFileListDlg::Edit1Click);
  connect(Delete1, &QAction::triggered, this, &TFileListDlg::Delete1Click);
  // A scroll area reports this position in its viewport's coordinates, so the viewport and not the
  // list must map it, or the menu would be off by the header's height.
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });

  bottom_ = new QWidget(this);
  OKBtn = new QPushButton(QStringLiteral("OK"), bottom_);
  SetHint(OKBtn, QStringLiteral("開く|選択した履歴を開く"));
  OKBtn->setAccessibleName(OKBtn->text());
  OKBtn->setDefault(true);
  OKBtn->setCursor(Qt::PointingHandCursor);
  CancelBtn = new QPushButton(QStringLiteral("キャンセル"), bottom_);
  CancelBtn->setAccessibleName(CancelBtn->text());
  CancelBtn->setCursor(Qt::PointingHandCursor);
  for (QPushButton* b : {OKBtn, CancelBtn}) b->setFixedSize(88, 28);
  StatusBar1 = new QLabel(bottom_);
  StatusBar1->setAccessibleName(QStringLiteral("ステータス"));
  StatusBar1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StatusBar1->setTextFormat(Qt::PlainText);
  StatusBar1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  connect(OKBtn, &QPushButton::clicked, this, &TFileListDlg::OKBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  resize(678, 459);
  // Filling comes last, since it needs the columns set up above.
  FillHistoryList(historyFolder_);
}

bool TFileListDlg::event(QEvent* event) {
  // The status panel shows a blank and the long hint of what is under the mouse.
  if (event->type() == QEvent::StatusTip) {
    StatusBar1->setText(u' ' + static_cast<QStatusTipEvent*>(event)->tip());
    // Handled here, so the tip does not travel on to a parent window's status bar.
    return true;
  }
  return QDialog::event(event);
}

void TFileListDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width();
  const int h = height();
  constexpr int kBottom = 72;
  constexpr int kStatus = 25;
  ListView1->setGeometry(0, 0, w, h - kBottom);
  bottom_->setGeometry(0, h - kBottom, w, kBottom);
  // Centres the buttons in the space above the status line: 72 - 25 leaves 47, and a button 28
  // high gets a top of 9. At a width of 678 OK starts at 243 and Cancel at 347, which leaves 16
  // pixels between them.
  const int buttonTop = (kBottom - kStatus - OKBtn->height()) / 2;
  OKBtn->move(w / 2 - OKBtn->width() - 8, buttonTop);
  CancelBtn->move(w / 2 + 8, buttonTop);
  StatusBar1->setGeometry(0, kBottom - kStatus, w, kStatus);
}

void TFileListDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centres the dialog on its first showing only; later showings leave it where the user put it.
  if (shown_) return;
  shown_ = true;
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TFileListDlg::FillHistoryList(const std::string& folder) {
  std::vector<std::string> names;
  if (DirStream dir = DirStream::Open(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* entry = dir.Next()) {
      if (IsHistoryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
  }
  // A directory gives its entries in no fixed order; sorting by bytes makes the first listing
  // repeatable.
  std::sort(names.begin(), names.end());
  // The rows join the list before their texts are set, so each setText would raise itemChanged and
  // ListView1Edited would take it for a rename by the user.
  const QSignalBlocker quiet(ListView1);
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    // stat follows links, so a link to a regular file is listed. A folder named like a history, or
    // a file that vanished since the scan, is skipped.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file that cannot be read still lists, with what is known of it.
    QString historyName;
    QString count;
    const Result<std::optional<HistoryRecord>> read = ReadHistoryFile(path);
    // Both the read and the record inside it must be there; otherwise the content and count
    // columns stay blank.
    if (read && *read) {
      historyName = FromCp932((*read)->name);
      count = QString::number(qulonglong((*read)->hits.size()));
    }
    auto* item = new QTreeWidgetItem(ListView1);
    item->setText(NameColumn, WithoutExtension(DecodeName(name)));
    item->setText(HistoryColumn, historyName);
    item->setText(CountColumn, count);
    item->setText(DateColumn, QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)
                                  .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    item->setTextAlignment(CountColumn, Qt::AlignRight | Qt::AlignVCenter);
    // The path is kept as bytes because the caption has lost its extension, and a name that is not
    // valid text might not survive decoding and encoding.
    item->setData(NameColumn, PathRole, QByteArray::fromStdString(path));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
}

QString TFileListDlg::Text(int row, int column) const {
  // A row outside the list gives a null item, which here and in PathAt turns into an empty result.
  const QTreeWidgetItem* item = ListView1->topLevelItem(row);
  return item ? item->text(column) : QString();
}

std::string TFileListDlg::PathAt(int row) const {
  const QTreeWidgetItem* item = ListView1->topLevelItem(row);
  return item ? item->data(NameColumn, PathRole).toByteArray().toStdString() : std::string();
}

int TFileListDlg::RowCount() const {
  return ListView1->topLevelItemCount();
}

QTreeWidgetItem* TFileListDlg::SelectedItem() const {
  QTreeWidgetItem* first = nullptr;
  int firstRow = -1;
  for (QTreeWidgetItem* item : ListView1->selectedItems()) {
    const int row = ListView1->indexOfTopLevelItem(item);
    // selectedItems promises no order by row, so the topmost one is searched for: with rows 5 and
    // 2 selected, row 2 is opened or edited.
    if (first == nullptr || row < firstRow) {
      first = item;
      firstRow = row;
    }
  }
  return first;
}

void TFileListDlg::OKBtnClick() {
  // With nothing selected the dialog still closes as accepted, but no history is opened and
  // opened_ keeps its value.
  if (QTreeWidgetItem* item = SelectedItem(); item != nullptr && openHistory_) {
    opened_ = openHistory_(item->data(NameColumn, PathRole).toByteArray().toStdString());
  }
  accept();
}

void TFileListDlg::Delete1Click() {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : ListView1->selectedItems()) {
    rows.push_back(ListView1->indexOfTopLevelItem(item));
  }
  // Rows go from the bottom up, because taking one out shifts those below it. With rows 1 and 3
  // selected, removing 1 first would turn 3 into 2 and the next step would hit the wrong file.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows) {
    const std::string path = PathAt(row);
    if (DeleteHistoryFile(path)) {
      // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
      delete ListView1->takeTopLevelItem(row);
    } else {
      // A file that could not be deleted keeps its row, and the loop goes on with the remaining
      // ones.
      messages_.Show(this, DecodeName(path) + QStringLiteral("\nファイルの削除に失敗しました。"));
    }
  }
}

void TFileListDlg::Edit1Click() {
  QTreeWidgetItem* item = SelectedItem();
  if (item == nullptr) return;
  // Moves the current cell to the name column; NoUpdate leaves a selection of several rows as it
  // is.
  ListView1->setCurrentItem(item, NameColumn, QItemSelectionModel::NoUpdate);
  ListView1->editItem(item, NameColumn);
}

void TFileListDlg::ListView1Edited(QTreeWidgetItem* item, int column) {
  if (renaming_ || column != NameColumn) return;
  const std::string oldPath = item->data(NameColumn, PathRole).toByteArray().toStdString();
  const QString oldCaption = WithoutExtension(DecodeName(LastComponent(oldPath)));
  // The row already shows what was typed when this runs, so the text before the edit has to be
  // rebuilt from the stored path.
  const QString typed = item->text(NameColumn);
  QString caption = oldCaption;
  // A name that differs only in case counts as unchanged: "ABC" typed over "abc" renames nothing
  // and the old caption returns.
  if (typed.compare(oldCaption, Qt::CaseInsensitive) != 0) {
    // The extension is dropped before the dots are swapped; in the other order a typed "new.txd"
    // would become "new．txd" and then get a second extension.
    const QString base = SafeFileName(WithoutExtension(typed));
    const std::string newPath =
        JoinPath(FolderOfFile(oldPath), EncodeName(base + QStringLiteral(".txd")));
    // An empty name would make a hidden file without a name; it is refused like a clash.
    if (!base.trimmed().isEmpty() && RenameNoReplace(oldPath, newPath)) {
      caption = base;
      // The stored path must follow the file, or the next open, delete or rename would look for
      // the old name.
      item->setData(NameColumn, PathRole, QByteArray::fromStdString(newPath));
    }
  }
  // The caption is written back in every case: the cleaned name after a rename, the old one after
  // a refusal. setText raises itemChanged again, and the flag makes that nested call return at
  // once.
  renaming_ = true;
  item->setText(NameColumn, caption);
  renaming_ = false;
}

bool TFileListDlg::NextSortAscending(int column) {
  // The direction the next click on this column will use; a column out of range counts as
  // ascending.
  return column >= 0 && column < 4 ? gSortAscending[size_t(column)] : true;
}

void TFileListDlg::ListView1ColumnClick(int column) {
  if (column < 0 || column >= 4) return;
  const bool ascending = gSortAscending[size_t(column)];
  // Flipped after it was read, so the first click sorts ascending and the second descending. Other
  // columns keep their own direction.
  gSortAscending[size_t(column)] = !ascending;

  std::vector<QTreeWidgetItem*> items;
  while (ListView1->topLevelItemCount() > 0) items.push_back(ListView1->takeTopLevelItem(0));
  QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
  auto number = [](const QTreeWidgetItem* item) {
    bool ok = false;
    const qlonglong n = item->text(CountColumn).toLongLong(&ok);
    // A blank count, from a file that could not be read, becomes -1 and so sorts below a history
    // with 0 files.
    return ok ? n : -1;
  };
  auto compare = [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) -> int {
    if (column == CountColumn) {
      const qlonglong x = number(a);
      const qlonglong y = number(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Texts follow Japanese collation rather than code point order. Dates written as yyyy/MM/dd
    // hh:mm:ss have a fixed width, so comparing them as text puts them in time order.
    return collator.compare(a->text(column), b->text(column));
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                     const int c = compare(a, b);
                     // Descending order turns the comparison round instead of reversing the sorted
                     // list. Equal rows therefore keep their earlier order both ways: after
                     // sorting by date and then by count, rows with the same count stay in date
                     // order.
                     return ascending ? c < 0 : c > 0;
                   });
  const QSignalBlocker quiet(ListView1);
  for (QTreeWidgetItem* item : items) ListView1->addTopLevelItem(item);
}

}  // namespace corvela
