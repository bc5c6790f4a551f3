#pragma once
#include <string_view>

// The contents of a file from data/, compiled in; empty when there is none of that name.
std::string_view TvlEmbeddedData(std::string_view sName);
