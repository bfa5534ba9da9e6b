/*
 * Maps a format to its dialog option and back: only an exact match picks a preset's index, and
 * anything else picks the custom option.
 */
#include "app/date_time_options.h"

namespace fw {

int DateTimeOptionOf(std::u16string_view format) {
  for (std::size_t i = 0; i < kDateTimePresets.size(); ++i) {
    if (format == kDateTimePresets[i]) return static_cast<int>(i);
  }
  return kCustomDateTimeOption;
}

std::u16string ChosenDateTimeFormat(int option, const std::u16string& custom) {
  if (option >= 0 && option < static_cast<int>(kDateTimePresets.size())) {
    return std::u16string(kDateTimePresets[static_cast<std::size_t>(option)]);
  }
  return custom;
}

}  // namespace fw
