// The colour progress bar: its value model (clamping, a maximum never 0, repaints only when the
// whole per cent changes, stepping) and the drawing the result view selects.
#include <QImage>
#include <QTest>

#include "controls/ColorProgressBar.h"

namespace corvela {

// Checks numbers on a bare ProgressValue, repaint counts on the widget, and drawing by grabbing
// the widget into an image and reading single pixels. Qt Test finds the private slots through the
// meta-object and runs them in order of declaration, while the two static helpers are no slots and
// only serve the drawing test. A slot builds its own value or bar, so nothing carries over from
// one to the next. The pixel checks depend on the bar's size, which has to be set before probe
// points are worked out from it.
class ColorProgressBarTest : public QObject {
  Q_OBJECT

 private:
  // The result view's bar.
  static void StyleAsResultView(TColorProgressBar& bar) {
    // The probe points in smoothBarGrowsInTenths follow from this size. Smooth goes with separate
    // blocks and Flat with a one-colour frame; continuousBarWithSunkenFrame leaves both at their
    // defaults.
    bar.resize(188, 19);
    bar.Smooth = true;
    bar.Flat = true;
    bar.BoxColor = BgrColor(0xD8E9EC);
    bar.BarColor = BgrColor(0x5F372C);
    bar.LineColor = BgrColor(0x606060);
  }

  // Centre of block i (1-based) of a smooth horizontal bar.
  static QPoint BlockCentre(const TColorProgressBar& bar, int i) {
    // Two pixels on either side belong to the frame. At width 188, ten blocks would be 184 / 10 =
    // 18.4 pixels each, and block 2 would have its centre at 2 + 18.4 + 9.2 = 29.6, cut to column
    // 29.
    const double block = double(bar.width() - 4) / bar.BlockCount;
    return QPoint(int(2 + (i - 1) * block + block / 2), bar.height() / 2);
  }

 private slots:
  // Qt Test pairs this slot with the test by the _data suffix and runs the test once for each row.
  void valuesAreClampedAndMaxIsNeverZero_data() {
    QTest::addColumn<quint64>("min");
    QTest::addColumn<quint64>("max");
    QTest::addColumn<quint64>("position");
    QTest::addColumn<quint64>("expectedMin");
    QTest::addColumn<quint64>("expectedMax");
    QTest::addColumn<quint64>("expectedPosition");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("parValue");
    QTest::newRow("defaults") << 0ull << 100ull << 37ull << 0ull << 100ull << 37ull << 37 << 37;
    QTest::newRow("max 0 holds 1") << 0ull << 0ull << 5ull << 0ull << 1ull << 1ull << 100 << 100;
    QTest::newRow("beyond max shows full")
        << 0ull << 15ull << 99ull << 0ull << 15ull << 15ull << 100 << 100;
    // The two results differ when Min is not 0: the per cent counts from Min, (10 − 10) × 100 / 10
    // = 0, while ParValue ignores it, 10 × 100 / 20 = 50.
    QTest::newRow("below min") << 10ull << 20ull << 3ull << 10ull << 20ull << 10ull << 0 << 50;
    // Max is already 20 when Min 50 arrives, so Min is cut to 20. The range is then empty, and the
    // per cent is 0 rather than a division by zero.
    QTest::newRow("max below min is raised")
        << 50ull << 20ull << 50ull << 20ull << 20ull << 20ull << 0 << 100;
    QTest::newRow("per cent rounds down")
        << 0ull << 3ull << 2ull << 0ull << 3ull << 2ull << 66 << 66;
    // Position × 100 does not fit in 64 bits here, so a plain product would wrap and miss the 50.
    QTest::newRow("64-bit range") << 0ull << 0xFFFFFFFFFFFFFFFFull << 0x8000000000000000ull << 0ull
                                  << 0xFFFFFFFFFFFFFFFFull << 0x8000000000000000ull << 50 << 50;
  }
  void valuesAreClampedAndMaxIsNeverZero() {
    QFETCH(quint64, min);
    QFETCH(quint64, max);
    QFETCH(quint64, position);
    ProgressValue v;
    // The order matters: Max comes first so that it limits Min, and the position comes last so
    // that it is clamped to the final range.
    v.SetMax(max);
    v.SetMin(min);
    v.SetPosition(position);
    // QTEST fetches the column with the type of its first argument, so the casts must match the
    // addColumn types. uint64_t and quint64 can be distinct types of the same width.
    QTEST(quint64(v.Min()), "expectedMin");
    QTEST(quint64(v.Max()), "expectedMax");
    QTEST(quint64(v.Position()), "expectedPosition");
    QTEST(v.GetPercentDone(), "percent");
    QTEST(int(v.ParValue()), "parValue");
  }

  void repaintsOnlyWhenTheWholePerCentChanges() {
    TColorProgressBar bar;
    bar.SetMax(1000);
    // Read after SetMax, so that a repaint asked for by the new maximum is not counted.
    const int start = bar.RepaintRequests();
    for (uint64_t p = 1; p <= 9; ++p) bar.SetPosition(p);
    QCOMPARE(bar.RepaintRequests(), start);
    QCOMPARE(bar.ParValue(), 0);
    bar.SetPosition(10);
    QCOMPARE(bar.RepaintRequests(), start + 1);
    bar.SetPosition(10);  // the same position again: nothing
    QCOMPARE(bar.RepaintRequests(), start + 1);
    // A whole run over a thousand positions repaints once per whole per cent.
    const int before = bar.RepaintRequests();
    for (uint64_t p = 0; p <= 1000; ++p) bar.SetPosition(p);
    QCOMPARE(bar.RepaintRequests() - before, 101);  // 1 % down to 0 %, then 1 % to 100 %
  }

  void stepsStopAtTheEnds() {
    ProgressValue v;
    v.SetMax(15);
    for (int i = 0; i < 16; ++i) v.StepBy(1);
    QCOMPARE(v.Position(), 15u);
    QCOMPARE(v.GetPercentDone(), 100);
    v.StepBy(-100);
    QCOMPARE(v.Position(), 0u);
    // INT64_MIN has no positive counterpart in 64 bits, so a step down must not simply negate the
    // delta.
    v.StepBy(INT64_MIN);
    QCOMPARE(v.Position(), 0u);
    // Step is never above Max.
    v.SetStep(40);
    QCOMPARE(v.Step(), 15);
    v.StepIt();
    QCOMPARE(v.Position(), 15u);
  }

  void smoothBarGrowsInTenths() {
    TColorProgressBar bar;
    StyleAsResultView(bar);
    bar.SetMax(100);
    const QRgb barColor = BgrColor(0x5F372C);
    const QRgb boxColor = BgrColor(0xD8E9EC);

    bar.SetPosition(19);
    QImage at19 = bar.grab().toImage();
    QCOMPARE(at19.pixel(BlockCentre(bar, 1)), barColor);
    QCOMPARE(at19.pixel(BlockCentre(bar, 2)), boxColor);

    bar.SetPosition(20);
    QImage at20 = bar.grab().toImage();
    QCOMPARE(at20.pixel(BlockCentre(bar, 1)), barColor);
    QCOMPARE(at20.pixel(BlockCentre(bar, 2)), barColor);
    QCOMPARE(at20.pixel(BlockCentre(bar, 3)), boxColor);
    // The gap at the end of a block shows the box.
    const double block = double(bar.width() - 4) / bar.BlockCount;
    // The last whole column of block 1: with blocks of 18.4 pixels, 2 + 18.4 − 0.5 = 19.9, cut to
    // 19.
    QCOMPARE(at20.pixel(int(2 + block - 0.5), bar.height() / 2), boxColor);
    // The flat frame in the line colour.
    QCOMPARE(at20.pixel(0, 0), BgrColor(0x606060));
    QCOMPARE(at20.pixel(bar.width() - 1, bar.height() - 1), BgrColor(0x606060));

    bar.SetPosition(0);
    QImage empty = bar.grab().toImage();
    QCOMPARE(empty.pixel(BlockCentre(bar, 1)), boxColor);
  }

  void continuousBarWithSunkenFrame() {
    TColorProgressBar bar;
    bar.resize(104, 16);
    bar.BoxColor = QColor(Qt::white);
    bar.BarColor = QColor(Qt::blue);
    bar.SetPosition(50);  // of 100
    QImage image = bar.grab().toImage();
    // The filled length is (104 − 3) × 50 / 100 = 50.5 pixels from x = 2.
    QCOMPARE(image.pixel(10, 8), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(51, 8), qRgb(0, 0, 255));
    // The fill ends at 52.5, inside column 52, so the probes at 51 and 54 keep clear of that
    // partly covered column.
    QCOMPARE(image.pixel(54, 8), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(0, 8), BgrColor(5263440));
    QCOMPARE(image.pixel(103, 8), qRgb(255, 255, 255));
  }

  void blendMixesTowardsTheSecondColour() {
    QCOMPARE(Blend(QColor(0, 0, 0), QColor(255, 255, 255), 256), QColor(0, 0, 0));
    QCOMPARE(Blend(QColor(0, 0, 0), QColor(255, 255, 255), 0), QColor(255, 255, 255));
    // The third argument is the first colour's share of 256: 128 keeps half, so 100 and 200 become
    // 50 and 100.
    QCOMPARE(Blend(QColor(100, 0, 200), QColor(0, 0, 0), 128), QColor(50, 0, 100));
  }
};

}  // namespace corvela

QTEST_MAIN(corvela::ColorProgressBarTest)
#include "ColorProgressBarTest.moc"
