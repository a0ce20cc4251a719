// A one-line edit that can be held to digits and aligned; the main window's year and size boxes.
#pragma once

#include <QLineEdit>

namespace corvela {

class TNumberEdit : public QLineEdit {
  Q_OBJECT

 public:
  enum class Alignment { etLeftJustify, etCenter, etRightJustify };

  explicit TNumberEdit(QWidget* parent = nullptr);

  Alignment alignment() const { return alignment_; }
  void setAlignment(Alignment alignment);

  // With NumberOnly only the digits 0 to 9 get in, typed or pasted, and no input method runs.
  bool numberOnly() const { return numberOnly_; }
  void setNumberOnly(bool on);

 private:
  Alignment alignment_ = Alignment::etRightJustify;
  bool numberOnly_ = false;
};

}  // namespace corvela
