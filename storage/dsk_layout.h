// Where the fields of a DSK image lie (the standard "MV - CPCEMU" and the
// extended format alike): the 256-byte disk header, each track's 256-byte
// header and its 8-byte sector records. The reader (storage/disk_image.cpp)
// and the writer (storage/disk_image_write.cpp) both go by these.
#pragma once
#include <cstddef>

namespace dsk_layout {

constexpr size_t HEADER_SIZE = 256;        // disk header and track header
constexpr size_t HDR_CREATOR = 0x22;       // after the 34 bytes of signature text, both formats
constexpr size_t HDR_CYLINDERS = 0x30;
constexpr size_t HDR_SIDES = 0x31;
constexpr size_t HDR_TRACK_LENGTH = 0x32;  // standard: LE16 block length
constexpr size_t HDR_TRACK_TABLE = 0x34;   // extended: block lengths / 256
constexpr size_t TRK_CYLINDER = 0x10;
constexpr size_t TRK_SIDE = 0x11;
constexpr size_t TRK_DATA_RATE = 0x12;
constexpr size_t TRK_RECORDING_MODE = 0x13;
constexpr size_t TRK_SIZE_CODE = 0x14;
constexpr size_t TRK_SECTOR_COUNT = 0x15;
constexpr size_t TRK_GAP3 = 0x16;
constexpr size_t TRK_FILLER = 0x17;
constexpr size_t TRK_SECTOR_INFO = 0x18;
constexpr size_t SECTOR_INFO_SIZE = 8;

}  // namespace dsk_layout
