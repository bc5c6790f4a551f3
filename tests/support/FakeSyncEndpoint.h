#pragma once
// A local stand-in for the sync endpoint: plain HTTP on 127.0.0.1, one stored file
// per administration with its stamp and its write holder. It never decrypts; it
// only keeps and hands back the bytes it was given.
//
// The hand-over rules it assumes (the real endpoint's rules are its own):
// - A workstation is known by its session: FileAck's LocCode sets the cookie
//   "TVLSESS"; FilePost and FileChk are recognised by that cookie.
// - FileGet sends the stored file, followed by three extra bytes, only when its
//   stamp is higher than the asker's; otherwise a text answer with Ret 0.
// - FileAck with WrReq=1 grants the write right when nobody else holds it and the
//   asker's stamp is not below the stored one (it has the newest copy, or one with
//   changes it has not uploaded yet); otherwise the request is remembered and
//   reported to the holder as WrReq=1 in its polls.
// - FilePost is accepted only from the holder, with a matching MD5 and a stamp not
//   lower than the stored one; LogOut=1 then releases the right.
// - FileChk from the holder with WrReq=0 releases the right. WR tells whether the
//   asker holds the right, WrReq whether another workstation asks for it.
// - An administration is ID with AGB; its UUID is fixed by the first request.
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
