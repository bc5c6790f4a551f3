/*
 * Runs TZqTcpClient against a local listener whose reply depends on the line it receives, covering
 * trimmed reading, failure on empty replies and on a closed connection, and the address family.
 */
#include "platform/tcp/ZqTcpClient.h"

#include <gtest/gtest.h>

#include "platform/base/ZqError.h"
#include "support/LogListener.h"

TEST(ZqTcpClient, LinesAreTrimmedAndTwoEmptyLinesFail) {
  TLogListener Server([](const std::string& sLine, int) -> std::string {
    if (sLine == "log:blank") return "  \r\n  hi  ";
    if (sLine == "log:empty") return "\r\n";
    return "<drop>";
  });
  TZqTcpClient Client(TZqIPVersion::IPv4);
  Client.Connect("127.0.0.1", Server.Port());
  Client.WriteLn("log:blank");
  // The reply opens with a line of blanks only; that one is passed over, and the next line comes
  // back without its surrounding blanks.
  EXPECT_EQ(Client.ReadLn(), "hi");
  Client.WriteLn("log:empty");
  EXPECT_THROW(Client.ReadLn(), EZqError);
  Client.WriteLn("log:bye");
  EXPECT_THROW(Client.ReadLn(), EZqError);  // peer closed
  EXPECT_FALSE(Client.Connected());
}

TEST(ZqTcpClient, IPVersionDecidesTheAddressFamily) {
  TLogListener Server([](const std::string&, int) { return "200"; });
  TZqTcpClient V6(TZqIPVersion::IPv6);
  EXPECT_THROW(V6.Connect("127.0.0.1", Server.Port()), EZqError);
  TZqTcpClient V4(TZqIPVersion::IPv4);
  V4.Connect("127.0.0.1", Server.Port());
  EXPECT_TRUE(V4.Connected());
  V4.Disconnect();
  EXPECT_FALSE(V4.Connected());
}
