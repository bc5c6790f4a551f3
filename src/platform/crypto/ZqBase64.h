#pragma once
// Strict Base64 (standard alphabet, "=" padding). The lenient decoder for received
// texts is DecodeBase64Str.
#include <string>
#include <string_view>

std::string ZqBase64Encode(std::string_view sData);
// Raises EZqError on text that is not valid Base64 (whitespace and line breaks are skipped).
std::string ZqBase64Decode(std::string_view sText);
