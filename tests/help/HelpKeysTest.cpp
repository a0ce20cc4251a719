// F1's one mechanism: a window that names a section gets the help there from anywhere inside it,
// the top of the page included; a window that names none, and F1 with a modifier, are left alone.
#include "help/HelpKeys.h"

#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <vector>

namespace corvela::help {

// Counts the F1 presses that reach it, so a test sees whether the filter let one through.
class KeyCounter : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  int f1 = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_F1) ++f1;
    QLineEdit::keyPressEvent(event);
  }
};

class HelpKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void f1GoesToTheSectionOfTheWindowItIsIn() {
    std::vector<std::string> shown;
    const std::unique_ptr<QObject> keys(
        InstallHelpKeys(*qApp, [&shown](std::string_view anchor) { shown.emplace_back(anchor); }));

    QMainWindow top;
    SetHelpAnchor(top, kMainWindowAnchor);
    auto* topEdit = new KeyCounter(&top);
    top.setCentralWidget(topEdit);
    QDialog section;
    SetHelpAnchor(section, "#section");
    auto* layout = new QVBoxLayout(&section);
    auto* nested = new QWidget(&section);
    layout->addWidget(nested);
    auto* deep = new KeyCounter(nested);
    QDialog none;  // names no section
    auto* noneEdit = new KeyCounter(&none);
    // A window inside another window's tree is a window of its own: its own section counts.
    QDialog inner(&section);
    SetHelpAnchor(inner, "#inner");

    QTest::keyClick(topEdit, Qt::Key_F1);
    QTest::keyClick(deep, Qt::Key_F1);
    QTest::keyClick(&section, Qt::Key_F1);
    QTest::keyClick(&inner, Qt::Key_F1);
    QTest::keyClick(noneEdit, Qt::Key_F1);
    for (Qt::KeyboardModifier chord :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
      QTest::keyClick(deep, Qt::Key_F1, chord);
    }
    QTest::keyClick(deep, Qt::Key_F2);

    QCOMPARE(shown, (std::vector<std::string>{"", "#section", "#section", "#inner"}));
    // What the filter takes never reaches the widget; what it leaves does.
    QCOMPARE(topEdit->f1, 0);
    QCOMPARE(noneEdit->f1, 1);
    QCOMPARE(deep->f1, 4);
  }

  void aWindowNamesItsSectionOnce() {
    QDialog window;
    QCOMPARE(HelpAnchorOf(&window), std::nullopt);
    QCOMPARE(HelpAnchorOf(nullptr), std::nullopt);
    SetHelpAnchor(window, kMainWindowAnchor);
    QCOMPARE(HelpAnchorOf(&window), std::optional<std::string>(""));
    SetHelpAnchor(window, kPowerOffAnchor);
    QCOMPARE(HelpAnchorOf(&window), std::optional<std::string>("#poweroff"));
  }

  void withoutTheFilterF1DoesNothing() {
    QDialog window;
    SetHelpAnchor(window, "#section");
    auto* edit = new KeyCounter(&window);
    QTest::keyClick(edit, Qt::Key_F1);
    QCOMPARE(edit->f1, 1);
  }
};

}  // namespace corvela::help

QTEST_MAIN(corvela::help::HelpKeysTest)
#include "HelpKeysTest.moc"
