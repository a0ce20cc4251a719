/*
 * Shows help pages in a text browser under a strip of three buttons placed around the middle of
 * the window. A target arrives as text from the command line or a request, is kept in helpUrl_ and
 * goes through Navigate, which has TargetUrl split it into file and anchor before the browser
 * loads it. The third button sends helpUrl_ down the same path again, while back and forward use
 * the browser's own history. A page change comes back through sourceChanged and renews the window
 * title.
 */
#include "helpapp/WebUnit.h"

#include <sys/stat.h>

#include <QFile>

#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "help/HelpChannel.h"

namespace corvela::help {

namespace {

constexpr int kPanelHeight = 26;
constexpr int kButtonWidth = 25;
constexpr int kButtonHeight = 22;
constexpr int kButtonTop = 2;

QPushButton* StripButton(QWidget* panel, const QString& caption, const QString& hint, bool bold) {
  auto* button = new QPushButton(caption, panel);
  button->setToolTip(hint);
  button->setAccessibleName(hint);
  button->setCursor(Qt::PointingHandCursor);
  // The left edge of 0 is only a start: resizeEvent moves the button to its place once the
  // window's width is known.
  button->setGeometry(0, kButtonTop, kButtonWidth, kButtonHeight);
  QFont font = button->font();
  font.setBold(bold);
  button->setFont(font);
  return button;
}

// The page browser, which never opens a local file that is not a regular one: a FIFO or a
// device given as a page (or linked from one) would block the window for good.
class HelpBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

 protected:
  QVariant loadResource(int type, const QUrl& name) override {
    QUrl url = name;
    // A link such as "pic.png" is resolved against the page's own file, so that stat looks at the
    // file meant and not at one in the working directory. Only the check uses the result; the base
    // class gets the name as it came.
    if (url.isRelative() && source().isLocalFile()) url = source().resolved(url);
    if (url.isLocalFile() || url.scheme().isEmpty()) {
      const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
      struct stat st {};
      if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
          !S_ISREG(st.st_mode)) {
        // A page is simply not there; a picture or a style sheet is empty, since the document
        // would read a missing one from the file itself.
        return type == QTextDocument::HtmlResource ? QVariant() : QVariant(QByteArray());
      }
    }
    return QTextBrowser::loadResource(type, name);
  }
};

}  // namespace

// With a width of 723 and buttons 25 wide, half is 361 and the edges are 334, 363 and 392: the
// first button ends at 359, and the third starts 4 after the second ends at 388.
std::array<int, 3> ButtonLefts(int width, int button1Width, int button2Width) {
  const int half = width >> 1;
  const int left2 = half + 2;
  return {half - (button1Width + 2), left2, left2 + button2Width + 4};
}

QUrl TargetUrl(const QString& target) {
  // The last "#" splits the target, so "/a#b/page.html#top" gives the file "/a#b/page.html" and
  // the fragment "top". The isFile test comes first in effect: an existing file with the whole
  // text as its name gets no fragment.
  const qsizetype hash = target.lastIndexOf(QLatin1Char('#'));
  if (hash < 0 || QFileInfo(target).isFile()) {
    return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
  }
  QUrl url = QUrl::fromLocalFile(QFileInfo(target.left(hash)).absoluteFilePath());
  url.setFragment(target.mid(hash + 1));
  return url;
}

TVeltoHelpDlg::TVeltoHelpDlg(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TVeltoHelpDlg"));
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPixelSize(12);
  setFont(font);

  Panel1 = new QWidget(this);
  Panel1->setFixedHeight(kPanelHeight);
  Button1 = StripButton(Panel1, QStringLiteral("<"), QStringLiteral("戻る"), true);
  Button2 = StripButton(Panel1, QStringLiteral(">"), QStringLiteral("進む"), true);
  Button3 = StripButton(Panel1, QStringLiteral("R"), QStringLiteral("最初に戻る"), false);

  CppWebBrowser1 = new HelpBrowser(this);
  CppWebBrowser1->setAccessibleName(QStringLiteral("ヘルプ"));
  // Links out of the page go to the desktop's browser; the page's own links stay here.
  CppWebBrowser1->setOpenExternalLinks(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(CppWebBrowser1, 1);

  for (QPushButton* button : {Button1, Button2, Button3}) {
    connect(button, &QPushButton::clicked, this, [this, button] { Button1Click(button); });
  }
  // Taking the title on sourceChanged covers links and the back and forward buttons too, not just
  // calls of Navigate.
  connect(CppWebBrowser1, &QTextBrowser::sourceChanged, this, &TVeltoHelpDlg::TitleChange);

  resize(723, 531);
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TVeltoHelpDlg::FormShow(const QStringList& arguments) {
  if (arguments.isEmpty()) return;
  helpUrl_ = arguments.at(0);
  Navigate(helpUrl_);
  // Only a second argument beginning with "." is used here, although SetIconFromFile also takes a
  // path.
  if (arguments.size() > 1 && arguments.at(1).startsWith(QLatin1Char('.'))) {
    SetIconFromFile(arguments.at(1));
  }
}

void TVeltoHelpDlg::HelpRequest(const QString& target) {
  helpUrl_ = target;
  Navigate(helpUrl_);
  if (isMinimized()) {
    // showNormal would drop the maximised state, so the state noted by changeEvent decides how the
    // window comes back.
    if (maximizedBeforeMinimized_) {
      showMaximized();
    } else {
      showNormal();
    }
  }
  raise();
  activateWindow();
  qCDebug(lcHelp) << "brought to the front," << windowState();
}

void TVeltoHelpDlg::Button1Click(QObject* sender) {
  if (sender == Button1) {
    CppWebBrowser1->backward();
  } else if (sender == Button2) {
    CppWebBrowser1->forward();
  } else {
    // Any sender but the first two buttons lands here and gets the last requested target, however
    // far the reader has moved on through links.
    Navigate(helpUrl_);
  }
}

void TVeltoHelpDlg::SetIconFromFile(const QString& text) {
  QIcon icon;
  if (text.startsWith(QLatin1Char('.'))) {
    // By the name alone, so that no such file need exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(
        QStringLiteral("*") + text.mid(text.lastIndexOf(QLatin1Char('.'))),
        QMimeDatabase::MatchExtension);
    // The theme may lack an icon for the exact type, so the type's generic icon is the fallback.
    // If both are missing the icon is null and the window keeps the one it has.
    icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  } else {
    icon = QFileIconProvider().icon(QFileInfo(text));
  }
  if (!icon.isNull()) setWindowIcon(icon);
}

void TVeltoHelpDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const std::array<int, 3> lefts = ButtonLefts(width(), Button1->width(), Button2->width());
  Button1->move(lefts[0], kButtonTop);
  Button2->move(lefts[1], kButtonTop);
  Button3->move(lefts[2], kButtonTop);
}

void TVeltoHelpDlg::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    // Noted only on the step into the minimised state; a further state change while minimised must
    // not overwrite what HelpRequest will need.
    if ((windowState() & Qt::WindowMinimized) && !(before & Qt::WindowMinimized)) {
      // Some window systems keep the maximised flag while minimised, others drop it.
      maximizedBeforeMinimized_ = bool((before | windowState()) & Qt::WindowMaximized);
    }
  }
  QWidget::changeEvent(event);
}

void TVeltoHelpDlg::Navigate(const QString& target) {
  qCDebug(lcHelp).noquote() << "show" << target;
  if (target.isEmpty()) {
    CppWebBrowser1->clear();
    return;
  }
  CppWebBrowser1->setSource(TargetUrl(target));
}

void TVeltoHelpDlg::TitleChange() {
  const QString title = CppWebBrowser1->documentTitle();
  // A page without a title leaves the previous window title standing.
  if (!title.isEmpty()) setWindowTitle(title);
}

}  // namespace corvela::help
