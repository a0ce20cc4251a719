// Pagolin: shows the help page it is given, and every target the main program sends it later,
// in one window; it ends when the window is closed.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "help/HelpChannel.h"
#include "helpapp/WebUnit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Pagolin"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/Pagolin.png")));
  try {
    corvela::help::TVeltoHelpDlg window;
    corvela::help::HelpServer server;
    QObject::connect(
        &server, &corvela::help::HelpServer::requestReceived, &window,
        [&window](const QByteArray& target) { window.HelpRequest(QFile::decodeName(target)); });
    window.show();
    window.FormShow(QApplication::arguments().mid(1));
    // Listening last: the main program's wait ends when the window is there.
    server.Listen(corvela::help::HelpSocketPath());
    QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(),
                          QString::fromLocal8Bit(e.what()));
  }
  return 0;
}
