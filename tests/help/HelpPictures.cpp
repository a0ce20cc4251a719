// Takes the help page's pictures from the real windows: help_pictures <folder> writes the PNG
// files there. The windows run against temporary settings and data folders and a small demo
// folder tree; run it under Xvfb (scripts/help-pictures.sh) so that it draws as on a screen.
#include <fcntl.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "binaryview/BinaryUnit.h"
#include "controls/ColorProgressBar.h"
#include "engine/Cp932.h"
#include "history/HistoryFile.h"
#include "mainwindow/ErrorLogUnit.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/mUnit.h"
#include "platform/MessageSink.h"
#include "platform/Sound.h"
#include "poweroff/ExitUnit.h"
#include "poweroff/PowerOff.h"
#include "poweroff/ShutDownMsgUnit.h"
#include "resultview/ViewParts.h"
#include "resultview/ViewUnit.h"
#include "support/RecordingMessageSink.h"
#include "support/RecordingSoundPlayer.h"

namespace {

// Wide enough for every control, narrow enough to fit the help window without scrolling.
constexpr int kPictureWidth = 680;

bool Write(const QPixmap& picture, const QString& folder, const QString& name) {
  const QString path = folder + QLatin1Char('/') + name;
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

bool Save(QWidget& window, const QString& folder, const QString& name) {
  QApplication::processEvents();
  // A window that cannot be so narrow keeps its own size and is scaled down.
  if (window.minimumWidth() <= kPictureWidth) window.resize(kPictureWidth, window.height());
  QTest::qWait(100);
  QPixmap picture = window.grab();
  if (picture.width() > kPictureWidth) {
    picture = picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
  }
  return Write(picture, folder, name);
}

// The top right corner of a window, where the part the page talks about sits, at full size.
bool SaveTopRight(QWidget& window, int height, const QString& folder, const QString& name) {
  QApplication::processEvents();
  QTest::qWait(100);
  const int width = std::min(window.width(), kPictureWidth);
  return Write(window.grab(QRect(window.width() - width, 0, width, height)), folder, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: help_pictures FOLDER\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);

  // Settings, data and runtime folders of its own, before Qt looks for them.
  // A short home-like path, as the result view shows the files' folders.
  QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/home-XXXXXX"));
  for (const char* sub : {"data", "config", "runtime", "user"}) {
    QDir(sandbox.path()).mkpath(QString::fromLatin1(sub));
  }
  QFile::setPermissions(sandbox.filePath(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_DATA_HOME", QFile::encodeName(sandbox.filePath(QStringLiteral("data"))));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.filePath(QStringLiteral("config"))));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(sandbox.filePath(QStringLiteral("runtime"))));
  const QString documents = sandbox.filePath(QStringLiteral("user/文書"));
  for (const char* folder :
       {"2023年度", "2024年度", "見積書", "議事録", "契約書", "社内資料", "取引先", "マニュアル"}) {
    QDir(documents).mkpath(QString::fromUtf8(folder));
  }
  QApplication app(argc, argv);
  // Type names and Qt's own texts as a Japanese desktop gives them.
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));

  corvela::testing_support::RecordingMessageSink messages;
  corvela::testing_support::RecordingSoundPlayer sound;
  corvela::MainWindowServices services;
  services.messages = &messages;
  services.sound = &sound;
  services.volumes = [] {
    return std::vector<corvela::Volume>{{"/", "/dev/sda1", "ext4", "", "/"}};
  };
  services.desktopFolder = sandbox.filePath(QStringLiteral("user"));
  corvela::TForm1 form(std::move(services));
  // As in the program, where every button has its window.
  using Feature = corvela::TForm1::Feature;
  for (Feature f : {Feature::Start, Feature::View, Feature::Converter, Feature::Help,
                    Feature::Version, Feature::PowerOff}) {
    form.SetFeatureHandler(f, [] {});
  }
  form.show();
  QTest::qWait(200);

  // The main window: a folder opened, one subfolder chosen, a text to look for.
  corvela::FolderBrowser& browser = form.Browser();
  browser.OpenFolder(QFile::encodeName(documents).toStdString());
  const QList<QListWidgetItem*> chosen =
      browser.ListView1->findItems(QStringLiteral("議事録"), Qt::MatchExactly);
  if (!chosen.isEmpty()) chosen.first()->setSelected(true);
  form.Edit1->setText(QStringLiteral("見積書"));
  form.statusBar()->showMessage(browser.ListView1->statusTip());
  QTest::qWait(600);  // the housekeeping timer enables back and up
  bool ok = Save(form, out, QStringLiteral("main.png"));

  form.statusBar()->clearMessage();
  form.OptionChkBox->click();
  ok = Save(form, out, QStringLiteral("main-options.png")) && ok;

  form.OptionChkBox->click();
  form.SpeedButton1->click();
  ok = Save(form, out, QStringLiteral("main-pages.png")) && ok;
  form.SpeedButton1->click();

  // The binary view: a Shift-JIS letter opened at the page of its first hit.
  const std::string content = corvela::Utf8ToCp932("見積書").value_or("");
  if (!form.State().Compile(content, "").ok()) return 1;
  form.State().ContentList = {content};
  const std::string letter = corvela::Utf8ToCp932(
                                 "株式会社サンプル商事\r\n営業部 御中\r\n\r\n"
                                 "拝啓 時下ますますご清栄のこととお慶び申し上げます。\r\n"
                                 "平素は格別のお引き立てを賜り、厚く御礼申し上げます。\r\n"
                                 "さて、先日ご依頼いただきましたソフトウェア保守の件につき、"
                                 "下記のとおりご案内申し上げます。\r\n\r\n"
                                 "件名：ソフトウェア保守契約（2024年度）\r\n"
                                 "添付：御見積書 1部\r\n"
                                 "金額：月額 50,000円（税別）\r\n"
                                 "期間：2024年4月1日～2025年3月31日\r\n\r\n"
                                 "ご不明な点がございましたら、お気軽にお問い合わせください。\r\n"
                                 "敬具\r\n")
                                 .value_or("");
  const std::string letterPath =
      QFile::encodeName(documents + QStringLiteral("/見積書/2024-0153 ご案内.txt")).toStdString();
  std::ofstream(letterPath, std::ios::binary) << letter;
  // The result view: a stored result of files that hold the content, as "ビュー" opens it.
  struct DemoFile {
    const char* name;
    const char* text;
    int daysOld;
  };
  const DemoFile files[] = {
      {"見積書/2024-0153 保守契約.txt", "件名：保守契約 御見積書（2024年度）\r\n", 12},
      {"見積書/2024-0160 追加開発.txt", "追加開発の見積書を送付いたします。\r\n", 9},
      {"議事録/2024-05-14 定例会議.txt", "・前回の見積書について先方から回答あり\r\n", 40},
      {"社内資料/見積作成の手引き.txt", "見積書は必ず上長の承認を得てから送付すること。\r\n", 200},
      {"取引先/株式会社サンプル商事.csv", "2024/04/01,見積書送付,済\r\n", 70},
      {"2023年度/見積一覧.csv", "番号,件名,金額\r\n0153,保守契約 見積書,600000\r\n", 380},
  };
  corvela::HistoryRecord record;
  record.name = content;
  record.contents = {content};
  record.optionBits = 2;  // as searched: widths and kana told apart
  for (const DemoFile& file : files) {
    const std::string bytes = corvela::Utf8ToCp932(file.text).value_or("");
    const std::string path =
        QFile::encodeName(documents + QLatin1Char('/') + QString::fromUtf8(file.name))
            .toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    const timespec when[2] = {{time(nullptr) - file.daysOld * 86400L, 0},
                              {time(nullptr) - file.daysOld * 86400L, 0}};
    utimensat(AT_FDCWD, path.c_str(), when, 0);
    record.hits.push_back({path, int64_t(bytes.find(content))});
  }
  const std::string historyPath =
      QFile::encodeName(sandbox.filePath(QStringLiteral("data/result.txd"))).toStdString();
  if (!corvela::WriteHistoryFile(historyPath, record).ok()) return 1;
  corvela::ViewServices viewServices;
  viewServices.showHelp = [](QWidget*, const QString&) {};
  viewServices.binaryView = [](QWidget*, const std::string&, int64_t, bool&) {};
  corvela::TViewDlg view(form.Context(), false, viewServices, &form);
  view.show();
  if (!view.OpenHistory(historyPath, true)) return 1;
  view.StartLoading();
  for (int i = 0; i < 100 && view.Busy(); ++i) QTest::qWait(50);
  QTest::qWait(500);  // sizes, dates and contents are read in the background
  corvela::testing_support::Parts(view).ListView1->selectRow(0);
  ok = Save(view, out, QStringLiteral("fileview.png")) && ok;

  // The view's power-off box and mode label, as a search with the box ticked shows them.
  form.State().PowerOff.mode = 1;
  corvela::testing_support::Parts(view).CheckBox1->setChecked(true);
  corvela::testing_support::Parts(view).CheckBox1->show();
  corvela::testing_support::Parts(view).StaticText1->show();
  ok = SaveTopRight(view, corvela::testing_support::Parts(view).ListView1->y(), out,
                    QStringLiteral("fileview-poweroff.png")) &&
       ok;
  corvela::testing_support::Parts(view).CheckBox1->setChecked(false);
  view.hide();

  // The power-off mode dialog as the start of a search shows it, and the countdown half-way.
  corvela::TExitDlg exitDialog(&form);
  exitDialog.SetItemIndex(1);
  exitDialog.show();
  ok = Save(exitDialog, out, QStringLiteral("exitdlg.png")) && ok;
  exitDialog.hide();
  corvela::TShutDownMsgDlg countdown;
  countdown.ModeName = corvela::PowerOffModeName(1);
  countdown.show();
  countdown.Timer1->stop();
  countdown.ColorProgressBar1->SetPosition(8);
  ok = Save(countdown, out, QStringLiteral("countdown.png")) && ok;
  countdown.hide();

  // The error log with the entries a refused power-off leaves.
  corvela::ErrorLogLines log;
  for (const auto& [day, hour, minute, second, message] :
       {std::tuple{14, 23, 41, 7, "特権の有効に失敗しました。"},
        std::tuple{21, 2, 5, 52, "他のアプリケーションの要求によりスタンバイが中止されました。"}}) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 4;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    corvela::LogErrorAt(log, when, 0, corvela::Utf8ToCp932(message).value_or(""));
  }
  corvela::TErrorLogDlg errorLog(log, messages);
  errorLog.show();
  errorLog.resize(errorLog.width(), 260);  // two entries need no more
  ok = Save(errorLog, out, QStringLiteral("errorlog.png")) && ok;
  errorLog.hide();

  corvela::BinaryViewHost host(form.Context());
  host.openHelp = [](const QString&) {};
  const auto hit = int64_t(letter.find(content));
  corvela::TBinaryDlg binary(host, letterPath, hit / 256);
  binary.show();
  QTest::qWait(300);
  ok = Save(binary, out, QStringLiteral("binaryview.png")) && ok;
  return ok ? 0 : 1;
}
