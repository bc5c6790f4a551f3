#pragma once
// What a workstation and the sync endpoint must agree on beyond the plain requests:
// the session cookie, the proof every request carries, and the answers' codes.
#include <cstdint>

inline constexpr const char* SYNC_SESSION_COOKIE = "TVLSESS";
inline constexpr const char* SYNC_TEXT_TYPE = "text/plain; charset=UTF-8";
inline constexpr const char* SYNC_FILE_TYPE = "application/octet-stream";

// Every request proves that its workstation holds the administration's key: the
// fields Ts (seconds since 1970), Nonce (32 hexadecimal characters) and Key (the
// public half of a signing key derived from the administration's key) are added to
// the query, and Sig signs them with all the others (ZqQueryProofText with this
// domain). Base names the copy the asker's copy was taken from or stored as (the MD5
// of that encrypted copy), '' when it knows none.
inline constexpr const char* SYNC_PROOF_DOMAIN = "Tovenlark sync request 1";
inline constexpr const char* SYNC_KEY_CONTEXT = "Tovenlark sync key 1";
inline constexpr int64_t SYNC_PROOF_WINDOW_S = 300;  // a workstation's clock may differ this much

// Ret codes besides 0.
inline constexpr int SYNC_RET_NOT_ANSWERED = 1;  // the workstation's own: no answer yet
inline constexpr int SYNC_RET_NO_ACCESS = 2;     // unknown, not this key, or not this copy's owner
inline constexpr int SYNC_RET_NO_RIGHT = 4;
inline constexpr int SYNC_RET_BAD_FILE = 5;
inline constexpr int SYNC_RET_OLDER = 6;
inline constexpr int SYNC_RET_MALFORMED = 7;
inline constexpr int SYNC_RET_TOO_LARGE = 8;
inline constexpr int SYNC_RET_STORE_FAILED = 10;
inline constexpr int SYNC_RET_NOT_SHAREABLE = 11;  // the workstation's own: this administration cannot be shared
