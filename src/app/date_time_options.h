// The choices of the date/time format dialog: four preset formats and a custom one.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace fw {

// The presets, in the order of the dialog's options.
inline constexpr std::array<std::u16string_view, 4> kDateTimePresets{
    u"yyyy-mm-dd hh:nn:ss", u"yyyy-mm-dd hh:nn:ss:zzz", u"dd/mm/yy hh:nn:ss",
    u"dd/mm/yy hh:nn:ss:zzz"};
inline constexpr int kCustomDateTimeOption = 4;

// The option that shows `format` when the dialog opens: the preset it equals exactly (case
// and every character), else "Custom".
int DateTimeOptionOf(std::u16string_view format);

// The format that OK sets: the preset of an option, or for "Custom" the custom text exactly as
// typed, empty or not.
std::u16string ChosenDateTimeFormat(int option, const std::u16string& custom);

}  // namespace fw
