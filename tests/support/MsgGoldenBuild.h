#pragma once
// Builds the fourteen outgoing documents from one set of realistic values, touching
// the elements in the order the program's writers do.
#include <string>
#include <vector>

#include "components/ZQUtils.h"
#include "messages/ZqDataBinding.h"

struct TGoldenDoc {
  std::string sName;  // file name under tests/data/messages
  std::string sXml;   // the saved form
};

// One document per message and standard, in a fixed order.
std::vector<TGoldenDoc> BuildGoldenDocs();

// Every client field the required-value check looks at, so a test can blank one.
struct TGoldenClient {
  std::string sBsn = "999993653";
  int32_t nGeboortedatum = EncodeDate(2011, 4, 2);
  std::string sGeslacht = "2";
  std::string sAchternaam = "Bakker";
  std::string sVoorvoegsel = "de";
  std::string sVoorletters = "JM";
};

// A 305 start notice of that client (iWmo when !bJw).
std::string BuildStart305(bool bJw, const TGoldenClient& Client);
