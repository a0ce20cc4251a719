// The settings store over temporary XDG config folders: defaults, the values read back,
// wrong kinds and damaged files, and a store that cannot be written.
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QSettings>
#include <filesystem>

#include "support/FifoProbe.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace corvela::platform {
namespace {

using testing_support::FifoProbe;
using testing_support::ReadBytes;
using testing_support::ScopedEnv;
using testing_support::TempFolder;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

// Takes the bytes as UTF-8, so the β in file_ compares equal to the text the store reports.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// GoogleTest builds this fixture anew for each test, so no setting passes from one test to the
// next. The members depend on their order: tmp_ comes first because the other two are built from
// its path, and it is destroyed last.
class SettingsTest : public testing::Test {
 protected:
  TempFolder tmp_;
  ScopedEnv config_{"XDG_CONFIG_HOME", tmp_ / "config"};
  std::string file_ = tmp_ / "config/Velto/Corvela β.conf";

  // The body goes into the file as raw INI text, so a space in a key has to be written in
  // QSettings' escaped form: "exit frg" is "exit%20frg". The folder is made here because no store
  // has run yet.
  void WriteConf(const std::string& body) {
    fs::create_directories(tmp_ / "config/Velto");
    WriteBytes(file_, body);
  }
  // Reads the file through a QSettings of its own rather than through Load, so a test can tell
  // what is stored from what Load makes of it. A key that is absent gives an invalid QVariant.
  QVariant Stored(const char* key) {
    QSettings s(Q(file_), QSettings::IniFormat);
    return s.value(QString::fromUtf8(key));
  }
};

TEST_F(SettingsTest, DefaultFileFollowsXdgConfigHome) {
  EXPECT_EQ(SettingsStore().FilePath(), Q(file_));
}

TEST_F(SettingsTest, MissingStoreGivesDefaultsAndGainsOnlyUpdatePath) {
  SettingsStore store;
  EXPECT_EQ(store.Load("/opt/corvela/"), SettingsValues{});
  EXPECT_EQ(Stored("updatepath").toString(), QStringLiteral("/opt/corvela/"));
  // The whole key list is compared, so a Load that also wrote its defaults out would fail here.
  QSettings s(Q(file_), QSettings::IniFormat);
  EXPECT_EQ(s.allKeys(), QStringList{QStringLiteral("updatepath")});
}

TEST_F(SettingsTest, SaveWritesEveryValueAndLoadReadsThemBack) {
  SettingsStore store;
  // This first Load puts /first/ into updatepath; the later Load with /second/ has to leave it
  // alone.
  store.Load("/first/");
  SettingsValues v;
  // Fields set away from their defaults make a lost key visible below: ShutDownMode is 3 where the
  // default is 0, AutoEncoding false where it is true.
  v.Path = "/home/u/docs";
  v.ExtPath = "/home/u/.local/share/corvela/u/20261214 130509.txd";
  v.ExitFrg = true;
  v.PrsRowFrg = true;
  v.TextOnly = false;
  v.ShutDownMode = 3;
  v.Option = 1;
  v.AutoEncoding = false;
  v.SearchDocuments = false;
  v.PreviewPane = true;
  v.Regex = true;
  ASSERT_TRUE(store.Save(v).ok());
  EXPECT_EQ(Stored("regex").toInt(), 1);
  SettingsValues back = store.Load("/second/");
  v.Path.clear();  // never read back: the browser always starts with the drive list
  EXPECT_EQ(back, v);
  EXPECT_EQ(Stored("path").toString(), QStringLiteral("/home/u/docs"));
  EXPECT_EQ(Stored("updatepath").toString(), QStringLiteral("/first/"))
      << "updatepath is written only when missing";

  // Saving the defaults over the values above leaves ten keys: updatepath and the nine fields from
  // Path to SearchDocuments. The regex key written by the first Save therefore has to be removed,
  // not just skipped.
  ASSERT_TRUE(store.Save(SettingsValues{}).ok());
  QSettings s(Q(file_), QSettings::IniFormat);
  EXPECT_EQ(s.allKeys().size(), 10)
      << "the preview pane's and the regex box's keys are left out while they are off";
  EXPECT_EQ(s.value(QStringLiteral("auto encoding")).toInt(), 1) << "ticked unless unticked";
  EXPECT_EQ(s.value(QStringLiteral("search documents")).toInt(), 1) << "ticked unless unticked";
  EXPECT_EQ(s.value(QStringLiteral("exit frg")).toInt(), 0);
}

TEST_F(SettingsTest, WhereTheUserLeftOffIsKeptOnceSetAndDroppedWhenCleared) {
  SettingsStore store;
  store.Load("/p/");
  SettingsValues v;
  // The space after \xff also ends the hex escape; an "e" directly behind it would be read as a
  // further hex digit.
  v.ExportFolder = "/home/u/\x83\x5c\xff exports";  // not UTF-8: kept as bytes
  v.OpenFolder = "/mnt/share";
  v.WindowWidth = 900;
  v.WindowHeight = 420;
  v.FolderListWidth = 310;
  ASSERT_TRUE(store.Save(v).ok());
  // The whole struct can be compared here because Path was left empty.
  EXPECT_EQ(store.Load("/p/"), v);
  EXPECT_EQ(Stored("window width").toInt(), 900);
  EXPECT_EQ(Stored("folder list width").toInt(), 310);

  // Unset again (a fresh window's values): the keys leave the file rather than holding zeros.
  ASSERT_TRUE(store.Save(SettingsValues{}).ok());
  for (const char* key :
       {"export folder", "open folder", "window width", "window height", "folder list width"}) {
    // Validity is checked rather than the number, since toInt() gives 0 for a missing key and for
    // a stored zero alike.
    EXPECT_FALSE(Stored(key).isValid()) << key;
  }
  EXPECT_EQ(store.Load("/p/"), SettingsValues{});
}

TEST_F(SettingsTest, PathsThatAreNotUtf8SurviveByteForByte) {
  SettingsStore store;
  SettingsValues v;
  // The bytes test two things at once: \xff and \xfe never occur in UTF-8, and \x5c is the
  // backslash, which is the escape character of INI files. Save is also called here without a Load
  // before it.
  v.ExtPath = "/data/\xff\xfe\x83\x5c.txd";
  ASSERT_TRUE(store.Save(v).ok());
  EXPECT_EQ(store.Load("/p/").ExtPath, v.ExtPath);
}

TEST_F(SettingsTest, OnlyPathPresentStartsWithDefaults) {
  WriteConf("[General]\npath=/somewhere\n");
  SettingsStore store;
  EXPECT_EQ(store.Load("/prog/"), SettingsValues{});
  EXPECT_EQ(Stored("updatepath").toString(), QStringLiteral("/prog/"));
  // Adding updatepath must not cost the file the keys it already had.
  EXPECT_EQ(Stored("path").toString(), QStringLiteral("/somewhere"));
}

TEST_F(SettingsTest, ValuesOfTheWrongKindKeepTheirDefaults) {
  // QSettings turns the values with a bare comma into string lists, so "1, 2" is no number and "a,
  // b" no path. 99999999999 is beyond a 32-bit int, whose largest value is 2147483647. The words
  // "off" and "no" do not count as zero, so both boxes stay ticked.
  WriteConf(
      "[General]\n"
      "exit%20frg=yes please\n"
      "prsrowfrg=5\n"
      "text%20only=@ByteArray(1)\n"
      "shut%20downmode=1, 2\n"
      "option=99999999999\n"
      "extpath=a, b\n"
      "auto%20encoding=off\n"
      "search%20documents=no\n");
  SettingsValues v = SettingsStore().Load("/p/");
  EXPECT_FALSE(v.ExitFrg);
  EXPECT_TRUE(v.PrsRowFrg) << "any non-zero number reads as set";
  EXPECT_FALSE(v.TextOnly);
  EXPECT_EQ(v.ShutDownMode, 0);
  EXPECT_EQ(v.Option, 0);
  EXPECT_EQ(v.ExtPath, "");
  EXPECT_TRUE(v.AutoEncoding);
  EXPECT_TRUE(v.SearchDocuments);
}

TEST_F(SettingsTest, DamagedFileDoesNotStopStartOrClose) {
  std::string junk = "\x01\x02[Gen\xff\xfe\n=\n[[[\n\\\\\\\n";
  // The NUL is added as a string of its own, because inside the literal it would end the
  // conversion to std::string.
  junk += std::string(1, '\0') + "option=\"unterminated\n";
  WriteConf(junk);
  SettingsStore store;
  SettingsValues v = store.Load("/p/");
  EXPECT_EQ(v.ShutDownMode, 0);
  SettingsValues saved;
  saved.ShutDownMode = 2;
  ASSERT_TRUE(store.Save(saved).ok());
  EXPECT_EQ(store.Load("/p/").ShutDownMode, 2);
}

TEST_F(SettingsTest, UnwritableFolderGivesAMessage) {
  // A regular file blocks the folder for every user; taking away write permission would not stop a
  // test run as root.
  WriteBytes(tmp_ / "config", "a file where the folder should be");
  SettingsStore store;
  EXPECT_EQ(store.Load("/p/"), SettingsValues{});
  const Result<> saved = store.Save(SettingsValues{});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find(file_), std::string::npos) << saved.error();
}

TEST_F(SettingsTest, FailedWriteKeepsTheOldFile) {
  SettingsStore store;
  SettingsValues v;
  v.ShutDownMode = 1;
  ASSERT_TRUE(store.Save(v).ok());
  const std::string before = ReadBytes(file_);

  // A file-size limit makes the write fail part-way, as a full disk would.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored the write returns an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again below.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  v.ExtPath = std::string(200, 'x');
  const Result<> saved = store.Save(v);
  // The limit is lifted before any check, since it holds for the whole process and would also cut
  // short files written later.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved.ok());
  EXPECT_EQ(ReadBytes(file_), before);
  EXPECT_EQ(store.Load("/p/").ShutDownMode, 1);
}

// A FIFO in the settings file's place (made by another program, or by mistake) is never opened:
// the start gets the defaults, the close is refused with the message, the FIFO stays.
TEST_F(SettingsTest, AFifoInPlaceOfTheFileIsNeverOpened) {
  fs::create_directories(tmp_ / "config/Velto");
  // Opening a FIFO for reading normally blocks until a writer appears, so a store that tried it
  // could hang the program's start.
  FifoProbe fifo(file_);
  ASSERT_TRUE(fifo.Ready());
  SettingsStore store;
  EXPECT_EQ(store.Load("/p/"), SettingsValues{});
  // Load could not store the program folder it was given, so there is no update path to report.
  EXPECT_TRUE(store.UpdatePath().isEmpty());
  const Result<> saved = store.Save(SettingsValues{});
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().find(file_), std::string::npos) << saved.error();
  EXPECT_FALSE(fifo.Released()) << "the FIFO was opened";
  EXPECT_TRUE(fs::is_fifo(file_)) << "the FIFO was replaced";
}

// A link to the settings file (kept with the user's other dotfiles) is read and written through.
TEST_F(SettingsTest, ALinkToARegularFileIsFollowed) {
  fs::create_directories(tmp_ / "config/Velto");
  WriteBytes(tmp_ / "dotfiles.conf", "[General]\nshut%20downmode=3\n");
  fs::create_symlink(tmp_ / "dotfiles.conf", file_);
  SettingsStore store;
  // The 3 can only come from the link's target, as the default is 0.
  EXPECT_EQ(store.Load("/p/").ShutDownMode, 3);
  SettingsValues v;
  v.ShutDownMode = 2;
  ASSERT_TRUE(store.Save(v).ok());
  EXPECT_EQ(store.Load("/p/").ShutDownMode, 2);
}

}  // namespace
}  // namespace corvela::platform
