#pragma once
// The availability service (IsAlive).
#include <string>

inline constexpr const char* ISALIVE_SERVICE_NAME = "IsAliveService";
inline constexpr const char* ISALIVE_PORT_NAME = "IsAlive12";

struct IsAliveResponse {
  bool Resultaat = false;
};

std::string IsAliveSoapAction();
std::string BuildIsAliveEnvelope();
// False when the answer holds no result object.
bool ParseIsAliveResponse(const std::string& sXml, IsAliveResponse& Resp);
