// The result view's actions on its rows and its "ファイル" menu: the desktop's actions on the
// rows' files, removal of rows from the list, opening another history and loading its rows, and
// the offer to save the rows as a history.
#include <QAction>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "controls/ColorProgressBar.h"
#include "controls/Hint.h"
#include "engine/Cp932.h"
#include "history/FileListUnit.h"
#include "platform/MessageSink.h"
#include "platform/PathText.h"
#include "platform/QtText.h"
#include "platform/ShellActions.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "session/Session.h"

namespace corvela {

using platform::FromCp932;
using platform::ToCp932;

namespace {

// Adds one item to the menu and returns it, so that the caller can connect it. The icon is looked
// up by name in the desktop's theme; a name the theme lacks gives an empty icon and the caption
// stands alone.
QAction* RowAction(QMenu* menu, const QString& caption, const char* icon,
                   const QString& hint = {}) {
  QAction* a = menu->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), caption);
  if (!hint.isEmpty()) SetHint(a, hint);
  return a;
}

}  // namespace

// Each group of items is built only if the service behind it was supplied, so Open1, N1, Copy1 and
// the others are set here only in that case. Delete1 needs no service and is made in every view.
void TViewDlg::BuildRowMenu() {
  PopupMenu1 = new QMenu(this);
  ForwardMenuHints(PopupMenu1, this);
  // The items follow the selection each time the menu opens.
  connect(PopupMenu1, &QMenu::aboutToShow, this, &TViewDlg::PopupMenu1Popup);
  if (services_.shell != nullptr) {
    Open1 = RowAction(PopupMenu1, QStringLiteral("開く(&O)"), "document-open",
                      QStringLiteral("関連付けられたソフトで開く"));
    N9 = RowAction(PopupMenu1, QStringLiteral("開くアプリケーションを選択"), "system-run");
    connect(Open1, &QAction::triggered, this, &TViewDlg::Open1Click);
    connect(N9, &QAction::triggered, this, &TViewDlg::N9Click);
  }
  if (services_.binaryView) {
    N1 = RowAction(PopupMenu1, QStringLiteral("バイナリビューで開く(&B)"), "document-preview");
    connect(N1, &QAction::triggered, this, &TViewDlg::N1Click);
  }
  if (services_.shell != nullptr) {
    PopupMenu1->addSeparator();
    N3 = RowAction(PopupMenu1, QStringLiteral("フォルダを開く(&F)"), "folder-open");
    Copy1 = RowAction(PopupMenu1, QStringLiteral("コピー(&C)"), "edit-copy");
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Ctrl+C works in the list without the menu.
    Copy1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with this context works only while the focus is in a widget the action was added
    // to, so being in the menu alone would not be enough.
    ListView1->addAction(Copy1);
    connect(N3, &QAction::triggered, this, &TViewDlg::N3Click);
    connect(Copy1, &QAction::triggered, this, &TViewDlg::Copy1Click);
  }
  PopupMenu1->addSeparator();
  Delete1 = RowAction(PopupMenu1, QStringLiteral("削除(&D)"), "list-remove",
                      QStringLiteral("リストを削除する"));
  connect(Delete1, &QAction::triggered, this, &TViewDlg::Delete1Click);
  if (services_.shell != nullptr) {
    PopupMenu1->addSeparator();
    Property1 = RowAction(PopupMenu1, QStringLiteral("プロパティ(&R)"), "document-properties");
    connect(Property1, &QAction::triggered, this, &TViewDlg::Property1Click);
  }
}

// The topmost selected row, or -1 when no row is selected. selectedRows() promises no order, so
// the smallest number is sought: rows 7, 3 and 5 give 3.
int TViewDlg::SelectedRow() const {
  int first = -1;
  for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

void TViewDlg::PopupMenu1Popup() {
  const bool selected = ListView1->selectionModel()->hasSelection();
  for (QAction* a : PopupMenu1->actions()) {
    // Separators are passed over; QMenu by default collapses those left without visible
    // neighbours.
    if (!a->isSeparator()) a->setVisible(selected);
  }
  // Rows may not change while they are being added or sorted.
  Delete1->setEnabled(!Busy() && !model_->Sorting());
}

void TViewDlg::ListView1DblClick() {
  Open1Click();
  ListView1->viewport()->update();
}

// Like the other actions on a single file, this takes the topmost row of a larger selection. The
// test for -1 has to come before EntryAt, which needs an existing row.
void TViewDlg::Open1Click() {
  const int row = SelectedRow();
  if (services_.shell != nullptr && row >= 0)
    services_.shell->Open(this, model_->EntryAt(row).path);
}

void TViewDlg::N9Click() {
  const int row = SelectedRow();
  if (services_.shell != nullptr && row >= 0) {
    services_.shell->ChooseProgram(this, model_->EntryAt(row).path);
  }
}

void TViewDlg::N3Click() {
  const int row = SelectedRow();
  if (services_.shell != nullptr && row >= 0) {
    services_.shell->ShowInFolder(this, model_->EntryAt(row).path);
  }
}

void TViewDlg::Property1Click() {
  const int row = SelectedRow();
  if (services_.shell != nullptr && row >= 0) {
    services_.shell->ShowProperties(this, model_->EntryAt(row).path);
  }
}

void TViewDlg::Copy1Click() {
  if (services_.shell == nullptr) return;
  std::vector<int> rows;
  for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // The selection may list its rows in another order than the view; sorting hands the files over
  // from top to bottom.
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (int row : rows) paths.push_back(model_->EntryAt(row).path);
  services_.shell->CopyFiles(paths);
}

void TViewDlg::Delete1Click() {
  // Tested again here because the item's enabled state was settled when the menu opened, and a
  // sort or a load may have begun since.
  if (Busy() || model_->Sorting()) return;
  std::vector<int> rows;
  for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  if (rows.empty()) return;
  // The files stay; the hit list too, until the rows are saved.
  model_->RemoveRows(std::move(rows));
  // Lets the edit menu offer undo and counts in the question OfferSave asks.
  modified_ = true;
  // Elsewhere the count is taken from the session's hit list, which a removal leaves at its old
  // length; here it has to follow the rows.
  targetCount_ = model_->rowCount();
  UpdateCountText();
}

// The save is offered first, because opening a history replaces the hit list that the present rows
// stand on. When the manager returns true, OpenHistory has already filled the session, and only
// the rows remain to be loaded.
void TViewDlg::Open2Click() {
  if (Busy() || !services_.historyManager) return;
  OfferSave();
  if (!services_.historyManager(*this)) return;
  Session& state = context_.session;
  shownContent_ = FromCp932(state.Pattern.HistoryName);
  // The rows now come from a file, so OfferSave no longer treats them as the results of a new
  // search.
  state.FreshResults = false;
  modified_ = false;
  StartLoading();
}

// Puts a history into the session and clears the view's rows; the new rows appear only when the
// caller goes on to StartLoading. Returns true even if the name did not compile, and false when
// the file is missing or could not be loaded, in which case the rows stay.
bool TViewDlg::OpenHistory(const std::string& path, bool reset) {
  Session& state = context_.session;
  const Result<bool> loaded = state.LoadHistory(path);
  if (!loaded) {
    context_.messages.Show(this, QString::fromStdString(loaded.error()),
                           platform::ApplicationTitle(), platform::MessageKind::Error);
    return false;
  }
  if (!*loaded) return false;  // no such file: nothing happens
  // The hit list is new: the rows built on the old one go, and reading starts over.
  model_->Reset();
  formsFromHits_ = false;
  // ContextFor builds a finder only when there is none, so one left here would go on looking for
  // the previous history's name.
  formFinder_.reset();
  targetCount_ = 0;
  // The four boxes a history keeps and its encodings, shown in the main window before the
  // compile.
  state.SettingsChanged();
  // The name is compiled as the content; an unusable one is reported, the rows load anyway.
  const CompileOutcome compiled = state.Compile(
      state.Pattern.HistoryName, ToCp932(QString::fromStdString(state.NameBoxText), '\0'));
  if (!compiled) context_.messages.Show(this, QString::fromStdString(compiled.error()));
  SetBoxText(StaticText2, FromCp932(HistoryNameText()),
             QStringLiteral("履歴名|履歴の検索した内容"));
  state.SettleContentList(reset);
  return true;
}

// Hands the session's hits to Timer1, whose ticks add them as rows in short steps. With
// rowsFromRun_ false, the stop button ends the loading instead of a search run, and the bar counts
// rows: 2500 hits put its end at 2500.
void TViewDlg::StartLoading() {
  rowsFromRun_ = false;
  // A stop left over from earlier would end this loading at its first tick, before a row was
  // added.
  stopRequested_ = false;
  ColorProgressBar1->SetMax(uint64_t(context_.session.Hits.size()));
  ColorProgressBar1->SetPosition(0);
  // Busy() also looks at whether this button is hidden, so the view counts as busy from here until
  // Finish hides it.
  SpeedButton1->show();
  SetMenusForBusy(true);
  ListView1->setCursor(Qt::BusyCursor);
  RefreshContentContext();
  Timer1->start();
}

// Asks only when SaveQuestion returns a question. Nothing is returned to the caller: after a No or
// a failed save, the opening or closing goes on.
void TViewDlg::OfferSave() {
  Session& state = context_.session;
  const std::optional<std::string> question =
      SaveQuestion(HistoryNameText(), state.Converter.ConvertedSource, modified_,
                   model_->rowCount() > 0 && state.FreshResults);
  if (question) {
    const platform::MessageAnswer answer =
        context_.messages.Ask(this, QString::fromStdString(*question), QStringLiteral("保存確認"),
                              platform::MessageButtons::YesNo, platform::MessageKind::Question);
    if (answer == platform::MessageAnswer::Yes) {
      // Removed rows are still in the hit list until this call, so it must come before the save,
      // or they would be written too.
      model_->CommitRowsToEntries();
      const SaveOutcome saved =
          state.SaveResultHistory(context_.session.Folders.HistoryFolder, services_.now());
      ShowSaveOutcome(int(saved.status), saved.error, saved.leftOut);
    }
  }
  // Cleared whatever the answer, so that the converted source does not enter the question about
  // the next result set.
  state.Converter.ConvertedSource.clear();
}

void TViewDlg::ShowSaveOutcome(int status, const std::string& error,
                               const std::vector<std::string>& leftOut) {
  platform::MessageSink& messages = context_.messages;
  if (status == int(SaveStatus::FolderFailed)) {
    messages.Show(this, QStringLiteral("保存に失敗しました。"));
    return;
  }
  if (status == int(SaveStatus::WriteFailed)) {
    messages.Show(this, QString::fromStdString(error), platform::ApplicationTitle(),
                  platform::MessageKind::Error);
    return;
  }
  // Reached only when neither failure applies: the history was saved, but without these paths.
  if (!leftOut.empty()) {
    QString text = QStringLiteral("次のファイルはパスに改行を含むため保存されませんでした。");
    for (const std::string& path : leftOut) {
      text += u'\n' + platform::PathText(path);
    }
    messages.Show(this, text, platform::ApplicationTitle(), platform::MessageKind::Warning);
  }
}

// The context is captured by value because the function returned is called long after this one
// ends. The view is captured by reference, as the dialog lives only within the call.
std::function<bool(TViewDlg& view)> HistoryManagerFor(const WindowContext& context) {
  return [context](TViewDlg& view) {
    TFileListDlg dialog(
        context.session.Folders.HistoryFolder,
        [&view](const std::string& path) { return view.OpenHistory(path, false); },
        context.messages, context.colorDepth, &view);
    // Both are required: a dialog accepted without a history opened gives false, and Open2Click
    // then loads nothing.
    return dialog.exec() == QDialog::Accepted && dialog.Opened();
  };
}

}  // namespace corvela
