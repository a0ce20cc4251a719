// The help page as the help program shows it: its title, the anchors the windows ask for, and
// every link and picture in it leading somewhere that exists.
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

namespace {

const QString kHelpDir = QStringLiteral(CORVELA_HELP_DIR);

struct PageContents {
  QSet<QString> anchors;
  QStringList links;
  QStringList pictures;
};

// Walks the page as the text browser laid it out, frames and tables included.
PageContents Read(const QTextDocument& document) {
  PageContents contents;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      for (const QString& name : format.anchorNames()) contents.anchors.insert(name);
      if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        contents.links << format.anchorHref();
      }
      if (format.isImageFormat()) contents.pictures << format.toImageFormat().name();
    }
  }
  return contents;
}

}  // namespace

class HelpPageTest : public QObject {
  Q_OBJECT

 private slots:
  void anchorsOfTheWindowsExistAndEveryLinkResolves() {
    QTextBrowser browser;
    browser.setSource(QUrl::fromLocalFile(kHelpDir + QStringLiteral("/CorvelaBeta.html")));
    QCOMPARE(browser.documentTitle(), QStringLiteral("Corvela β ヘルプ"));
    const PageContents page = Read(*browser.document());

    for (const char* anchor : {"fileview", "BinaryView", "poweroff", "errorlog", "top"}) {
      QVERIFY2(page.anchors.contains(QLatin1String(anchor)), anchor);
    }
    QVERIFY(!page.links.isEmpty());
    for (const QString& link : page.links) {
      const QUrl url(link);
      QVERIFY2(url.isRelative(), qPrintable(link));  // the page leads nowhere outside
      if (!url.path().isEmpty()) {
        QVERIFY2(QFileInfo::exists(kHelpDir + QLatin1Char('/') + url.path()), qPrintable(link));
      }
      if (url.hasFragment()) {
        QVERIFY2(page.anchors.contains(url.fragment()), qPrintable(link));
      }
    }
    QVERIFY(!page.pictures.isEmpty());
    for (const QString& picture : page.pictures) {
      const QImage image(kHelpDir + QLatin1Char('/') + picture);
      QVERIFY2(!image.isNull(), qPrintable(picture));
    }
  }
};

QTEST_MAIN(HelpPageTest)
#include "HelpPageTest.moc"
