// Bounded waits of the result view's window tests.
#pragma once

#include <QTest>

#include "resultview/ResultModel.h"
#include "resultview/ViewUnit.h"
#include "support/ModalSteps.h"

namespace corvela::testing_support {

// Nothing runs and every row has been read from its file, so the texts are final.
inline bool Settled(TViewDlg& view) {
  return QTest::qWaitFor([&] { return !view.Busy() && view.Model().Rows().AllDetailsRead(); },
                         kModalWaitMs);
}

}  // namespace corvela::testing_support
