/*
 * Packs wall-clock fields into 32 bits and unpacks them with the same shifts, largest unit
 * highest, so a later time never packs to a smaller number.
 */
#include "platform/DosStamp.h"

namespace tolvane::platform {

std::optional<std::uint32_t> PackDosStamp(const DosStampFields& fields, int lastYear) {
  const auto fits = [](int value, int bits) { return value >= 0 && value < (1 << bits); };
  // The format's limit holds even for a larger lastYear: an offset of 128 needs an eighth bit.
  if (fields.year < kDosStampFirstYear || fields.year > lastYear ||
      fields.year > kDosStampFormatLastYear || !fits(fields.month, 4) || !fits(fields.day, 5) ||
      !fits(fields.hour, 5) || !fits(fields.minute, 6) || !fits(fields.second, 6)) {
    return std::nullopt;
  }
  // 5 March 2024 gives 44 << 9 | 3 << 5 | 5, or 0x5865.
  const auto date = static_cast<std::uint32_t>(((fields.year - kDosStampFirstYear) << 9) |
                                               (fields.month << 5) | fields.day);
  // Seconds up to 63 pass the check and halve to at most 31, which fits five bits.
  const auto time =
      static_cast<std::uint32_t>((fields.hour << 11) | (fields.minute << 5) | (fields.second / 2));
  return (date << 16) | time;
}

DosStampFields UnpackDosStamp(std::uint32_t stamp) {
  const std::uint32_t date = stamp >> 16;
  const std::uint32_t time = stamp & 0xFFFFu;
  DosStampFields fields;
  fields.year = kDosStampFirstYear + static_cast<int>(date >> 9);
  fields.month = static_cast<int>((date >> 5) & 15u);
  fields.day = static_cast<int>(date & 31u);
  fields.hour = static_cast<int>(time >> 11);
  fields.minute = static_cast<int>((time >> 5) & 63u);
  fields.second = static_cast<int>((time & 31u) * 2);
  return fields;
}

}  // namespace tolvane::platform
