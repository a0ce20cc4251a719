// The 64-bit track bar (values, clicks, drags, keys, drawing) and the round switch button.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "controls/MyTrackBar.h"
#include "controls/SwitchButton.h"

namespace corvela {

// Runs a TMyTrackBar through range limits, clicks, drags, keys, the wheel and painting, and a
// TSwitchButton through two clicks and a grab, by sending them synthetic Qt events. Qt Test calls
// the private slots one after another, and each test builds its own widget, so no state passes
// between them; inside a test the steps build on the position left by the step before. A slot
// named with _data fills the table from which its partner reads one row per call. main chooses the
// platform and creates the QApplication that widgets need.
class TrackBarTest : public QObject {
  Q_OBJECT

 private:
  // A horizontal bar whose track is `track` pixels long (the margins are 15 on each side).
  static void Size(TMyTrackBar& bar, int track) { bar.resize(track + 2 * bar.BarPrs(), 16); }

 private slots:
  void valuesStayInRange() {
    TMyTrackBar bar;
    QCOMPARE(bar.size(), QSize(150, 16));
    QCOMPARE(bar.Max(), int64_t(100));
    bar.SetPosition(500);
    QCOMPARE(bar.Position(), int64_t(100));
    bar.SetMax(int64_t{1} << 40);
    bar.SetPosition((int64_t{1} << 40) - 1);
    QCOMPARE(bar.Position(), (int64_t{1} << 40) - 1);
    bar.SetMax(50);  // the position follows the maximum down
    QCOMPARE(bar.Position(), int64_t(50));
    bar.SetMin(80);  // never above the maximum
    QCOMPARE(bar.Min(), int64_t(50));
    // The minimum goes back to 0 first, so that the -5 below is held at 0 and not at 50.
    bar.SetMin(0);
    bar.SetMax(-5);  // never below the minimum
    QCOMPARE(bar.Max(), int64_t(0));
    bar.SetMax(8);
    // Step and page size cannot exceed the range of 0 to 8 set just above, and the line size has a
    // floor of 1.
    bar.SetStep(10);
    QCOMPARE(bar.Step(), 8);
    bar.SetLineSize(0);
    QCOMPARE(bar.LineSize(), 1);
    bar.SetPageSize(30);
    QCOMPARE(bar.PageSize(), 8);
    // The margin is held between 10 and 15 pixels, which is why `Size` asks the bar for it.
    bar.SetBarPrs(3);
    QCOMPARE(bar.BarPrs(), 10);
    bar.SetBarPrs(40);
    QCOMPARE(bar.BarPrs(), 15);
  }

  void everySetPositionCallsChange() {
    TMyTrackBar bar;
    QSignalSpy changes(&bar, &TMyTrackBar::changed);
    bar.SetPosition(7);
    // Setting the same value again still signals, so a listener may not take the signal as proof
    // that the position differs.
    bar.SetPosition(7);
    QCOMPARE(changes.count(), 2);
  }

  void clicksBesideTheThumbStep_data() {
    QTest::addColumn<int64_t>("start");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int64_t>("expected");
    // Thumb at 0..17 for position 0 on a 200-pixel track of maximum 100.
    QTest::newRow("behind") << int64_t(0) << 150 << false << int64_t(10);
    QTest::newRow("behind with Shift: 10 / 30 = 0") << int64_t(0) << 150 << true << int64_t(0);
    QTest::newRow("before") << int64_t(50) << 5 << false << int64_t(40);
    QTest::newRow("before, not below 0") << int64_t(5) << 2 << false << int64_t(0);
    // x = 229 is the last pixel of the 230-pixel bar; 95 + 10 = 105 is cut to 100.
    QTest::newRow("behind, not beyond the maximum") << int64_t(95) << 229 << false << int64_t(100);
  }
  void clicksBesideTheThumbStep() {
    QFETCH(int64_t, start);
    QFETCH(int, x);
    QFETCH(bool, shift);
    QFETCH(int64_t, expected);
    TMyTrackBar bar;
    Size(bar, 200);
    bar.SetPosition(start);
    // Guards the table: a press on the thumb would start a drag instead of a step. At 95 the thumb
    // starts at 95 * 200 / 100 = 190 and ends before x = 229.
    QVERIFY(x < bar.ThumbStart() || x >= bar.ThumbStart() + TMyTrackBar::kThumbLength);
    QTest::mouseClick(&bar, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier,
                      QPoint(x, 5));
    QCOMPARE(bar.Position(), expected);
  }

  void draggingTheThumbFollowsTheMouse() {
    TMyTrackBar bar;
    Size(bar, 200);
    QSignalSpy released(&bar, &TMyTrackBar::mouseReleased);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(bar.Dragging());
    // The position comes from the mouse's x without the left margin: (65 - 15) * 100 / 200 = 25.
    // The 60 pixels moved since the press at x = 5 would give 30, so the place where the thumb was
    // gripped plays no part.
    QMouseEvent move(QEvent::MouseMove, QPointF(15 + 50, 5), bar.mapToGlobal(QPointF(65, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QCOMPARE(bar.Position(), int64_t(25));
    QCOMPARE(bar.ThumbStart(), 50);
    // (1000 - 15) * 100 / 200 gives 492, which is cut to the maximum.
    QMouseEvent far(QEvent::MouseMove, QPointF(1000, 5), bar.mapToGlobal(QPointF(1000, 5)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &far);
    QCOMPARE(bar.Position(), int64_t(100));
    // The release lies outside the bar and must still end the drag.
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(1000, 5));
    QVERIFY(!bar.Dragging());
    QCOMPARE(released.count(), 1);

    // A 64-bit range: the thumb and the drag keep their arithmetic.
    bar.SetMax(int64_t{1} << 40);
    bar.SetPosition(int64_t{1} << 39);
    // Half of the range is half of the 200-pixel track, although neither the position nor the
    // maximum fits in 32 bits.
    QCOMPARE(bar.ThumbStart(), 100);
    // Pressing the thumb's stretch in the bottom 4 pixels starts no drag.
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(105, 14));
    // x = 105 is within the thumb, which starts at 100, and y = 14 is one of the rows 12 to 15.
    // The press is no page step either, as the next check shows.
    QVERIFY(!bar.Dragging());
    QCOMPARE(bar.Position(), int64_t{1} << 39);
  }

  void keysStepByLineAndPage() {
    TMyTrackBar bar;
    bar.SetPageSize(10);
    bar.SetPosition(50);
    QTest::keyClick(&bar, Qt::Key_Right);
    QCOMPARE(bar.Position(), int64_t(51));
    QTest::keyClick(&bar, Qt::Key_Up);
    QCOMPARE(bar.Position(), int64_t(50));
    QTest::keyClick(&bar, Qt::Key_PageDown);
    QCOMPARE(bar.Position(), int64_t(60));
    QTest::keyClick(&bar, Qt::Key_PageUp);
    QCOMPARE(bar.Position(), int64_t(50));
    QSignalSpy released(&bar, &TMyTrackBar::keyReleased);
    // With this off the key no longer moves the thumb, but its release is still signalled. The spy
    // was made after the four earlier keys, so it counts this one alone.
    bar.SetKeyDownEvent(false);
    QTest::keyClick(&bar, Qt::Key_Right);
    QCOMPARE(bar.Position(), int64_t(50));
    QCOMPARE(released.count(), 1);
  }

  void endKeysAndTheWheelReachEveryPageOfABigRange() {
    TMyTrackBar bar;
    bar.SetMax(20971520);  // the pages of a 5 GiB file
    bar.SetPageSize(10);
    bar.SetPosition(7);
    QTest::keyClick(&bar, Qt::Key_End);
    QCOMPARE(bar.Position(), int64_t(20971520));
    QTest::keyClick(&bar, Qt::Key_Home);
    QCOMPARE(bar.Position(), int64_t(0));
    QVERIFY(TMyTrackBar::MovesThumb(Qt::Key_End));
    QVERIFY(!TMyTrackBar::MovesThumb(Qt::Key_F3));

    QSignalSpy wheeled(&bar, &TMyTrackBar::wheeled);
    // Qt counts a wheel angle of 120 for one notch, negative when turned towards the user.
    auto turn = [&bar](int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QWheelEvent wheel(QPointF(5, 5), bar.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, angle),
                        Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
      QApplication::sendEvent(&bar, &wheel);
    };
    bar.SetPosition(100);
    turn(-120);  // one notch towards the user: the next page
    QCOMPARE(bar.Position(), int64_t(101));
    turn(-120, Qt::ControlModifier);
    QCOMPARE(bar.Position(), int64_t(111));
    // Two notches in one event: 111 - 2 = 109.
    turn(240);
    QCOMPARE(bar.Position(), int64_t(109));
    turn(-60);  // half a notch of a fine wheel waits for the other half
    QCOMPARE(bar.Position(), int64_t(109));
    turn(-60);
    QCOMPARE(bar.Position(), int64_t(110));
    // Four of the five turns signal: the first half notch gives none, and the double notch gives
    // one, not two.
    QCOMPARE(wheeled.count(), 4);
  }

  void theThumbIsDrawnInItsColourUnlessDisabled() {
    TMyTrackBar bar;
    Size(bar, 200);
    bar.BtnColor = QColor(200, 0, 0);
    bar.SetPosition(50);
    const QPoint thumbCentre(bar.ThumbStart() + 9, 8);
    QCOMPARE(bar.grab().toImage().pixelColor(thumbCentre), QColor(200, 0, 0));
    bar.setEnabled(false);
    QVERIFY(bar.grab().toImage().pixelColor(thumbCentre) != QColor(200, 0, 0));
  }

  void switchButtonIsRound() {
    TSwitchButton button;
    button.resize(21, 21);
    QSignalSpy clicks(&button, &TSwitchButton::clicked);
    // The corner (1, 1) is about 12.7 pixels from the centre (10, 10), beyond the radius of about
    // 10.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));  // outside the circle
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(button.grab().toImage().pixelColor(10, 16), button.ColorButton);
  }
};

}  // namespace corvela

int main(int argc, char** argv) {
  // Must come before the QApplication, which loads the platform plugin as it is built. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  corvela::TrackBarTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "TrackBarTest.moc"
