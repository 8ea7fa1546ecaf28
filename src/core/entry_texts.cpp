// The texts an entry shows: sizes, dates, attributes, picture and MP3 information.
#include "core/entry_texts.h"

#include <climits>
#include <ctime>

#include "core/entry.h"
#include "core/local_numbers.h"
#include "core/local_time.h"

namespace folidex {

// Layer 0, and any index from 4 up, fall back to "Unknown"; 1 to 3 give the Roman numerals.
const char* LayerText(uint8_t layer) {
  static const char* const kTexts[] = {"Unknown", "I", "II", "III"};
  return layer < 4 ? kTexts[layer] : kTexts[0];
}

// Modes above 3 give an empty text, so the info line shows nothing between its blanks there.
const char* ChannelModeText(uint8_t mode) {
  static const char* const kTexts[] = {"Stereo", "Joint-Stereo", "Dual-Channel", "Single-Channel"};
  return mode < 4 ? kTexts[mode] : "";
}

namespace {

// Rounds a / b to the nearest integer, halves to the even neighbour (a, b >= 0).
int64_t DivRoundEven(int64_t a, int64_t b) {
  // Worked example: 1536 / 1024 gives q 1 and r 512, an exact half with q odd, so 2; 2560 / 1024
  // gives q 2 and r 512, so it stays 2.
  int64_t q = a / b, r = a % b;
  if (2 * r > b || (2 * r == b && (q & 1))) ++q;
  return q;
}

std::string MegaBytesOneDigit(int64_t size, const std::string& decimal) {
  // Tenths of a megabyte, rounded to even. For example, 1572864 bytes give 15728640 / 1048576 =
  // 15, which prints as "1", the decimal mark, then "5 MB". Callers pass at most 104857600 bytes,
  // so size * 10 stays small.
  int64_t tenths = DivRoundEven(size * 10, 1048576);
  return std::to_string(tenths / 10) + decimal + std::to_string(tenths % 10) + " MB";
}

}  // namespace

std::string ThousandsMarks(std::string_view digits, std::string_view mark) {
  std::string out;
  out.reserve(digits.size() + (digits.size() / 3) * mark.size());
  // The first group holds what is left over, every further one three digits.
  size_t first = digits.size() % 3;
  // For example, "1234567" has 7 digits, so the first group is "1", then "234" and "567". Six
  // digits give a first group of 3. Empty digits give an empty text.
  if (first == 0) first = 3;
  out.append(digits.substr(0, first));
  for (size_t i = first; i < digits.size(); i += 3) {
    out.append(mark);
    out.append(digits.substr(i, 3));
  }
  return out;
}

std::string SizeText(int64_t s, int format) {
  // A negative size is shown as 0.
  if (s < 0) s = 0;
  switch (format) {
    // Automatic unit with inclusive limits: 1024 bytes still read "1024 Byte", while 1025 rounds
    // to "1 KB". Up to 100 MB, one decimal is shown, and whole megabytes above that.
    case 0:
      if (s <= 1024) return std::to_string(s) + " Byte";
      if (s <= 1048576) return std::to_string(DivRoundEven(s, 1024)) + " KB";
      if (s <= 104857600) return MegaBytesOneDigit(s, LocaleNumberMarks().Decimal);
      return std::to_string(DivRoundEven(s, 1048576)) + " MB";
    case 1:
      return ThousandsMarks(std::to_string(s), LocaleNumberMarks().Thousands) + " Byte";
    case 2:
      // Whole kilobytes, rounded to even, then grouped: 1536 gives "2 KB".
      return ThousandsMarks(std::to_string(DivRoundEven(s, 1024)), LocaleNumberMarks().Thousands) + " KB";
    case 3:
      // Megabytes for every size, so 512 bytes show as "0", the decimal mark, "0 MB".
      if (s <= 104857600) return MegaBytesOneDigit(s, LocaleNumberMarks().Decimal);
      return std::to_string(DivRoundEven(s, 1048576)) + " MB";
    default:
      // Any other format number yields an empty text.
      return std::string();
  }
}

std::string AttributeText(uint32_t a) {
  // Each of the six positions has its own letter and keeps '-' when its bit is clear: directory
  // plus hidden gives "d--h--".
  std::string t = "------";
  if (a & kAttrDirectory) t[0] = 'd';
  if (a & kAttrArchive) t[1] = 'a';
  if (a & kAttrReadOnly) t[2] = 'r';
  if (a & kAttrHidden) t[3] = 'h';
  if (a & kAttrSystem) t[4] = 's';
  if (a & kAttrVolume) t[5] = 'v';
  return t;
}

std::string DosDateText(int32_t packed) {
  // Only the date half is read: years since 1980 in bits 25 to 31, month in 21 to 24, day in 16 to
  // 20. The unsigned copy keeps the year shift from carrying the sign.
  uint32_t p = static_cast<uint32_t>(packed);
  struct tm tm {};
  tm.tm_year = static_cast<int>((p >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((p >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((p >> 16) & 0x1F);
  // A zero month or day, as in a packed value of 0, becomes January or the 1st.
  if (tm.tm_mon < 0) tm.tm_mon = 0;
  if (tm.tm_mday < 1) tm.tm_mday = 1;
  return ShortDateText(tm);
}

int32_t PackDosDateTime(int64_t unixTime) {
  // Local time changes its offset only at quarter-hour boundaries, so the broken-down
  // start of each quarter hour is cached and the rest added: a scan converts
  // hundreds of thousands of times that mostly fall into few quarter hours.
  struct Slot {
    int64_t quarter = INT64_MIN;
    struct tm tm {};
    bool ok = false;
  };
  // Sixty-four slots, indexed by quarter modulo 64; thread_local, so threads converting at once
  // never share a slot.
  static thread_local Slot cache[64];
  // Far outside the packed range either way: clamp before any arithmetic can overflow.
  constexpr int64_t kBefore1980 = 315532800 - 86400 * 2, kAfter2107 = 4354819200 + 86400 * 2;
  if (unixTime < kBefore1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00:00
  if (unixTime > kAfter2107)
    return static_cast<int32_t>((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  // Floor division for times before 1970: -1 gives quarter -1, whose start, -900, is not after it.
  int64_t quarter = unixTime >= 0 ? unixTime / 900 : (unixTime - 899) / 900;
  // The unsigned cast keeps the slot index non-negative for negative quarters.
  Slot& slot = cache[static_cast<uint64_t>(quarter) % 64];
  if (slot.quarter != quarter) {
    time_t start = static_cast<time_t>(quarter * 900);
    // A failed conversion is remembered too, so the same quarter is not tried again.
    slot.ok = localtime_r(&start, &slot.tm) != nullptr;
    slot.quarter = quarter;
  }
  if (!slot.ok) return (1 << 21) | (1 << 16);
  struct tm tm = slot.tm;
  // rest is 0 to 899 seconds; 754, for example, adds 12 minutes and 34 seconds.
  int rest = static_cast<int>(unixTime - quarter * 900);
  tm.tm_min += rest / 60;
  tm.tm_sec += rest % 60;
  if (tm.tm_sec >= 60) {
    tm.tm_sec -= 60;
    ++tm.tm_min;
  }
  if (tm.tm_min >= 60) {  // a quarter that starts at a non-quarter local minute (rare offsets)
    time_t t = static_cast<time_t>(unixTime);
    if (!localtime_r(&t, &tm)) return (1 << 21) | (1 << 16);
  }
  // Checked again after conversion, because the two-day margins let local years just outside
  // 1980..2107 through.
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00:00
  if (year > 2107)
    return static_cast<int32_t>((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  // Seconds are stored halved, so 10:15:37 is kept as field 18 and reads back as 36.
  uint32_t v = (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
               (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
               (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
  return static_cast<int32_t>(v);
}

std::string TEObj::GetSizeText(int format) const { return SizeText(Size, format); }
std::string TEObj::GetDateText() const { return DosDateText(Date); }
std::string TEObj::GetAttributeText() const { return AttributeText(Attributes); }

// Picture texts are empty when no picture header information is attached.
std::string TEObj::GetPictureType() const { return ImageInfo ? ImageInfo->TypeText : std::string(); }

std::string TEObj::GetPictureWidthText() const {
  return ImageInfo ? std::to_string(ImageInfo->Width) : std::string();
}

std::string TEObj::GetPictureHeightText() const {
  return ImageInfo ? std::to_string(ImageInfo->Height) : std::string();
}

std::string TEObj::GetPictureColorsText() const {
  if (!ImageInfo) return std::string();
  std::string t;
  // 24 and 32 bits both read "16.7M". Other depths below 64 give the exact power of two, so 12
  // gives "4096".
  switch (ImageInfo->BitsPerPixel) {
    case 1: t = "1"; break;
    case 2: t = "4"; break;
    case 4: t = "16"; break;
    case 8: t = "256"; break;
    case 15: t = "32k"; break;
    case 16: t = "65k"; break;
    case 24:
    case 32: t = "16.7M"; break;
    case 48: t = "4G"; break;
    default: {
      uint32_t d = ImageInfo->BitsPerPixel;
      if (d < 64) {
        t = std::to_string(uint64_t(1) << d);
      } else {
        // 2^d beyond 64 bits: exact decimal by repeated doubling.
        std::string num = "1";
        // Decimal doubling digit by digit, capped at 4096 doublings; a depth of 64 gives
        // 18446744073709551616.
        for (uint32_t k = 0; k < d && k < 4096; ++k) {
          int carry = 0;
          for (auto it = num.rbegin(); it != num.rend(); ++it) {
            int v = (*it - '0') * 2 + carry;
            *it = static_cast<char>('0' + v % 10);
            carry = v / 10;
          }
          if (carry) num.insert(num.begin(), static_cast<char>('0' + carry));
        }
        t = num;
      }
    }
  }
  if (ImageInfo->Grey) t += " grey";
  return t;
}

std::string TEObj::GetDurationText() const {
  if (!MPEGInfo) return std::string();
  // Duration in seconds. Hours appear only from one hour up and are not padded. 3725 gives
  // "1:02:05", 3605 gives "1:00:05", and 45 gives "00:45".
  unsigned t = MPEGInfo->Duration;
  std::string out;
  auto two = [](unsigned v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  if (t >= 3600) {
    out += std::to_string(t / 3600) + ":";
    t %= 3600;
  }
  if (t >= 60) {
    out += two(t / 60) + ":";
    t %= 60;
  } else {
    out += "00:";
  }
  out += two(t);
  return out;
}

std::string TEObj::GetInfoText() const {
  // The information itself, without a leading blank; a single blank stands for "nothing
  // to show" so an Info column or tag is never empty.
  std::string t;
  // Width, height and colour text joined by "x", then a blank and the picture type.
  if (IsPicture(Kind)) {
    t = GetPictureWidthText() + "x" + GetPictureHeightText() + "x" + GetPictureColorsText() + " " +
        GetPictureType();
  } else if (Kind == TEntryKind::kAudio && MPEGInfo) {
    t = GetDurationText() + "min " + std::to_string(MPEGInfo->BitRate) + "kbps v" + MPEGInfo->Version +
        " Layer " + LayerText(MPEGInfo->Layer) + " " + ChannelModeText(MPEGInfo->Mode) + " " +
        std::to_string(MPEGInfo->SampleRate) + " Hz";
  } else if (!DescriptionLines.empty()) {
    // Only the first description line is used.
    t = DescriptionLines.front();
  }
  if (t.empty()) t = " ";
  return t;
}

}  // namespace folidex
