#pragma once
// The hive's file form: REGEDIT4 text.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\netkestrel\TfrmMain]
//   "FormVersion"="0"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,ff
//   "Lines"=hex(1):61,0a,62,00
//
// Text is written between quotes with '\' and '"' escaped by '\'; text holding control characters
// (which a line cannot carry) is written as its bytes with the terminating NUL, hex(1) or hex(2),
// so every text reads back exactly. Other types are hex(<type>). Long hex lists continue on the
// next line after a trailing '\'. Lines starting with ';' are comments. Bytes beyond ASCII pass
// through unchanged (the file is UTF-8 when the texts are).

#include "platform/registry/hive.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A hive is a few kilobytes of preferences; larger text is no hive of ours. Written out, a hive
// read from text lists the keys the text listed and no others, so its key lines take no more
// than the text's did.
inline constexpr std::size_t kMaxHiveBytes = 16u << 20;

struct HiveParse {
    bool ok = false;
    Hive hive;
    int line = 0;      // 1-based line of the first error
    std::string error; // what was wrong there
};

HiveParse ParseHiveText(std::string_view bytes);
std::string FormatHiveText(const Hive& hive);

} // namespace platform
