#pragma once
// The sync endpoint as a server: HTTPS (or plain HTTP on the loopback address only)
// on one address, the rules of SyncEndpointRules.h over the store of
// SyncEndpointStore.h. One log line per request, without the UUID, the session or
// any file content. It never decrypts a copy.
// Event-driven: a slow or idle peer holds no worker, only one of its few connections,
// and each request has its deadlines (headers, then a minimum rate for the body and the
// answer), so a few slow peers cannot keep the workstations out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TSyncEndpointOptions {
  std::string sHost = "127.0.0.1";
  int nPort = 0;  // 0: a free port
  std::string sStoreDir;
  std::string sCertFile, sKeyFile;  // both or neither; neither only on a loopback address
  int64_t nHolderTimeout_s = 900;
  int nKeep = 5;
  uint64_t nMaxUpload = uint64_t{1} << 30;  // bytes of the file part
  size_t nMaxAdmins = 16;                    // administrations the endpoint takes
  uint64_t nMaxStoreBytes = uint64_t{16} << 30;  // of all kept copies together
  unsigned nConnections = 256;               // at once, in all
  unsigned nConnectionsPerAddress = 8;       // at once, from one address
  int nHeaderDeadline_s = 5;                 // request line and headers, from the connection's start
  int nIdle_s = 30;                          // between two requests on one connection
  int nGrace_s = 10;                         // before the minimum rate holds for a body or an answer
  uint64_t nMinRate = 32 << 10;              // bytes a second of a body and of an answer
  std::function<void(const std::string&)> Log;  // one line each; none: standard output
  std::function<int64_t()> Now;                 // seconds; none: the system clock
};

// "ADDR:PORT" or "[ADDR]:PORT"; false when it is neither.
bool SyncParseListen(const std::string& sListen, std::string& sHost, int& nPort);
bool SyncIsLoopback(const std::string& sHost);

class TSyncEndpointServer {
 public:
  // Opens the store, binds and serves from then on; raises EZqError with a Dutch reason.
  explicit TSyncEndpointServer(TSyncEndpointOptions Options);
  ~TSyncEndpointServer();
  TSyncEndpointServer(const TSyncEndpointServer&) = delete;
  TSyncEndpointServer& operator=(const TSyncEndpointServer&) = delete;

  std::string Url() const;  // the address for [General] SyncEndpoint
  // Serves on threads of its own until Stop.
  void Start();
  // Returns only once Stop was called (from another thread).
  void Run();
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> m;
};
