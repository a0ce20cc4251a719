/*
 * Shows the version dialog with its timer-driven picture and runs the update check behind its
 * second button. The constructor builds the controls first, because the later steps fill, colour
 * and measure them, and then connects the transfer client. A check goes from the button to a page
 * fetch, a search of the page's text, questions to the user and a download whose signals feed the
 * archive file and the progress bar. stopDownload_ and checking_ are the shared state: they decide
 * whether a click starts a check, does nothing or aborts. Closing passes through done(), which
 * reads the same two flags.
 */
#include "version/VersionUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include "controls/ColorProgressBar.h"
#include "controls/Hint.h"
#include "engine/Cp932.h"
#include "platform/MessageSink.h"
#include "platform/QtText.h"
#include "version/UpdatePage.h"

namespace corvela {

using platform::EncodeName;
using platform::FromCp932;

namespace {

constexpr int kClientWidth = 373;
constexpr int kClientHeight = 254;
// The panel ends 52 pixels above the client area's bottom edge (254 - 202); the buttons and the
// progress bar share that strip.
constexpr int kPanelHeight = 202;
const QColor kTransparent(0, 0, 255);

QString CannotConnectText() {
  return QStringLiteral("インターネットに接続できません。");
}

void SetTextColor(QWidget* widget, const QColor& color) {
  // palette() gives a reference to the widget's own palette, so a copy is changed and set back.
  // WindowText is the role a QLabel draws its text with.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, int x, int y) {
  auto* label = new QLabel(parent);
  label->move(x, y);
  return label;
}

// The two frames with their blue made transparent.
QPixmap LoadFrames() {
  QImage image(QStringLiteral(":/version/picture.png"));
  // The pixel loop reads each line as QRgb, so the image must be in a 32-bit format with alpha
  // before it starts.
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Alpha is masked out of the comparison, so only an exact 0, 0, 255 matches; 0, 0, 254 stays
      // visible. Writing 0 clears the alpha too, which lets the panel colour show through.
      if ((line[x] & 0xFFFFFF) == (kTransparent.rgb() & 0xFFFFFF)) line[x] = 0;
    }
  }
  return QPixmap::fromImage(image);
}

std::function<int()> RandomSource(const std::function<int()>& given) {
  if (given) return given;
  // generate() gives 32 unsigned bits; the shift leaves 0 to 2147483647, which fits an int and
  // keeps the non-negative promise PictureMotion asks for.
  return [] { return int(QRandomGenerator::global()->generate() >> 1); };
}

}  // namespace

TVersionImage::TVersionImage(QWidget* parent) : QWidget(parent) {
  canvas_ = QPixmap(PictureMotion::kFrameSize, PictureMotion::kFrameSize);
  // Without tracking, Qt reports moves only while a button is held, and hovering would not reach
  // the animation.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

void TVersionImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The canvas stays one frame in size; drawing it into rect() does the stretching, so resizing
  // the widget is enough to grow or shrink the picture.
  painter.drawPixmap(rect(), canvas_);
}

// The base handler is not called: it would ignore the event and pass it to the parent, where the
// panel's own handler would report a move over the panel as well.
void TVersionImage::mouseMoveEvent(QMouseEvent*) {
  if (onMouseMove) onMouseMove();
}

void TVersionImage::mousePressEvent(QMouseEvent*) {
  if (onMouseDown) onMouseDown();
}

TVersionPanel::TVersionPanel(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // A plain child widget paints no background by itself; this makes the Window colour set later in
  // its palette visible.
  setAutoFillBackground(true);
}

void TVersionPanel::mouseMoveEvent(QMouseEvent*) {
  if (onMouseMove) onMouseMove();
}

TVersionLink::TVersionLink(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void TVersionLink::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onClick) onClick();
}

// The activating keys end here. Passed on, Enter would reach the dialog and press its default
// button, closing the box as well as opening the link. Other keys go on, so Escape still works.
void TVersionLink::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    if (onClick) onClick();
    return;
  }
  QLabel::keyPressEvent(event);
}

// The initialisers read services_, not the parameter, which has been moved from by then. This
// relies on services_ being declared before motion_ and client_ in the class.
TVersionBox::TVersionBox(const TAboutDialog& about, VersionServices services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      motion_(about.JumpXY, about.StretchMax, RandomSource(services_.random)),
      client_(std::make_unique<UpdateClient>(services_.limits)) {
  BuildControls();

  title_ = about.ApplicationTitle;
  StaticText1->setText(about.ApplicationTitle + QStringLiteral("  ") + about.VerNo);
  SetTextColor(StaticText1, about.TitleFontColor);
  Label2->setText(QStringLiteral("Programming by ") + about.ProgramerName);
  StaticText2->setText(about.VerNoMain);
  SetTextColor(StaticText2, about.VerFontColor);
  Label3->setText(about.Year);
  SetTextColor(Label3, about.DateColor);
  Label4->setText(about.Corp);
  // The cast gives the braced list a single element type; without it the loop would not compile.
  for (QLabel* label : {StaticText1, Label2, StaticText2, Label3, static_cast<QLabel*>(Label4)}) {
    label->setAccessibleName(label->text());
  }
  Label2->adjustSize();
  Label3->adjustSize();
  Label4->adjustSize();
  Image1->setAccessibleName(about.ApplicationTitle);

  updateName_ = about.UpdateName;
  verStr_ = about.VerStr;
  pageName_ =
      about.UpdateFileName.empty() ? std::string(kDefaultUpdatePageName) : about.UpdateFileName;
  folderName_ = about.UpdateFolderName;
  downFolder_ = about.UpdateDownFolder;
  noChkDownLoad_ = about.NoChkDownLoad;
  base_ = UpdateBaseUrl(about.UpdateBase);
  // Must come after Label3 has its colour, since the disabled link takes its text colour from
  // there.
  if (!base_) ShowWithoutAddress();

  const int depth =
      services_.colorDepth ? *services_.colorDepth : (screen() != nullptr ? screen()->depth() : 24);
  QPalette palette = Panel1->palette();
  // Screens of 10 bits or fewer get plain white in place of the configured colour: a depth of 8
  // gives white, 24 gives BackColor. A depth given in the services overrides the screen's, and 24
  // is assumed without a screen.
  palette.setColor(QPalette::Window, depth <= 10 ? QColor(Qt::white) : about.BackColor);
  Panel1->setPalette(palette);
  Image1->Canvas().fill(palette.color(QPalette::Window));

  if (const QScreen* shown = screen()) {
    move(shown->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }

  connect(client_.get(), &UpdateClient::Started, this, &TVersionBox::DownloadStarted);
  connect(client_.get(), &UpdateClient::Chunk, this, &TVersionBox::DownloadChunk);
  connect(client_.get(), &UpdateClient::Ended, this, &TVersionBox::DownloadEnded);
}

TVersionBox::~TVersionBox() = default;

// Each control gets a Qt parent that deletes it, so the pointers kept in the class do not own
// anything.
void TVersionBox::BuildControls() {
  setWindowTitle(QStringLiteral("バージョン情報"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);

  Panel1 = new TVersionPanel(this);
  Panel1->setGeometry(0, 0, kClientWidth, kPanelHeight);
  Panel1->onMouseMove = [this] { motion_.MouseOverPanel(); };

  Image1 = new TVersionImage(Panel1);
  Image1->setGeometry(10, 10, PictureMotion::kFrameSize, PictureMotion::kFrameSize);
  Image1->onMouseMove = [this] { motion_.MouseOverPicture(); };
  Image1->onMouseDown = [this] { motion_.MousePressOnPicture(); };
  // Taken before the first jump. Every later shift is added to this point and not to the current
  // position, so jumps do not add up and carry the picture away.
  home_ = Image1->pos();
  Image2 = LoadFrames();

  StaticText1 = MakeLabel(Panel1, 110, 26);
  StaticText1->setAlignment(Qt::AlignCenter);
  QFont titleFont = StaticText1->font();
  titleFont.setFamilies({QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("Noto Serif CJK JP"),
                         QStringLiteral("serif")});
  titleFont.setStyleHint(QFont::Serif);
  titleFont.setPixelSize(22);
  titleFont.setBold(true);
  StaticText1->setFont(titleFont);
  StaticText1->resize(244, 30);

  Label2 = MakeLabel(Panel1, 130, 56);
  SetTextColor(Label2, QColor(0x80, 0x80, 0x80));

  StaticText2 = MakeLabel(Panel1, 130, 81);
  StaticText2->setAlignment(Qt::AlignCenter);
  StaticText2->resize(206, 20);
  SetHint(StaticText2, QStringLiteral("バージョン"));

  Label3 = MakeLabel(Panel1, 15, 178);

  Label4 = new TVersionLink(Panel1);
  Label4->move(0, 178);
  QFont linkFont = Label4->font();
  linkFont.setUnderline(true);
  Label4->setFont(linkFont);
  SetTextColor(Label4, QColor(0, 0, 255));
  SetHint(Label4, QStringLiteral("Velto Home"));
  Label4->setAccessibleDescription(QStringLiteral("Velto Home"));
  Label4->onClick = [this] { Label4Click(); };

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(139, 215, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  UpdateChkBtn = new QPushButton(QStringLiteral("Update"), this);
  UpdateChkBtn->setGeometry(299, 215, 65, 25);
  SetHint(UpdateChkBtn,
          QStringLiteral("更新ファイルを確認する|Veltoのサイトへ接続して最新のアップデートファイル"
                         "の有無を確認します。"));
  // In a QDialog an auto-default button takes over Enter when it gets the focus; switched off
  // here, so OK stays the default.
  UpdateChkBtn->setAutoDefault(false);
  connect(UpdateChkBtn, &QPushButton::clicked, this, &TVersionBox::UpdateChkBtnClick);

  ColorProgressBar1 = new TColorProgressBar(this);
  // Spans x 19 to 279 and so covers the place of the OK button at 139 to 213; the two are shown in
  // turn by DownloadStarted and DownloadEnded.
  ColorProgressBar1->setGeometry(19, 220, 261, 20);
  ColorProgressBar1->setAccessibleName(QStringLiteral("ダウンロード"));
  ColorProgressBar1->hide();

  Timer1 = new QTimer(this);
  Timer1->setInterval(200);
  connect(Timer1, &QTimer::timeout, this, &TVersionBox::Timer1Timer);
}

void TVersionBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TVersionBox::FormShow() {
  Label4->adjustSize();
  // Right-aligned with a 16 pixel margin, whatever the text's width: a label 100 wide lands at 373
  // - 100 - 16 = 257.
  Label4->move(Panel1->width() - Label4->width() - 16, Label4->y());
  // The box opens on its default button, so that Enter closes it; the link comes first in the
  // tab order and would otherwise take Enter to the maker's page.
  OKButton->setFocus(Qt::OtherFocusReason);
  // Draws the first frame at once; the timer alone would leave the canvas blank for its first 200
  // ms.
  Timer1Timer();
  Timer1->start();
}

void TVersionBox::closeEvent(QCloseEvent* event) {
  Timer1->stop();
  // For a visible dialog the base handler calls reject(), which leads to done(), so the window's
  // close button gets the same clean-up as OK.
  QDialog::closeEvent(event);
}

void TVersionBox::done(int result) {
  Timer1->stop();
  if (!stopDownload_) {
    UpdateChkBtnClick();  // as the abort button: the partial file goes
  } else if (checking_) {
    // Cancel() makes no callback, so the lambda that normally resets the flag, the button and the
    // cursor will not run; the next lines do its work.
    client_->Cancel();
    checking_ = false;
    UpdateChkBtn->setEnabled(true);
    unsetCursor();
  }
  QDialog::done(result);
}

void TVersionBox::Timer1Timer() {
  const PictureMotion::Tick tick = motion_.Step();
  QPixmap& canvas = Image1->Canvas();
  // The frames have transparent parts, so the previous frame would shine through if the canvas
  // were not wiped first.
  canvas.fill(Panel1->palette().color(QPalette::Window));
  {
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, Image2, tick.frameLeft, 0, PictureMotion::kFrameSize,
                       PictureMotion::kFrameSize);
  }
  // Without a jump the picture keeps its last position. From home (10, 10), a dx of 3 and a dy of
  // 2 put it at (13, 12).
  if (tick.jumped) Image1->move(home_ + QPoint(tick.dx, tick.dy));
  Image1->resize(tick.size, tick.size);
  // Changing the canvas does not tell the widget anything, and a resize to the same size does not
  // repaint, so the repaint is asked for.
  Image1->update();
}

void TVersionBox::ShowWithoutAddress() {
  // Without an address the check cannot reach anything and the maker's name leads nowhere: the
  // button is off and the name plain text, both with a hint that says where the address goes.
  const QString where = services_.settingsFile.isEmpty()
                            ? QStringLiteral("設定ファイル")
                            : QStringLiteral("設定ファイル ") +
                                  QDir::toNativeSeparators(services_.settingsFile) +
                                  QStringLiteral(" ");
  const QString hint = QStringLiteral("更新サイトのアドレスが設定されていません。\n") + where +
                       QStringLiteral(
                           "の updatepath に、https:// で始まる更新サイトのアドレスを"
                           "書いて下さい。");
  UpdateChkBtn->setEnabled(false);
  for (QWidget* control : {static_cast<QWidget*>(UpdateChkBtn), static_cast<QWidget*>(Label4)}) {
    control->setToolTip(hint);
    control->setStatusTip(hint);
    control->setAccessibleDescription(hint);
  }
  QFont font = Label4->font();
  font.setUnderline(false);
  Label4->setFont(font);
  SetTextColor(Label4, Label3->palette().color(QPalette::WindowText));
  Label4->setCursor(Qt::ArrowCursor);
  Label4->setFocusPolicy(Qt::NoFocus);
  Label4->adjustSize();
}

void TVersionBox::Label4Click() {
  // The click handler stays installed when there is no address; this test is what makes the click
  // do nothing then.
  if (base_) OpenUrl(*base_);
}

void TVersionBox::OpenUrl(const QUrl& url) {
  if (services_.openUrl) {
    services_.openUrl(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

void TVersionBox::ShowMessage(const QString& text) {
  // Unlike openUrl, pickFolder, random and colorDepth, messages has no fallback here, so whoever
  // creates the box must supply it.
  services_.messages->Show(this, text, title_);
}

void TVersionBox::UpdateChkBtnClick() {
  // stopDownload_ is false only while a started download runs. It is set again before Abort(), so
  // a further click is not taken for a second abort.
  if (!stopDownload_) {
    // The button aborts the running download.
    stopDownload_ = true;
    client_->Abort();
    return;
  }
  if (checking_) return;
  if (!base_) {
    ShowMessage(CannotConnectText());
    return;
  }
  checking_ = true;
  UpdateChkBtn->setEnabled(false);
  setCursor(Qt::BusyCursor);
  const QUrl page = UpdateSiteUrl(*base_, UpdatePagePath(folderName_, pageName_));
  client_->FetchPage(page, [this](std::optional<QByteArray> body) {
    // The waiting state is undone before the result is handled, because PageArrived can open
    // message boxes and start a download, which needs the button usable as its abort button.
    checking_ = false;
    UpdateChkBtn->setEnabled(true);
    unsetCursor();
    PageArrived(std::move(body));
  });
}

void TVersionBox::PageArrived(std::optional<QByteArray> page) {
  if (!page) {
    ShowMessage(CannotConnectText());
    return;
  }
  // The search reads the page through a view without copying it; page lives until this function
  // returns, and the result holds its own strings.
  const UpdateSearch found =
      FindUpdateArchive(std::string_view(page->constData(), size_t(page->size())),
                        {updateName_, verStr_, noChkDownLoad_});
  switch (found.finding) {
    case UpdateFinding::NoArchive:
      ShowMessage(QStringLiteral("アップデートファイルが有りません！"));
      return;
    case UpdateFinding::UpToDate:
      ShowMessage(QStringLiteral("お使いのソフトは最新のバージョンです。"));
      return;
    case UpdateFinding::Newer:
      // Kept as the CP932 bytes found on the page: the download address needs them unchanged,
      // while the screen and the local file each use a converted form.
      foundFileName_ = found.fileName;
      DownloadUpdate();
      return;
  }
}

QString TVersionBox::ShownName() const {
  return FromCp932(foundFileName_);
}

void TVersionBox::DownloadUpdate() {
  const QString question = QStringLiteral("最新のアップデートファイルが見つかりました。\n'") +
                           ShownName() + QStringLiteral("' をダウンロードしますか？");
  if (services_.messages->Ask(this, question, QStringLiteral("Update"),
                              platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
    return;
  }
  const QString caption = QStringLiteral("保存先を選択して下さい");
  targetFolder_ =
      services_.pickFolder
          ? services_.pickFolder(this, caption)
          : QFileDialog::getExistingDirectory(
                this, caption, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  // An empty folder means the choice was cancelled; nothing has been requested or opened yet, so
  // leaving is enough.
  if (targetFolder_.isEmpty()) return;

  // The name is plain (checked when it was found), so it names an entry of this folder only.
  const std::string folder = EncodeName(targetFolder_);
  const std::string local = Cp932ToUtf8Lossy(foundFileName_);
  // Reset for each download, so that a yes given for an earlier archive does not permit
  // overwriting this time. The answer is used only at Commit.
  replaceExisting_ = false;
  if (ArchiveFile::Exists(folder, local)) {
    const QString overwrite =
        QStringLiteral("'") + ShownName() + QStringLiteral("' は既に有ります。\n上書きしますか？");
    if (services_.messages->Ask(this, overwrite, QStringLiteral("Update"),
                                platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
      return;
    }
    replaceExisting_ = true;
  }
  // base_ is set here: the path to this call starts in UpdateChkBtnClick, which returns early
  // without an address, and base_ does not change after construction.
  client_->StartDownload(UpdateSiteUrl(*base_, downFolder_ + "/" + foundFileName_));
}

void TVersionBox::DownloadStarted(qint64 length) {
  // The bar counts chunks, not bytes: a length of 2500 with chunks of 1024 gives 3 steps, the last
  // one for the remaining 452 bytes.
  ColorProgressBar1->SetMax(ProgressSteps(uint64_t(length), UpdateClient::kChunkBytes));
  ColorProgressBar1->SetPosition(0);
  downloaded_ = 0;
  ColorProgressBar1->show();
  OKButton->hide();
  UpdateChkBtn->setText(QStringLiteral("中止"));
  UpdateChkBtn->setAccessibleName(UpdateChkBtn->text());
  stopDownload_ = false;
  // Opened only once the server has announced a length. The controls and flags are already in
  // download state, so a failure here is undone by DownloadEnded like any later one.
  if (!archive_.Open(EncodeName(targetFolder_), Cp932ToUtf8Lossy(foundFileName_))) {
    client_->Fail();
  }
}

void TVersionBox::DownloadChunk(const QByteArray& bytes) {
  if (!archive_.Write(bytes.constData(), size_t(bytes.size()))) {
    client_->Fail();
    return;
  }
  downloaded_ += uint64_t(bytes.size());
  // Computed from the byte total and not by counting signals, since pieces may be shorter than a
  // chunk: two of 600 bytes make 1200 and give step 2, two of 500 make 1000 and give step 1.
  ColorProgressBar1->SetPosition(ProgressSteps(downloaded_, UpdateClient::kChunkBytes));
}

void TVersionBox::DownloadEnded(DownloadEnd end) {
  ColorProgressBar1->hide();
  UpdateChkBtn->setText(QStringLiteral("Update"));
  UpdateChkBtn->setAccessibleName(UpdateChkBtn->text());
  OKButton->show();
  // Hands the button back to checking and keeps done() from aborting a download that has ended. It
  // is set before the messages below, during which the user may act again.
  stopDownload_ = true;
  switch (end) {
    case DownloadEnd::Complete:
      // Only a complete body is committed; the other endings discard. On success the folder is
      // opened, not the archive itself.
      if (archive_.Commit(replaceExisting_)) {
        OpenUrl(QUrl::fromLocalFile(targetFolder_));
      } else {
        ShowMessage(QStringLiteral("down load error"));
      }
      return;
    case DownloadEnd::Aborted:
      archive_.Discard();
      ShowMessage(QStringLiteral("ダウンロードを中止しました。"));
      return;
    // Also reached through Fail() when the archive could not be opened or written, so the same
    // text covers network and disk trouble.
    case DownloadEnd::Failed:
      archive_.Discard();
      ShowMessage(QStringLiteral("down load error"));
      return;
    case DownloadEnd::NotStarted:
      archive_.Discard();
      return;
  }
}

}  // namespace corvela
