// What the power-off tests share.
#pragma once

#include <QStringList>

#include "engine/Cp932.h"
#include "errorlog/ErrorLog.h"

namespace corvela::testing_support {

// The message of each log entry, in UTF-8.
inline QStringList LoggedMessages(const ErrorLogLines& log) {
  QStringList messages;
  for (const std::string& item : log) {
    const size_t lf = item.find("]\n ");
    messages << QString::fromStdString(
        Cp932ToUtf8Lossy(lf == std::string::npos ? item : item.substr(lf + 3)));
  }
  return messages;
}

}  // namespace corvela::testing_support
