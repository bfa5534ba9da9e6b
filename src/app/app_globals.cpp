/*
 * Holds the process-wide separator and date-time format; InitFieldSeparator replaces the comma
 * default with the first character of the user's list separator.
 */
#include "app/app_globals.h"

#include "platform/locale_info.h"

namespace fw {

std::u16string FieldSeparator = u",";
std::u16string CurrentDateTimeFormat = kDefaultDateTimeFormat;

char16_t ListSeparator() {
  return FieldSeparator.empty() ? u',' : FieldSeparator[0];
}

void InitFieldSeparator() {
  FieldSeparator = std::u16string(1, UserListSeparator());
}

std::u16string ShownExceptionText(const std::u16string& message) {
  if (!message.empty() && message.back() == u'.') return message;
  return message + u".";
}

}  // namespace fw
