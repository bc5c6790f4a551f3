#pragma once
// The two default invoice templates: built cell by cell when missing, in the templates
// folder of the reports directory. A user's own file at the path is never touched unless
// overwriting is asked for.
#include <string>

#include "platform/workbook/ZqWorkbook.h"

std::string StandaardFactuurFile();
std::string DetailFactuurFile();

// True when a file exists at the template's path at the end. An error while building or
// saving (a folder that cannot be written, a directory in the file's place) raises.
bool CreateStandaardFactuurTemplate(bool bOverwrite);
bool CreateDetailFactuurTemplate(bool bOverwrite);

// Fill a new, empty workbook with the layout; they do not save.
void BuildStandaardFactuur(TZqWorkbook& Xls);
void BuildDetailFactuur(TZqWorkbook& Xls);

// The create step for any template path and builder.
bool CreateFactuurTemplate(const std::string& sFile, bool bOverwrite, void (*Build)(TZqWorkbook&));
