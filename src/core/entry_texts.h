// The texts an entry shows: sizes, dates, attributes, picture and MP3 information.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folidex {

/// Display text of an MP3 layer index ("Unknown", "I", "II", "III").
const char* LayerText(uint8_t layer);
/// Display text of an MP3 channel mode ("Stereo", "Joint-Stereo", ...).
const char* ChannelModeText(uint8_t mode);

/// Size text of a byte count (see TEObj::GetSizeText). The thousands mark and the
/// decimal point are those of the numeric locale (see LocaleNumberMarks): "1.234.567
/// Byte" and "1.5 MB" without a locale, "1,234,567 Byte" in an American one,
/// "1.234.567 Byte" and "1,5 MB" in a German one.
std::string SizeText(int64_t size, int format);
/// Six-letter attribute text of attribute bits.
std::string AttributeText(uint32_t attributes);
/// The digit text with mark between every group of three digits, counted from the end.
std::string ThousandsMarks(std::string_view digits, std::string_view mark);
/// Short date text of a packed DOS date-time.
std::string DosDateText(int32_t packed);
/// Packed DOS date-time of a time_t in local time, clamped to 1980..2107.
int32_t PackDosDateTime(int64_t unixTime);

}  // namespace folidex
