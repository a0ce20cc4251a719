// The result view's menus "検索(&S)" and "編集(&E)": narrowing and list searches over the listed
// files, the rescan for another content, the history name, undo and the selections.
#include "resultview/ViewUnit.h"

#include <QAction>
#include <QComboBox>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "controls/ColorProgressBar.h"
#include "controls/InputUnit.h"
#include "controls/WindowThread.h"
#include "engine/Cp932.h"
#include "engine/Matcher.h"
#include "engine/ScannerFactory.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"
#include "resultview/ResultModel.h"
#include "session/Session.h"

namespace corvela {

using platform::FromCp932;

namespace {

// A typed content compiled for a search over the list. The name box plays no part: an empty
// content is refused rather than compiled to a pattern that every file matches.
CompileOutcome CompileTyped(Session& state, const QString& text, std::string& content) {
  if (CompileOutcome typed = TypedTextToCp932(text.toStdString(), content); !typed) return typed;
  return state.Compile(content, "");
}

}  // namespace

void TViewDlg::BuildSearchMenus() {
  N13 = SearchMenu->addAction(QStringLiteral("絞込み検索"));
  N11 = SearchMenu->addAction(QStringLiteral("リストの検索"));
  connect(N13, &QAction::triggered, this, [this] { N11Click(0); });
  connect(N11, &QAction::triggered, this, [this] { N11Click(1); });
  connect(SearchMenu, &QMenu::aboutToShow, this, &TViewDlg::Find2Click);

  // Above the selection commands: undo, the history name, the rows without the content.
  Undo2 = new QAction(QStringLiteral("元に戻す(&U)"), this);
  Undo2->setEnabled(false);
  N14 = new QAction(QStringLiteral("履歴名の編集"), this);
  N12 = new QAction(QStringLiteral("不一致リストの選択"), this);
  EditMenu->insertAction(N8, Undo2);
  EditMenu->insertSeparator(N8);
  EditMenu->insertAction(N8, N14);
  EditMenu->insertSeparator(N8);
  EditMenu->insertAction(N8, N12);
  connect(Undo2, &QAction::triggered, this, &TViewDlg::Undo2Click);
  connect(N14, &QAction::triggered, this, &TViewDlg::N14Click);
  for (QAction* item : {N12, N8, N5}) {
    connect(item, &QAction::triggered, this, [this, item] { N8Click(item); });
  }
  connect(EditMenu, &QMenu::aboutToShow, this, &TViewDlg::Edit1Click);

  RescanTimer = new QTimer(this);
  RescanTimer->setInterval(10);
  connect(RescanTimer, &QTimer::timeout, this, &TViewDlg::RescanTick);
}

void TViewDlg::Find2Click() {
  const bool allowed = model_->rowCount() > 0 && !Busy();
  N13->setEnabled(allowed);
  N11->setEnabled(allowed);
}

void TViewDlg::Edit1Click() {
  const bool idle = !Busy();
  Undo2->setEnabled(idle && modified_);
  const bool rows = idle && model_->rowCount() > 0;
  for (QAction* item : {N14, N12, N8, N5}) item->setEnabled(rows);
}

void TViewDlg::N11Click(int tag) {
  if (model_->rowCount() == 0 || Busy()) return;
  QString text;
  const QString title = tag == 0 ? QStringLiteral("絞込み検索") : QStringLiteral("リストの検索");
  if (!context_.messages.Input(this, title, QStringLiteral("検索する内容を入力"), text)) return;

  Session& state = context_.session;
  auto rescan = std::make_unique<Rescan>();
  rescan->kind = tag == 0 ? Rescan::Narrow : Rescan::List;
  rescan->previousPattern = state.Pattern;
  rescan->previousShown = shownContent_.toStdString();
  std::string content;
  if (const CompileOutcome compiled = CompileTyped(state, text, content); !compiled) {
    context_.messages.Show(this, QString::fromStdString(compiled.error()));
    state.Pattern = std::move(rescan->previousPattern);
    return;
  }
  shownContent_ = text;
  state.AddContent(content);
  // From the last row to the first: a stop leaves the rows above the point reached untouched.
  std::vector<std::string> files;
  files.reserve(size_t(model_->rowCount()));
  for (int row = model_->rowCount() - 1; row >= 0; --row)
    files.push_back(model_->EntryAt(row).path);
  StartRescan(std::move(rescan), std::move(files));
}

void TViewDlg::RescanForContent(const std::string& content) {
  if (Busy()) return;
  Session& state = context_.session;
  shownContent_ = FromCp932(content);
  if (const CompileOutcome compiled = state.Compile(content, ""); !compiled) {
    context_.messages.Show(this, QString::fromStdString(compiled.error()));
    return;
  }
  auto rescan = std::make_unique<Rescan>();
  rescan->kind = Rescan::Content;
  std::vector<std::string> files;
  files.reserve(size_t(model_->rowCount()));
  for (int row = 0; row < model_->rowCount(); ++row) files.push_back(model_->EntryAt(row).path);
  StartRescan(std::move(rescan), std::move(files));
}

void TViewDlg::StartRescan(std::unique_ptr<Rescan> rescan, std::vector<std::string> files) {
  Session& state = context_.session;
  model_->CancelSort();
  rescan->rowsAtStart = model_->rowCount();
  RunOptions options;
  options.threads = services_.rescanThreads;
  options.reportMisses = true;
  SearchRoots roots;
  roots.files = std::move(files);
  const SearchOptions search = OptionsOverResult(state.Request, state.Boxes);
  ScannerFactory scanners = services_.rescanScanner
                                ? services_.rescanScanner(state.Pattern, search)
                                : MakeRescanFactory(state.Pattern, search, ProgramDocumentLimits());
  rescan->run = std::make_unique<SearchRun>(search, std::move(roots), std::move(scanners), options);
  // The rows reached are read under the new content; the others keep the one they have.
  const ContentContext context = ContextFor(state.Pattern, shownContent_, true);
  rescan->context = model_->AddContentContext(context);
  if (ShowsSeveralForms(context)) ShowFormColumn(true);
  rescan_ = std::move(rescan);

  ColorProgressBar1->SetMax(uint64_t(rescan_->rowsAtStart));
  ColorProgressBar1->SetPosition(0);
  SpeedButton1->show();
  SetMenusForBusy(true);
  ListView1->setCursor(Qt::BusyCursor);
  // A tick follows whatever the run tells of (outcomes, files scanned, its end), never a poll.
  const auto wake = [this] {
    if (rescan_ && !RescanTimer->isActive()) RescanTimer->start();
  };
  rescan_->run->SetNewsNotice(OnWindowThread(this, wake));
  rescan_->run->SetFinishedNotice(OnWindowThread(this, wake));
  rescan_->run->StartSearch();
  RescanTimer->start();
}

void TViewDlg::RescanTick() {
  if (!rescan_) {
    RescanTimer->stop();
    return;
  }
  // Once the run has ended, this take holds every outcome it handed over.
  const RunProgress progress = rescan_->run->Take(rescan_->outcomes);
  ApplyRescanOutcomes(*rescan_);
  // The rows are handed over in list order, so one large file holds back those after it while
  // other threads scan them: the bar shows the files scanned.
  ColorProgressBar1->SetPosition(std::max<uint64_t>(rescan_->applied, progress.FilesDone));
  if (progress.finished) {
    EndRescan(false);
  } else {
    RescanTimer->stop();  // until the run tells of more
  }
}

void TViewDlg::ApplyRescanOutcomes(Rescan& rescan) {
  const auto pathOf = [this](int row) -> const std::string& { return model_->EntryAt(row).path; };
  for (const Hit& outcome : rescan.outcomes) {
    const Rescan::RowChange change = rescan.Next(outcome, model_->rowCount(), pathOf);
    if (change.what == Rescan::RowChange::Found) {
      model_->SetOffset(change.row, outcome.offset, false, outcome.form, rescan.context);
    } else if (change.what == Rescan::RowChange::NotFound) {
      // The list search leaves the old content text beside the mark; the rescan clears it.
      model_->SetOffset(change.row, -1, rescan.kind == Rescan::List, TextForm::Cp932,
                        rescan.context);
    }
  }
  rescan.outcomes.clear();
}

void TViewDlg::EndRescan(bool closing) {
  RescanTimer->stop();
  std::unique_ptr<Rescan> rescan = std::move(rescan_);
  // At once when the run has ended; else the files in hand are given up and what was reached
  // stays.
  rescan->run->RequestStop();
  rescan->run->Wait();
  rescan->run->Take(rescan->outcomes);
  ApplyRescanOutcomes(*rescan);
  rescan->run.reset();
  // A rescan that reached every row gave each its form; the finder belonged to the name before.
  if (rescan->applied == size_t(rescan->rowsAtStart)) formsFromHits_ = true;
  formFinder_.reset();

  if (rescan->kind == Rescan::Narrow && !rescan->missing.empty()) {
    model_->RemoveRows(std::move(rescan->missing));
    modified_ = true;
  }
  ColorProgressBar1->SetPosition(0);
  SpeedButton1->hide();
  SetMenusForBusy(false);
  ListView1->unsetCursor();
  if (rescan->kind == Rescan::Content) {
    ListView1->viewport()->update();
    return;
  }
  // The content searched before is in force again: the binary view marks it, a save names it.
  // The rows keep the contexts they were read under.
  context_.session.Pattern = std::move(rescan->previousPattern);
  shownContent_ = QString::fromStdString(rescan->previousShown);
  SetBoxText(StaticText3, QString::number(rescan->rowsAtStart) + u'/' +
                              QString::number(model_->rowCount()) + QStringLiteral("件"));
  if (rescan->kind == Rescan::List && !closing) {
    if (rescan->topmostFound >= 0) {
      ListView1->scrollTo(model_->index(rescan->topmostFound, 0), QAbstractItemView::EnsureVisible);
    }
    context_.messages.Show(
        this, QString::number(rescan->found) + QStringLiteral(" 個のファイルが見つかりました。"));
  }
}

void TViewDlg::N14Click() {
  if (Busy()) return;
  Session& state = context_.session;
  TInputDlg dialog(QString(), this);
  dialog.Label2->setText(QStringLiteral("新しい名前を選択"));
  QStringList items;
  int selected = -1;
  for (size_t i = 0; i < state.ContentList.size(); ++i) {
    items << FromCp932(state.ContentList[i]);
    if (selected < 0 && state.ContentList[i] == state.Pattern.HistoryName) selected = int(i);
  }
  dialog.SetListOnly(items, selected);
  dialog.setWindowTitle(QStringLiteral("履歴名の変更"));
  if (dialog.exec() != QDialog::Accepted) return;
  const int chosen = dialog.ComboBox1->currentIndex();
  if (chosen < 0 || size_t(chosen) >= state.ContentList.size()) return;  // nothing was chosen
  const std::string name = state.ContentList[size_t(chosen)];
  state.Pattern.HistoryName = name;
  if (StaticText2->text() == FromCp932(name)) return;
  SetBoxText(StaticText2, FromCp932(name));
  RescanForContent(name);
  // The name chosen stays the name, also after a search that a conversion named.
  state.Pattern.HistoryName = name;
  modified_ = true;
}

void TViewDlg::N8Click(QAction* item) {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  QItemSelectionModel* selection = ListView1->selectionModel();
  const int lastColumn = ResultModel::kColumnCount - 1;
  if (item == N8) {
    ListView1->selectAll();
  } else if (item == N5) {
    selection->select(QItemSelection(model_->index(0, 0), model_->index(rows - 1, lastColumn)),
                      QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  } else if (item == N12) {
    // The rows without the content, in runs of neighbours; every other row deselected.
    QItemSelection missing;
    for (int row = 0; row < rows;) {
      if (model_->EntryAt(row).offset != -1) {
        ++row;
        continue;
      }
      int last = row;
      while (last + 1 < rows && model_->EntryAt(last + 1).offset == -1) ++last;
      missing.select(model_->index(row, 0), model_->index(last, lastColumn));
      row = last + 1;
    }
    selection->select(missing, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void TViewDlg::Undo2Click() {
  if (Busy()) return;
  Session& state = context_.session;
  if (!state.HistoryPath.empty()) {
    // The file holds the result set as it was opened or last saved.
    if (!OpenHistory(state.HistoryPath, false)) return;
  } else if (runResult_) {
    // A new search's results have no file: they come back as the run left them.
    model_->Reset();
    targetCount_ = 0;
    state.Hits = runResult_->hits;
    state.ContentList = runResult_->contents;
    state.Pattern = runResult_->pattern;
    SetBoxText(StaticText2, QString::fromStdString(runResult_->shown));
  } else {
    return;
  }
  shownContent_ = StaticText2->text();
  modified_ = false;
  StartLoading();
}

void TViewDlg::KeepRunResult() {
  HitList hits = intake_.TakeFound();
  const Session& state = context_.session;
  if (runResult_ || !state.HistoryPath.empty()) return;
  runResult_ = std::make_unique<RunResult>(RunResult{
      std::move(hits), state.ContentList, state.Pattern, StaticText2->text().toStdString()});
}

}  // namespace corvela
