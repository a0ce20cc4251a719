// The result view's export of its rows as CSV or JSON for other programs: the rows in list
// order with the facts the view shows of each file. The file is written on a worker thread;
// rows whose files the view has not read yet are read there.
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <memory>

#include "engine/HitExport.h"
#include "files/WholeFile.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"
#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "session/Session.h"

namespace corvela {

using platform::DecodeName;
using platform::EncodeName;

namespace {

void FillExportRow(ExportRow& row, const RowDetails& d) {
  row.size = d.exists ? d.size : 0;
  row.modified = d.dateKnown ? FormatRowDate(std::time_t(d.mtime)) : std::string();
  row.formKnown = d.form.has_value();
  if (d.form) row.hit.form = *d.form;
}

}  // namespace

void TViewDlg::BuildExportMenu() {
  CsvSave = new QAction(QStringLiteral("CSVで保存..."), this);
  JsonSave = new QAction(QStringLiteral("JSONで保存..."), this);
  // Beside the other file commands, above the close item.
  FileMenu->insertActions(Close1, {CsvSave, JsonSave});
  FileMenu->insertSeparator(Close1);
  connect(CsvSave, &QAction::triggered, this, [this] { ExportRows(false); });
  connect(JsonSave, &QAction::triggered, this, [this] { ExportRows(true); });
  connect(FileMenu, &QMenu::aboutToShow, this, [this] {
    const bool allowed = !Busy() && !Rescanning() && !Exporting();
    CsvSave->setEnabled(allowed);
    JsonSave->setEnabled(allowed);
  });
}

void TViewDlg::ExportRows(bool json) {
  if (Busy() || Rescanning() || Exporting()) return;
  const QString caption = json ? QStringLiteral("JSONで保存") : QStringLiteral("CSVで保存");
  // The folder of the last export while it is still there, else the home folder.
  const QString last = DecodeName(context_.session.ExportFolder);
  const QString folder = !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
  const QString suggested =
      folder + u'/' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hhmmss")) +
      (json ? QStringLiteral(".json") : QStringLiteral(".csv"));
  const QString filter = json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)");
  const QString chosen = services_.chooseExportPath
                             ? services_.chooseExportPath(this, caption, suggested, filter)
                             : QFileDialog::getSaveFileName(this, caption, suggested, filter);
  if (chosen.isEmpty()) return;

  // The rows as shown, in list order; what the reader has not brought yet is read on the worker.
  const ResultSet& set = model_->Rows();
  auto rows = std::make_shared<std::vector<ExportRow>>();
  rows->reserve(set.RowCount());
  std::vector<std::pair<size_t, ContentContext>> unread;  // each under its row's context
  for (size_t r = 0; r < set.RowCount(); ++r) {
    ExportRow& row = rows->emplace_back();
    row.hit = set.EntryAt(r);
    const RowDetails& d = set.DetailsAt(r);
    if (d.state == RowDetails::State::Read) {
      FillExportRow(row, d);
    } else {
      unread.emplace_back(r, set.ContextAt(r));
    }
  }
  const std::string path = EncodeName(chosen);
  exportPath_ = chosen;
  exportJob_.Start(
      [rows, unread = std::move(unread), path, json](const std::atomic<bool>&) {
        for (const auto& [r, context] : unread) {
          ExportRow& row = (*rows)[r];
          FillExportRow(row, ReadRowDetails(row.hit.path, row.hit.offset, row.hit.form, context));
        }
        const Result<> written = WriteWholeFile(path, json ? HitsJson(*rows) : HitsCsv(*rows));
        return written ? std::string() : written.error();
      },
      [this](const std::string& error) { ExportEnded(error, true); });
  ListView1->setCursor(Qt::BusyCursor);
}

void TViewDlg::EndExport(bool tell) {
  if (std::optional<std::string> error = exportJob_.Wait()) ExportEnded(*error, tell);
}

void TViewDlg::ExportEnded(const std::string& error, bool tell) {
  ListView1->unsetCursor();
  if (tell && !error.empty()) {
    context_.messages.Show(this, QString::fromStdString(error), platform::ApplicationTitle(),
                           platform::MessageKind::Error);
  } else if (tell) {
    Panel1->setText(u' ' + QDir::toNativeSeparators(exportPath_));
  }
  if (error.empty()) {
    context_.session.ExportFolder = EncodeName(QFileInfo(exportPath_).absolutePath());
  }
}

}  // namespace corvela
