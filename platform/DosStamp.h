#pragma once
// The MS-DOS packed date and time that file stamps cross the FileSystem seam in:
// the date in the high 16 bits (years since 1980 in 7 bits, month in 4, day in 5),
// the time of day in the low 16 bits (hour in 5, minute in 6, seconds halved in 5).
// One packing for the client, the stand-in file system, the publisher tool and the
// tests, so that a stamp built anywhere compares equal with one read from a disk.

#include <cstdint>
#include <optional>

namespace tolvane::platform {

// The years the client writes into a file's stamp, and so the only years a list
// may date a file in.
inline constexpr int kDosStampFirstYear = 1980;
inline constexpr int kDosStampLastYear = 2099;

// The last year the format's seven year bits hold. Windows' own conversions read
// and set stamps up to it, and the stand-in file system does as Windows does; the
// client never writes a year past kDosStampLastYear.
inline constexpr int kDosStampFormatLastYear = kDosStampFirstYear + 127;

// A wall-clock time as a stamp holds it.
struct DosStampFields {
  int year = kDosStampFirstYear;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The stamp of a wall-clock time, an odd second stored as the even second below.
// Nothing for a year outside kDosStampFirstYear to `lastYear`, or a field that does
// not fit its bits. The fields are not checked against the calendar, so that a
// stamp of a day that does not exist can be built (and refused by its reader).
std::optional<std::uint32_t> PackDosStamp(const DosStampFields& fields,
                                          int lastYear = kDosStampLastYear);

// The fields as packed, not checked: a stamp may name a day or time that does not
// exist, which its reader must refuse.
DosStampFields UnpackDosStamp(std::uint32_t stamp);

}  // namespace tolvane::platform
