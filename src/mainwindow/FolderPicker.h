// The folder picker of "開く(&O)".
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace corvela {

// Sets a dialog up as the folder picker: folders of the file system only, with an edit box for a
// typed path and no way to make, rename or delete folders. Qt's own dialog rather than the
// desktop's, so that it follows these settings and speaks the program's language.
void SetUpFolderPicker(QFileDialog& dialog, const QString& title, const QString& initial);

// The picker, modal over `owner`: the folder chosen, empty when cancelled. With no `initial`
// folder it opens at the user's home folder.
QString PickFolder(QWidget* owner, const QString& title, const QString& initial);

}  // namespace corvela
