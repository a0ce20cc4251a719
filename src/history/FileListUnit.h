// The history manager "検索履歴の管理": the user's history files with their names, numbers of
// files and dates; a file can be renamed in place, deleted, or opened into the result view.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvela {

namespace platform {
class MessageSink;
}

// `text` with every character that may not stand in a file name replaced by its full-width
// form (". / \" : ; * < > ? \\ |").
QString SafeFileName(const QString& text);

class TFileListDlg : public QDialog {
  Q_OBJECT

 public:
  enum Column { NameColumn, HistoryColumn, CountColumn, DateColumn };
  // `openHistory` opens the file at a path into the result view; false when it did not.
  TFileListDlg(std::string historyFolder, std::function<bool(const std::string&)> openHistory,
               platform::MessageSink& messages, int colorDepth, QWidget* parent = nullptr);

  // The rows for the history files of `folder` (files "*.txd", extension in any case; not
  // folders, not hidden files).
  void FillHistoryList(const std::string& folder);

  // OK closed the dialog after a history was opened.
  bool Opened() const { return opened_; }

  // Handlers, by their names in the form.
  void OKBtnClick();
  void Delete1Click();
  void Edit1Click();
  void ListView1ColumnClick(int column);
  // The direction the next sort of a column takes (kept for the life of the program).
  static bool NextSortAscending(int column);

  // The cell texts of a row, and the file it stands for.
  QString Text(int row, int column) const;
  std::string PathAt(int row) const;
  int RowCount() const;

  QTreeWidget* ListView1 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QLabel* StatusBar1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Edit1 = nullptr;    // "編集"
  QAction* Delete1 = nullptr;  // "削除"

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;  // FormResize
  void showEvent(QShowEvent* event) override;

 private:
  void ListView1Edited(QTreeWidgetItem* item, int column);
  QTreeWidgetItem* SelectedItem() const;

  std::string historyFolder_;
  std::function<bool(const std::string&)> openHistory_;
  platform::MessageSink& messages_;
  QWidget* bottom_ = nullptr;
  int dateWidth_ = 0;
  bool opened_ = false;
  bool renaming_ = false;  // the caption is being set by the rename itself
  bool shown_ = false;
};

}  // namespace corvela
