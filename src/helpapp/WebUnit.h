// The help program's one window: the help page in a text browser below a strip of three buttons
// (back, forward, and back to the target last asked for). The main program gives the first
// target on the command line and later ones over the help socket.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <array>

class QPushButton;
class QTextBrowser;

namespace corvela::help {

class TVeltoHelpDlg : public QWidget {
  Q_OBJECT

 public:
  explicit TVeltoHelpDlg(QWidget* parent = nullptr);

  // The command line after the program's name: the target to show, then, optionally, a file
  // type (".ext") whose small icon becomes the window's.
  void FormShow(const QStringList& arguments);
  // A target from the main program: shown, then the window comes back from the task bar
  // (maximised when it was before) and to the front.
  void HelpRequest(const QString& target);
  // The one handler of the three buttons.
  void Button1Click(QObject* sender);
  // The small icon of a file type (text beginning with ".") or of the file at the path text;
  // the icon stays as it was when there is none.
  void SetIconFromFile(const QString& text);

  // The last target given, by the command line or by a request.
  const QString& HelpUrl() const { return helpUrl_; }

  QWidget* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;  // "<" back
  QPushButton* Button2 = nullptr;  // ">" forward
  QPushButton* Button3 = nullptr;  // "R" the last target again
  QTextBrowser* CppWebBrowser1 = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Navigate(const QString& target);
  void TitleChange();

  QString helpUrl_;
  bool maximizedBeforeMinimized_ = false;
};

// Left edges of the three buttons in a window `width` wide: the first ends 2 pixels left of the
// middle, the second starts 2 pixels right of it, the third 4 pixels after the second.
std::array<int, 3> ButtonLefts(int width, int button1Width, int button2Width);

// A target is a file path with an optional "#anchor" appended; a file whose own name holds "#"
// is taken whole.
QUrl TargetUrl(const QString& target);

}  // namespace corvela::help
