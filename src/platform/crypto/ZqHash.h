#pragma once
#include <string>
#include <string_view>

// Lower-case hexadecimal digests.
std::string ZqMd5Hex(std::string_view sData);
std::string ZqSha1Hex(std::string_view sData);
std::string ZqSha256Hex(std::string_view sData);
