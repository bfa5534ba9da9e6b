// Process-wide texts that start-up sets once and the change handling reads.
#pragma once

#include <string>

namespace fw {

// One character: the first of the user's list separator; "," until InitFieldSeparator.
extern std::u16string FieldSeparator;
// The separator of the log and the exports: FieldSeparator's character, "," when it is empty.
char16_t ListSeparator();
void InitFieldSeparator();

// The format of the Datetime column.
inline constexpr char16_t kDefaultDateTimeFormat[] = u"yyyy-mm-dd hh:nn:ss";
extern std::u16string CurrentDateTimeFormat;

// The text of an exception as the program shows it: its message with a full stop added when
// it does not end in one.
std::u16string ShownExceptionText(const std::u16string& message);

}  // namespace fw
