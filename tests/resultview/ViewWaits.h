// Bounded waits and the small search tree of the result view's window tests.
#pragma once

#include <sys/stat.h>

#include <QStringList>
#include <QTest>
#include <memory>
#include <string>

#include "resultview/ViewParts.h"

#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "support/ModalSteps.h"
#include "support/TempFolder.h"

namespace corvela::testing_support {

// Nothing runs and every row has been read from its file, so the texts are final.
inline bool Settled(TViewDlg& view) {
  return QTest::qWaitFor(
      [&] { return !view.Busy() && Parts(view).Model().Rows().AllDetailsRead(); }, kModalWaitMs);
}

// a.txt and sub/c.txt hold "needle"; b.txt does not; bytes.bin holds 64 26 F5.
inline std::unique_ptr<TempFolder> MakeNeedleTree() {
  auto tree = std::make_unique<TempFolder>();
  WriteBytes(*tree / "a.txt", "12345needle and more");
  WriteBytes(*tree / "b.txt", "nothing here");
  WriteBytes(*tree / "bytes.bin", std::string("xy\x64\x26\xf5\x00zz", 8));
  ::mkdir((*tree / "sub").c_str(), 0700);
  WriteBytes(*tree / "sub/c.txt", std::string(3000, '-') + "needle");
  return tree;
}

// The name column of every row, in row order.
inline QStringList RowNames(ResultModel& model) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) out << model.Text(r, ResultModel::NameColumn);
  return out;
}

}  // namespace corvela::testing_support
