// A read-only box of a file's facts, for desktops whose file manager cannot show them.
#pragma once

#include <QDialog>
#include <string>

namespace corvela::platform {

class PropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  // `path`: the file system's bytes.
  explicit PropertiesDialog(const std::string& path, QWidget* parent = nullptr);

  // The value shown beside a caption ("種類", "サイズ", ...), empty when there is no such row.
  QString Value(const QString& caption) const;
};

}  // namespace corvela::platform
