/*
 * Builds the version box from this component's properties and shows it modally, one at a time.
 */
#include "version/AboutDialog.h"

#include "version/VersionUnit.h"

namespace corvela {

TAboutDialog::TAboutDialog(VersionServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

TAboutDialog::~TAboutDialog() = default;

std::unique_ptr<TVersionBox> TAboutDialog::CreateBox(QWidget* owner) {
  return std::make_unique<TVersionBox>(*this, services_, owner);
}

void TAboutDialog::Execute() {
  // exec runs an event loop, so Execute can be called again before it returns. The flag is cleared
  // only after the box is destroyed.
  if (busy_) return;
  busy_ = true;
  std::unique_ptr<TVersionBox> box = CreateBox();
  box->exec();
  box.reset();
  busy_ = false;
}

void TAboutDialog::SetMainWindowValues() {
  ApplicationTitle = QStringLiteral("Corvela β");
  VerNoMain = QStringLiteral("[ 1.1.3.0 ]");
  ProgramerName = QStringLiteral("Velto Corvela team");
  Year = QStringLiteral("2024-2025");
  Corp = QStringLiteral("Velto");
  TitleFontColor = Qt::black;
  UpdateFolderName = "DownLoadHtml";
  UpdateDownFolder = "UpdateFile";
}

}  // namespace corvela
