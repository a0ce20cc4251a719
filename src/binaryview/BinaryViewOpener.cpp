/*
 * Builds a function that runs the binary view as a modal dialog and, when the owner is a result
 * view, links the dialog to that view's content and run state.
 */
#include "binaryview/BinaryViewOpener.h"

#include "binaryview/BinaryUnit.h"
#include "engine/Cp932.h"
#include "platform/QtText.h"
#include "resultview/ViewUnit.h"

#include <QCheckBox>
#include <QPointer>

namespace corvela {

using platform::FromCp932;
using platform::ToCp932;

BinaryViewOpener MakeBinaryViewOpener(const WindowContext& context,
                                      std::function<void(const QString& anchor)> openHelp) {
  return [context, openHelp = std::move(openHelp)](QWidget* owner, const std::string& path,
                                                   int64_t offset, bool& textMode) {
    BinaryViewHost host{context};
    host.openHelp = openHelp;
    // With any other owner the cast gives null and the three hooks stay unset. QPointer turns null
    // if the view is destroyed, so each hook tests it before use.
    if (QPointer<TViewDlg> view = qobject_cast<TViewDlg*>(owner)) {
      host.shownContent = [view] { return view ? ToCp932(view->ShownContent()) : std::string(); };
      host.setShownContent = [view](const std::string& content) {
        if (view) view->SetShownContent(FromCp932(content));
      };
      host.runInProgress = [view] { return view && view->RunActive(); };
    }
    TBinaryDlg binary(host, path, offset, owner);
    binary.CheckBox1->setChecked(textMode);
    binary.exec();
    // Read only after exec() returns, when the user's last choice is settled.
    textMode = binary.CheckBox1->isChecked();
  };
}

}  // namespace corvela
