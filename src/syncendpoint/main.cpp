// tovenlark-sync-endpoint: keeps the shared administrations of an office and hands
// out the write right (see SyncEndpointRules.h for the rules).
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"
#include "syncendpoint/SyncEndpointServer.h"
#include "syncendpoint/SyncEndpointStore.h"

namespace {

constexpr const char* kUsage =
    "Gebruik: tovenlark-sync-endpoint --listen ADRES:POORT --store MAP [--cert BESTAND --key BESTAND]\n"
    "         [--holder-timeout SECONDEN] [--keep N] [--max-upload MB] [--max-admins N] [--max-store MB]\n"
    "         tovenlark-sync-endpoint --store MAP --reset AGB-ID   (met het synchronisatiepunt gestopt)\n"
    "         tovenlark-sync-endpoint --help | --version\n";

bool PositiveNumber(const std::string& s, int64_t nMax, int64_t& nOut) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  nOut = std::stoll(s);
  return nOut >= 1 && nOut <= nMax;
}

}  // namespace

int main(int argc, char** argv) {
  TSyncEndpointOptions O;
  std::string sListen, sReset;
  for (int i = 1; i < argc; ++i) {
    const std::string sArg = argv[i];
    // What every command answers, before anything else is looked at.
    if (sArg == "--help" || sArg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (sArg == "--version") {
      std::cout << "tovenlark-sync-endpoint " << ZqBuildVersion() << "\n";
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "Waarde ontbreekt bij " << sArg << "\n" << kUsage;
      return 2;
    }
    const std::string sVal = argv[++i];
    int64_t n = 0;
    if (sArg == "--listen") sListen = sVal;
    else if (sArg == "--store") O.sStoreDir = sVal;
    else if (sArg == "--cert") O.sCertFile = sVal;
    else if (sArg == "--key") O.sKeyFile = sVal;
    else if (sArg == "--holder-timeout" && PositiveNumber(sVal, 7 * 24 * 3600, n)) O.nHolderTimeout_s = n;
    else if (sArg == "--keep" && PositiveNumber(sVal, 1000, n)) O.nKeep = static_cast<int>(n);
    else if (sArg == "--max-upload" && PositiveNumber(sVal, 1 << 20, n)) O.nMaxUpload = static_cast<uint64_t>(n) << 20;
    else if (sArg == "--max-admins" && PositiveNumber(sVal, 100000, n)) O.nMaxAdmins = static_cast<size_t>(n);
    else if (sArg == "--max-store" && PositiveNumber(sVal, int64_t{1} << 30, n)) O.nMaxStoreBytes = static_cast<uint64_t>(n) << 20;
    else if (sArg == "--reset") sReset = sVal;
    else {
      std::cerr << "Onbekende of ongeldige optie: " << sArg << " " << sVal << "\n" << kUsage;
      return 2;
    }
  }
  if (!sReset.empty()) {
    // The host's way back for an office that a stranger's first check-out locked out,
    // or that lost its key: the next check-out of a workstation makes it anew.
    if (O.sStoreDir.empty() || !sListen.empty()) {
      std::cerr << kUsage;
      return 2;
    }
    ZqUseOwnerOnlyUmask();
    try {
      const std::string sAside = TSyncEndpointStore::Reset(O.sStoreDir, sReset, static_cast<int64_t>(time(nullptr)));
      std::cout << "Administratie " << sReset << " opzij gezet in " << sAside << "\n";
      return 0;
    } catch (const EZqError& E) {
      std::cerr << E.what() << "\n";
      return 1;
    }
  }
  const char* pMissing = sListen.empty() ? "--listen" : O.sStoreDir.empty() ? "--store" : nullptr;
  if (pMissing != nullptr) {
    std::cerr << "Optie ontbreekt: " << pMissing << "\n" << kUsage;
    return 2;
  }
  if (!SyncParseListen(sListen, O.sHost, O.nPort)) {
    std::cerr << "Ongeldig adres bij --listen: " << sListen
              << " (verwacht IP-ADRES:POORT of [IPv6-ADRES]:POORT, bijvoorbeeld 127.0.0.1:8443)\n"
              << kUsage;
    return 2;
  }
  // Stored copies and state are the office's alone.
  ZqUseOwnerOnlyUmask();
  // The signals are taken by the waiting thread below, never in the middle of a request.
  sigset_t Stops;
  sigemptyset(&Stops);
  sigaddset(&Stops, SIGINT);
  sigaddset(&Stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &Stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    TSyncEndpointServer Server(O);
    std::cout << "listening on " << Server.Url() << std::endl;
    std::thread Stopper([&] {
      int nSig = 0;
      sigwait(&Stops, &nSig);
      Server.Stop();
    });
    Server.Run();
    // Stopped by a signal: the stopper has ended; otherwise wake it.
    pthread_kill(Stopper.native_handle(), SIGTERM);
    Stopper.join();
  } catch (const EZqError& E) {
    std::cerr << E.what() << "\n";
    return 1;
  }
  return 0;
}
