#pragma once
// A local stand-in for the sync endpoint: plain HTTP on 127.0.0.1, one stored file
// per administration with its stamp and its write holder. It never decrypts; it
// only keeps and hands back the bytes it was given.
//
// It decides by the endpoint's own rules (syncendpoint/SyncEndpointRules.h), except
// that a holder never times out and that a copy put there by a test belongs to the
// UUID of the first request that reaches it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Trickle sends the answer one byte per nDelayMs and never gets to its end (its length
// runs far past it); Stall sends half of it and then nothing, keeping the connection open.
// Both end when the client goes or the endpoint is destroyed. NoAnswer sends nothing at
// all until the endpoint is destroyed (or the guard against a hang ran out), however long
// the client waits.
enum class TSyncFault { None, NoRetTag, Refuse, OlderFile, TruncatedBody, DropConnection, NoAnswer, Trickle, Stall,
                        ServerError };  // ServerError: HTTP status 500

class TFakeSyncEndpoint {
 public:
  TFakeSyncEndpoint();
  ~TFakeSyncEndpoint();
  TFakeSyncEndpoint(const TFakeSyncEndpoint&) = delete;
  TFakeSyncEndpoint& operator=(const TFakeSyncEndpoint&) = delete;

  std::string Url() const;  // the address to pass as sPhpSvr

  // Every later request of that function (FileGet, FileAck, FilePost, FileChk)
  // meets the fault; None clears it.
  void SetFault(const std::string& sFn, TSyncFault Fault, int nDelayMs = 0);

  // Direct access to the stored state.
  void PutFile(int32_t nID, int32_t nAGB, const std::string& sBytes, int32_t nStamp);
  std::string StoredFile(int32_t nID, int32_t nAGB) const;
  int32_t StoredStamp(int32_t nID, int32_t nAGB) const;
  std::string Holder(int32_t nID, int32_t nAGB) const;  // the LocCode holding the right, '' for none
  void SetHolder(int32_t nID, int32_t nAGB, const std::string& sLocCode);

  // Bytes sent so far by trickling or stalling answers.
  size_t StreamedBytes() const;

  // The query strings of the requests in order of arrival, "Fn=...&...".
  std::vector<std::string> Requests() const;
  void ClearRequests();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> m;
};
