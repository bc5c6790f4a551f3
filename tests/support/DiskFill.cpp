/*
 * Caps the database's page count just above its present size and plants a trigger whose blob
 * overruns it.
 */
#include "support/DiskFill.h"

#include "components/ZqFormat.h"
#include "database/DataModule.h"

void FillTheDiskAtAnHourOf(TDM& Dm, int32_t nDate) {
  Dm.DbExecSQL("CREATE TABLE FILLER (F BLOB)");
  Dm.DbGetInt(FormatUS("PRAGMA max_page_count = %d", Dm.DbGetInt("PRAGMA page_count") + 8));
  // A TEMP trigger fires for this connection alone.
  Dm.DbExecSQL(FormatUS("CREATE TEMP TRIGGER FILL_UP AFTER INSERT ON UREN WHEN NEW.FDATUM = %d BEGIN INSERT INTO "
                        "FILLER VALUES (zeroblob(400000)); END",
                        nDate));
}
