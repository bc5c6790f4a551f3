#pragma once
// The care trajectory record (one PRODUCTEN row), its derived state and the
// links between trajectories and tariffs.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "components/ZQUtils.h"

class TZqXmlOutDocument;
class TSqlStatement;

enum TProductType : int { ptSpecific = 0, ptAspecific = 1, ptGeneric = 2 };

// The field a failed validation points at; the ordinal is the notice's help context.
enum TProductMember : int {
  pmNone = 0,
  pmUnknown = 1,
  pmTwsNr = 2,
  pmTwsDatum = 3,
  pmTwsTijd = 4,
  pmFin = 5,
  pmIsPgb = 6,
  pmClientBSN = 7,
  pmGemeente = 8,
  pmProduct_Categorie = 9,
  pmProduct_Code = 10,
  pmBeschikIngangsdatum = 11,
  pmTwsIngangsdatum = 12,
  pmTwsEinddatum = 13,
  pmAanbieder = 14,
  pmOmvangVolume = 15,
  pmOmvangEenheid = 16,
  pmFrequentie = 17,
  pmVerwijzerType = 18,
  pmVerwijzerNaam = 19,
  pmRaamcontract = 20,
  pmSamen1PlanCode = 21,
};

enum TProductState : int {
  psUnknown = 0,
  psOff = 1,
  psRequested = 2,
  psAssignFuture = 3,
  psNoContract = 4,
  psAssignNow = 5,
  psBusy = 6,
  psPauzed = 7,
  psEnded = 8,
};

inline constexpr int32_t PRODUCT_OPEN_END = 2147483647;

// What a trajectory needs of the main window. The main window plugs itself
// into the data module (TDM::SetProductShell) once it exists; until then no
// trajectory may be stored.
class IProductShell {
 public:
  virtual ~IProductShell() = default;
  // Hours of new euro-unit trajectories are entered as a percentage of the total price.
  virtual bool DefaultEditHoursInEuroAsPct() const = 0;
};

class TProduct {
 public:
  TProduct();

  void ReInit();
  // nNewID <= 0 re-reads the current row.
  void ReadFromDB(int32_t nNewID);
  // Where the stored fields lie in a result that holds a PRODUCTEN row (SELECT * or
  // P.*), found once per statement rather than once per row; -1 for a missing column.
  struct TRowColumns {
    std::array<int, 30> nCol{};
  };
  static TRowColumns RowColumns(const TSqlStatement& Q);
  // The record from Q's current row and the details ReadFromDB reads besides (the
  // linked-tariff count and the group's newest active period), for a list that reads
  // all its rows in one statement.
  void AssignFromRow(const TSqlStatement& Q, const TRowColumns& Cols, int32_t nLinkedContractCnt,
                     int32_t nLastStart, int32_t nLastStop);
  // Creates the row when new; the whole write is one transaction, or one step
  // of the caller's open one that a failure undoes by itself. Answers the key.
  int32_t WriteToDB();
  // nID <= 0 deletes the record's own row.
  void TryDeleteFromDB(int32_t nID);
  // Never raises: the failing field is answered, its message kept in LastValidateError().
  TProductMember Validate(bool bIsAlToegewezen, TProductType ProdType);

  TProductType ProductType() const;
  bool IsNew() const { return m_nID <= 0; }
  bool IsExisting() const { return m_nID > 0; }
  bool IsToewijzingNodig() const { return nIsPgb == 0 && nFin != 2; }
  TTriState IsDebiteurGemeente() const;
  int32_t GetLinkedContractCnt();

  std::string ClientnaamDisplay() const;
  std::string ClientnaamSort() const;
  std::string GemeenteNaamInProduct() const;
  std::string GemeenteNaamVanClientNu() const;
  std::string CategorieNaam(bool bLongname) const;
  std::string CodeNaam(bool bLongname) const;
  std::string CategorieOrCodeNaam(bool bLongname) const;
  std::string CategorieAndCodeNaam(bool bLongname) const;
  std::string IngangsdatumXML() const;
  std::string EinddatumXML() const;
  std::string EinddatumDisplay() const;

  // ---- State and tariffs ----
  TProductState State() const;
  std::string StateText() const;
  bool HasActivePeriod() const { return m_nLastStartdatum_ReadOnly > 0; }
  bool IsToegewezenOfNietNodig() const;
  int32_t BesteIngangsDatum() const;
  int32_t BesteEindDatum() const;
  bool GetLinkedContractDetails(TDateTime dtStartPeriod, TDateTime dtEndPeriod, int32_t& nTarief_ct,
                                int32_t& nEenheid) const;
  bool GetLinkedContractDetailsAndID(TDateTime dtStartPeriod, TDateTime dtEndPeriod, int32_t& nContractID,
                                     int32_t& nTarief_ct, int32_t& nEenheid) const;

  int32_t ID() const { return m_nID; }
  const std::string& LastValidateError() const { return m_sLastValidateError; }
  int32_t LastStartdatum() const { return m_nLastStartdatum_ReadOnly; }
  int32_t LastStopdatum() const { return m_nLastStopdatum_ReadOnly; }
  int32_t LastKnownLinkedContractCnt() const { return m_nLastKnownLinkedContractCnt; }

  // ---- Allocation request (ZorgClasses_Request315.cpp) ----
  // Requests the allocation of the stored trajectory; True in bOut_IsSoapSent once VECOZO accepted it.
  void WriteToXML315_AndSoap(bool& bOut_IsSoapSent);

 private:
  void CreateInDB();
  void AssignFields(const TSqlStatement* pQ, const TRowColumns& Cols);
  // The request document of the record; saved as sFile when bSave.
  std::shared_ptr<TZqXmlOutDocument> WriteToXML315_WMO(const std::string& sFile, int32_t nMsgID, int32_t nDate,
                                                       bool bSave);
  std::shared_ptr<TZqXmlOutDocument> WriteToXML315_JW(const std::string& sFile, int32_t nMsgID, int32_t nDate,
                                                      bool bSave);
  friend std::string ResendXML315_AndSoap(int32_t nMsgID, bool& bOut_IsSoapSent);

  int32_t m_nID = 0;
  std::string m_sLastValidateError;
  int32_t m_nLastStartdatum_ReadOnly = 0;
  int32_t m_nLastStopdatum_ReadOnly = 0;
  int32_t m_nLastKnownLinkedContractCnt = 0;

 public:
  int32_t nBeschikIngangsdatum = 0;
  int32_t nTwsNr = 0;
  int32_t nTwsDatum = 0;
  int32_t nTwsTijd = 0;
  int32_t nFin = 0;
  int32_t nIsPgb = 0;
  int32_t nSamen1PlanCode = 0;
  int32_t nAan = 0;
  int32_t nBeschikNr = 0;
  int32_t nClientBSN = 0;
  int32_t nGemeente = 0;
  int32_t nProduct_Categorie = 0;
  std::string sProduct_Code;
  std::string sProduct_CodeUnknownImport;
  int32_t nTwsIngangsdatum = 0;
  int32_t nTwsEinddatum = 0;
  int32_t nOmvangVolume = 0;
  int32_t nOmvangEenheid = 0;
  int32_t nFrequentie = 0;
  int32_t nOrgID = 0;
  int32_t nOrgCat = 0;
  std::string sOrgCode;
  int32_t nOrgBudget = 0;
  int32_t nVerwijzerType = 0;
  std::string sVerwijzerNaam;
  std::string sRemarks;
  bool bRaamcontract = false;
  bool bEditEuroAsPct = false;
  bool bUseMonthPeriod = false;
};

TProductState CalcProductState(bool bAan, bool bIsPgb, int32_t nFin, int32_t nTwsNr, int32_t nBeschikIngangsdatum,
                               int32_t nTwsIngangsdatum, int32_t nTwsEinddatum, int32_t nLastStart,
                               int32_t nLastStop, int32_t nContractCnt);
std::string ProductStateText(TProductState State, bool bIsPgb, int32_t nFin, int32_t nBeschikIngangsdatum,
                             int32_t nTwsIngangsdatum, int32_t nTwsEinddatum, int32_t nLastStart, int32_t nLastStop);
// sContractIDs becomes an SQL IN list such as "(1001, 1004)".
bool FindContractsForProduct(int32_t nStad, int32_t nFin, int32_t nStartDatum, int32_t nEindDatum,
                             int32_t nCategorie, int32_t nEenheid, const std::string& sCode,
                             std::string& sContractIDs, std::string& sMsg);
// The tariff units that price a trajectory unit.
std::string EenheidSqlFilter(int32_t nEenheid);
// The trajectory units that a tariff unit prices.
std::string ContractEenheidSqlFilter(int32_t nEenheid);
int32_t AutoLinkProductsToContract(int32_t nContractID, int32_t nStad, int32_t nFin, int32_t nCategorie,
                                   int32_t nEenheid, int32_t nBeginDatum, int32_t nEindDatum,
                                   const std::string& sCode, bool bEindBinnenTarief);
int32_t AutoLinkAllContracts();
